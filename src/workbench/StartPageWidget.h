#pragma once

#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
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

    // The maker's web page at the path, for the page's and the labels' links.
    static QUrl siteUrl(const QString& path);

    QHBoxLayout* mainLayout;
    QVBoxLayout* leftPaneLayout;
    QLabel* startLabel;
    QLabel* downloadTestLabel;
    QLabel* openTestLabel;
    QLabel* newTestLabel;
    QLabel* recentLabel;
    QVBoxLayout* recentFilesLayout;
    QVBoxLayout* rightPaneLayout;
    QTextBrowser* startPageBrowser;

signals:
    void openScript();
    void newScript();

private:
    void openPageLink(const QUrl& url);
    // The room of a recent file's name: as wide as the widest link, so that no name can widen the page,
    // nor through it the main window, whose smallest width is the widest of its pages'.
    int recentNameWidth() const;
};
