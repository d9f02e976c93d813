#include "platform/web/WebView.h"

#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QGridLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <signal.h>
#include <sys/types.h>

namespace platform {

namespace {

// One profile for the process, off the record so that nothing of a page (cache, cookies, history)
// reaches the disk, and a blank page that keeps the one renderer process of the pages
// (prepareWebEngineEnvironment) running between presentations: each presentation's new view then
// starts in a second or so less. The holder lets the blank page go before the profile, at the end of
// the application: a profile must outlive every page made with it.
class EngineHolder : public QObject
{
public:
    EngineHolder()
    {
        profile = new QWebEngineProfile;
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // A favicon request is traffic no page asked for.
        profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        keeper = new QWebEnginePage(profile);
        keeper->load(QUrl(QStringLiteral("about:blank")));
        // A renderer ended for a stuck page takes the blank page with it: a new one keeps the next.
        QObject::connect(keeper, &QWebEnginePage::renderProcessTerminated, keeper, [this] {
            QMetaObject::invokeMethod(keeper, [this] { keeper->load(QUrl(QStringLiteral("about:blank"))); },
                                      Qt::QueuedConnection);
        });
    }

    ~EngineHolder() override
    {
        delete keeper;
        delete profile;
    }

    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* keeper = nullptr;
};

EngineHolder* s_holder = nullptr;

// The renderer processes this program ended itself (endRenderer), and those whose end was told: one
// renderer serves every view, and each of them hears of its end.
QSet<qint64>& rendererPidsEndedHere()
{
    static QSet<qint64> pids;
    return pids;
}
QSet<qint64>& rendererPidsTold()
{
    static QSet<qint64> pids;
    return pids;
}

QString terminationText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    QString how;
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        how = QStringLiteral("it crashed");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        how = QStringLiteral("it was killed");
        break;
    default:
        how = QStringLiteral("it ended abnormally");
        break;
    }
    return QStringLiteral("%1, exit code %2").arg(how).arg(exitCode);
}

QWebEngineProfile* sharedProfile()
{
    if (!s_holder) {
        s_holder = new EngineHolder;
        // Added after the engine's own clean-up, so run before it: the engine's clean-up finds a page
        // still alive unsafe.
        qAddPostRoutine([] {
            delete s_holder;
            s_holder = nullptr;
        });
    }
    return s_holder->profile;
}

class EngineWebView : public WebView
{
public:
    explicit EngineWebView(QWidget* parent)
    {
        m_frame = new QFrame(parent);
        m_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_frame->setLineWidth(2);
        // The cover shares the view's cell and stands above it, beside the view rather than inside it:
        // the engine adds surfaces of its own to the view, which would rise above a child put there first.
        auto* layout = new QGridLayout(m_frame);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(m_frame);
        m_page = new QWebEnginePage(sharedProfile(), m_view);
        m_view->setPage(m_page);
        layout->addWidget(m_view, 0, 0);
        m_cover = new QWidget(m_frame);
        m_cover->setAutoFillBackground(true);
        paintCover();
        layout->addWidget(m_cover, 0, 0);
        m_cover->raise();
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_page, [this](bool) {
            m_loading = false;
            if (!m_blankRequested)
                m_page->setBackgroundColor(Qt::white);
        });
        QObject::connect(m_page, &QWebEnginePage::renderProcessPidChanged, m_page, [this](qint64 pid) {
            if (pid > 0)
                m_rendererPid = pid;
        });
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                             if (status != QWebEnginePage::NormalTerminationStatus)
                                 m_terminated = true;
                             m_loading = false;
                             if (status == QWebEnginePage::NormalTerminationStatus || !m_rendererLost
                                 || rendererPidsEndedHere().contains(m_rendererPid)
                                 || rendererPidsTold().contains(m_rendererPid))
                                 return;
                             rendererPidsTold().insert(m_rendererPid);
                             m_rendererLost(terminationText(status, exitCode));
                         });
    }

    ~EngineWebView() override
    {
        // The frame is gone already when its parent went first.
        delete m_frame.data();
    }

    QWidget* widget() override { return m_frame; }
    QWidget* view() override { return m_view; }
    void setBorder(bool on) override { m_frame->setFrameStyle(on ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame); }
    void setScrollBars(bool on) override { m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, on); }

    void setBlankColor(const QColor& colour) override
    {
        m_blankColor = colour;
        paintCover();
        if (m_blankRequested)
            m_page->setBackgroundColor(colour);
    }

    void setCovered(bool on) override
    {
        m_cover->setVisible(on);
        if (on)
            m_cover->raise();
        // At once rather than with the next round of the event loop: the caller counts from now.
        m_frame->repaint();
    }

    void load(const QUrl& url) override
    {
        m_loading = true;
        // A renderer ended for an earlier page is replaced by a new one for this load.
        m_terminated = false;
        // The blank page shows the blank colour, and so does a page loading after it until it has
        // loaded (the engine keeps the page before on the screen until the new one has come).
        m_blankRequested = url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank");
        if (m_blankRequested)
            m_page->setBackgroundColor(m_blankColor);
        m_page->load(url);
    }

    bool isLoading() const override { return m_loading; }
    bool rendererTerminated() const override { return m_terminated; }

    void endRenderer() override
    {
        const qint64 pid = m_page->renderProcessPid();
        if (pid > 0) {
            rendererPidsEndedHere().insert(pid);
            ::kill(pid_t(pid), SIGKILL);
        }
    }

    void setRendererLossHandler(std::function<void(const QString&)> lost) override { m_rendererLost = std::move(lost); }

    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [done](const QVariant& result) { done(result); });
    }

private:
    void paintCover()
    {
        QPalette palette = m_cover->palette();
        palette.setColor(QPalette::Window, m_blankColor);
        m_cover->setPalette(palette);
    }

    QPointer<QFrame> m_frame;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWidget* m_cover = nullptr;
    QColor m_blankColor = Qt::white;
    bool m_blankRequested = true;
    bool m_loading = false;
    bool m_terminated = false;
    // The renderer serving the page, kept when it ends (the page then reports none).
    qint64 m_rendererPid = 0;
    std::function<void(const QString&)> m_rendererLost;
};

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::WebView* vortelanCreateWebView(QWidget* parent)
{
    return new platform::EngineWebView(parent);
}
