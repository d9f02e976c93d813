#pragma once

#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QHash>
#include <QString>

#include <cstdint>

#include <memory>

namespace vortelan {

class Expression;
class WebBrowser;

// The html stimulus: the web page of its current item (a local file or a URL) in an embedded browser
// at its rectangle, by default the whole canvas of its monitor. Each presentation makes a new browser,
// which shows "about:blank" and then the page; a page with "<% %>" sections that may run comes with
// their values at the time it is loaded: ahead of its trial's frames (loadAhead) where its trial
// loads it so, else at its stage.
class Html : public VisualStimulus
{
public:
    Html(const QString& name, const QString& label);
    ~Html() override;

    // Element
    int parseAttribute(AttributeSetting& setting) override;

    // Stimulus
    bool erase() override;
    bool prepare() override;
    void release() override;
    bool stage() override;
    void loadItems() override;

    bool layout();

    // Loads the current item's page ahead of its stage and waits until it has been painted, in its
    // place but covered by what the run window shows there, with its own time held, so that its frame
    // shows it at once. A page whose sections may run, or that shows a picture that moves by itself,
    // loads at its frame instead.
    // placeFree: nothing is drawn at the page's place before its frame, so that the page can come in
    // its frame's own picture; over a drawn place it comes in a picture of its own, timed as it shows.
    void loadAhead(bool placeFree);
    // Whether the page is loaded ahead, for its next stage.
    // Loaded ahead, and still the item to show (an earlier frame may have chosen another).
    bool loadedAhead() const { return m_loadedAhead && m_loadedItem == currentItemNumber; }
    // The stage of a trial's frame: a page painted by the end of it waits, like one loaded ahead, for
    // revealLoaded() to show it with its frame's picture.
    bool stageForFrame();
    // Stages a page loaded ahead without showing it; revealLoaded() shows it with its frame's picture.
    bool stageLoaded();
    // Shows the page staged by stageLoaded() now (shownTicks() and pageShown() tell of it); nothing
    // for one that is not waiting.
    void revealLoaded();
    bool awaitsReveal() const { return m_awaitsReveal; }
    // Whether revealLoaded() left the page to come in the picture the run window hands over next (it
    // was painted under its cover): its onset is that picture's, as its frame's other stimuli's.
    bool shownWithFrame() const { return m_shownWithFrame; }
    // The onset recorded for the page moves to its first picture where that came after the page was
    // revealed, and goes (-1) where the page leaves the screen without any picture of it shown.
    void settleOnset();
    void addStimulusOnset(std::int64_t timeMs) override;

    WebBrowser* browser() const { return m_browser.get(); }
    // The clock (ticks) when the display had the picture that first showed the last stage's page,
    // painted with its sections' values; the stage's start when it did not get so far.
    std::int64_t shownTicks() const { return m_shownTicks; }
    // Whether the last stage's page reached the screen: one whose renderer was ended, or that its
    // own script held while it loaded, never did, and has no onset.
    bool pageShown() const { return m_pageShown; }
    // Whether the page's view is on the screen now, above the run window's drawing.
    bool onScreen() const;
    // Draws what the page's view shows now into the run window's drawing at its place, under whatever is
    // drawn there later: where the view leaves, its last picture stays until the page is erased.
    void keepPicture();
    // Takes the page off the screen before its release, so that what is drawn where it was shows.
    void leaveScreen();

    // The sections of its pages by lower-cased text; the expressions belong to the Script.
    QHash<QString, Expression*> embeddedExpressions;
    bool showBorders = true;
    bool showScrollBars = true;

private:
    std::unique_ptr<WebBrowser> m_browser;
    // Navigates the browser to the current item's page and waits for it.
    bool navigate();

    std::int64_t m_shownTicks = 0;
    bool m_pageShown = false;
    bool m_loadedAhead = false;
    int m_loadedItem = 0;
    bool m_awaitsReveal = false;
    bool m_shownWithFrame = false;
    bool m_forFrame = false;
    bool m_placeFree = true;
    // The clock the last onset counts from, while the page's first picture may still come.
    std::int64_t m_onsetTicks = 0;
};

} // namespace vortelan
