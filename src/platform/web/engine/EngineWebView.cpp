#include "platform/web/WebView.h"

#include "platform/graphics/Presenter.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {

namespace {

// Refuses every request for a local thing that is there but is no regular file: a pipe or a device
// would be read for ever, by a thread that the engine waits for to the end of the program; a folder
// would show its listing. Asked for every request of every page, its pictures and scripts too, on the
// engine's own thread.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile())
            return;
        const QFileInfo file(url.toLocalFile());
        if (file.exists() && !file.isFile())
            info.block(true);
    }
};

// A profile for pages: off the record, so that nothing of a page (cache, cookies, history) reaches
// the disk.
QWebEngineProfile* newProfile()
{
    auto* profile = new QWebEngineProfile;
    profile->setUrlRequestInterceptor(new LocalFileGuard(profile));
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // A favicon request is traffic no page asked for.
    profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    return profile;
}

// One profile for the pages of the process, and a blank page that keeps their one renderer process
// (prepareWebEngineEnvironment) running between presentations: each presentation's new view then
// starts in a second or so less. The holder lets the blank page go before the profile, at the end of
// the application: a profile must outlive every page made with it.
class EngineHolder : public QObject
{
public:
    EngineHolder()
    {
        profile = newProfile();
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

// The longest data url the engine loads (Chromium's limit on urls): loadText's text goes through one.
constexpr int kLongestDataUrl = 2 * 1024 * 1024;

// What a page from the web asks for of a local file as a part of itself (a picture, a style sheet, a
// script, a font, a video or a sound, an object): the engine refuses every such request, but without
// a word in the page's console. The kind of part, as the log names it; empty for any other request
// (a page or a frame is the navigation guard's, and anything a local page asks for is left alone).
QString localPartOfWebPage(const QWebEngineUrlRequestInfo& info)
{
    const QString initiator = info.initiator().scheme();
    if (!info.requestUrl().isLocalFile() || (initiator != QLatin1String("http") && initiator != QLatin1String("https")))
        return QString();
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return QString();
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        return QStringLiteral("picture");
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        return QStringLiteral("style sheet");
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
        return QStringLiteral("script");
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        return QStringLiteral("font");
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        return QStringLiteral("video or sound");
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        return QStringLiteral("object");
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        return QStringLiteral("worker");
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
        return QStringLiteral("request");
    default:
        return QStringLiteral("resource");
    }
}

// The page of a view: it passes the page's own navigations to the view's text source and its dialogs
// to the view's answerer.
class EnginePage : public QWebEnginePage
{
public:
    explicit EnginePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
    {
        setUrlRequestInterceptor(new LocalParts(this));
        connect(this, &QWebEnginePage::loadStarted, this, [this] { ++m_loads; });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok)
                tellUnsafeRedirect();
        });
    }

    // The view is loading the url itself (or, with an empty url, no longer): its navigation there is
    // not the page's own. A blank page may load without asking.
    void expectOwnNavigation(const QUrl& url) { m_ownUrl = url; }

    // Whether setHtml can take the text: it goes to the engine as a data url of its UTF-8 bytes,
    // percent-encoded, after the type.
    static bool fitsDataUrl(const QString& text)
    {
        static const int prefix = int(qstrlen("data:text/html;charset=UTF-8,"));
        return prefix + text.toUtf8().toPercentEncoding().size() <= kLongestDataUrl;
    }

    WebView::TextSource textSource;
    WebView::NavigationGuard guard;
    WebView::DialogAnswerer answerer;
    WebView::RefusalHandler refusals;
    // Told as the page goes to another document of its own accord, in its main frame.
    std::function<void()> ownNavigation;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        // The console's lines go where the engine sends them (the console, with DEBUGVORTELANLOG).
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
        if (!refusals)
            return;
        // The engine's own words for a local thing it refused a page.
        static const QRegularExpression local(QStringLiteral("(?:file|view-source|filesystem):[^\\s'\"]*"));
        const QRegularExpressionMatch found = local.match(message);
        if (!found.hasMatch())
            return;
        QString kind;
        if (message.contains(QLatin1String("Not allowed to load local resource")))
            kind = QStringLiteral("resource");
        else if (message.contains(QLatin1String("Fetch API")))
            kind = QStringLiteral("fetch");
        else if (message.contains(QLatin1String("Worker")) && message.contains(QLatin1String("cannot be accessed")))
            kind = QStringLiteral("worker");
        else if (message.contains(QLatin1String("blocked by CORS policy")) || message.contains(QLatin1String("not supported"))
                 || message.contains(QLatin1String("Not allowed")) || message.contains(QLatin1String("cannot load")))
            kind = QStringLiteral("request");
        else
            return;
        QString url = found.captured(0);
        while (url.endsWith(QLatin1Char('.')) || url.endsWith(QLatin1Char(',')))
            url.chop(1);
        refusals(QUrl(url), kind);
    }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The view's own loads: a text goes in as a data url, and the url the view asked for comes first.
        if (isMainFrame
            && (url.scheme() == QLatin1String("data") || (!m_ownUrl.isEmpty() && url == std::exchange(m_ownUrl, QUrl()))))
            return true;
        if (guard && !guard(url, isMainFrame))
            return false;
        if (!isMainFrame)
            return true;
        // A move within the document (to a #place) makes no new one.
        if (ownNavigation
            && (type == NavigationTypeReload || type == NavigationTypeFormSubmitted
                || url.adjusted(QUrl::RemoveFragment) != this->url().adjusted(QUrl::RemoveFragment)))
            ownNavigation();
        // A form sent to a server carries the participant's fields to it (in its body or its query):
        // the server is to get them, and what it answers is the page.
        if (type == NavigationTypeFormSubmitted
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return true;
        if (!textSource)
            return true;
        QString text;
        if (!textSource(url, &text) || !fitsDataUrl(text))
            return true;
        // Not from inside the engine's question: the page's text goes in as a load of its own.
        QPointer<EnginePage> self(this);
        QTimer::singleShot(0, this, [self, text, url] {
            if (self)
                self->setHtml(text, url);
        });
        return false;
    }

    void javaScriptAlert(const QUrl&, const QString& message) override
    {
        QString value;
        ask(WebView::Dialog::Alert, message, &value);
    }

    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        QString value;
        return ask(WebView::Dialog::Confirm, message, &value);
    }

    bool javaScriptPrompt(const QUrl&, const QString& message, const QString& defaultValue, QString* result) override
    {
        QString value = defaultValue;
        if (!ask(WebView::Dialog::Prompt, message, &value))
            return false;
        if (result)
            *result = value;
        return true;
    }

