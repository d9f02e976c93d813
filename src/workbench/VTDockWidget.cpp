/*
 * Puts a dock's icon on its tab by renaming the dock for a moment, since a tab can only be
 * recognised by its text. Moves, floating and visibility changes lead to updateTabIcon, which sets
 * the marker title, searches the tab bars and restores the title. Both renames pass through
 * changeEvent, which keeps the menu entry's own text.
 */
#include "workbench/VTDockWidget.h"

#include <QAction>
#include <QEvent>
#include <QTabBar>

VTDockWidget::VTDockWidget(const QIcon& icon, const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags), m_tabIcon(icon)
{
    setAllowedAreas(Qt::BottomDockWidgetArea);
    setFloating(false);
    toggleViewAction()->setIcon(icon);
    connect(this, &QDockWidget::dockLocationChanged, this, &VTDockWidget::updateTabIcon);
    connect(this, &QDockWidget::topLevelChanged, this, &VTDockWidget::updateTabIcon);
    connect(this, &QDockWidget::visibilityChanged, this, &VTDockWidget::updateTabIcon);
}

const QString& VTDockWidget::tabMarkerTitle()
{
    static const QString marker = QStringLiteral("\\\\~~VTDockWidget::_dock_tab_bar||//");
    return marker;
}

void VTDockWidget::setMenuText(const QString& text)
{
    // Stored before use because changeEvent reapplies it; an empty text lets the entry follow the
    // title again from its next change.
    m_menuText = text;
    toggleViewAction()->setText(text);
}

void VTDockWidget::changeEvent(QEvent* event)
{
    QDockWidget::changeEvent(event);
    // The dock names its menu entry after its title anew at each change.
    if (event->type() == QEvent::WindowTitleChange && !m_menuText.isEmpty())
        toggleViewAction()->setText(m_menuText);
}

void VTDockWidget::setTabIcon(const QIcon& icon)
{
    m_tabIcon = icon;
    toggleViewAction()->setIcon(icon);
    updateTabIcon();
}

void VTDockWidget::updateTabIcon()
{
    if (!isVisible() || isFloating())
        return;
    const QList<QTabBar*> tabBars = window()->findChildren<QTabBar*>();
    // The main window names a dock's tab after the dock's title and updates it at once.
    const QString saved = windowTitle();
    setWindowTitle(tabMarkerTitle());
    bool found = false;
    for (QTabBar* bar : tabBars) {
        // With two docks titled "Log", the tabs read "Log" and the marker meanwhile, so only index
        // 1 gets the icon.
        for (int i = 0; i < bar->count() && !found; ++i) {
            if (bar->tabText(i) == tabMarkerTitle()) {
                bar->setTabIcon(i, m_tabIcon);
                found = true;
            }
        }
        if (found)
            break;
    }
    setWindowTitle(saved);
}
