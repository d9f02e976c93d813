/*
 * Turns help topics into page files below the help folder and shows them in a single window,
 * created at the first request and reused afterwards. The slots all pass through ensureWindow,
 * which also brings the window to the front; HelpWindow in turn calls pagePath to resolve a topic.
 */
#include "workbench/tools/HelpController.h"

#include "workbench/tools/HelpWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

namespace {

// Shared by all controllers, since helpRoot is static; empty means the default folder.
QString& rootOverride()
{
    static QString root;
    return root;
}

} // namespace

HelpController::HelpController(QWidget* defaultWidget, QObject* parent)
    : QObject(parent), m_defaultWidget(defaultWidget)
{
}

HelpController::~HelpController()
{
    // The window has no parent, so it is deleted here; the QPointer is null if it is already gone.
    delete m_window;
}

HelpWindow* HelpController::window() const
{
    return m_window.data();
}

QString HelpController::helpRoot()
{
    if (!rootOverride().isEmpty())
        return rootOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

void HelpController::setHelpRoot(const QString& root)
{
    rootOverride() = root;
}

QString HelpController::pagePath(const QString& topic)
{
    const QString name = topic.isEmpty() ? QStringLiteral("main.htm") : topic;
    // A topic comes from a document (the word under the caret) or a link in a page: it may only
    // name a page of the help.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (!allowed.match(name).hasMatch() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return QString();
    const QString html = QDir(helpRoot()).filePath(QStringLiteral("html"));
    // Canonical paths have symbolic links resolved and are empty for missing files. Comparing with
    // a trailing "/" keeps a sibling such as "html2/a.htm" from passing as a page inside "html".
    const QString htmlRoot = QFileInfo(html).canonicalFilePath();
    const QString page = QFileInfo(QDir(html).filePath(name)).canonicalFilePath();
    if (htmlRoot.isEmpty() || page.isEmpty() || !page.startsWith(htmlRoot + QLatin1Char('/')) || !QFileInfo(page).isFile())
        return QString();
    return page;
}

HelpWindow* HelpController::ensureWindow(QWidget*)
{
    if (!m_window)
        m_window = new HelpWindow;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

void HelpController::showIndex(QWidget* widget)
{
    ensureWindow(widget)->showTopic(QStringLiteral("index.htm"));
}

void HelpController::showIndex()
{
    showIndex(nullptr);
}

void HelpController::showToc(QWidget* widget)
{
    ensureWindow(widget)->showTopic(QStringLiteral("contents.htm"));
}

void HelpController::showToc()
{
    showToc(nullptr);
}

void HelpController::showSearch(QWidget* widget)
{
    ensureWindow(widget)->focusSearch();
}

void HelpController::showSearch()
{
    showSearch(nullptr);
}

void HelpController::showTopic(const QString& topic, QWidget* widget)
{
    ensureWindow(widget)->showTopic(topic);
}

void HelpController::showTopic(const QString& topic)
{
    showTopic(topic, nullptr);
}

void HelpController::showTopic()
{
    // pagePath takes the empty topic as "main.htm".
    showTopic(QString(), nullptr);
}
