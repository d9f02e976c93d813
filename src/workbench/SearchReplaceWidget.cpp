/*
 * Drives the find and replace bar: it collects the term, the replacement and the options and
 * announces what the user asks for, while the searching is left to the listeners. buildForm has to
 * run first in the constructor, because the connections after it use its actions and widgets.
 * Actions such as actionFindNext work by pressing their button. A listener reports the outcome
 * through setSearchTextFound, and updateControls then derives colour and enabling from the term,
 * the visibility and the mode.
 */
#include "workbench/SearchReplaceWidget.h"

#include "workbench/VTLineEdit.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QMenu>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>

#include <initializer_list>
#include <utility>

// The QPointer becomes null by itself when the widget is destroyed, so test it before each use.
QPointer<SearchReplaceWidget> activeSearchReplaceWidget;

namespace {

QAction* makeAction(QObject* parent, const char* name, const QString& text, const QString& toolTip,
                    bool checkable = false)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(QLatin1String(name));
    // A null tooltip, as for actionFindMode, keeps the default that QAction derives from the text,
    // here Find.
    if (!toolTip.isNull())
        action->setToolTip(toolTip);
    action->setCheckable(checkable);
    return action;
}

template <typename Widget>
Widget* makeNamed(QWidget* parent, const char* name, const QString& toolTip)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setToolTip(toolTip);
    return widget;
}

QToolButton* makeButton(QWidget* parent, const char* name, const QString& text, const QString& toolTip)
{
    auto* button = makeNamed<QToolButton>(parent, name, toolTip);
    button->setText(text);
    return button;
}

VTLineEdit* makeField(QWidget* parent, const char* name, const QString& placeholder, const QString& toolTip)
{
    auto* field = makeNamed<VTLineEdit>(parent, name, toolTip);
    field->setPlaceholderText(placeholder);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setMaximumWidth(600);
    field->setProperty("editable", true);
    return field;
}

// Connects each source's signal to the receiver's member paired with it.
template <typename Receiver, typename SourceSignal, typename Source, typename Member>
void connectEach(Receiver* receiver, SourceSignal signal, std::initializer_list<std::pair<Source*, Member>> pairs)
{
    // All pairs of one call must share a source type and a member signature, which is what the
    // Click and Toggle aliases in the constructor fix. Qt drops signal arguments the member does
    // not take, such as the checked flag of clicked.
    for (const auto& [source, member] : pairs)
        QObject::connect(source, signal, receiver, member);
}

void addSpacer(QGridLayout* layout, int column, int width, QSizePolicy::Policy policy = QSizePolicy::Fixed)
{
    layout->addItem(new QSpacerItem(width, 20, policy, QSizePolicy::Minimum), 0, column);
}

} // namespace

