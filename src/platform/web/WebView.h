#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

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
    // Hides the page behind the blank colour (or shows it again): what the engine shows of a page that
    // is still coming, or whose text is still to be set, is never seen. A new view starts covered.
    virtual void setCovered(bool on) = 0;
    // Starts loading the url; isLoading() stays true until the main frame has finished (or failed).
    virtual void load(const QUrl& url) = 0;
    virtual bool isLoading() const = 0;
    // The page's renderer process ended before its page was done with.
    virtual bool rendererTerminated() const = 0;
    // Ends the page's renderer process at once. The pages of a run share one renderer: one held by a
    // page's endless script would hold every later page as well; the next page starts a new one.
    virtual void endRenderer() = 0;
    // Runs a script in a world apart from the page's own scripts; done gets its result later, on this
    // thread (an invalid value when the view goes first).
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // Called (on this thread) when the page's renderer process ends by itself rather than by
    // endRenderer: it crashed, ran out of memory or was killed from outside. The text says how it
    // ended. One renderer serves every page: each such end is told once, by whichever view saw it.
    virtual void setRendererLossHandler(std::function<void(const QString&)> lost) = 0;
};

// A new view, child of parent; null with the reason in error when the engine cannot be loaded. It has
// the renderer loss handler set last (setRendererLossHandler).
std::unique_ptr<WebView> createWebView(QWidget* parent, QString* error);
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
