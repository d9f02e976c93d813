#pragma once

#include "runtime/model/PropertyBag.h"

#include <QListWidget>
#include <QPointer>
#include <QStringList>

namespace vortelan {

class VTFontBase;

namespace survey {

class SurveyItem;

// A list box of a survey page: a QListWidget with one selection, no sorting, a frame and a
// vertical scroll bar. No row is chosen at first.
class ListboxControl
{
public:
    explicit ListboxControl(SurveyItem* item);
    virtual ~ListboxControl();

    ListboxControl(const ListboxControl&) = delete;
    ListboxControl& operator=(const ListboxControl&) = delete;

    virtual bool create(const Rect& rect, VTFontBase* font, const QStringList& texts, const QStringList& values);
    // False when no row is chosen.
    virtual bool selectedValue(QString& out) const;
    virtual bool hide();
    virtual bool exists() const;
    // Row -1 clears the choice.
    virtual bool select(int row);
    virtual bool isSelected(int row) const;
    virtual Rect rect() const { return m_rect; }
    void setFocus();
    QListWidget* widget() const { return m_list.data(); }

private:
    SurveyItem* m_item;
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
    QStringList m_values;
    Rect m_rect;
    QPointer<QListWidget> m_list;
};

} // namespace survey
} // namespace vortelan