private:
    // Refuses the page the local parts that the engine would refuse it (localPartOfWebPage) before
    // they go anywhere, and tells them. Asked on this thread, for the requests of this page alone.
    class LocalParts : public QWebEngineUrlRequestInterceptor
    {
    public:
        explicit LocalParts(EnginePage* page) : QWebEngineUrlRequestInterceptor(page), m_page(page) {}

        void interceptRequest(QWebEngineUrlRequestInfo& info) override
        {
            const QString kind = localPartOfWebPage(info);
            if (kind.isEmpty())
                return;
            info.block(true);
            if (m_page->refusals)
                m_page->refusals(info.requestUrl(), kind);
        }

    private:
        EnginePage* m_page;
    };

    // A load of the main frame that failed may be one whose server sent it on to a local file: the
    // engine refuses every redirect off the web, and says so only on the error page it shows.
    void tellUnsafeRedirect()
    {
        if (!refusals)
            return;
        const QUrl url = this->url();
        const std::uint64_t load = m_loads;
        QPointer<EnginePage> self(this);
        toPlainText([self, url, load](const QString& text) {
            // Not for a page that came after it.
            if (self && self->m_loads == load && self->refusals && text.contains(QLatin1String("ERR_UNSAFE_REDIRECT")))
                self->refusals(url, QStringLiteral("redirect"));
        });
    }

    bool ask(WebView::Dialog::Kind kind, const QString& message, QString* value)
    {
        if (!answerer)
            return false;
        WebView::Dialog dialog;
        dialog.kind = kind;
        dialog.text = message;
        return answerer(dialog, value);
    }

    QUrl m_ownUrl;
    // Loads of the main frame begun so far.
    std::uint64_t m_loads = 0;
};

