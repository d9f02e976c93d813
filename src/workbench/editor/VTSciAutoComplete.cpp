/*
 * Entries turn themselves into item data, menu actions and inserted text; the model holds them as
 * rows; the view shows those rows as a popup and decides who gets each event. An insertion works
 * out the start of its range, takes the caret as the end, and hands both to one helper that
 * replaces the text and places the caret. The popup tries keys and mouse events itself, passes on
 * what it does not use to the editor, and on the way may run a command of the editor's window.
 * While shown, it also filters the editor's events, a state that its show and hide events switch
 * on and off. The model keeps guarded pointers, so an entry deleted elsewhere leaves an empty row,
 * not a dangling one.
 */
#include "workbench/editor/VTSciAutoComplete.h"

#include "workbench/editor/EditorText.h"
#include "workbench/editor/VTSciTip.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextDocument>
#include <QTimerEvent>
#include <QtDebug>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

// Scintilla's code page value for a document stored as UTF-8; documentLength() counts bytes when
// the editor reports it.
constexpr int kUtf8CodePage = 65001;

// Whether a window-wide key of an action shown in the widget reaches the window: a menu is a window
// of its own, yet its actions are the window's (the menu bar's, a context menu's); other widgets
// (the menu bar among them) must be part of the window and take input.
bool carriesWindowKeys(const QWidget* widget, const QWidget* window)
{
    if (qobject_cast<const QMenu*>(widget))
        return true;
    return widget->window() == window && widget->isVisible() && widget->isEnabled();
}

// The menu bar's menu whose title underlines the letter of the key (Alt+F for "&File").
bool opensMenu(const QAction* action, const QWidget* holder, const QKeySequence& pressed)
{
    // For a title "&File" the mnemonic is Alt+F, which equals the sequence built from Key_F and
    // the Alt modifier. Only a menu bar counts as holder, since letters underlined inside an open
    // menu are no window-wide keys.
    return qobject_cast<const QMenuBar*>(holder) && action->menu() &&
           QKeySequence::mnemonic(action->text()) == pressed;
}

// The one enabled window-wide action, shortcut or menu of the menu bar of the window whose key is the
// sequence; null when none is, and when several are (Qt triggers none of an ambiguous key either).
QObject* windowCommandFor(QWidget* window, const QKeySequence& pressed)
{
    QObject* found = nullptr;
    // Returns false on a second, different command, which makes the search end with null. The same
    // action met again, say in a menu and in a tool bar, is not a conflict.
    const auto take = [&found](QObject* command) {
        if (found && found != command)
            return false;
        found = command;
        return true;
    };
    // Shortcuts of other contexts are out of it: Qt still matches application-wide ones and those of
    // the widgets holding the editor, and a widget's own key stays with that widget.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren() leaves out the window itself, whose own actions must be searched too.
    widgets.prepend(window);
    for (const QWidget* widget : qAsConst(widgets)) {
        if (!carriesWindowKeys(widget, window))
            continue;
        // Disabled and hidden actions are skipped before take(), so they cannot make a key
        // ambiguous.
        for (QAction* action : widget->actions())
            if (action->isEnabled() && action->isVisible() &&
                ((action->shortcutContext() == Qt::WindowShortcut && action->shortcuts().contains(pressed)) ||
                 opensMenu(action, widget, pressed)) &&
                !take(action))
                return nullptr;
    }
    // Shortcut objects share the same found pointer, so a key used by both an action and a
    // shortcut is ambiguous as well. A shortcut without a parent widget is passed over.
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        const QWidget* owner = shortcut->parentWidget();
        if (shortcut->isEnabled() && shortcut->context() == Qt::WindowShortcut && shortcut->key() == pressed &&
            owner && carriesWindowKeys(owner, window) && !take(shortcut))
            return nullptr;
    }
    return found;
}

} // namespace

VTSciAutoCompleteBase::VTSciAutoCompleteBase(QObject* parent, bool isTemporary)
    : QObject(parent), isTemporary(isTemporary)
{
}

VTSciAutoCompleteBase::~VTSciAutoCompleteBase() = default;

