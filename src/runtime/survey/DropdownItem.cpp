/*
 * Puts one DropdownControl behind the hooks through which ListOptionItem makes, fills, selects,
 * hides and drops its control. _optionsArea holds the size of the open list, while the page keeps
 * just the closed height, rowHeight() + 8. The item owns the control through a raw pointer that
 * may be null, and cacheResponses() copies the chosen row back into the item.
 */
#include "runtime/survey/DropdownItem.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/survey/DropdownControl.h"

#include <algorithm>

namespace vortelan {
namespace survey {

DropdownItem::DropdownItem(const QString& name, const QString& label) : ListOptionItem(name, label, ElementType::dropdown)
{
}

DropdownItem::~DropdownItem()
{
    delete control;
}

void DropdownItem::newControl()
{
    control = new DropdownControl(this);
}

void DropdownItem::deleteControl()
{
    delete control;
    control = nullptr;
}

bool DropdownItem::controlExists() const
{
    return control && control->exists();
}

bool DropdownItem::createControl(const QStringList& texts, const QStringList& values)
{
    if (!control)
        return false;
    const int row = rowHeight();
    // The closed height here must equal the one in besideCaptionHeight() and reserveListArea(), or
    // the control and the space kept for it drift apart.
    return control->create(_optionsArea, row + 8, row, responseFont(), texts, values);
}

bool DropdownItem::selectRow(int row)
{
    return controlExists() && control->select(row);
}

void DropdownItem::hideControl()
{
    if (control)
        control->hide();
}

void DropdownItem::setFocus()
{
    if (control)
        control->setFocus();
}

int DropdownItem::besideCaptionHeight()
{
    return rowHeight() + 8;
}

void DropdownItem::fitListArea()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return;
    const int screen = display->screenHeight(monitor);
    // With a screen of 1080, a list 1200 high at y 300 is cut to 780. The lower limit of 0 keeps a
    // list that starts below the screen from getting a negative height.
    if (_optionsArea.h > screen)
        _optionsArea.h = std::max(0, screen - _optionsArea.y);
}

void DropdownItem::reserveListArea()
{
    if ((listWidth && listHeight) || !_options.isEmpty())
        uniteRects(itemRect, Rect{_optionsArea.x, _optionsArea.y, _optionsArea.w, rowHeight() + 8});
}

void DropdownItem::cacheResponses()
{
    if (!controlExists())
        return;
    _cachedResponse.clear();
    _selectedFlags.clear();
    // Row -1 means no choice: the flags all become false and the cached answer stays empty.
    const int s = control->currentRow();
    for (int i = 0; i < _options.size(); ++i)
        _selectedFlags.append(i == s);
    if (s != -1)
        _cachedResponse = control->rowValue(s);
}

} // namespace survey
} // namespace vortelan