// Gives a page every character typed whole. The engine takes a key's character as 16 bits, so one
// beyond U+FFFF (an emoji, say) reached the page as another character: such a key's text goes to the
// page as an input method's commit instead, as a composed text does, and the key itself goes no
// further (its release neither).
class WholeCharacterKeys : public QObject
{
public:
    explicit WholeCharacterKeys(QWidget* view) : QObject(view), m_view(view) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != m_view && !m_view->isAncestorOf(widget))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isHighSurrogate(); }))
            return false;
        if (type == QEvent::KeyPress) {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(widget, &commit);
        }
        return true;
    }

private:
    QWidget* m_view;
};

// Holds a page's own time until it is told it is shown: loaded out of sight, a page would otherwise be
// along in its timers, its clock, its animations and its media when it is first seen. Run in the page's
// world as each of its documents (and frames) is made. Calls held are made, in their order, from the
// moment of the word; the clock then goes on from where it stood, as if the page had been made then.
// The word is a DOM event on the document, which the program's own world can send; a frame hears it
// from the frame above it.
const char kHoldScript[] = R"JS((function () {
  if (window.__vortelanHold) return;
  var held = true, calls = [], ids = new Map(), nextId = 1e6;
  var realTimeout = window.setTimeout.bind(window), realInterval = window.setInterval.bind(window);
  var realClearTimeout = window.clearTimeout.bind(window), realClearInterval = window.clearInterval.bind(window);
  var realFrame = window.requestAnimationFrame.bind(window), realCancelFrame = window.cancelAnimationFrame.bind(window);
  var perf = window.performance, realNow = perf.now.bind(perf), RealDate = window.Date, realDateNow = RealDate.now;
  var heldAt = realNow(), heldDateAt = realDateNow(), offset = 0;
  window.__vortelanHold = true;
  function now() { return held ? heldAt : realNow() - offset; }
  function dateNow() { return held ? heldDateAt : realDateNow() - offset; }
  function holdCall(kind, args) {
    var id = nextId++;
    calls.push({ id: id, kind: kind, args: args });
    return id;
  }
  function clear(id, realClear) {
    if (ids.has(id)) { realClear(ids.get(id)); ids.delete(id); return; }
    for (var i = 0; i < calls.length; ++i) if (calls[i].id === id) { calls.splice(i, 1); return; }
    realClear(id);
  }
  window.setTimeout = function () { return held ? holdCall('timeout', arguments) : realTimeout.apply(null, arguments); };
  window.setInterval = function () { return held ? holdCall('interval', arguments) : realInterval.apply(null, arguments); };
  window.clearTimeout = function (id) { clear(id, realClearTimeout); };
  window.clearInterval = function (id) { clear(id, realClearInterval); };
  window.requestAnimationFrame = function (f) {
    var call = function (t) { f(t - offset); };
    return held ? holdCall('frame', [call]) : realFrame(call);
  };
  window.cancelAnimationFrame = function (id) { clear(id, realCancelFrame); };
  try { perf.now = now; } catch (e) {}
  function HeldDate() {
    if (!new.target) return new RealDate(dateNow()).toString();
    return arguments.length ? new (Function.prototype.bind.apply(RealDate, [null].concat([].slice.call(arguments))))()
                            : new RealDate(dateNow());
  }
  HeldDate.prototype = RealDate.prototype;
  HeldDate.now = dateNow;
  HeldDate.parse = RealDate.parse;
  HeldDate.UTC = RealDate.UTC;
  window.Date = HeldDate;
  var media = [];
  document.addEventListener('play', function (e) {
    if (!held) return;
    var m = e.target;
    if (media.indexOf(m) < 0) media.push(m);
    m.pause();
  }, true);
  var realAnimate = Element.prototype.animate, animations = [];
  if (realAnimate) Element.prototype.animate = function () {
    var a = realAnimate.apply(this, arguments);
    if (held) { a.pause(); animations.push(a); }
    return a;
  };
  var sheet = null;
  try {
    sheet = new CSSStyleSheet();
    sheet.replaceSync('*, *::before, *::after, *::marker { animation-play-state: paused !important; }');
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
  } catch (e) { sheet = null; }
  function pauseSvg() {
    if (!held) return;
    var svgs = document.getElementsByTagName('svg');
    for (var i = 0; i < svgs.length; ++i) if (svgs[i].pauseAnimations) { svgs[i].pauseAnimations(); svgs[i].setCurrentTime(0); }
  }
  document.addEventListener('DOMContentLoaded', pauseSvg, true);
  window.addEventListener('load', pauseSvg, true);
  function release() {
    if (!held) return;
    offset = realNow() - heldAt;
    held = false;
    if (sheet) document.adoptedStyleSheets = document.adoptedStyleSheets.filter(function (s) { return s !== sheet; });
    var svgs = document.getElementsByTagName('svg');
    for (var i = 0; i < svgs.length; ++i) if (svgs[i].unpauseAnimations) { svgs[i].setCurrentTime(0); svgs[i].unpauseAnimations(); }
    animations.forEach(function (a) { try { a.play(); } catch (e) {} });
    media.forEach(function (m) { try { m.currentTime = 0; m.play(); } catch (e) {} });
    var waiting = calls;
    calls = [];
    waiting.forEach(function (c) {
      var id = c.kind === 'frame' ? realFrame(c.args[0])
             : (c.kind === 'interval' ? realInterval : realTimeout).apply(null, c.args);
      ids.set(c.id, id);
    });
    for (var f = 0; f < window.frames.length; ++f) {
      try { window.frames[f].postMessage('vortelan-shown', '*'); } catch (e) {}
    }
  }
  document.addEventListener('vortelan-shown', release, true);
  window.addEventListener('message', function (e) {
    if (e.data === 'vortelan-shown' && e.source === window.parent && window.parent !== window) release();
  }, true);
})();)JS";