// Answers an item view's questions from the virtual getters, so subclasses normally override those
// and not this. An unlisted role gets an invalid variant, which leaves the view to its defaults.
QVariant VTSciAutoCompleteBase::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text();
    case Qt::DecorationRole:
        return icon();
    case Qt::WhatsThisRole:
    case DescriptionRole:
        return description();
    case EntryRole:
        // The const is cast away because the receiver needs a pointer it can call apply() on.
        return QVariant::fromValue(const_cast<VTSciAutoCompleteBase*>(this));
    case HelpTopicRole:
        return helpTopic();
    case DescriptionFormatRole:
        return int(descriptionFormat());
    default:
        return QVariant();
    }
}

QAction* VTSciAutoCompleteBase::createAction(QObject* parent) const
{
    auto* action = new QAction(text(), parent);
    // A raw pointer, not ownership: the entry has to live as long as someone may read it from the
    // action.
    action->setData(QVariant::fromValue(const_cast<VTSciAutoCompleteBase*>(this)));
    const QVariant decoration = icon();
    // icon() returns a variant, which may hold no icon or an empty one; the action then gets none.
    if (decoration.canConvert<QIcon>()) {
        const QIcon image = decoration.value<QIcon>();
        if (!image.isNull())
            action->setIcon(image);
    }
    const QString describing = description();
    if (!describing.isEmpty()) {
        // A tool tip that looks like markup is drawn as markup; text from the script must not be.
        const bool escape = descriptionFormat() == Qt::PlainText && Qt::mightBeRichText(describing);
        action->setToolTip(escape ? Qt::convertFromPlainText(describing, Qt::WhiteSpaceNormal) : describing);
        action->setStatusTip(describing);
    }
    return action;
}

// Replaces from the start to the caret and leaves the caret behind the label. With a list start of
// 10, the caret at 13 and a label of 5 positions, 10 to 13 is replaced and the caret ends at 15.
bool VTSciAutoCompleteBase::apply(QsciScintilla* editor, bool fromList)
{
    if (!editor)
        return false;
    const int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    const int end = int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const QString label = text();
    replaceRange(editor, start, end, label, documentLength(editor, label));
    return true;
}

int autoCompleteReplaceStart(const QsciScintilla* editor, bool fromList)
{
    if (!editor)
        return -1;
    // With no selection the anchor equals the caret, so the range is empty and the entry is purely
    // inserted. The anchor may also lie after the caret; replaceRange() puts the two in order.
    if (!fromList)
        return int(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
    // An editor of another class keeps no list start and ends up at -1, like one without an open
    // list.
    const auto* host = qobject_cast<const VTScintilla*>(editor);
    const int start = host ? host->autoCompleteStartPosition() : -1;
    if (start < 0)
        qWarning("No completion list is open in the editor: the entry is not inserted.");
    return start;
}

// Scintilla positions are byte offsets, so a caret offset counted in characters would fall short
// in UTF-8: "größe" has 5 characters but 7 bytes.
int documentLength(const QsciScintilla* editor, const QString& text)
{
    if (editor && editor->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE) == kUtf8CodePage)
        return text.toUtf8().size();
    return text.size();
}

void replaceRange(QsciScintilla* editor, int start, int end, const QString& text, int caretOffset)
{
    // A selection made from right to left still begins at its left end.
    const int from = std::min(start, end);
    const int to = std::max(start, end);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    // The offset goes in by address because converting line ends may change it; the caret must
    // therefore be set after this call.
    editor->replaceSelectedText(withEditorLineEnds(editor, text, &caretOffset));
    // Counted from the left end: with anchor 20, caret 12 and an offset of 3, the caret lands at
    // 15.
    editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, from + caretOffset);
}

// Deletion is deferred to the event loop, so code still working with an entry can finish. Entries
// that are not temporary are merely dropped from the list and stay with their owner.
void releaseAutoCompleteEntries(VTSciAutoCompleteList& entries)
{
    for (const QPointer<VTSciAutoCompleteBase>& entry : entries) {
        if (!entry)
            qWarning("Found an already deleted entry in autocomplete list!");
        else if (entry->isTemporary)
            entry->deleteLater();
    }
    entries.clear();
}

// Leaves the help topic empty. A temporary entry of this class has to come from this constructor,
// as the other one passes false.
VTSciAutoCompleteEntry::VTSciAutoCompleteEntry(const QString& text, const QString& description, const QIcon& icon,
                                               QObject* parent, bool isTemporary)
    : VTSciAutoCompleteBase(parent, isTemporary),
      m_text(text),
      m_description(description.isEmpty() ? text : description),
      m_icon(icon)
{
}

