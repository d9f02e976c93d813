#include "runtime/display/WebBrowser.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/TextLayout.h"
#include "platform/system/Clock.h"
#include "platform/system/ProcessLimits.h"
#include "platform/ui/MessageBox.h"
#include "platform/web/WebView.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"
#include "runtime/display/WebPageDialog.h"
#include "runtime/model/Element.h"
#include "runtime/model/Script.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <utility>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("WebBrowser");

std::uint32_t s_nextControlId = 1;
int s_passMs = 30000;
constexpr int kPasses = 3;
// The longest single wait of a pump: the engine's own events end a wait at once, but a finished load
// or a script's result is only a flag, which the wait sees at the end of its slice.
constexpr qint64 kSliceMs = 10;
// How long a renderer has to run a trivial script before it is taken for held by a page's script.
constexpr qint64 kAnswerMs = 1000;
// How long the blank page may take before its renderer is asked whether an earlier page holds it:
// it is made by the renderer without a file or a server, in a few ms, or in a second or so when a
// renderer has to be started for it on a busy machine.
constexpr qint64 kBlankPageMs = 2000;
// How long a page may load before its renderer, when it serves another view's page as well, is asked
// whether that page holds it: a renderer that is running answers at once.
constexpr qint64 kSharedCheckMs = 1000;
// The longest wait for a page's text to reach the screen: a page whose renderer draws no frames
// (a view that is not on any screen) is shown when this has passed.
constexpr qint64 kPaintMs = 1000;
// Between two questions whether that frame has been drawn: a frame takes 16 ms.
constexpr qint64 kPaintPollMs = 3;
// How long the view may take to receive the picture of a frame its renderer has drawn: a few
// refreshes. A picture that came before the renderer's answer is not waited for longer.
constexpr qint64 kPictureMs = 50;

const QString kBlankPage = QStringLiteral("about:blank");

// The last page that any browser of the run went to: the pages share one renderer, so a renderer
// found held while a blank page loads is held by that page's script.
QString& lastPage()
{
    static QString page;
    return page;
}

// The page whose script holds a renderer, by the renderer's process id, where it is known to be
// another than the last page shown in it: a page that left a renderer it took for held by another
// view's page, and then held its own new renderer as well, was the one holding the first.
QHash<qint64, QString>& pageHoldingRenderer()
{
    static QHash<qint64, QString> pages;
    return pages;
}

// Whether the views' picture counts follow their pictures: where the engine draws a view in a way
// that its count does not see, the count never grows, and a wait for it only holds up the page and
// every frame after it. Known once any view's count has grown.
bool s_picturesCounted = false;

bool picturesCounted(const platform::WebView& view)
{
    s_picturesCounted = s_picturesCounted || view.picturesTaken() > 0;
    return s_picturesCounted;
}

// The whole ms since a reading of the run's clock.
qint64 msSince(std::int64_t startTicks)
{
    return (platform::clockTicks() - startTicks) * 1000 / platform::clockFrequency();
}

// Pumps the run thread's messages until done() holds, ms have passed or the run is aborted; true
// when done() held.
bool pumpUntil(const std::function<bool()>& done, qint64 ms)
{
    const std::int64_t start = platform::clockTicks();
    while (!done()) {
        if (isRunAborted())
            return false;
        const qint64 left = ms - msSince(start);
        if (left <= 0)
            return false;
        pumpOneMessageWait(double(qMin(left, kSliceMs)));
    }
    return true;
}

QUrl urlOfLocation(const QString& location)
{
    bool full = false;
    const LocationType kind = locationType(location, &full);
    // A full local location that does not start at the root is a URL of a scheme of its own
    // ("about:blank", "file:..."): taken for a path it would name a file that is not there.
    const bool ownScheme = kind == LocationType::LocalPath && full && !location.startsWith(QLatin1Char('/'));
    if ((kind == LocationType::LocalPath && !ownScheme) || kind == LocationType::UncPath) {
        // A page named with a place in it keeps the place, which its scripts read (location.hash).
        QString file;
        QString fragment;
        if (splitLocalFragment(location, &file, &fragment)) {
            QUrl url = QUrl::fromLocalFile(file);
            url.setFragment(fragment);
            return url;
        }
        return QUrl::fromLocalFile(location);
    }
    return QUrl(location);
}

// Web locations, which every page may go to.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

// What a page makes of its own, which reaches nothing outside it: a text given as a url, a blank page,
// a part of its memory, a script.
bool isPageOwnScheme(const QString& scheme)
{
    return scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("javascript");
}

// The local file a url names, also as the source shown of it; empty when it names none.
QString localFileOf(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("view-source"))
        return localFileOf(QUrl(url.path()));
    return QString();
}

// The reason a local thing that is there cannot be read as a page: only a regular file ends. A pipe or
// a device would be read for ever, by a thread the engine waits for even as the program ends.
QString notRegularReason(const QUrl& url)
{
    const QString file = localFileOf(url);
    if (file.isEmpty())
        return QString();
    const QFileInfo info(file);
    return info.exists() && !info.isFile() ? QStringLiteral("Not a regular file") : QString();
}

// The browsers whose views are up, for the keys their pages take.
QSet<const WebBrowser*>& liveBrowsers()
{
    static QSet<const WebBrowser*> browsers;
    return browsers;
}