const char kHoldScriptName[] = "vortelan-hold";

// The run window's canvas beside the view's frame, whose picture a cover shows; null where there is none.
QWidget* canvasBeside(QWidget* frame)
{
    QWidget* host = frame ? frame->parentWidget() : nullptr;
    if (!host)
        return nullptr;
    for (QObject* child : host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != frame && widget->property("presenterCanvas").toBool())
            return widget;
    }
    return nullptr;
}

// What stands over a page that is still to be seen: the run window's own picture of the place, so that
// what a frame showed there before stays until the page's frame, or the blank colour where no frame
// has been shown yet.
class Cover : public QWidget
{
public:
    Cover(QWidget* parent, QWidget* frame) : QWidget(parent), m_frame(frame)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        watch(canvasBeside(m_frame));
    }

    QColor colour = Qt::white;
    // The page's last picture (its frame's, device pixels), shown in place of the canvas while the page
    // goes to a document of its own accord; null otherwise.
    QImage still;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The canvas itself is not painted where the page's frame hides all of it.
        if (event->type() == QEvent::DynamicPropertyChange && isVisible() && still.isNull()
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName()
                   == Presenter::kShownFrameProperty)
            update();
        return false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), colour);
        if (!still.isNull()) {
            painter.drawImage(QRectF(QPointF(-pos()), QSizeF(still.size()) / still.devicePixelRatio()), still);
            return;
        }
        QWidget* canvas = canvasBeside(m_frame);
        // The window makes its canvas anew when its graphics are lost: the new one is watched from here.
        watch(canvas);
        const QImage shown = canvas && canvas->isVisible()
            ? canvas->property(Presenter::kShownFrameProperty).value<ShownFrame>().image
            : QImage();
        if (shown.isNull())
            return;
        // One frame pixel is one device pixel.
        const qreal ratio = devicePixelRatioF();
        const QPoint atCanvas = canvas->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())),
                          shown, QRectF(QPointF(atCanvas) * ratio, QSizeF(size()) * ratio));
    }