VTSciAutoCompleteEntry::VTSciAutoCompleteEntry(const QString& text, const QString& description,
                                               const QString& helpTopic, const QIcon& icon, QObject* parent)
    : VTSciAutoCompleteBase(parent, false),
      m_text(text),
      m_description(description.isEmpty() ? text : description),
      m_helpTopic(helpTopic),
      m_icon(icon)
{
}

VTSciAutoCompleteModel::VTSciAutoCompleteModel(QObject* parent) : QAbstractListModel(parent) {}

// Temporary entries are not tied to the model's lifetime by themselves, so the last set has to be
// released here.
VTSciAutoCompleteModel::~VTSciAutoCompleteModel()
{
    releaseAutoCompleteEntries(m_entries);
}

int VTSciAutoCompleteModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant VTSciAutoCompleteModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return QVariant();
    const QPointer<VTSciAutoCompleteBase>& entry = m_entries.at(index.row());
    // The row of a deleted entry still counts in rowCount() but answers nothing until the rows are
    // replaced.
    return entry ? entry->data(role) : QVariant();
}

// The old entries are released before the new ones go in. So the argument must not be the model's
// own entries(), which clear() empties, nor contain a temporary entry already held, which would be
// scheduled for deletion.
bool VTSciAutoCompleteModel::setEntries(const VTSciAutoCompleteList& entries)
{
    if (entries.isEmpty())
        return false;
    clear();
    return appendEntries(entries);
}

bool VTSciAutoCompleteModel::appendEntries(const VTSciAutoCompleteList& entries)
{
    if (entries.isEmpty())
        return false;
    // The last row is inclusive: 2 entries added to 3 rows announce rows 3 to 4. An empty list
    // must return earlier, as it would announce a last row before the first.
    beginInsertRows(QModelIndex(), m_entries.size(), m_entries.size() + entries.size() - 1);
    m_entries += entries;
    endInsertRows();
    return true;
}

void VTSciAutoCompleteModel::clear()
{
    if (!m_entries.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_entries.size() - 1);
        releaseAutoCompleteEntries(m_entries);
        endRemoveRows();
    }
    // The reset comes even when there were no rows, so attached views drop their current index and
    // selection each time.
    beginResetModel();
    endResetModel();
}

VTSciAutoCompleteView::VTSciAutoCompleteView(VTSciTip* tip, QWidget* editor)
    : QListView(editor), m_tip(tip), m_editor(editor)
{
    // As a popup the list receives keys, and also mouse presses outside its own area, while it is
    // open; event() relies on this and passes on what belongs to the editor.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setViewMode(QListView::ListMode);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    setSelectionRectVisible(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, &VTSciAutoCompleteView::applyAutoComplete);
    // Connected in the constructor, so a double click or a choosing key hides the list before
    // directly connected receivers added later run.
    connect(this, &VTSciAutoCompleteView::applyAutoComplete, this, &QWidget::hide);
}

VTSciAutoCompleteView::~VTSciAutoCompleteView()
{
    // The editor is also the parent and may be going down first; the guarded pointer is null then
    // and there is no filter left to remove.
    if (m_filtering && m_editor)
        m_editor->removeEventFilter(this);
}

int VTSciAutoCompleteView::tipDelay()
{
    return QApplication::doubleClickInterval() + 110;
}

QModelIndex VTSciAutoCompleteView::firstSelected() const
{
    // Before a model is set there is no selection model. Single selection makes the first index
    // the only one.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void VTSciAutoCompleteView::showTipFor(const QModelIndex& index)
{
    if (!m_tip)
        return;
    const QString describing = index.isValid() ? index.data(VTSciAutoCompleteBase::DescriptionRole).toString()
                                               : QString();
    if (describing.isEmpty()) {
        if (m_tip->isVisible())
            m_tip->hide();
        return;
    }
    const QVariant format = index.data(VTSciAutoCompleteBase::DescriptionFormatRole);
    // The row's top is turned from viewport into list coordinates, and the tip starts at the
    // list's right edge. A list at (100, 200), 150 wide, with the row's top at 36 puts it at (250,
    // 236).
    const int top = viewport()->mapTo(this, visualRect(index).topLeft()).y();
    m_tip->showTip(mapToGlobal(QPoint(width(), top)), describing,
                   index.data(VTSciAutoCompleteBase::HelpTopicRole).toString(), QRect(),
                   format.isValid() ? Qt::TextFormat(format.toInt()) : Qt::PlainText);
}

void VTSciAutoCompleteView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    showTipFor(firstSelected());
    // Starting a running timer restarts it, so quick moves through the list lead to one repeated
    // tip, for the row where the selection rests.
    m_tipTimer.start(tipDelay(), this);
}

