#pragma once

#include "runtime/survey/ListOptionItem.h"

namespace vortelan {
namespace survey {

class ListboxControl;

// The listbox element: the options as the rows of a list box that takes its whole list area on
// the page.
class ListItem : public ListOptionItem
{
public:
    ListItem(const QString& name, const QString& label);
    ~ListItem() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    void cacheResponses() override;
    void setFocus() override;

    ListboxControl* control = nullptr;
    // By row: the value of a selected row, empty otherwise.
    QStringList optionAnswers;

protected:
    void newControl() override;
    void deleteControl() override;
    bool controlExists() const override;
    bool createControl(const QStringList& texts, const QStringList& values) override;
    bool selectRow(int row) override;
    void hideControl() override;
    int besideCaptionHeight() override { return _optionsArea.h; }
};

} // namespace survey
} // namespace vortelan
