#pragma once

#include "runtime/model/PropertyBag.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class WebView;
} // namespace platform

namespace vortelan {

class ColorValue;
class Expression;

// The embedded web browser of html stimuli and html instruction pages: a page view in the controls
// layer of a run window, at a rectangle of its content. Pages come from the Script's html cache as
// well as from their locations: a page without "<% %>" sections is shown as the cache holds it, and a
// page whose sections may run is shown with their values (expandDocument).
class WebBrowser
{
public:
    WebBrowser();
    // The view goes with the browser.
    ~WebBrowser();

    // Makes the view in the run window of the monitor at the rectangle (content coordinates: the run
    // window's scroll offset is taken off its top), or moves the one made before; then shows
    // "about:blank", a blank page in the blank colour (the run window's screen colour when none is
    // given). The view stands behind that colour until reveal(): nothing of the engine's own shows
    // before a page does. False without a run window for the monitor or
    // when no view can be made.
    bool create(const Rect& rect, int monitor, bool showBorders, bool showScrollBars,
                const ColorValue* blankColor = nullptr);
    // The same inside a parent widget, at a rectangle already in the parent's coordinates.
    bool createIn(QWidget* parent, const Rect& rect, bool showBorders, bool showScrollBars, const ColorValue& blankColor);
    // Goes to the location (a local file or a URL) and waits for its document, hidden until reveal();
    // an abort of the run ends the wait at once. A blank page that does not come within a second has
    // its renderer held by the script of the page before: that renderer is ended, and the log names
    // that page. A page the cache holds without sections that may run then shows the
    // cached text. The page gets three passes of the navigation pass time in all, its load and every
    // change of its text until the next navigation: a page that is not done by then is left as it
    // is, and the log says so.
    void navigateAndWait(const QString& location);
    // Replaces the content of the document's root element with the text. False when there is no
    // document, or when the page's renderer does not answer within a pass and the page's time;
    // a document that refuses the text is a script warning, and still true.
    bool setDocumentHtml(const QString& text);
    // When the cached page at the location has sections that may run, they are evaluated (compiled
    // once into expressions, owned by owner) and the page's text with their values replaces the
    // document: setDocumentHtml's result. Otherwise true, and the document stays as it is.
    bool expandDocument(PropertyBag* owner, const QString& location, QHash<QString, Expression*>& expressions);
    // Takes away the blank colour that hides the page while it comes and its text is set, once the
    // page with its text has been painted (or after a second); the clock then, when the page is on the
    // screen. A page whose renderer was ended stays hidden.
    std::int64_t reveal();
    // Ends the page's renderer when it does not run a trivial script within a second: it is then held
    // by the page's own script, and every later page of the run would wait behind it. The log names
    // the page. For the end of a page's presentation, while its view is still there.
    void endHeldRenderer();
    bool hasWindow() const { return m_view != nullptr; }
    // The view, null before create.
    platform::WebView* view() const { return m_view.get(); }

    // The length of one navigation pass in ms (30000); tests shorten it.
    static void setNavigationPassMs(int ms);
    static int navigationPassMs();

    // From a process-wide counter; the view is named "WebBrowser <id>".
    const std::uint32_t controlId;
    bool loading = false;
    bool showBorders = true;
    bool showScrollBars = true;
    QString currentUrl;

private:
    // The time the page has left of its three passes, in ms.
    qint64 pageTimeLeft() const;
    // Writes to the log, once a page, that the page did not finish.
    void logUnfinished(const QString& reason);
    void logHeld(const QString& page);
    // Ends the renderer and waits until the view knows.
    void endRenderer();
    // Waits until the page's renderer has drawn the frame after the page's text was set; false when
    // that did not come in time.
    bool waitForPaint();
    // Whether the page's renderer runs a trivial script within a second; one that does not is held by
    // a page's endless script, not by a slow server.
    bool rendererAnswers();

    std::unique_ptr<platform::WebView> m_view;
    // The run's clock when the page's navigation began; 0 before the first.
    std::int64_t m_pageStart = 0;
    bool m_unfinishedLogged = false;
};

} // namespace vortelan