// How many dialogs of pages are being asked now (one inside another is possible: a page of another
// view may ask while one waits).
int s_openDialogs = 0;

bool nobodyAnswers()
{
    Script* script = currentScript;
    return platform::isNonInteractive() || (script && script->monkeyMode >= Script::RunModeMonkey);
}

// Whether the run has been told that the system's limits leave the renderer no room.
bool s_limitsTold = false;

// Whether the web engine can be started here. Short of descriptors, processes or address space, the
// engine's processes end the whole program, wait for ever or die again and again instead of failing;
// without any font the engine ends the program at its start, without a word. The engine is then not
// tried, and the run is told why, as a text without a font tells it.
bool enginePossible()
{
    const QString tooLow = platform::tooLowLimits(platform::processLimits(), true);
    if (!tooLow.isEmpty()) {
        if (!std::exchange(s_limitsTold, true))
            postExecutionError(QStringLiteral("The renderer of the web pages cannot start: %1.").arg(tooLow));
        return false;
    }
    auto* graphics = dynamic_cast<Direct2DGraphics*>(currentGraphics);
    if (!graphics)
        return true;
    platform::TextFormat format;
    format.family = QGuiApplication::font().family();
    return graphics->hasFontOrEndRun(format);
}

void logSandboxOnce()
{
    static bool logged = false;
    if (logged || !platform::webSandboxTurnedOff())
        return;
    logged = true;
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("Web\tSandbox=off\tReason=running as root"));
}

// Whether a picture's first bytes are those of one that moves by itself, whatever its name says: a GIF
// that loops or has more than one picture, an animated PNG, an animated WebP, an SVG with an animation.
// The engine runs such a picture's time on its own, which no script of the page can hold. The marks
// that say so come in the first part of each format; a picture's own data follows them.
bool isAnimatedPictureHead(const QByteArray& head)
{
    if (head.startsWith("GIF8"))
        return head.contains("NETSCAPE2.0") || head.contains("ANIMEXTS1.0") || head.count("\x21\xf9\x04") > 1;
    if (head.startsWith("\x89PNG")) {
        const int data = head.indexOf("IDAT");
        const int control = head.indexOf("acTL");
        return control >= 0 && (data < 0 || control < data);
    }
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return head.contains("ANIM");
    const QByteArray text = head.left(4096).toLower();
    if (text.contains("<svg"))
        return head.contains("<animate") || head.contains("<set") || head.contains("@keyframes")
            || head.contains("animation");
    return false;
}

constexpr int kPictureHeadBytes = 1 << 20;

// Whether a picture a page uses moves by itself: a local file, or one the page carries in its own text
// (a data url). Those of servers are not fetched again to be told.
bool isAnimatedPicture(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const QByteArray whole = url.toEncoded();
        const int comma = whole.indexOf(',');
        if (comma < 0)
            return false;
        const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
        const bool base64 = whole.left(comma).toLower().endsWith(";base64");
        return isAnimatedPictureHead((base64 ? QByteArray::fromBase64(payload) : payload).left(kPictureHeadBytes));
    }
    if (!url.isLocalFile())
        return false;
    const QString file = url.toLocalFile();
    // A pipe or a device would be read for ever.
    if (!QFileInfo(file).isFile())
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return isAnimatedPictureHead(in.read(kPictureHeadBytes));
}

