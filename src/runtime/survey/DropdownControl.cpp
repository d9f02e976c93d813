/*
 * Wraps one combo box that is built on the first create call and only moved and resized by later
 * ones. The widget belongs to a parent that may destroy it first, so it is held by a pointer that
 * then turns null, and the other methods check it before use.
 */
#include "runtime/survey/DropdownControl.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyControls.h"

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace vortelan {
namespace survey {

namespace {

// The box paints its shown entry in its own direction: a painter starts in the application's, and a
// right-to-left page's entry would read left to right.
class DirectedComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setLayoutDirection(layoutDirection());
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // With no row chosen the label is drawn in a lighter shade, setting it apart from a real
        // choice.
        if (currentIndex() < 0)
            option.palette.setBrush(QPalette::ButtonText, option.palette.brush(QPalette::ButtonText).color().lighter());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

DropdownControl::DropdownControl(SurveyItem* item) : m_item(item) {}

DropdownControl::~DropdownControl()
{
    // If the parent has already destroyed the box, the pointer is null and the delete does
    // nothing.
    delete m_box.data();
}

// Texts, values and font count only when the box is first made; later calls ignore them.
bool DropdownControl::create(const Rect& area, int boxHeight, int rowHeight, VTFontBase* font, const QStringList& texts,
                             const QStringList& values)
{
    if (m_made && !m_box) {
        // Its window went with its parent: there is nothing left to move.
        reportModuleError(QString(), 74, "survey\\win\\DropdownControl");
        return false;
    }
    if (!m_box) {
        QWidget* parent = controlParent();
        if (!parent)
            return false;
        auto* box = new DirectedComboBox(parent);
        box->setEditable(false);
        adoptControl(box, nextControlId(), m_item);
        m_values.clear();
        for (int i = 0; i < texts.size(); ++i) {
            box->addItem(texts.at(i));
            // Missing values are padded with empty strings to keep rows and values aligned: three
            // texts with two values leave row 2 empty.
            m_values.append(i < values.size() ? values.at(i) : QString());
        }
        // Qt selects the first entry added to an empty combo box, so the choice is undone here.
        box->setCurrentIndex(-1);
        setControlFont(box, font);
        m_box = box;
        m_made = true;
    }
    // The division rounds down, so an area 100 high with rows of 24 shows four. At least one row
    // is shown, and without a row height the limit is the number of entries.
    m_box->setMaxVisibleItems(std::max(1, rowHeight > 0 ? area.h / rowHeight : int(m_values.size())));
    placeControl(m_box.data(), Rect{area.x, area.y, area.w, boxHeight});
    // The whole list area is remembered, not the smaller closed box placed above.
    m_rect = area;
    return true;
}

bool DropdownControl::hide()
{
    if (m_box)
        m_box->hide();
    return true;
}

bool DropdownControl::exists() const
{
    return !m_box.isNull();
}

bool DropdownControl::select(int row)
{
    if (m_box)
        m_box->setCurrentIndex(row);
    return true;
}

int DropdownControl::currentRow() const
{
    return m_box ? m_box->currentIndex() : -1;
}

void DropdownControl::setFocus()
{
    if (m_box)
        m_box->setFocus(Qt::OtherFocusReason);
}


} // namespace survey
} // namespace vortelan