SearchReplaceWidget::SearchReplaceWidget(QWidget* parent) : QWidget(parent)
{
    // Listeners may take the two signals' values through queued connections.
    qRegisterMetaType<SearchReplaceWidget::Mode>("SearchReplaceWidget::Mode");
    qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    buildForm();
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    findEdit->clearButton()->setToolTip(tr("Clear search"));
    replaceEdit->clearButton()->setToolTip(tr("Clear replacement"));

    // Esc works from anywhere inside the bar, but Return and Shift+Return only while findEdit
    // itself has the focus, so replaceEdit does not trigger a search with them.
    actionCancelInternal->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actionFindNextInternal->setShortcutContext(Qt::WidgetShortcut);
    actionFindPrevInternal->setShortcutContext(Qt::WidgetShortcut);
    actionFindNext->setShortcuts({QKeySequence(tr("F3")), QKeySequence(tr("Ctrl+G"))});
    actionFindPrev->setShortcuts({QKeySequence(tr("Shift+F3")), QKeySequence(tr("Ctrl+Shift+G"))});
    // A shortcut fires only through a widget that holds its action, and the contexts above are
    // measured from that widget. Without these three calls Esc, Return and Shift+Return would do
    // nothing here.
    addAction(actionCancelInternal);
    findEdit->addAction(actionFindNextInternal);
    findEdit->addAction(actionFindPrevInternal);

    using Self = SearchReplaceWidget;
    using Click = std::pair<QToolButton*, void (Self::*)()>;
    connectEach(this, &QToolButton::clicked,
                {Click{closeButton, &Self::canceled}, Click{findNextButton, &Self::findNext},
                 Click{findPrevButton, &Self::findPrev}, Click{findAllButton, &Self::findAll},
                 Click{replaceFindButton, &Self::replaceAndFindNext}, Click{replaceAllButton, &Self::replaceAll}});
    connect(actionCancelInternal, &QAction::triggered, this, &Self::canceled);
    // No button stands behind this action, so it is blocked only by updateControls disabling the
    // action itself.
    connect(actionReplaceAndFindPrev, &QAction::triggered, this, &Self::replaceAndFindPrev);
    // An action presses its button, so it acts only while the button is enabled.
    const std::pair<QAction*, QToolButton*> presses[] = {
        {actionFindNext, findNextButton}, {actionFindNextInternal, findNextButton}, {actionFindPrev, findPrevButton},
        {actionFindPrevInternal, findPrevButton}, {actionFindAll, findAllButton},
        {actionReplaceAndFindNext, replaceFindButton}, {actionReplaceAll, replaceAllButton},
    };
    // animateClick returns at once and clicked follows when the simulated press ends, so no result
    // can be expected right after triggering the action. The initializer in the capture copies the
    // pointer; a reference would point into the local array, which is gone when the constructor
    // returns.
    for (const auto& [action, button] : presses)
        connect(action, &QAction::triggered, button, [button = button] { button->animateClick(); });
    using Toggle = std::pair<QAction*, void (Self::*)(bool)>;
    connectEach(this, &QAction::toggled, {Toggle{actionCaseSensitive, &Self::caseSensitiveToggled},
                                          Toggle{actionWholeWords, &Self::wholeWordsToggled},
                                          Toggle{actionUseRegExp, &Self::useRegExpToggled},
                                          Toggle{actionWholeCells, &Self::wholeCellsToggled}});
    // textEdited reports typing but not setText, so text set by code is not announced. The buttons
    // follow a new term at the next updateControls, for example when a listener calls
    // setSearchTextFound.
    connect(findEdit, &QLineEdit::textEdited, this, &SearchReplaceWidget::searchTextChanged);
    connect(replaceEdit, &QLineEdit::textEdited, this, &SearchReplaceWidget::replaceTextChanged);

    auto* modes = new QActionGroup(this);
    modes->setExclusive(true);
    modes->addAction(actionFindMode);
    modes->addAction(actionReplaceMode);
    auto* orientations = new QActionGroup(this);
    orientations->setExclusive(true);
    orientations->addAction(actionSearchByRows);
    orientations->addAction(actionSearchByColumns);
    // The defaults are checked before toggled is connected below, so construction announces no
    // orientation. For the same reason updateFindMode has to be called by hand at the end.
    actionReplaceMode->setChecked(true);
    actionSearchByRows->setChecked(true);
    connect(actionFindMode, &QAction::toggled, this, &SearchReplaceWidget::updateFindMode);
    connect(actionReplaceMode, &QAction::toggled, this, &SearchReplaceWidget::updateFindMode);
    // The group unchecks one orientation when the other is checked, so watching the rows action
    // alone gives one announcement per change; watching both would give two.
    connect(actionSearchByRows, &QAction::toggled, this, &SearchReplaceWidget::onSearchByRowsToggled);

    m_optionsMenu = new QMenu(this);
    rebuildOptionsMenu();
    findOptionsToolButton->setMenu(m_optionsMenu);
    findOptionsToolButton->setPopupMode(QToolButton::InstantPopup);

    updateFindMode();
    updateControls();
}

