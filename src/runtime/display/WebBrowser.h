#pragma once

#include "runtime/model/PropertyBag.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class QImage;
class QKeyEvent;
class QUrl;
class QWidget;

namespace platform {
class ViewPictureClock;
class WebView;
} // namespace platform

namespace vortelan {

// A local location that names a page and, after a "#", a place in it ("page.htm#part"), as a browser
// reads it: true with the file and the fragment where the whole name is no file but the part before
// the last "#" is one. False (nothing set) otherwise: a file whose name holds "#" stays that file.
bool splitLocalFragment(const QString& location, QString* file, QString* fragment);

class ColorValue;
class Expression;

// The embedded web browser of html stimuli and html instruction pages: a page view in the controls
// layer of a run window, at a rectangle of its content. Pages come from the Script's html cache as
// well as from their locations: a page the cache holds is loaded from its cached text, with the values
// of its "<% %>" sections where they may run, so that the page's own scripts run once, on what is
// shown, and nothing sets its document again after them.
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
    // Waits, while the view is covered, until the page has been painted and the view has a picture of
    // it, so that reveal() shows it at once; false when that did not come in time (reveal() then
    // waits itself).
    bool paintAhead();
    // Goes to the location (a local file or a URL) and waits for its document, hidden until reveal();
    // an abort of the run ends the wait at once. A page the cache holds is loaded from that text;
    // when its sections may run and an owner is given, they are evaluated first (compiled once into
    // the expressions, owned by owner) and the page comes with their values. The page's own later
    // navigations to such a page (a form's Send) are filled the same way. A blank page that does not
    // come within a second has its renderer held by the page before: that renderer is ended, and
    // the log says what was seen. A renderer that a page still shown in another view holds stays with
    // that page, and this view goes on in a renderer of its own, for its blank page as for its page:
    // the page comes at once, in the new one. The page gets three passes of the navigation pass time
    // in all: a page that is not done by then is left as it is, and the log says so.
    void navigateAndWait(const QString& location, PropertyBag* owner = nullptr,
                         QHash<QString, Expression*>* sections = nullptr);
    // Replaces the content of the document's root element with the text. False when there is no
    // document, or when the page's renderer does not answer within a pass and the page's time;
    // a document that refuses the text is a script warning, and still true.
    bool setDocumentHtml(const QString& text);
    // Whether the page shows a local picture that moves by itself (an animated GIF, PNG or WebP, or an
    // SVG animation, whatever its name; a file or a data url, wherever its documents or their style
    // sheets name it): the engine runs its time, which the page cannot hold (see
    // platform::WebView::tellShown). True also when the page's renderer does not answer within a second.
    bool pageShowsAnimatedPicture();
    // Takes away the blank colour that hides the page while it comes, once the page has been painted
    // and the view has its picture (or after a second); the clock then, when the display has the
    // picture that shows the page. A page whose renderer was ended stays hidden.
    // paintWaitedFor: paintAhead() has just waited for the page's paint, in vain: it is not waited for
    // again.
    std::int64_t reveal(bool paintWaitedFor = false);
    // For a page painted ahead (paintAhead): takes the blank colour away in the window's next repaint,
    // so that the page comes in the picture the run window hands over next, not in one before it.
    // False, with the page still covered, for one that was not painted ahead (reveal() shows it then).
    bool revealWithNextRepaint();
    // Whether the last reveal() showed the page: false where its renderer was ended or its own
    // script held it while it loaded (the blank colour stayed).
    bool pageRevealed() const { return m_revealed; }
    // Whether a picture of the revealed page has reached the screen by now: one whose picture had not
    // come by the end of reveal() (a busy machine) may show later, or never, when it leaves first.
    bool pagePictureShown();
    // The clock when the display had the first picture of the revealed page, for one whose picture
    // came after reveal(); 0 when none came or the server does not tell.
    std::int64_t latePictureTicks();
    // What the view shows now, border and page (device pixels); null when it is not on the screen.
    QImage picture() const;
    // Takes the view off the screen, page and all; the next create() shows it again. Until the view
    // goes, nothing of it shows.
    void hide();
    // Whether the view is on the screen (shown, if perhaps covered).
    bool isShown() const;
    // Ends the page's renderer when it does not run a trivial script within a second: every later
    // page of the run would wait behind it. The log says what was seen of the renderer (busy with
    // the page's script, or stopped). For the end of a page's presentation, while its view is still
    // there.
    void endHeldRenderer();
    bool hasWindow() const { return m_view != nullptr; }
    // The view, null before create.
    platform::WebView* view() const { return m_view.get(); }

    // Whether a key event belongs to a page rather than to the run: every key while a dialog of a
    // page is up, and while a text field of a page has the keyboard focus, the keys that edit it
    // (characters, the space, Backspace, Delete, the arrows, Home, End). A release goes where its
    // press went.
    static bool pageTakesKey(const QKeyEvent& event);
    // Whether a dialog of a page is up (it takes the keyboard and the mouse).
    static bool pageDialogOpen();

