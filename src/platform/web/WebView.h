#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class QColor;
class QImage;
class QWidget;

namespace platform {

// One embedded web page: a view inside a frame that draws (or leaves out) a 2-pixel sunken border.
// The web engine lives in a module of its own (libvortelan_web.so beside the program), loaded on
// first use: linking it into the program would slow every start, also of runs that show no page.
class WebView
{
public:
    virtual ~WebView() = default;

    // The frame to place and show; the view fills it inside the border.
    virtual QWidget* widget() = 0;
    // The page view itself.
    virtual QWidget* view() = 0;
    virtual void setBorder(bool on) = 0;
    // Takes effect with the next load.
    virtual void setScrollBars(bool on) = 0;
    // What the view shows where no page of its own is drawn: before its first page, on "about:blank"
    // and while a page after it loads. A page that has loaded stands on white, as in any browser.
    virtual void setBlankColor(const QColor& colour) = 0;
    // Hides the page behind a cover (or shows it again): what the engine shows of a page that is still
    // coming, or whose text is still to be set, is never seen. The cover shows the run window's own
    // picture of the place where the view stands in one (what the frames before the page drew there),
    // else the blank colour. A new view starts covered.
    virtual void setCovered(bool on) = 0;
    // Takes the cover away with the window's next repaint rather than in a composition of its own: a
    // page painted while covered then comes in the same picture as what the window draws next.
    virtual void uncoverWithNextRepaint() = 0;
    // Tells the page that it is seen. Until then each document loaded by load() or loadText() holds its
    // own time: its timers, animation frames, clock (Date, performance.now), CSS and SVG animations and
    // media wait, and start from this word as if the page had been made at it. Documents the page makes
    // of its own afterwards (a link, a form's answer) are not held.
    virtual void tellShown() = 0;
    // Starts loading the url; isLoading() stays true until the main frame has finished (or failed).
    virtual void load(const QUrl& url) = 0;
    // Starts loading the text as the page at the url, as if the url had given it: its links, its
    // location and its scripts' origin are the url's, and its scripts run once, on that text. False,
    // with nothing started, for a text longer than the engine takes that way (load the url then).
    virtual bool loadText(const QString& text, const QUrl& url) = 0;
    // A text for a url, or false when the url is to be loaded as it is.
    using TextSource = std::function<bool(const QUrl& url, QString* text)>;
    // When the page itself goes to another url in its main frame (a form's Send, a link, a reload),
    // the source is asked first: a text it gives is loaded at that url (loadText) in place of what the
    // url holds. Loads asked for with load() are never passed to it, nor a form sent to an http(s)
    // location: its fields are for the server, whose answer is shown as it comes.
    virtual void setTextSource(TextSource source) = 0;
    // Whether the page itself may go to a url: asked before each of its own navigations (a link, a
    // form, a script, a refresh, a redirect), in its main frame and in its frames, before the text
    // source. Loads asked for with load() or loadText() are never passed to it. A url refused is not
    // loaded, nor read, and the frame keeps what it showed.
    using NavigationGuard = std::function<bool(const QUrl& url, bool mainFrame)>;
    virtual void setNavigationGuard(NavigationGuard guard) = 0;
    // Called on this thread for each local url that the engine itself refuses the page, as it refuses
    // a page from the web every local thing, with what asked for it: what the engine says in the
    // page's console ("resource", "fetch", "worker" or "request"), and the local parts a page from the
    // web asks for, which the view refuses before the engine does ("picture", "style sheet", "script",
    // "font", "video or sound", "object", "worker", "request", "resource"). "redirect" tells a load of
    // the main frame whose server sent it on to a local file, with the url that sent it; what the
    // server of a frame sends on reaches the view by nothing.
    using RefusalHandler = std::function<void(const QUrl& url, const QString& kind)>;
    virtual void setRefusalHandler(RefusalHandler handler) = 0;
    virtual bool isLoading() const = 0;
    // The page's renderer process ended before its page was done with.
    virtual bool rendererTerminated() const = 0;
    // Ends the page's renderer process at once. The pages of a run share one renderer: one held by a
    // page's endless script would hold every later page as well; the next page starts a new one.
    virtual void endRenderer() = 0;
    // The process id of the page's renderer; 0 while it has none.
    virtual qint64 rendererProcessId() const = 0;
    // Moves the view to a renderer process of its own, which no other view shares: a renderer held
    // by another view's page, with its script, stays with that page, and this view's loads from now
    // on go to the new one. What the view showed is gone: the caller loads its page again.
    virtual void useOwnRenderer() = 0;
    // The state letter of the renderer process as the system shows it ('R' running, 'S' sleeping, 'T'
    // stopped ...); 0 when there is none or it cannot be read.
    virtual char rendererState() const = 0;
    // Runs a script in a world apart from the page's own scripts; done gets its result later, on this
    // thread (an invalid value when the view goes first).
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // Called (on this thread) when the page's renderer process ends by itself rather than by
    // endRenderer: it crashed, ran out of memory or was killed from outside. The text says how it
    // ended. One renderer serves every page: each such end is told once, by whichever view saw it.
    virtual void setRendererLossHandler(std::function<void(const QString&)> lost) = 0;
    // How many pictures of its page the view has taken from the renderer so far: a picture the
    // renderer drew is on the view (though perhaps covered) once this has grown.
    virtual std::uint64_t picturesTaken() const = 0;
    // What the frame shows now, its border and the view's last picture of its page (device pixels,
    // premultiplied); null where it cannot be read.
    virtual QImage picture() = 0;
    // Called on this thread as each picture of the page is taken from the renderer (picturesTaken), before
    // any composition of the window can show it; an empty handler calls nothing.
    virtual void setPictureHandler(std::function<void()> taken) = 0;
    // Whether the keyboard focus is in a text field of the page (a text input, a text area, an
    // editable element): what is typed then is the field's.
    virtual bool textFieldHasFocus() const = 0;