// Whether a page's text may run a script of its own: a script, an event handler or a javascript: link,
// or a frame or object whose content may. A renderer that does not answer while it has a page without
// any is busy laying out or drawing it, which ends by itself: it is never taken for held by the page.
bool textMayRunScript(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("<(script|iframe|frame|object|embed|applet|portal)[\\s>/]|[\\s/\"']on\\w+\\s*=|javascript:"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

// Whether the last page that any browser of the run went to may run a script (see lastPage()).
bool s_lastPageMayScript = true;

} // namespace

bool splitLocalFragment(const QString& location, QString* file, QString* fragment)
{
    const LocationType type = locationType(location);
    if (type != LocationType::LocalPath && type != LocationType::UncPath)
        return false;
    const int hash = location.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return false;
    const QString path = withSlashes(location);
    const QString before = path.left(hash);
    if (QFileInfo::exists(path) || !QFileInfo(before).isFile())
        return false;
    *file = before;
    *fragment = location.mid(hash + 1);
    return true;
}

WebBrowser::WebBrowser() : controlId(s_nextControlId++) {}

WebBrowser::~WebBrowser()
{
    liveBrowsers().remove(this);
}

void WebBrowser::startRun(bool withPages)
{
    s_limitsTold = false;
    if (!withPages)
        return;
    if (!enginePossible())
        return;
    QString error;
    if (platform::startWebEngine(&error))
        logSandboxOnce();
}

bool WebBrowser::engineRefusedForRun()
{
    return s_limitsTold;
}

bool WebBrowser::reportRunFailure(const QString& text, int line, const QString& sourceFile)
{
    if (engineRefusedForRun())
        return false;
    return reportAssertion(text, line, sourceFile);
}

void WebBrowser::setNavigationPassMs(int ms)
{
    s_passMs = ms;
}

int WebBrowser::navigationPassMs()
{
    return s_passMs;
}

bool WebBrowser::create(const Rect& rect, int monitor, bool borders, bool scrollBars, const ColorValue* blankColor)
{
    showBorders = borders;
    showScrollBars = scrollBars;
    RunWindow* window = findRunWindow(monitor);
    if (!window) {
        reportErrorLocation(__LINE__, kSource);
        return false;
    }
    QWidget* parent = window->controlsLayer() ? static_cast<QWidget*>(window->controlsLayer())
                                              : static_cast<QWidget*>(window);
    return createIn(parent, Rect{rect.x, rect.y - window->scrollOffset(), rect.w, rect.h}, borders, scrollBars,
                    blankColor ? *blankColor : window->screenColor());
}

bool WebBrowser::createIn(QWidget* parent, const Rect& rect, bool borders, bool scrollBars, const ColorValue& blankColor)
{
    showBorders = borders;
    showScrollBars = scrollBars;
    if (!m_view) {
        if (!enginePossible())
            return false;
        QString error;
        m_view = platform::createWebView(parent, &error);
        if (!m_view)
            return reportAssertion(QStringLiteral("%1 failed: %2").arg(QStringLiteral("WebBrowser::create()"), error),
                                   __LINE__, kSource);
        logSandboxOnce();
        m_view->view()->setObjectName(QStringLiteral("WebBrowser %1").arg(controlId));
        // The view's pictures count from its start.
        m_view->picturesTaken();
        m_view->setTextSource([this](const QUrl& url, QString* text) {
            // The page's own navigation: the url as the page has it, with its query and fragment.
            const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
            return pageText(bare.isLocalFile() ? bare.toLocalFile() : bare.toString(), text, true);
        });
        m_view->setNavigationGuard([this](const QUrl& url, bool mainFrame) { return pageMayGo(url, mainFrame); });
        m_view->setRefusalHandler([this](const QUrl& url, const QString& kind) {
            logRefused(url,
                       kind == QLatin1String("redirect")
                           ? QStringLiteral("the web engine refuses every redirect to a location off the web")
                           : QStringLiteral("the web engine refuses a page from the web every local %1").arg(kind),
                       kind);
        });
        m_view->setDialogAnswerer([this](const platform::WebView::Dialog& dialog, QString* value) {
            return answerDialog(int(dialog.kind), dialog.text, value);
        });
        liveBrowsers().insert(this);
    }
    m_view->setBorder(showBorders);
    m_view->setScrollBars(showScrollBars);
    m_view->setBlankColor(QColor::fromRgba(blankColor.toArgb()));
    QWidget* widget = m_view->widget();
    m_paintedAhead = false;
    m_latePicture.reset();
    platform::setDeviceGeometry(widget, QRect(rect.x, rect.y, rect.w, rect.h));
    m_view->setCovered(true);
    widget->raise();
    widget->show();
    navigateAndWait(kBlankPage);
    return true;
}

bool WebBrowser::paintAhead()
{
    m_pictureBeforeReveal = false;
    m_paintedAhead = m_view && !m_view->rendererTerminated() && !isRunAborted() && !m_heldByPage && !loading
        && waitForPaint() && m_pictureBeforeReveal;
    return m_paintedAhead;
}

void WebBrowser::navigateAndWait(const QString& location, PropertyBag* owner, QHash<QString, Expression*>* sections)
{
    if (location.isEmpty() || !m_view)
        return;
    // The page before, in a view that goes on to the next, may hold the renderer that one needs.
    if (!currentUrl.isEmpty() && currentUrl != kBlankPage)
        endHeldRenderer();
    m_view->setCovered(true);
    currentUrl = normalizeUrl(location);
    m_sectionOwner = owner;
    m_sections = sections;
    const bool blank = currentUrl == kBlankPage;
    if (!blank) {
        lastPage() = currentUrl;
        // The renderer this view moved to while its blank page came is the page's.
        if (!m_rendererNewReason.isEmpty())
            logRendererNew(std::exchange(m_rendererNewReason, QString()));
    }

    // The page's text with its sections' values, before it loads: its scripts then run on what is
    // shown, and nothing sets the document again after them.
    QString text;
    bool filled = false;
    const bool cached = !blank && pageText(currentUrl, &text, false, &filled) && !text.isEmpty();
    // A page not read by the script (one from a server) may run anything.
    if (!blank) {
        m_pageMayScript = !cached || textMayRunScript(text);
        s_lastPageMayScript = m_pageMayScript;
    }
    m_pageStart = platform::clockTicks();
    // Any picture the view takes from now on may show the page.
    m_picturesAtNavigation = m_view->picturesTaken();
    m_unfinishedLogged = false;
    m_dialogLogged = false;
    m_heldByPage = false;
    m_leftRenderer = 0;
    const QUrl url = urlOfLocation(currentUrl);
    // The page's own navigations reach the web only, once it is from there.
    m_pageFromWeb = isWebScheme(url.scheme());
    const QString notRegular = notRegularReason(url);
    m_refusalsLogged.clear();
    if (!notRegular.isEmpty())
        logRefused(url, notRegular, QStringLiteral("page"));
    bool asText = false;
    const auto startPage = [&] {
        asText = cached && m_view->loadText(text, url);
        if (!asText && notRegular.isEmpty())
            m_view->load(url);
    };
    startPage();
    if (blank && !pumpUntil([this] { return !m_view->isLoading(); }, kBlankPageMs) && m_view->isLoading()
        && !isRunAborted() && !rendererAnswers()) {
        // Held by a page shown before (or stopped). A page still shown keeps it, and this view goes on
        // in a renderer of its own; one whose page is gone is ended at once. The blank page comes in a
        // new renderer either way.
        if (!leaveHeldRenderer()) {
            // A page before that runs no script only keeps it busy, for a while: it is left to it.
            if (s_lastPageMayScript || pageHoldingRenderer().contains(m_view->rendererProcessId()))
                endHeldRendererOf(pageHoldingRenderer().value(m_view->rendererProcessId(), lastPage()));
            else
                m_view->useOwnRenderer();
        }
        m_view->load(url);
    }
    for (int pass = 0; pass < kPasses && m_view->isLoading() && !isRunAborted(); ++pass) {
        loading = true;
        if (waitForLoad(qMin(qint64(s_passMs), pageTimeLeft()), startPage) || m_heldByPage)
            break;
    }
    loading = m_view->isLoading();
    m_paintConfirmed = false;
    if (loading && !isRunAborted()) {
        const QString reason = QStringLiteral("not loaded after %1 ms").arg(msSince(m_pageStart));
        if (m_heldByPage) {
            // Its renderer is ended with its presentation (endHeldRenderer): until then the page
            // stays as far as it came, and the trial goes on.
            logUnfinished(reason + QStringLiteral(": %1; the page is left as it is").arg(m_heldSeen));
        } else if (!m_pageMayScript || rendererAnswers()) {
            logUnfinished(reason);
        } else {
            const QString seen = rendererSeen();
            endRenderer();
            logUnfinished(reason + QStringLiteral(": %1 and was ended").arg(seen));
        }
    }
    // A page too long to be loaded from its text came from its location: its sections' values go in
    // as its document's content, as late as that is.
    if (cached && !asText && filled && !isRunAborted() && !m_view->rendererTerminated())
        setDocumentHtml(text);
}

bool WebBrowser::waitForLoad(qint64 ms, const std::function<void()>& restart)
{
    const std::int64_t start = platform::clockTicks();
    // A renderer that is only slow (a crowded machine) answers late now and then: its own page is
    // taken to hold it when it misses two questions in a row.
    int missed = 0;
    for (;;) {
        const qint64 left = ms - msSince(start);
        if (left <= 0 || isRunAborted())
            return false;
        if (pumpUntil([this] { return !m_view->isLoading(); }, qMin(left, kSharedCheckMs)))
            return true;
        if (isRunAborted() || !m_view->isLoading() || rendererAnswers()) {
            missed = 0;
            continue;
        }
        // A page of another view may hold the renderer they share with a script that never ends:
        // this page would never come. It comes in a renderer of its own.
        const qint64 renderer = m_view->rendererProcessId();
        if (leaveHeldRenderer()) {
            m_leftRenderer = renderer;
            restart();
            continue;
        }
        // No other page is in this renderer: the page's own script holds it, and would to the end
        // of every pass. The page is left as it is. A page without a script only keeps its renderer
        // busy (a long text to lay out): it is waited for.
        if (!m_pageMayScript || ++missed < 2)
            continue;
        m_heldByPage = true;
        m_heldSeen = rendererSeen();
        if (m_leftRenderer > 0)
            pageHoldingRenderer().insert(m_leftRenderer, currentUrl);
        return false;
    }
}

QStringList WebBrowser::pagesSharingRenderer() const
{
    QStringList pages;
    const qint64 renderer = m_view ? m_view->rendererProcessId() : 0;
    if (renderer <= 0)
        return pages;
    for (const WebBrowser* browser : qAsConst(liveBrowsers())) {
        if (browser != this && browser->m_view && browser->m_view->rendererProcessId() == renderer)
            pages << shownLocation(browser->currentUrl);
    }
    pages.sort();
    return pages;
}

bool WebBrowser::leaveHeldRenderer()
{
    const QStringList others = pagesSharingRenderer();
    if (others.isEmpty())
        return false;
    const QString reason = QStringLiteral("%1; it stays with %2, still shown").arg(rendererSeen(), others.join(QStringLiteral(", ")));
    m_view->useOwnRenderer();
    // The blank page before a page is no page of the script's: the line names the page that comes.
    if (currentUrl == kBlankPage)
        m_rendererNewReason = reason;
    else
        logRendererNew(reason);
    return true;
}

void WebBrowser::logRendererNew(const QString& reason) const
{
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("Web\tPage=%1\tRenderer=new\tReason=%2")
                        .arg(escapeLogValue(shownLocation(currentUrl)), escapeLogValue(reason)));
}