    // At the start of each run. For a run with pages (withPages), starts the renderer of its pages so
    // that the first page does not wait for it, or, where the system's limits leave the renderer no
    // room or the system offers no font to show a page's text in, tells the run so at once (once a
    // run) and leaves the engine unstarted: the run fails, and its trials without pages still run.
    // A failure to start otherwise is told by the first page that needs it.
    static void startRun(bool withPages);
    // Whether the run has been told that the renderer of its pages cannot start (see startRun): the
    // trials with pages fail, and say nothing more.
    static bool engineRefusedForRun();
    // A failed step of a run, reported as reportAssertion does unless the run was told already that
    // the renderer cannot start (its trials with pages fail then without another word); always false.
    static bool reportRunFailure(const QString& text, int line, const QString& sourceFile);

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
    // Writes to the log that the view's page came in a renderer of its own, and why.
    void logRendererNew(const QString& reason) const;
    // Writes to the log, once a page, that the page did not finish.
    void logUnfinished(const QString& reason);
    // Ends the renderer, saying in the log that it held the page and what was seen of it.
    void endHeldRendererOf(const QString& page);
    // Waits up to ms for the page to load; false when it has not. A renderer shared with another
    // view's page that does not answer is left for one of this view's own, where restart loads the
    // page again; one that serves this page alone and does not answer is held by the page's own
    // script: the wait ends at once, with m_heldByPage set.
    bool waitForLoad(qint64 ms, const std::function<void()>& restart);
    // The pages of the other views up now that share this view's renderer.
    QStringList pagesSharingRenderer() const;
    // Moves the view to a renderer of its own when its renderer serves another view's page as well,
    // saying so in the log; false (nothing done) when it serves this view alone.
    bool leaveHeldRenderer();
    // Ends the renderer and waits until the view knows.
    void endRenderer();
    // Waits until the page's renderer has drawn the frame after the page came and the view has its
    // picture; false when that did not come in time.
    bool waitForPaint();
    // Whether the page's renderer runs a trivial script within a second; one that does not is held by
    // a page's endless script, or stopped, not slowed by a server.
    bool rendererAnswers();
    // What is seen of a renderer that does not answer, for the log.
    QString rendererSeen() const;
    // The text to show for the location: the cached page, with its sections' values where they may
    // run. False when the cache does not hold the page (or, with onlyWithSections, when it has no
    // sections that run).
    bool pageText(const QString& location, QString* text, bool onlyWithSections, bool* filled = nullptr);
    // Whether the page itself may go to the url (WebView::setNavigationGuard). A page from the web, or
    // any page of a script from the web, reaches nothing but web locations: no local file, folder or
    // other scheme, as a browser refuses them to such a page. No page reads a local file that is not a
    // regular one (a pipe or a device would hold its renderer, and the run, for ever). A refusal is
    // logged.
    bool pageMayGo(const QUrl& url, bool mainFrame);
    // Writes to the log that the page was refused the target, and why; once a page and kind (its own
    // move, a frame, or what the engine refused it itself), however often the page asks.
    void logRefused(const QUrl& target, const QString& reason, const QString& kind);
    // Answers a dialog of the page: cancelled at once where nobody can answer (the responder's run
    // modes, VORTELAN_NONINTERACTIVE), else asked in a box over the page until answered or the run ends.
    bool answerDialog(int kind, const QString& text, QString* value);

    std::unique_ptr<platform::WebView> m_view;
    // The run's clock when the page's navigation began; 0 before the first.
    std::int64_t m_pageStart = 0;
    bool m_unfinishedLogged = false;
    // Whether the page may run a script of its own: a renderer that does not answer is only busy with
    // one that does not.
    bool m_pageMayScript = true;
    // Whether the page's own script holds its renderer while it loads, and what was seen of it.
    bool m_heldByPage = false;
    QString m_heldSeen;
    // The renderer this page left, taken for held by another view's page; 0 when none.
    qint64 m_leftRenderer = 0;
    // Why the view moved to a renderer of its own while its blank page came, until its page comes.
    QString m_rendererNewReason;
    // Whether the view has a picture of the page before reveal(): one taken after its paint was
    // confirmed, or, for a page that sent none then, the last it took since its navigation began.
    bool m_pictureBeforeReveal = false;
    // Whether paintAhead() saw the page painted, with its picture, out of sight.
    bool m_paintedAhead = false;
    // For a page revealed before its picture came: the pictures the view had then, and the clock that
    // follows the screen's pictures of the view from its next one.
    std::uint64_t m_picturesAtReveal = 0;
    // The pictures the view had taken when the page's navigation began.
    std::uint64_t m_picturesAtNavigation = 0;
    // Whether the page's renderer said it drew the page's frame, and the pictures the view had taken
    // then: every picture after them is of the page.
    bool m_paintConfirmed = false;
    std::uint64_t m_picturesOfPageFrom = 0;
    std::unique_ptr<platform::ViewPictureClock> m_latePicture;
    bool m_revealed = false;
    // Whether the view's page came from the web since the view last loaded a page of its own accord:
    // its own navigations reach only web locations from then on.
    bool m_pageFromWeb = false;
    // Whether the log has said, for the page, that its dialogs were cancelled.
    bool m_dialogLogged = false;
    // The kinds of refusal the log has said for the page.
    std::set<QString> m_refusalsLogged;
    // Where the sections of the shown page are evaluated and kept.
    PropertyBag* m_sectionOwner = nullptr;
    QHash<QString, Expression*>* m_sections = nullptr;
};

} // namespace vortelan
