#pragma once

#include <QDockWidget>
#include <QIcon>

// The base of the workbench's dock windows. Qt shows no icon on the tab of a dock stacked with
// others, so the dock puts its own icon there whenever it moves, docks or becomes visible.
class VTDockWidget : public QDockWidget
{
    Q_OBJECT

public:
    VTDockWidget(const QIcon& icon, const QString& title, QWidget* parent = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags());

    QIcon tabIcon() const { return m_tabIcon; }

    // A title no dock would choose: while it stands on this dock's tab, that tab is found even when
    // another dock has the same title. Two backslashes first, 35 characters in all.
    static const QString& tabMarkerTitle();

    // The text of the dock's entry in a menu, with its mnemonic; the title is shown on tabs, where
    // a mnemonic has no place. Kept through every change of the title.
    void setMenuText(const QString& text);

public slots:
    void setTabIcon(const QIcon& icon);
    void updateTabIcon();

protected:
    void changeEvent(QEvent* event) override;

private:
    QIcon m_tabIcon;
    QString m_menuText;
};