bool WebBrowser::pageMayGo(const QUrl& url, bool mainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (isWebScheme(scheme)) {
        if (mainFrame)
            m_pageFromWeb = true;
        return true;
    }
    if (isPageOwnScheme(scheme))
        return true;
    const Script* script = currentScript;
    QString reason;
    if (m_pageFromWeb || (script && script->isWebScript()))
        reason = QStringLiteral("a page from the web reaches only web locations");
    else
        reason = notRegularReason(url);
    if (reason.isEmpty())
        return true;
    logRefused(url, reason, mainFrame ? QStringLiteral("page") : QStringLiteral("frame"));
    return false;
}

void WebBrowser::logRefused(const QUrl& target, const QString& reason, const QString& kind)
{
    // Once a page and kind: a page may ask again and again, hundreds of times a second.
    if (!m_refusalsLogged.insert(kind + QLatin1Char('\n') + reason).second)
        return;
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("Web\tPage=%1\tRefused=%2\tReason=%3")
                        .arg(escapeLogValue(shownLocation(currentUrl)), escapeLogValue(shownLocation(target.toString())),
                             reason));
}

bool WebBrowser::pageText(const QString& location, QString* text, bool onlyWithSections, bool* filled)
{
    Script* script = currentScript;
    if (filled)
        *filled = false;
    const QString normalized = normalizeUrl(location);
    // Only pages the script has read: a page's own navigation never reads a page for the cache.
    if (!script || normalized.isEmpty() || !script->htmlCache.contains(normalized))
        return false;
    const QString html = script->htmlCache.value(normalized);
    const bool runs = m_sectionOwner && m_sections && script->htmlHasRunnableSections(normalized, html);
    if (!runs) {
        if (onlyWithSections)
            return false;
        *text = html;
        return true;
    }
    text->clear();
    Element::expandEmbeddedExpressions(m_sectionOwner, html, *text, *m_sections);
    if (filled)
        *filled = true;
    return true;
}

