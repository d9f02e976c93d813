#pragma once

#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTextBrowser;
class QUrl;
class QVBoxLayout;

// The start page's view: links to open or create a test and to the test library, the recent files,
// and the getting-started page.
class StartPageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StartPageWidget(QWidget* parent = nullptr);

    // An entry that does what the recent-files menu's action does: the file's name, shortened to the
    // width of the links above it, and its whole path in the tool tip.
    void addRecentFile(QAction* action, const QString& path, int index);
    void clearRecentFiles();
    // The most of the page's height the recent list asks for: past it, it scrolls. The main window
    // sets it to what its screen leaves the list; without it the list asks for all its entries.
    void setRecentFilesHeightLimit(int height);

    // The maker's web page at the path, for the page's and the labels' links.
    static QUrl siteUrl(const QString& path);

    QHBoxLayout* mainLayout;
    QVBoxLayout* leftPaneLayout;
    QLabel* startLabel;
    QLabel* downloadTestLabel;
    QLabel* openTestLabel;
    QLabel* newTestLabel;
    QLabel* recentLabel;
    // The recent entries, in an area that scrolls them when the page is shorter than they are.
    QScrollArea* recentFilesArea;
    QVBoxLayout* recentFilesLayout;
    QVBoxLayout* rightPaneLayout;
    QTextBrowser* startPageBrowser;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void openScript();
    void newScript();

private:
    void openPageLink(const QUrl& url);
    // The entry's name, the file's of the path in its tip, shortened to the names' room.
    void showRecentName(QLabel* label) const;
    // The room of a recent file's name: as wide as the widest link, so that no name can widen the page,
    // nor through it the main window, whose smallest width is the widest of its pages'; less the list's
    // scroll bar while it shows.
    int recentNameWidth() const;
    // The list's smallest height: all its entries, within the limit.
    void fitRecentFiles();

    int m_recentFilesHeightLimit = QWIDGETSIZE_MAX;
};