SearchReplaceWidget::~SearchReplaceWidget() = default;

void SearchReplaceWidget::buildForm()
{
    setObjectName(QStringLiteral("SearchReplaceWidget"));
    resize(530, 32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    actionFindNext = makeAction(this, "actionFindNext", tr("Find &Next"), tr("Find Next"));
    actionFindPrev = makeAction(this, "actionFindPrev", tr("Find &Previous"), tr("Find Previous"));
    actionFindAll = makeAction(this, "actionFindAll", tr("Find &All"), tr("Find All"));
    actionFindAll->setShortcut(QKeySequence(tr("Ctrl+Shift+F")));
    actionCaseSensitive = makeAction(this, "actionCaseSensitive", tr("&Case Sensitive"), tr("Case Sensitive"), true);
    actionWholeWords = makeAction(this, "actionWholeWords", tr("&Whole Words Only"), tr("Whole Words Only"), true);
    actionUseRegExp =
        makeAction(this, "actionUseRegExp", tr("&Use Regular Expressions"), tr("Use Regular Expressions"), true);
    actionReplaceAndFindNext =
        makeAction(this, "actionReplaceAndFindNext", tr("Replace and Fin&d"), tr("Replace and Find"));
    actionReplaceAndFindNext->setShortcut(QKeySequence(tr("Alt+R")));
    actionReplaceAndFindPrev =
        makeAction(this, "actionReplaceAndFindPrev", tr("Replace and Find Pre&vious"), tr("Replace and Find Previous"));
    actionReplaceAndFindPrev->setShortcut(QKeySequence(tr("Ctrl+-")));
    actionReplaceAll = makeAction(this, "actionReplaceAll", tr("Rep&lace All"), tr("Replace All"));
    actionReplaceAll->setShortcut(QKeySequence(tr("Alt+A")));
    actionFindNextInternal = makeAction(this, "actionFindNextInternal", tr("Find Next"), QString());
    actionFindNextInternal->setShortcut(QKeySequence(tr("Return")));
    actionFindPrevInternal = makeAction(this, "actionFindPrevInternal", tr("Find Previous"), QString());
    actionFindPrevInternal->setShortcut(QKeySequence(tr("Shift+Return")));
    actionCancelInternal = makeAction(this, "actionCancelInternal", tr("Cancel"), QString());
    actionCancelInternal->setShortcut(QKeySequence(tr("Esc")));
    actionWholeCells = makeAction(this, "actionWholeCells", tr("Whole Cells &Only"), tr("Whole Cells Only"), true);
    actionSearchByRows = makeAction(this, "actionSearchByRows", tr("Search By Rows"), tr("Search By Rows"), true);
    actionSearchByColumns =
        makeAction(this, "actionSearchByColumns", tr("Search By Columns"), tr("Search By Columns"), true);
    actionFindMode = makeAction(this, "actionFindMode", tr("Find"), QString(), true);
    actionFindMode->setIcon(QIcon(QStringLiteral(":/images/icons/search.png")));
    actionReplaceMode = makeAction(this, "actionReplaceMode", tr("Replace"), tr("Replace"), true);
    actionReplaceMode->setIcon(QIcon(QStringLiteral(":/images/icons/replace.png")));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(5, 3, 5, 3);

    findOptionsToolButton = makeButton(this, "findOptionsToolButton", tr("Find"), tr("Configure search options"));
    findOptionsToolButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    gridLayout->addWidget(findOptionsToolButton, 0, 0);
    addSpacer(gridLayout, 1, 5);
    findEdit = makeField(this, "findEdit", tr("Find..."), tr("Search term"));
    gridLayout->addWidget(findEdit, 0, 2);
    addSpacer(gridLayout, 3, 5);
    findPrevButton =
        makeButton(this, "findPrevButton", tr("<"), tr("Find the previous occurrence in the current document."));
    findPrevButton->setIcon(QIcon(QStringLiteral(":/images/icons/backward.png")));
    gridLayout->addWidget(findPrevButton, 0, 4);
    findNextButton =
        makeButton(this, "findNextButton", tr(">"), tr("Find the next occurence within the current document."));
    findNextButton->setIcon(QIcon(QStringLiteral(":/images/icons/forward.png")));
    gridLayout->addWidget(findNextButton, 0, 5);
    findAllButton =
        makeButton(this, "findAllButton", tr("Find &All"), tr("Find all occurences within the current document."));
    findAllButton->setIcon(QIcon(QStringLiteral(":/images/find.png")));
    gridLayout->addWidget(findAllButton, 0, 6);
    addSpacer(gridLayout, 7, 10);
    replaceEdit = makeField(this, "replaceEdit", tr("Replace..."), tr("Replacement term"));
    gridLayout->addWidget(replaceEdit, 0, 8);
    addSpacer(gridLayout, 9, 5);
    // A tool button without an icon shows its text, so the two replace buttons read Replace and
    // All, while those with an icon show only that.
    replaceFindButton = makeButton(this, "replaceFindButton", tr("R&eplace"),
                                   tr("Replaces the next occurence within the current document."));
    replaceFindButton->setMinimumHeight(22);
    gridLayout->addWidget(replaceFindButton, 0, 10);
    replaceAllButton =
        makeButton(this, "replaceAllButton", tr("A&ll"), tr("Replaces all occurences within the current document."));
    replaceAllButton->setMinimumHeight(22);
    gridLayout->addWidget(replaceAllButton, 0, 11);
    // Spare width collects in this spacer, which keeps closeButton at the right edge even when
    // updateFindMode hides the replace controls.
    addSpacer(gridLayout, 13, 20, QSizePolicy::Expanding);
    closeButton = makeButton(this, "closeButton", tr("X"), tr("Close find bar"));
    closeButton->setStyleSheet(QStringLiteral("border : none"));
    closeButton->setAutoRaise(true);
    gridLayout->addWidget(closeButton, 0, 14);

    setTabOrder(findPrevButton, findNextButton);
    setTabOrder(findNextButton, findAllButton);
    setTabOrder(findAllButton, closeButton);
}

void SearchReplaceWidget::open(SearchReplaceWidget::Focus focus)
{
    // Showing comes first because showEvent runs updateControls, which enables replaceEdit only in
    // a visible bar with a term. The isEnabled test below relies on it: with an empty term,
    // FocusReplace ends in findEdit instead.
    show();
    if (focus == FocusSearch)
        actionFindMode->setChecked(true);
    else
        actionReplaceMode->setChecked(true);
    // setChecked signals nothing if the mode was already current, so the refresh is also made
    // directly.
    updateFindMode();
    if (focus == FocusReplace && replaceEdit->isEnabled()) {
        replaceEdit->setFocus();
        return;
    }
    findEdit->setFocus();
    findEdit->selectAll();
}

// Has the same effect as open(FocusSearch). The old term is selected, so the next key typed
// replaces it.
void SearchReplaceWidget::open()
{
    show();
    actionFindMode->setChecked(true);
    updateFindMode();
    findEdit->setFocus();
    findEdit->selectAll();
}

void SearchReplaceWidget::setSearchTextFound(bool found)
{
    m_searchTextFound = found;
    updateControls();
}

void SearchReplaceWidget::setSearchOrientation(Qt::Orientation orientation)
{
    // Horizontal means by rows and Vertical by columns, as in onSearchByRowsToggled. Setting the
    // orientation already in force toggles nothing and so emits nothing, which lets a listener
    // pass the value back without starting a loop.
    if (orientation == Qt::Horizontal)
        actionSearchByRows->setChecked(true);
    else
        actionSearchByColumns->setChecked(true);
}

void SearchReplaceWidget::setMode(SearchReplaceWidget::Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    rebuildOptionsMenu();
    updateControls();
    // Emitted last, so that a listener finds the menu and the controls already in the new mode.
    emit modeChanged(mode);
}

void SearchReplaceWidget::onSearchByRowsToggled(bool checked)
{
    emit searchOrientationChanged(checked ? Qt::Horizontal : Qt::Vertical);
}

void SearchReplaceWidget::updateFindMode()
{
    // Only visibility and the icon change here; whether the replace controls can be used is
    // decided in updateControls.
    const bool replacing = actionReplaceMode->isChecked();
    replaceEdit->setVisible(replacing);
    replaceFindButton->setVisible(replacing);
    replaceAllButton->setVisible(replacing);
    findOptionsToolButton->setIcon(replacing ? actionReplaceMode->icon() : actionFindMode->icon());
}

void SearchReplaceWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateControls();
}

void SearchReplaceWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Once the bar has been hidden, isVisible returns false, so find-all and the replace actions
    // are off before searchHidden reaches the listeners.
    updateControls();
    emit searchHidden();
}

void SearchReplaceWidget::updateControls()
{
    const bool hasTerm = !findEdit->text().isEmpty();
    // A term the last search did not find stands on yellow.
    QPalette palette = findEdit->palette();
    // With the term abc and no match the field is yellow; with the term cleared it is white, even
    // while m_searchTextFound is still false.
    palette.setColor(QPalette::All, QPalette::Base, m_searchTextFound || !hasTerm ? Qt::white : Qt::yellow);
    findEdit->setPalette(palette);

    // Next and previous need only a term, so a search can be repeated while the bar is hidden.
    // Button and action are switched together because a disabled button ignores animateClick.
    for (QWidget* control : {static_cast<QWidget*>(findNextButton), static_cast<QWidget*>(findPrevButton)})
        control->setEnabled(hasTerm);
    actionFindNext->setEnabled(hasTerm);
    actionFindPrev->setEnabled(hasTerm);

    // isVisible also requires the parents to be shown. With the term abc in a hidden bar,
    // actionFindNext stays enabled, but actionReplaceAll and the Return key do not.
    const bool active = hasTerm && isVisible();
    for (QWidget* control : {static_cast<QWidget*>(findAllButton), static_cast<QWidget*>(replaceFindButton),
                             static_cast<QWidget*>(replaceAllButton), static_cast<QWidget*>(replaceEdit)})
        control->setEnabled(active);
    for (QAction* action : {actionFindNextInternal, actionFindPrevInternal, actionFindAll, actionReplaceAndFindNext,
                            actionReplaceAndFindPrev, actionReplaceAll})
        action->setEnabled(active);

    // Outside table mode these actions are disabled but keep their checked state, so the earlier
    // choice is back when table mode returns.
    const bool table = m_mode == TableMode;
    actionSearchByColumns->setEnabled(table);
    actionSearchByRows->setEnabled(table);
    actionWholeCells->setEnabled(table);
}

void SearchReplaceWidget::rebuildOptionsMenu()
{
    // clear deletes only actions the menu owns, such as the separators. The others are children of
    // the bar, so they survive and can be added again, still checked as before.
    m_optionsMenu->clear();
    m_optionsMenu->addAction(actionFindMode);
    m_optionsMenu->addAction(actionReplaceMode);
    m_optionsMenu->addSeparator();
    m_optionsMenu->addAction(actionCaseSensitive);
    m_optionsMenu->addAction(actionWholeWords);
    if (m_mode == TableMode)
        m_optionsMenu->addAction(actionWholeCells);
    m_optionsMenu->addAction(actionUseRegExp);
    if (m_mode == TableMode) {
        m_optionsMenu->addSeparator();
        m_optionsMenu->addAction(actionSearchByRows);
        m_optionsMenu->addAction(actionSearchByColumns);
    }
}