bool WebBrowser::setDocumentHtml(const QString& text)
{
    if (!m_view) {
        reportErrorLocation(__LINE__, kSource);
        return false;
    }
    // The text goes in as a JSON string literal, so nothing in it can end the statement early.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    const QString statement = QStringLiteral(
        "(function () { var root = document.documentElement; if (!root) return false;"
        " try { root.innerHTML = %1; return true; } catch (e) { return 'refused'; } })()")
                                  .arg(literal);
    struct Outcome
    {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback, which may come after this call has stopped waiting.
    auto outcome = std::make_shared<Outcome>();
    m_view->runJavaScript(statement, [outcome](const QVariant& value) {
        outcome->done = true;
        outcome->value = value;
    });
    // Setting a text takes the renderer a few ms, a long one a little more: a renderer that does not
    // answer well within that is held by the page's script, which may have started after the load.
    const qint64 bound = qMin(qMin(qint64(s_passMs), pageTimeLeft()), kAnswerMs + text.size() / 1000);
    if (!pumpUntil([outcome] { return outcome->done; }, bound)) {
        // A page already found unfinished had no time left for its text: its renderer was judged then.
        if (!isRunAborted() && !m_unfinishedLogged && !m_view->rendererTerminated() && m_pageMayScript) {
            const QString seen = rendererSeen();
            endRenderer();
            logUnfinished(QStringLiteral("its text not set after %1 ms: %2 and was ended").arg(msSince(m_pageStart)).arg(seen));
        }
        return false;
    }
    if (!outcome->value.isValid())
        return false;
    if (outcome->value.type() == QVariant::Bool)
        return outcome->value.toBool();
    postScriptWarning(QStringLiteral("The web browser returned html errors when loading %1").arg(shownLocation(currentUrl)));
    return true;
}

qint64 WebBrowser::pageTimeLeft() const
{
    const qint64 allowed = qint64(kPasses) * s_passMs;
    return m_pageStart != 0 ? qMax(qint64(0), allowed - msSince(m_pageStart)) : allowed;
}

bool WebBrowser::rendererAnswers()
{
    if (m_view->rendererTerminated())
        return false;
    auto answered = std::make_shared<bool>(false);
    m_view->runJavaScript(QStringLiteral("0"), [answered](const QVariant&) { *answered = true; });
    return pumpUntil([answered] { return *answered; }, kAnswerMs);
}

