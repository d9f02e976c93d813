/*
 * Wraps a Qt list widget whose rows are paired by index with a list of answer values. The first
 * create() builds and fills the widget; later calls just move and show it. The widget is a child
 * of the page's window and can be destroyed with it, so it is held through a QPointer and the
 * methods check it before use.
 */
#include "runtime/survey/ListboxControl.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyControls.h"

#include <QKeyEvent>
#include <QListWidget>

namespace vortelan {
namespace survey {

namespace {

// A list in which nothing is chosen yet shows the focus on its first row: the first Down or Up chooses
// that row, not the one after it.
class OptionList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Arrows may carry the keypad modifier, which is let through here; with any other
        // modifier, or once a row is selected, Qt's own handling applies.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && !(event->modifiers() & ~Qt::KeypadModifier)
            && selectedItems().isEmpty() && count() > 0) {
            setCurrentRow(currentRow() >= 0 ? currentRow() : 0, QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

} // namespace

ListboxControl::ListboxControl(SurveyItem* item) : m_item(item) {}

ListboxControl::~ListboxControl()
{
    // If the parent has already destroyed the widget, the QPointer is null and nothing is deleted
    // twice.
    delete m_list.data();
}

bool ListboxControl::create(const Rect& rect, VTFontBase* font, const QStringList& texts, const QStringList& values)
{
    if (m_made && !m_list) {
        // Its window went with its parent: there is nothing left to move.
        reportModuleError(QString(), 75, "survey\\win\\ListboxControl");
        return false;
    }
    // Texts, values and font are used only on this first pass, so other options need a new
    // ListboxControl.
    if (!m_list) {
        QWidget* parent = controlParent();
        if (!parent)
            return false;
        auto* list = new OptionList(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        list->setFrameShape(QFrame::Box);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        adoptControl(list, nextControlId(), m_item);
        m_values.clear();
        for (int i = 0; i < texts.size(); ++i) {
            list->addItem(texts.at(i));
            // Missing values are filled with empty ones, so m_values has an entry for each row.
            m_values.append(i < values.size() ? values.at(i) : QString());
        }
        setControlFont(list, font);
        m_list = list;
        m_made = true;
    }
    placeControl(m_list.data(), rect);
    // This keeps the canvas rectangle as passed in, not the scrolled position on the window.
    m_rect = rect;
    return true;
}

bool ListboxControl::selectedValue(QString& out) const
{
    if (!m_list)
        return false;
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    // Without a choice, out is left as it was; ListItem::cacheResponses() relies on that.
    if (chosen.isEmpty())
        return false;
    const int row = m_list->row(chosen.first());
    out = row >= 0 && row < m_values.size() ? m_values.at(row) : QString();
    return true;
}

bool ListboxControl::hide()
{
    if (m_list)
        m_list->hide();
    return true;
}

bool ListboxControl::exists() const
{
    return !m_list.isNull();
}

bool ListboxControl::select(int row)
{
    if (!m_list)
        return false;
    // Any row outside the list clears the selection, but only -1 counts as success: with 3 rows,
    // row 3 clears and returns false. Clearing leaves Qt's current row in place, which is why the
    // key handler looks at currentRow().
    if (row < 0 || row >= m_list->count()) {
        m_list->clearSelection();
        return row == -1;
    }
    m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return true;
}

bool ListboxControl::isSelected(int row) const
{
    // The range check must come first, since item() returns null for a row that does not exist.
    if (!m_list || row < 0 || row >= m_list->count())
        return false;
    return m_list->item(row)->isSelected();
}

void ListboxControl::setFocus()
{
    if (m_list)
        m_list->setFocus(Qt::OtherFocusReason);
}


} // namespace survey
} // namespace vortelan
