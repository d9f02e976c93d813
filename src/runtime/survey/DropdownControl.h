#pragma once

#include "runtime/model/PropertyBag.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>

namespace vortelan {

class VTFontBase;

namespace survey {

class SurveyItem;

// A drop-down list of a survey page: a non-editable QComboBox as high as one row and its margins,
// whose popup shows as many rows as fit the list area. No row is chosen at first.
class DropdownControl
{
public:
    explicit DropdownControl(SurveyItem* item);
    virtual ~DropdownControl();

    DropdownControl(const DropdownControl&) = delete;
    DropdownControl& operator=(const DropdownControl&) = delete;

    virtual bool hide();
    virtual bool exists() const;
    virtual bool select(int row);
    virtual Rect rect() const { return m_rect; }
    // area: the list area (canvas pixels); the closed box is boxHeight high, and its popup shows the
    // rows of rowHeight that fit the area.
    bool create(const Rect& area, int boxHeight, int rowHeight, VTFontBase* font, const QStringList& texts,
                const QStringList& values);
    // -1 when no row is chosen.
    int currentRow() const;
    QString rowValue(int row) const { return row >= 0 && row < m_values.size() ? m_values.at(row) : QString(); }
    void setFocus();
    QComboBox* widget() const { return m_box.data(); }

private:
    SurveyItem* m_item;
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
    Rect m_rect;
    QStringList m_values;
    QPointer<QComboBox> m_box;
};

} // namespace survey
} // namespace vortelan
