#pragma once

#include "runtime/survey/ListOptionItem.h"

namespace vortelan {
namespace survey {

class DropdownControl;

// The dropdown element: the options as the rows of a drop-down list. The page keeps only the
// closed list's height; the open list drops over what follows.
class DropdownItem : public ListOptionItem
{
public:
    DropdownItem(const QString& name, const QString& label);
    ~DropdownItem() override;

    void cacheResponses() override;
    void setFocus() override;

    DropdownControl* control = nullptr;

protected:
    void newControl() override;
    void deleteControl() override;
    bool controlExists() const override;
    bool createControl(const QStringList& texts, const QStringList& values) override;
    bool selectRow(int row) override;
    void hideControl() override;
    int besideCaptionHeight() override;
    void fitListArea() override;
    void reserveListArea() override;
};

} // namespace survey
} // namespace vortelan