bool WebBrowser::pageShowsAnimatedPicture()
{
    if (!m_view || m_view->rendererTerminated() || loading || m_heldByPage)
        return false;
    auto answer = std::make_shared<QVariant>();
    auto answered = std::make_shared<bool>(false);
    // Every picture the page and its frames' documents use, however they name it: what each element
    // and its pseudo-elements draw as their style computes it (a style sheet's file or one it imports
    // names none of it in the page), what the elements that show a picture of their own point at, and
    // what the engine says the page fetched. Computed styles are read only for the properties that the
    // document's styles give a url, and pseudo-elements only where a rule names one: a page of tens of
    // thousands of elements is answered within the renderer's second all the same.
    m_view->runJavaScript(QStringLiteral(R"js((function () {
  var seen = {}, documents = [];
  var drawn = ['background-image', 'border-image-source', 'list-style-image', 'content', 'mask-image',
               '-webkit-mask-image', '-webkit-mask-box-image-source', 'cursor'];
  var named = { img: ['src', 'srcset'], source: ['srcset'], input: ['src'], video: ['poster'], object: ['data'],
                embed: ['src'], image: ['href', 'xlink:href'], feImage: ['href', 'xlink:href'], use: ['href', 'xlink:href'] };
  function add(name, base) {
    if (!name) return;
    try { seen[new URL(name, base).href] = true; } catch (e) {}
  }
  function fromSrcset(text, base) {
    var parts = text.trim().split(/\s+/), wantsName = true;
    for (var i = 0; i < parts.length; ++i) {
      if (wantsName) add(parts[i].replace(/^,+|,+$/g, ''), base);
      wantsName = /,$/.test(parts[i]);
    }
  }
  // What a root's styles may draw: the properties given a url, whether any rule styles a pseudo-element.
  // A sheet that cannot be read (another origin's, one still loading) may draw anything.
  function styled(root) {
    // pseudos: the selectors of the elements whose pseudo-elements rules style; true for every element.
    var wanted = { properties: {}, pseudos: [] };
    function everything() { drawn.forEach(function (p) { wanted.properties[p] = true; }); wanted.pseudos = true; }
    function declaration(style) {
      for (var i = 0; i < style.length; ++i) {
        if (!/url\(|var\(/i.test(style.getPropertyValue(style[i]))) continue;
        if (/^--/.test(style[i]) || /var\(/i.test(style.getPropertyValue(style[i]))) everything();
        else if (drawn.indexOf(style[i]) >= 0) wanted.properties[style[i]] = true;
      }
    }
    function rules(list) {
      for (var i = 0; i < list.length; ++i) {
        var rule = list[i];
        if (rule.styleSheet) sheet(rule.styleSheet);
        if (rule.cssRules) rules(rule.cssRules);
        if (rule.style) declaration(rule.style);
        if (wanted.pseudos !== true && /:(before|after|marker)/i.test(rule.selectorText || ''))
          wanted.pseudos.push(rule.selectorText.replace(/::?(before|after|marker)\b/gi, '') || '*');
      }
    }
    function sheet(s) {
      try { rules(s.cssRules); } catch (e) { everything(); }
    }
    Array.prototype.forEach.call(root.styleSheets || [], sheet);
    Array.prototype.forEach.call(root.adoptedStyleSheets || [], sheet);
    Array.prototype.forEach.call(root.querySelectorAll('[style]'), function (e) { if (e.style) declaration(e.style); });
    if (root.querySelector('[background]')) everything();
    return wanted;
  }
  function scan(root, view, outer) {
    var own = styled(root), properties = Object.keys(own.properties), pseudos = own.pseudos;
    // A shadow tree inherits its host's properties and is styled by its host's rules too.
    if (outer) {
      properties = properties.concat(outer.properties.filter(function (p) { return properties.indexOf(p) < 0; }));
      if (outer.pseudos) pseudos = true;
    }
    var wanted = { properties: properties, pseudos: pseudos === true || pseudos.length > 0 };
    var withPseudos = null;
    if (pseudos !== true && properties.length) {
      withPseudos = new Set();
      try {
        if (pseudos.length) root.querySelectorAll(pseudos.join(',')).forEach(function (e) { withPseudos.add(e); });
      } catch (e) { withPseudos = null; }
    }
    var all = root.querySelectorAll('*');
    for (var i = 0; i < all.length; ++i) {
      var element = all[i], attributes = named[element.localName];
      if (properties.length) {
        (!withPseudos || withPseudos.has(element) ? [null, '::before', '::after', '::marker'] : [null]).forEach(function (pseudo) {
          var style = view.getComputedStyle(element, pseudo);
          if (pseudo && /^(none|normal|)$/.test(style.content)) return;
          // A computed style names each picture as url("...") with its full address, image-set's too.
          var text = properties.map(function (p) { return style.getPropertyValue(p); }).join(' '), name = /url\("((?:[^"\\]|\\.)*)"\)/g, m;
          while ((m = name.exec(text))) add(m[1].replace(/\\(.)/g, '$1'), element.baseURI);
        });
      }
      var inner = null;
      if (attributes || /^i?frame$/.test(element.localName)) {
        try { inner = element.contentDocument || (element.getSVGDocument && element.getSVGDocument()); } catch (e) {}
      }
      // A page shown in an object is looked through, never read as a picture.
      if (attributes && !(inner && inner.documentElement && inner.documentElement.localName === 'html')) {
        attributes.forEach(function (attribute) {
          var value = element.getAttribute(attribute);
          if (value === null) return;
          if (attribute === 'srcset') fromSrcset(value, element.baseURI); else add(value.trim(), element.baseURI);
        });
        if (element.currentSrc) add(element.currentSrc, element.baseURI);
      }
      if (element.shadowRoot) scan(element.shadowRoot, view, wanted);
      walk(inner);
    }
  }
  function walk(document) {
    // The engine's own page for a load that failed is none of the page's, though its icon moves.
    if (!document || !document.defaultView || /^chrome-error:/.test(document.URL) || documents.indexOf(document) >= 0) return;
    documents.push(document);
    var view = document.defaultView;
    try { view.performance.getEntriesByType('resource').forEach(function (entry) { seen[entry.name] = true; }); } catch (e) {}
    scan(document, view, null);
  }
  walk(document);
  return Object.keys(seen);
})())js"),
                          [answer, answered](const QVariant& value) {
                              *answer = value;
                              *answered = true;
                          });
    // A renderer that does not answer cannot be told: the page counts as one that may move.
    if (!pumpUntil([answered] { return *answered; }, kAnswerMs))
        return true;
    // Each name comes once.
    for (const QVariant& name : answer->toList()) {
        if (isAnimatedPicture(QUrl(name.toString())))
            return true;
    }
    return false;
}