private:
    // Each picture the canvas is given is shown here as well, in the same pass of the window.
    void watch(QWidget* canvas)
    {
        if (!canvas || canvas == m_watched)
            return;
        canvas->installEventFilter(this);
        m_watched = canvas;
    }

    QWidget* m_frame;
    QPointer<QWidget> m_watched;
};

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
        new WholeCharacterKeys(m_view);
        attachPage(sharedProfile());
        layout->addWidget(m_view, 0, 0);
        m_cover = new Cover(m_frame, m_frame);
        paintCover();
        layout->addWidget(m_cover, 0, 0);
        m_cover->raise();
    }

    ~EngineWebView() override
    {
        // The frame is gone already when its parent went first.
        delete m_frame.data();
        // After its page: a profile must outlive every page made with it.
        delete m_ownProfile;
    }

    QWidget* widget() override { return m_frame; }
    QWidget* view() override { return m_view; }
    void setBorder(bool on) override { m_frame->setFrameStyle(on ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame); }

    void setScrollBars(bool on) override
    {
        m_scrollBars = on;
        m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, on);
    }

    void setBlankColor(const QColor& colour) override
    {
        m_blankColor = colour;
        paintCover();
        if (m_blankRequested)
            m_page->setBackgroundColor(colour);
    }

    void setCovered(bool on) override
    {
        ++m_navigationCover;
        m_cover->still = QImage();
        m_cover->setVisible(on);
        if (on)
            m_cover->raise();
        // At once rather than with the next round of the event loop: the caller counts from now.
        m_frame->repaint();
    }

    void uncoverWithNextRepaint() override { m_cover->setVisible(false); }

    // The page's last picture stands over it while it goes to another document of its own accord,
    // until the new one has painted: the engine would show its blank colour (white) in between.
    void coverWhileNavigating()
    {
        if (m_cover->isVisible())
            return;
        const QImage last = picture();
        if (last.isNull())
            return;
        const int generation = ++m_navigationCover;
        m_cover->still = last;
        m_cover->setVisible(true);
        m_cover->raise();
        m_frame->repaint();
        // A new document that never paints leaves the page in sight all the same.
        QTimer::singleShot(3000, m_frame, [this, generation] { endNavigationCover(generation); });
    }

    // Once the new document has drawn a frame and the view has its picture. The renderer may answer
    // from that frame before its picture reaches the view, whose picture meanwhile is the engine's
    // blank (white) on a busy machine: asked a frame later, it answers once the drawn frame has been
    // handed on.
    void uncoverWhenPainted(int generation)
    {
        static int s_mark = 0;
        const int mark = ++s_mark;
        m_page->runJavaScript(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                             " setTimeout(function () { window.vortelanNavigated = %1; }, 0); }); }); 0")
                                  .arg(mark),
                              QWebEngineScript::ApplicationWorld);
        askWhetherPainted(generation, mark);
    }

    // Whether the cover put up for a navigation is still up (neither replaced nor ended by its time).
    bool navigationCoverUp(int generation) const { return generation == m_navigationCover && !m_cover->still.isNull(); }

    // Asked again only once answered: a renderer busy with the new document is not sent a queue of
    // questions.
    void askWhetherPainted(int generation, int mark)
    {
        if (!navigationCoverUp(generation))
            return;
        const QPointer<QFrame> frame(m_frame);
        m_page->runJavaScript(QStringLiteral("window.vortelanNavigated === %1").arg(mark), QWebEngineScript::ApplicationWorld,
                              [this, frame, generation, mark](const QVariant& painted) {
                                  if (!frame || !navigationCoverUp(generation))
                                      return;
                                  if (!painted.toBool()) {
                                      QTimer::singleShot(5, m_frame, [this, generation, mark] { askWhetherPainted(generation, mark); });
                                      return;
                                  }
                                  QElapsedTimer since;
                                  since.start();
                                  uncoverAtPicture(generation, picturesTaken(), since);
                              });
    }

    // The drawn frame reaches the view as a picture of its own, within a few ms; a document whose
    // frame changed nothing of the view sends none.
    void uncoverAtPicture(int generation, std::uint64_t pictures, const QElapsedTimer& since)
    {
        if (!navigationCoverUp(generation))
            return;
        if (picturesTaken() > pictures || since.elapsed() > 50) {
            endNavigationCover(generation);
            return;
        }
        QTimer::singleShot(5, m_frame, [this, generation, pictures, since] { uncoverAtPicture(generation, pictures, since); });
    }

    void endNavigationCover(int generation)
    {
        if (generation != m_navigationCover || m_cover->still.isNull())
            return;
        m_cover->still = QImage();
        m_cover->setVisible(false);
    }

    void tellShown() override
    {
        if (!std::exchange(m_holding, false))
            return;
        // A document the page makes of its own from now on (a form's answer, a link) is seen as it comes.
        m_page->scripts().remove(m_page->scripts().findScript(QString::fromLatin1(kHoldScriptName)));
        m_page->runJavaScript(QStringLiteral("document.dispatchEvent(new Event('vortelan-shown')); 0"),
                              QWebEngineScript::ApplicationWorld);
    }

    void load(const QUrl& url) override
    {
        startLoad(url);
        m_page->expectOwnNavigation(url);
        m_page->load(url);
    }

    bool loadText(const QString& text, const QUrl& url) override
    {
        if (!EnginePage::fitsDataUrl(text))
            return false;
        startLoad(url);
        m_page->expectOwnNavigation(QUrl());
        m_page->setHtml(text, url);
        return true;
    }

    void setTextSource(TextSource source) override { m_page->textSource = std::move(source); }
    void setNavigationGuard(NavigationGuard guard) override { m_page->guard = std::move(guard); }
    void setDialogAnswerer(DialogAnswerer answerer) override { m_page->answerer = std::move(answerer); }
    void setRefusalHandler(RefusalHandler handler) override { m_page->refusals = std::move(handler); }

    bool isLoading() const override { return m_loading; }
    bool rendererTerminated() const override { return m_terminated; }

    void endRenderer() override
    {
        const qint64 pid = m_page->renderProcessPid();
        if (pid > 0) {
            m_rendererPid = pid;
            rendererPidsEndedHere().insert(pid);
            ::kill(pid_t(pid), SIGKILL);
        }
    }

    qint64 rendererProcessId() const override { return qMax(qint64(0), m_page->renderProcessPid()); }

    void useOwnRenderer() override
    {
        // A profile of its own: the engine never puts the pages of two profiles in one renderer,
        // however few renderers it is to start.
        QWebEngineProfile* const before = m_ownProfile;
        m_ownProfile = newProfile();
        EnginePage* const old = m_page;
        attachPage(m_ownProfile);
        m_page->textSource = std::move(old->textSource);
        m_page->guard = std::move(old->guard);
        m_page->answerer = std::move(old->answerer);
        m_page->refusals = std::move(old->refusals);
        // What the page before says as it goes is no longer the view's.
        QObject::disconnect(old, nullptr, old, nullptr);
        delete old;
        delete before;
        m_loading = false;
        m_terminated = false;
        m_rendererPid = 0;
    }

    void setRendererLossHandler(std::function<void(const QString&)> lost) override { m_rendererLost = std::move(lost); }

    char rendererState() const override
    {
        const qint64 pid = m_page->renderProcessPid();
        if (pid <= 0)
            return 0;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // The state follows the name, which is in parentheses and may hold anything.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
    }

    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [done](const QVariant& result) { done(result); });
    }

    std::uint64_t picturesTaken() const override
    {
        // The engine draws a page into a widget of its own inside the view, made anew with each
        // renderer: its scene is rendered once for every picture that comes.
        auto* delegate = qobject_cast<QQuickWidget*>(m_view->focusProxy());
        QQuickWindow* scene = delegate ? delegate->quickWindow() : nullptr;
        if (scene && scene != m_countedScene) {
            m_countedScene = scene;
            QObject::connect(scene, &QQuickWindow::afterRendering, m_view, [this] {
                ++m_pictures;
                // A copy: the handler may set another in its place.
                if (const std::function<void()> taken = m_pictureHandler)
                    taken();
            }, Qt::DirectConnection);
        }
        return m_pictures;
    }

    QImage picture() override
    {
        if (!m_frame)
            return QImage();
        // The frame and its border as widgets draw them; the page's own picture, which the engine
        // renders into a texture of its own, from the view's last rendering.
        QImage picture = m_frame->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        auto* delegate = qobject_cast<QQuickWidget*>(m_view->focusProxy());
        if (picture.isNull() || !delegate || m_cover->isVisible())
            return picture;
        const QImage page = delegate->grabFramebuffer();
        if (!page.isNull()) {
            const qreal ratio = picture.devicePixelRatio();
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRectF(QPointF(delegate->mapTo(m_frame, QPoint(0, 0))), QSizeF(page.size()) / ratio), page);
        }
        return picture;
    }

    void setPictureHandler(std::function<void()> taken) override { m_pictureHandler = std::move(taken); }

    bool textFieldHasFocus() const override
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (focus != m_view && !m_view->isAncestorOf(focus)))
            return false;
        // The engine enables input methods exactly while an editable element has the focus.
        return focus->inputMethodQuery(Qt::ImEnabled).toBool();
    }