void VTSciAutoCompleteView::timerEvent(QTimerEvent* e)
{
    // Other timers belong to the base view and must reach it.
    if (e->timerId() != m_tipTimer.timerId()) {
        QListView::timerEvent(e);
        return;
    }
    // A basic timer repeats until it is stopped; this one is meant to fire once per selection.
    m_tipTimer.stop();
    if (!isVisible() || !m_tip)
        return;
    const QModelIndex index = firstSelected();
    if (index.isValid())
        showTipFor(index);
    else if (m_tip->isVisible())
        m_tip->hide();
}

// Calls the handler through QObject, where event() is public, while the virtual call still runs
// the editor's version. Sending the event normally would bring it back to eventFilter() and from
// there to event().
bool VTSciAutoCompleteView::passToEditor(QEvent* e)
{
    // Without an editor the event counts as handled, so callers do not look further.
    if (!m_editor)
        return true;
    // The editor's own handling: its event filters (this view among them) are passed by.
    return static_cast<QObject*>(m_editor.data())->event(e);
}

bool VTSciAutoCompleteView::runWindowCommand(const QKeyEvent* key)
{
    if (!m_editor || key->key() == 0 || key->key() == Qt::Key_unknown)
        return false;
    // As without the list, the editor claims its own keys (typing, its bound commands) before the
    // window's commands have them.
    QKeyEvent claim(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                    ushort(key->count()));
    // A new key event starts out accepted; it has to be cleared so that acceptance afterwards
    // really means the editor claims the key.
    claim.ignore();
    passToEditor(&claim);
    if (claim.isAccepted())
        return false;
    // Other modifier bits, such as the keypad's, are masked out because they would keep the
    // sequence from matching: Ctrl with S must give exactly Ctrl+S.
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QKeySequence pressed(key->key() | int(held));
    QObject* command = windowCommandFor(m_editor->window(), pressed);
    if (!command)
        return false;
    // The list goes first: the command may open a dialog, a menu or a new list.
    hide();
    if (auto* action = qobject_cast<QAction*>(command)) {
        // A menu title has to be opened through its menu bar, so this is checked before the
        // shortcut event is sent. The holder is known to be a menu bar once opensMenu() agrees.
        for (QWidget* holder : action->associatedWidgets()) {
            if (opensMenu(action, holder, pressed)) {
                static_cast<QMenuBar*>(holder)->setActiveAction(action);
                return true;
            }
        }
    }
    const auto* shortcut = qobject_cast<QShortcut*>(command);
    // A QShortcut reacts only to an event carrying its own id and key. An action does not expose
    // its id, and 0 is sent instead.
    QShortcutEvent run(pressed, shortcut ? shortcut->id() : 0);
    QCoreApplication::sendEvent(command, &run);
    return true;
}

bool VTSciAutoCompleteView::passMouseToEditor(QEvent* e)
{
    if (!m_editor)
        return true;
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
        e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        // The event's position is relative to the list, so it is worked out anew for the editor
        // from the global one.
        QMouseEvent mapped(mouse->type(), m_editor->mapFromGlobal(mouse->globalPos()), mouse->globalPos(),
                           mouse->button(), mouse->buttons(), mouse->modifiers());
        const bool handled = passToEditor(&mapped);
        // The editor judged a copy, so its verdict is carried back to the event the caller holds.
        e->setAccepted(mapped.isAccepted());
        return handled;
    }
    return passToEditor(e);
}

