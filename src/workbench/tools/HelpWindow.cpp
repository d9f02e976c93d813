/*
 * Shows help pages in a text browser, follows their links and searches their text. Topics and
 * links to pages both end in showTopic, which lets HelpController::pagePath decide whether a page
 * may be opened. m_topic remembers the current page, because the browser's own link handling is
 * off and onAnchorClicked needs it to resolve relative links.
 */
#include "workbench/tools/HelpWindow.h"

#include "runtime/base/Path_win.h"
#include "workbench/tools/HelpController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Vortelan Help"));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(tr("&Search:"), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("helpSearchField"));
    label->setBuddy(m_search);
    top->addWidget(label);
    top->addWidget(m_search);
    layout->addLayout(top);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // Every link passes the checks of onAnchorClicked first.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::onAnchorClicked);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { search(m_search->text()); });
}

void HelpWindow::showNotFound(const QString& topic)
{
    // With no topic set, onAnchorClicked resolves relative links from the main page's folder.
    m_topic.clear();
    m_browser->setPlainText(tr("Help page not found: %1").arg(topic));
}

void HelpWindow::showTopic(const QString& topic)
{
    const QString page = HelpController::pagePath(topic);
    QFile file(page);
    if (page.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        showNotFound(topic);
        return;
    }
    m_topic = topic.isEmpty() ? QStringLiteral("main.htm") : topic;
    m_browser->document()->setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(page).toString());
    // Lets the browser find the images and style sheets that the page names relative to its own
    // folder.
    m_browser->setSearchPaths({QFileInfo(page).absolutePath()});
    m_browser->setHtml(QString::fromUtf8(file.readAll()));
}

void HelpWindow::onAnchorClicked(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        vortelan::openInBrowser(url.toString());
        return;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return;
    // A bare "#name" link stays on the page shown, so nothing is loaded again.
    if (url.path().isEmpty() && url.hasFragment()) {
        m_browser->scrollToAnchor(url.fragment());
        return;
    }
    // A link of a page is relative to that page; as a topic it is relative to the help's pages.
    const QString html = QDir(HelpController::helpRoot()).filePath(QStringLiteral("html"));
    QString target;
    if (scheme == QLatin1String("file")) {
        target = url.toLocalFile();
    } else {
        const QString currentFolder = QFileInfo(QDir(html).filePath(m_topic.isEmpty() ? QStringLiteral("main.htm")
                                                                                        : m_topic))
                                          .absolutePath();
        // On the page "language/elements/trial.htm", the link "../index.htm" becomes
        // "language/index.htm" below the html folder.
        target = QDir::cleanPath(QDir(currentFolder).filePath(url.path()));
    }
    // A target outside the html folder gives a path beginning with "..", which pagePath refuses,
    // so the not-found text appears.
    const QString topic = QDir(QDir::cleanPath(html)).relativeFilePath(target);
    showTopic(topic);
    // The anchor exists only once the new page is loaded, so scrolling comes last.
    if (url.hasFragment())
        m_browser->scrollToAnchor(url.fragment());
}

void HelpWindow::focusSearch()
{
    m_search->setFocus();
    m_search->selectAll();
}

void HelpWindow::search(const QString& query)
{
    // "  Trial   List " gives the words "trial" and "list"; a blank query leaves the current page
    // in place.
    const QStringList words = query.simplified().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString html = QDir(HelpController::helpRoot()).filePath(QStringLiteral("html"));
    QStringList hits;
    QDirIterator it(html, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Tags are removed so that element and attribute names do not count as hits. The words are
        // then matched as parts of the text, so "list" also finds "lists".
        const QString text = QString::fromUtf8(file.readAll()).remove(tags).toLower();
        bool all = true;
        for (const QString& word : words)
            all = all && text.contains(word);
        if (all)
            hits << QDir(html).relativeFilePath(path);
    }
    // The directory iterator promises no order, so sorting keeps the result list stable.
    hits.sort();
    // The query is escaped so that typed characters such as "<" show as text and are not read as
    // markup.
    QString page = QStringLiteral("<html><body><h3>%1</h3><ul>")
                       .arg(tr("Pages with: %1").arg(query.toHtmlEscaped()));
    for (const QString& hit : qAsConst(hits))
        page += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(hit.toHtmlEscaped(), hit.toHtmlEscaped());
    page += QStringLiteral("</ul></body></html>");
    // Links of the result page are topics, relative to the help's pages.
    m_topic = QStringLiteral("main.htm");
    m_browser->setHtml(page);
}