    // A page's alert(), confirm() or prompt().
    struct Dialog
    {
        enum Kind { Alert, Confirm, Prompt };
        Kind kind = Alert;
        QString text;
    };
    // Answers a page's dialog while the page waits for it: true for OK, false for Cancel; a prompt's
    // answer goes to value, which holds the page's default text on entry.
    using DialogAnswerer = std::function<bool(const Dialog& dialog, QString* value)>;
    // Without an answerer every dialog of the page is cancelled at once: the engine's own boxes would
    // hold the thread until someone answered them.
    virtual void setDialogAnswerer(DialogAnswerer answerer) = 0;
};

// Takes the view's cover away and answers the clock's ticks when the display has the picture that
// shows the view: with an X server, its answer to a round trip after the window's repaint (it
// handles requests in order), else the end of the repaint.
std::int64_t uncoverOnScreen(WebView& view);

class WindowPictureClock;

// When the screen showed a picture of the view, in the X server's own time: the window's composition
// that shows the page can come before the run thread hears of it, and its answer after. Pictures
// count from a mark, made at once or by the view's next picture from the renderer.
class ViewPictureClock
{
public:
    explicit ViewPictureClock(WebView& view);
    ~ViewPictureClock();
    ViewPictureClock(const ViewPictureClock&) = delete;
    ViewPictureClock& operator=(const ViewPictureClock&) = delete;

    void markNow();
    void markAtNextPicture();
    // The moment (clock ticks) the first picture after the mark that changed the view reached the
    // screen; 0 where the server does not tell it, or no such picture came.
    std::int64_t firstPicture();

private:
    WebView& m_view;
    std::unique_ptr<WindowPictureClock> m_clock;
};

// A new view, child of parent; null with the reason in error when the engine cannot be loaded. It has
// the renderer loss handler set last (setRendererLossHandler).
std::unique_ptr<WebView> createWebView(QWidget* parent, QString* error);
// Starts the engine and its renderer process, which the pages of the run then share, without a view:
// a run's first page otherwise waits seconds for them. False with the reason in error when the engine
// cannot be loaded.
bool startWebEngine(QString* error);
// The handler every view made from now on is given (WebView::setRendererLossHandler).
void setRendererLossHandler(std::function<void(const QString&)> lost);

// Where the engine module is looked for when not beside the program (the tests' executables live
// elsewhere in the build folder).
void setWebModulePath(const QString& path);

// The process environment the engine needs, set before the application object exists: the software
// scene graph on the offscreen platform (else the first view aborts for want of an OpenGL context),
// one renderer process for all pages, the engine's own log lines but the fatal ones kept off the
// console unless engineLogOnConsole, and for the root user, whom the engine's sandbox refuses, the
// sandbox off. Each is set only when the caller has not set it. True when the sandbox is off for the
// root user.
bool prepareWebEngineEnvironment(unsigned effectiveUserId, bool engineLogOnConsole = false);
// Whether prepareWebEngineEnvironment found the root user and turned the sandbox off.
bool webSandboxTurnedOff();

} // namespace platform