void WebBrowser::endRenderer()
{
    m_view->endRenderer();
    // The view learns of the end through the run thread's queue; a load made before then would be
    // taken for ended with it.
    pumpUntil([this] { return m_view->rendererTerminated(); }, kAnswerMs);
}

void WebBrowser::endHeldRenderer()
{
    // A renderer busy with a page that runs no script is only slow: it is ended only for a script that
    // runs on.
    if (!m_view || isRunAborted() || !m_pageMayScript || rendererAnswers() || m_view->rendererTerminated())
        return;
    endHeldRendererOf(pageHoldingRenderer().value(m_view->rendererProcessId(), currentUrl));
}

QString WebBrowser::rendererSeen() const
{
    const QString within = QStringLiteral("within %1 ms").arg(kAnswerMs);
    switch (m_view ? m_view->rendererState() : 0) {
    case 'T':
    case 't':
        return QStringLiteral("the renderer was stopped and did not answer ") + within;
    case 'R':
        return QStringLiteral("the renderer was busy (a script of the page ran on) and did not answer ") + within;
    default:
        return QStringLiteral("the renderer did not answer ") + within;
    }
}

void WebBrowser::endHeldRendererOf(const QString& page)
{
    pageHoldingRenderer().remove(m_view->rendererProcessId());
    const QString seen = rendererSeen();
    endRenderer();
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("Web\tPage=%1\tRenderer=ended\tReason=%2").arg(escapeLogValue(shownLocation(page)), seen));
}

QImage WebBrowser::picture() const
{
    return m_view && m_view->widget()->isVisible() ? m_view->picture() : QImage();
}

void WebBrowser::hide()
{
    if (m_view)
        m_view->widget()->hide();
}

bool WebBrowser::isShown() const
{
    return m_view && m_view->widget()->isVisible();
}

std::int64_t WebBrowser::reveal(bool paintWaitedFor)
{
    m_revealed = false;
    m_latePicture.reset();
    if (!m_view)
        return platform::clockTicks();
    // A page painted ahead has its picture on the view already.
    if (!std::exchange(m_paintedAhead, false)) {
        m_pictureBeforeReveal = false;
        // paintAhead() does not wait for a page that is still loading.
        if ((!paintWaitedFor || loading) && !m_view->rendererTerminated() && !isRunAborted() && !m_heldByPage)
            waitForPaint();
    }
    // A page whose renderer was ended, or is held by its own script, never paints: the blank colour
    // stays.
    if (m_view->rendererTerminated() || m_heldByPage)
        return platform::clockTicks();
    m_revealed = true;
    // The page's time starts as it is seen.
    m_view->tellShown();
    // The page takes the keys a browser's page takes (its text fields'); the run still sees the rest.
    m_view->view()->setFocus();
    // Where pictures are not counted, the view has what the renderer drew, as far as anything can
    // tell: the composition that lifts the cover shows it.
    const bool painted = m_pictureBeforeReveal || !picturesCounted(*m_view);
    // A view that had no picture of the page yet (the first of a new renderer's) shows it in the
    // composition after the picture comes, not in the one that lifted the cover. The page's time is
    // the one the X server gives the first composition that can show it; the run thread may hear of
    // that composition long after it (busy, or waiting for the picture).
    auto onScreen = std::make_unique<platform::ViewPictureClock>(*m_view);
    onScreen->markNow();
    std::int64_t shown = platform::uncoverOnScreen(*m_view);
    if (!painted)
        onScreen->markAtNextPicture();
    const std::uint64_t pictures = m_view->picturesTaken();
    // A picture taken after the page's frame was drawn is of the page, whatever its colours: the screen
    // shows the page once such a picture is in the window. Where its renderer never said it drew the
    // page, only a picture taken from now on is (the view also renders again what it had, as it is
    // shown); before one, nothing of the page can be on the screen yet.
    bool pictureCame = painted || (m_paintConfirmed && pictures > m_picturesOfPageFrom);
    if (!pictureCame && pumpUntil([this, pictures] { return m_view->picturesTaken() > pictures; }, kPictureMs)) {
        shown = platform::uncoverOnScreen(*m_view);
        pictureCame = true;
    }
    if (const std::int64_t serverTime = onScreen->firstPicture())
        shown = serverTime;
    if (!pictureCame) {
        // The view still has no picture of the page: the screen shows it from the picture that comes.
        m_picturesAtReveal = pictures;
        m_latePicture = std::move(onScreen);
    }
    return shown;
}

bool WebBrowser::revealWithNextRepaint()
{
    m_revealed = false;
    m_latePicture.reset();
    if (!m_view || !std::exchange(m_paintedAhead, false) || m_view->rendererTerminated() || m_heldByPage)
        return false;
    m_revealed = true;
    m_view->view()->setFocus();
    m_view->uncoverWithNextRepaint();
    // Told in the same pass as the picture that shows it: the renderer hears of it a moment after.
    m_view->tellShown();
    return true;
}