private:
    // Makes the view's page on the profile and shows it in the view.
    void attachPage(QWebEngineProfile* profile)
    {
        m_page = new EnginePage(profile, m_view);
        m_view->setPage(m_page);
        m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, m_scrollBars);
        m_page->setBackgroundColor(m_blankColor);
        m_blankRequested = true;
        if (m_holding) {
            m_holding = false;
            hold();
        }
        EnginePage* const page = m_page;
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [this, page](bool) {
            m_loading = false;
            // A page that joined a renderer already running is not told its id by a change.
            if (page->renderProcessPid() > 0)
                m_rendererPid = page->renderProcessPid();
            page->expectOwnNavigation(QUrl());
            if (!m_blankRequested)
                page->setBackgroundColor(Qt::white);
            if (!m_cover->still.isNull())
                uncoverWhenPainted(m_navigationCover);
        });
        page->ownNavigation = [this] { coverWhileNavigating(); };
        QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, page, [this](qint64 pid) {
            if (pid > 0)
                m_rendererPid = pid;
        });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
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

    // Every document of the page waits for tellShown() from here on.
    void hold()
    {
        m_holding = true;
        if (!m_page->scripts().findScript(QString::fromLatin1(kHoldScriptName)).isNull())
            return;
        QWebEngineScript script;
        script.setName(QString::fromLatin1(kHoldScriptName));
        script.setSourceCode(QString::fromLatin1(kHoldScript));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        m_page->scripts().insert(script);
    }

    void startLoad(const QUrl& url)
    {
        hold();
        m_loading = true;
        // A renderer ended for an earlier page is replaced by a new one for this load.
        m_terminated = false;
        // The blank page shows the blank colour, and so does a page loading after it until it has
        // loaded (the engine keeps the page before on the screen until the new one has come).
        m_blankRequested = url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank");
        if (m_blankRequested)
            m_page->setBackgroundColor(m_blankColor);
    }

    void paintCover()
    {
        m_cover->colour = m_blankColor;
        m_cover->update();
    }

    QPointer<QFrame> m_frame;
    QWebEngineView* m_view = nullptr;
    EnginePage* m_page = nullptr;
    // The profile of the view alone, once it has left the renderer of the others (useOwnRenderer).
    QWebEngineProfile* m_ownProfile = nullptr;
    Cover* m_cover = nullptr;
    // The scene whose renderings picturesTaken counts, and their count.
    mutable QPointer<QQuickWindow> m_countedScene;
    mutable std::uint64_t m_pictures = 0;
    std::function<void()> m_pictureHandler;
    QColor m_blankColor = Qt::white;
    bool m_scrollBars = true;
    bool m_blankRequested = true;
    bool m_loading = false;
    bool m_terminated = false;
    // Whether the page's documents wait for tellShown().
    bool m_holding = false;
    // Counts the covers put up and taken away: a wait for a document's paint ends with its own cover.
    int m_navigationCover = 0;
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