bool VTSciAutoCompleteView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Shift:
        case Qt::Key_Control: {
            // Accepted beforehand, so that a later ignored state shows that the list did not want
            // the key. It is then accepted again for the editor, which gets a fresh start.
            key->accept();
            const bool handled = QListView::event(e);
            if (key->isAccepted())
                return handled;
            key->accept();
            return passToEditor(e);
        }
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Back:
        case Qt::Key_Select:
            // With fewer than two rows there is nothing to move through or choose: the list closes
            // and the key does its usual work in the editor. Return on a single row therefore does
            // not insert that entry.
            if (!model() || model()->rowCount() < 2) {
                hide();
                return passToEditor(e);
            }
            // Tab must choose, not move the focus on.
            if (e->type() == QEvent::KeyPress) {
                keyPressEvent(key);
                return true;
            }
            return QListView::event(e);
        default:
            // Only a press may run a command; the matching release would otherwise run it a second
            // time. Ordinary typing falls through to the editor.
            if (e->type() == QEvent::KeyPress && runWindowCommand(key))
                return true;
            return passToEditor(e);
        }
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (rect().contains(mouse->pos())) {
            mouse->accept();
            const bool handled = QListView::event(e);
            if (mouse->isAccepted())
                return handled;
            return passMouseToEditor(e);
        }
        // The tip is a window of its own, but the open popup receives its clicks. They are passed
        // on in the tip's coordinates, and the list stays open if the tip accepts them.
        if (m_tip && m_tip->isVisible() && m_tip->geometry().contains(mouse->globalPos())) {
            QMouseEvent onTip(mouse->type(), m_tip->mapFromGlobal(mouse->globalPos()), mouse->globalPos(),
                              mouse->button(), mouse->buttons(), mouse->modifiers());
            QApplication::sendEvent(m_tip, &onTip);
            if (onTip.isAccepted())
                return true;
        }
        // A press elsewhere closes the list and still reaches the editor, so one click is enough.
        hide();
        return passMouseToEditor(e);
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        // Once a press outside has hidden the list, the moves and release that follow go to the
        // editor, which received that press.
        if (isVisible() && rect().contains(mouse->pos())) {
            mouse->accept();
            const bool handled = QListView::event(e);
            if (mouse->isAccepted())
                return handled;
        }
        return passMouseToEditor(e);
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        e->accept();
        const bool handled = QListView::event(e);
        if (e->isAccepted())
            return handled;
        return passToEditor(e);
    }
    case QEvent::InputMethod: {
        e->accept();
        const bool handled = QListView::event(e);
        if (e->isAccepted())
            return handled;
        return passToEditor(e);
    }
    case QEvent::Show:
        // The flag keeps installing and removing in step when show events repeat.
        if (m_editor && !m_filtering) {
            m_editor->installEventFilter(this);
            m_filtering = true;
        }
        break;
    // The tip must not outlast the list. The tip timer is left running; timerEvent() checks
    // visibility and does nothing for a hidden list.
    case QEvent::Hide:
        if (m_tip && m_tip->isVisible())
            m_tip->hide();
        if (m_editor && m_filtering)
            m_editor->removeEventFilter(this);
        m_filtering = false;
        break;
    default:
        break;
    }
    return QListView::event(e);
}

// Covers events that arrive at the editor directly while the list is open. Returning false lets
// the editor handle them as well, true keeps them from it.
bool VTSciAutoCompleteView::eventFilter(QObject* watched, QEvent* e)
{
    if (!isVisible() || watched == this)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        hide();
        return false;
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        if (watched == m_editor)
            hide();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Select:
            // The result is ignored because event() has already given the key to the editor where
            // needed; letting it through here would deliver it twice. Home, End and the page keys
            // are not taken, so they keep their meaning in the editor when they arrive this way.
            event(e);
            return true;
        case Qt::Key_F4:
            // Alt+F4 goes through event() and so gets the search for a window command; F4 without
            // Alt stays with the editor.
            if (key->modifiers() & Qt::AltModifier) {
                event(e);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

void VTSciAutoCompleteView::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
    // Shift+Tab closes the list without choosing, unlike Tab.
    case Qt::Key_Backtab:
        e->accept();
        hide();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        e->accept();
        // The list hides through the signal's connection made in the constructor; without a
        // current row no signal is sent, so it is hidden directly.
        if (currentIndex().isValid())
            emit applyAutoComplete(currentIndex());
        else
            hide();
        return;
    default:
        // Moving keys change the current row in the base class, and the selection change that
        // follows updates the tip.
        QListView::keyPressEvent(e);
    }
}