bool WebBrowser::pagePictureShown()
{
    if (!m_revealed)
        return false;
    if (!m_latePicture)
        return true;
    // A picture the view took after the reveal reaches the screen with the window's next composition.
    return m_view && m_view->picturesTaken() > m_picturesAtReveal;
}

std::int64_t WebBrowser::latePictureTicks()
{
    if (!m_latePicture || !pagePictureShown())
        return 0;
    return m_latePicture->firstPicture();
}

bool WebBrowser::waitForPaint()
{
    // The next animation frame draws the page; a task queued from it runs once that frame is done.
    static int s_mark = 0;
    const int mark = ++s_mark;
    m_view->runJavaScript(QStringLiteral("requestAnimationFrame(function () { setTimeout(function () {"
                                         " window.vortelanPainted = %1; }, 0); }); 0")
                              .arg(mark),
                          [](const QVariant&) {});
    const std::int64_t start = platform::clockTicks();
    const QString question = QStringLiteral("window.vortelanPainted === %1").arg(mark);
    for (;;) {
        auto answer = std::make_shared<QVariant>();
        auto answered = std::make_shared<bool>(false);
        m_view->runJavaScript(question, [answer, answered](const QVariant& value) {
            *answer = value;
            *answered = true;
        });
        const qint64 left = kPaintMs - msSince(start);
        if (left <= 0 || !pumpUntil([answered] { return *answered; }, left))
            return false;
        if (answer->toBool())
            break;
        pumpOneMessageWait(double(kPaintPollMs));
    }
    // The drawn frame reaches the view as a picture of its own, which the cover must not be lifted
    // before: the page would come a picture later than the clock says. Every picture from here on is
    // of the page.
    const std::uint64_t pictures = m_view->picturesTaken();
    m_picturesOfPageFrom = pictures;
    m_paintConfirmed = true;
    // A page whose last picture came before its paint was confirmed has it on the view all the same: a
    // page that does not change sends no other, and reveal() would wait for one in vain.
    m_pictureBeforeReveal = picturesCounted(*m_view)
        && (pumpUntil([this, pictures] { return m_view->picturesTaken() > pictures; }, kPictureMs)
            || pictures > m_picturesAtNavigation);
    return true;
}

void WebBrowser::logUnfinished(const QString& reason)
{
    if (m_unfinishedLogged)
        return;
    m_unfinishedLogged = true;
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("Web\tPage=%1\tFinished=no\tReason=%2")
                        .arg(escapeLogValue(shownLocation(currentUrl)), reason));
}

bool WebBrowser::answerDialog(int kind, const QString& text, QString* value)
{
    static const char* const kinds[] = {"alert", "confirm", "prompt"};
    const QString kindName = QLatin1String(kinds[qBound(0, kind, 2)]);
    if (nobodyAnswers() || isRunAborted() || !m_view) {
        // Once a page: a page may ask again and again.
        if (!std::exchange(m_dialogLogged, true)) {
            if (Logger* logger = Logger::instance())
                logger->log(QStringLiteral("Web\tPage=%1\tDialog=%2\tAnswer=cancelled\tReason=%3")
                                .arg(escapeLogValue(shownLocation(currentUrl)), kindName,
                                     isRunAborted() ? QStringLiteral("the run ends") : QStringLiteral("nobody can answer")));
        }
        return false;
    }
    ++s_openDialogs;
    const bool answer = WebPageDialog::ask(m_view->widget(), kind, text, value);
    --s_openDialogs;
    return answer;
}

bool WebBrowser::pageDialogOpen()
{
    return s_openDialogs > 0;
}

bool WebBrowser::pageTakesKey(const QKeyEvent& event)
{
    // The run window and the key source both ask of each event: one answer for both.
    static const QKeyEvent* lastEvent = nullptr;
    static ulong lastTime = 0;
    static QEvent::Type lastType = QEvent::None;
    static bool lastAnswer = false;
    if (&event == lastEvent && event.timestamp() == lastTime && event.type() == lastType)
        return lastAnswer;
    // The keys whose press a page took, by their native code: their releases are the page's too.
    static QSet<quint32> taken;
    const quint32 code = event.nativeScanCode();
    bool answer = false;
    if (event.type() == QEvent::KeyRelease) {
        answer = taken.remove(code);
    } else if (s_openDialogs > 0) {
        answer = true;
    } else {
        bool focused = false;
        for (const WebBrowser* browser : qAsConst(liveBrowsers()))
            focused = focused || (browser->m_view && browser->m_view->textFieldHasFocus());
        const Qt::KeyboardModifiers modifiers = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // By the whole character: one beyond U+FFFF is two units of the text.
        const QVector<uint> typed = event.text().toUcs4();
        const bool character = !typed.isEmpty() && (QChar::isPrint(typed.first()) || typed.first() == ' ');
        static const int editing[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right,
                                      Qt::Key_Up,        Qt::Key_Down,   Qt::Key_Home, Qt::Key_End};
        const bool edits = character || std::find(std::begin(editing), std::end(editing), event.key()) != std::end(editing);
        answer = focused && modifiers == Qt::NoModifier && edits;
    }
    if (answer && event.type() == QEvent::KeyPress)
        taken.insert(code);
    lastEvent = &event;
    lastTime = event.timestamp();
    lastType = event.type();
    lastAnswer = answer;
    return answer;
}

} // namespace vortelan
