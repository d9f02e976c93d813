/*
 * Gathers a run's messages into a table model, shows them in a flat tree view and turns a chosen
 * row into a navigation signal. processMessage decides by type what is listed, what brings the
 * dock forward and what goes to the console. The row handlers check their index against the
 * model's row count before they read the message back; Go To and the view's own activation meet in
 * onActivated. The two shortcut keys reach their actions through the event filter on the view.
 */
#include "workbench/MessageListDockWidget.h"

#include "runtime/base/WinUtil.h"
#include "workbench/MessageListModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

using vortelan::DiagnosticMessage;

void setUpListDockView(QTreeView* view)
{
    // The colours are written into the sheet by name, so a later palette change shows only after
    // another call.
    const QPalette& palette = view->palette();
    view->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid lightGray; border-right: 1px solid lightGray;}")
                        + QStringLiteral("QTreeView::item:selected {color: %1; background-color: %2;}")
                              .arg(palette.color(QPalette::HighlightedText).name(), palette.color(QPalette::Highlight).name()));
    view->setItemsExpandable(false);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
}

MessageListDockWidget::MessageListDockWidget(QWidget* parent)
    : VTDockWidget(QIcon(QStringLiteral(":/images/errorlist.png")), tr("Message List"), parent)
{
    setObjectName(QStringLiteral("messageListDock"));
    m_view = new QTreeView(this);
    setWidget(m_view);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_model = new MessageListModel(this);
    m_view->setDragEnabled(true);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);
    // The model goes in before the header is set up, because a resize mode can only be given to a
    // section that exists.
    m_view->setModel(m_model);
    setUpListDockView(m_view);

    QHeaderView* header = m_view->header();
    header->setStretchLastSection(true);
    // The icon column is fixed and so keeps this width; columns 1 to 3 follow their contents and
    // the message column takes what is left.
    header->setDefaultSectionSize(m_model->iconCellSize().width());
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    for (int column = 1; column <= 3; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);

    auto* goTo = new QAction(tr("Go To"), this);
    goTo->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    connect(goTo, &QAction::triggered, this, &MessageListDockWidget::onGotoItem);
    auto* copy = new QAction(QIcon(QStringLiteral(":/images/copy.png")), tr("&Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &MessageListDockWidget::onCopyItem);
    m_actions << goTo << copy;
    // Their keys are also the window's Copy and Find Next: held window-wide they would make both
    // ambiguous, and Qt then triggers neither. They belong to the list alone.
    for (QAction* action : qAsConst(m_actions))
        action->setShortcutContext(Qt::WidgetShortcut);
    // A widget-scoped shortcut works through the widget that holds the action, so the actions are
    // added to the view and not to the dock.
    m_view->addActions(m_actions);
    m_view->installEventFilter(this);

    connect(m_view, &QTreeView::activated, this, &MessageListDockWidget::onActivated);
    connect(m_view, &QTreeView::customContextMenuRequested, this, &MessageListDockWidget::onContextMenu);
}

bool MessageListDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    // With the focus on the list both its action and the window's match the key, which is as
    // ambiguous as before: the list claims the key first (a shortcut override), then acts on it.
    const QEvent::Type type = event->type();
    if (watched == m_view && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)) {
        if (QAction* action = actionForKey(static_cast<QKeyEvent*>(event))) {
            if (type == QEvent::ShortcutOverride)
                event->accept();
            else
                action->trigger();
            // Returning true ends the event here, so the view's own key handling does not act on
            // the same press.
            return true;
        }
    }
    return VTDockWidget::eventFilter(watched, event);
}

// Builds the key sequence a press stands for and looks it up in the actions' shortcuts: Control
// with G becomes Ctrl+G and finds Go To. Only these four modifiers are kept, as a further flag
// such as the keypad's would spoil the comparison. A disabled action does not match, and the key
// then goes on to the view.
QAction* MessageListDockWidget::actionForKey(const QKeyEvent* event) const
{
    const int modifiers = int(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QKeySequence pressed(event->key() | modifiers);
    for (QAction* action : m_actions)
        if (action->isEnabled() && action->shortcuts().contains(pressed))
            return action;
    return nullptr;
}

void MessageListDockWidget::clear()
{
    m_model->clear();
}

// Errors and warnings are listed, bring the dock forward and are echoed to the console; messages
// and data notices are listed quietly; debug output is only echoed. Other types are dropped.
void MessageListDockWidget::processMessage(const RuntimeMessage& message)
{
    switch (message.type()) {
    case DiagnosticMessage::ScriptError:
    case DiagnosticMessage::ScriptWarning:
    case DiagnosticMessage::ExecutionError:
        m_model->addRuntimeMessage(message);
        if (isHidden())
            show();
        // Raised after the current event, so that a dock just shown is laid out first.
        QTimer::singleShot(0, this, &QDockWidget::raise);
        vortelan::writeToParentConsole(message.type(), message.text());
        break;
    case DiagnosticMessage::Message:
    case DiagnosticMessage::Data:
        m_model->addRuntimeMessage(message);
        break;
    case DiagnosticMessage::Debug:
        vortelan::writeToParentConsole(message.type(), message.text());
        break;
    default:
        break;
    }
}

void MessageListDockWidget::onActivated(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    // A copy, so a slot that clears the list in answer to the signals below does not take the
    // message away.
    const RuntimeMessage message = m_model->message(index);
    const DocumentHandleRef document = message.document();
    // This test comes before the one for the type, so even a data notice needs a document to lead
    // anywhere.
    if (!document)
        return;
    if (message.type() == DiagnosticMessage::Data) {
        emit goToFile(message.text());
        return;
    }
    // File names are case-sensitive here: a path that differs in case names another (included) file.
    if (document->path() != message.scriptPath())
        emit goToPositionInFile(message.scriptPath(), message.elementDisplayName(), message.attributeName());
    else
        emit goToPosition(DocumentPosition::fromElement(document, message.elementDisplayName(), message.attributeName()));
}

// The actions work on the view's current row, so the row under the pointer is made current before
// the menu opens. Over empty space there is no index and no menu.
void MessageListDockWidget::onContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    if (m_view->currentIndex() != index)
        m_view->setCurrentIndex(index);
    QMenu::exec(m_actions, m_view->viewport()->mapToGlobal(pos), nullptr, m_view);
}

void MessageListDockWidget::onCopyItem()
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    // This is the message's raw text: for a data notice the bare path, not the sentence shown in
    // the Message column.
    QApplication::clipboard()->setText(m_model->message(index).text());
}

void MessageListDockWidget::onGotoItem()
{
    const QModelIndex index = m_view->currentIndex();
    if (index.isValid() && index.row() < m_model->rowCount())
        onActivated(index);
}
