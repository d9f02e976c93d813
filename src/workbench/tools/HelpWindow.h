#pragma once

#include <QUrl>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

// The help's window: a page browser with a search field. Links are checked before anything opens:
// help pages only inside the help, web pages in the desktop's browser, anything else ignored.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the topic's page, or the not-found page for a topic that is unsafe or has no page.
    void showTopic(const QString& topic);
    // Lists the pages that hold every word of the query (any letter case).
    void search(const QString& query);
    void focusSearch();

    QTextBrowser* browser() const { return m_browser; }
    QLineEdit* searchField() const { return m_search; }
    // The topic shown last; empty for the not-found and search pages.
    const QString& currentTopic() const { return m_topic; }

private:
    void onAnchorClicked(const QUrl& url);
    void showNotFound(const QString& topic);

    QTextBrowser* m_browser = nullptr;
    QLineEdit* m_search = nullptr;
    QString m_topic;
};
