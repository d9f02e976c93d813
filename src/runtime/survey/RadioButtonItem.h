#pragma once

#include "runtime/survey/OptionItem.h"

namespace vortelan {
namespace survey {

// The radiobuttons element: one answer, the value of the chosen option, and the text of an "other"
// entry's box in a second column.
class RadioButtonItem : public OptionItem
{
public:
    RadioButtonItem(const QString& name, const QString& label);
    ~RadioButtonItem() override;

    OptionControl* createOptionControl() override;
    QString responseText(int index) override;
    void cacheResponses() override;
    void setResponse(int index, const QString& text) override;
    void makeMonkeyResponse() override;
};

} // namespace survey
} // namespace vortelan
