#include "runtime/stimuli/Html.h"

#include "platform/graphics/Surface.h"
#include "platform/system/Clock.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Path.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/HtmlPageCache.h"

#include <QImage>

#include <algorithm>
#include <utility>

namespace vortelan {

Html::Html(const QString& name, const QString& label) : VisualStimulus(name, label, ElementType::html) {}

Html::~Html() = default;

int Html::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::showborders:
        return parseBoolean(setting.value, showBorders);
    case AttributeId::showscrollbars:
        return parseBoolean(setting.value, showScrollBars);
    default:
        return VisualStimulus::parseAttribute(setting);
    }
}

void Html::loadItems()
{
    Script* script = currentScript;
    for (int i = 0; i < itemCount(); ++i) {
        QString text;
        if (!getItem(i, text))
            continue;
        QString path;
        // A refused item keeps its place, with nothing to navigate to.
        if (!resolveFileLocation(text, path)) {
            itemLocations.append(QString());
            continue;
        }
        if (!script || !script->loadHtmlContent(path))
            reportMessage(this, htmlLoadFailureText().arg(shownLocation(path)),
                          DiagnosticMessage::ScriptError);
        // The item still counts: its stage navigates to it, and the browser shows what it can.
        itemLocations.append(path);
        // Under the key of the html cache, so that the list names each page once as the cache does.
        if (script)
            script->addMediaFile(normalizeUrl(path));
    }
}

bool Html::layout()
{
    if (skip)
        return true;
    GraphicsBase* display = currentGraphics;
    const int contentWidth = widthExpression ? canvasPixels(widthExpression, false, monitor)
                                             : display ? display->canvasWidth(monitor) : 0;
    const int contentHeight = heightExpression ? canvasPixels(heightExpression, true, monitor)
                                               : display ? display->canvasHeight(monitor) : 0;
    layoutRectangle(contentWidth, contentHeight);
    if (!m_browser)
        m_browser = std::make_unique<WebBrowser>();
    return true;
}

bool Html::prepare()
{
    if (m_prepared || skip)
        return true;
    return layout() && mapToScreen() && VisualStimulus::prepare();
}

bool Html::navigate()
{
    const int n = currentItemNumber;
    if (n < 1 || n > itemLocations.size()) {
        scriptErrorNumber(QStringLiteral("Item %1 is not defined."), n);
        return false;
    }
    // The page takes the mouse while it loads, as a browser does, even in a run without mouse input.
    RunWindow* window = primaryRunWindow();
    const bool switchMouse = window && !window->mouseInput;
    if (switchMouse)
        window->setCursor(true, window->cursorVisible);
    // The page comes with its sections' values. A page that is late, or whose renderer had to be
    // ended, is shown as far as it came (or not at all): the trial goes on with it.
    m_browser->navigateAndWait(itemLocations.at(n - 1), this, &embeddedExpressions);
    if (switchMouse)
        window->setCursor(false, window->cursorVisible);
    return true;
}

void Html::loadAhead(bool placeFree)
{
    m_placeFree = placeFree;
    m_loadedAhead = false;
    m_awaitsReveal = false;
    m_pageShown = false;
    if (skip || !m_prepared || !m_browser || isRunAborted())
        return;
    // Sections read the values the trial's earlier frames leave (a response, a latency): a page with
    // sections takes them at its stage, and so loads there.
    const int n = currentItemNumber;
    Script* script = currentScript;
    if (!script || n < 1 || n > itemLocations.size())
        return;
    const QString location = normalizeUrl(itemLocations.at(n - 1));
    if (script->htmlCache.contains(location) && script->htmlHasRunnableSections(location, script->htmlCache[location]))
        return;
    m_loadedItem = n;
    // The page waits under a cover that shows what the frames before it show there; its own time
    // (timers, clock, animations, media) is held until its frame shows it.
    if (!m_browser->create(rectangle(), monitor, showBorders, showScrollBars))
        return;
    // Its sections have run: its stage shows it as far as it came, and never loads it again.
    m_loadedAhead = navigate();
    if (!m_loadedAhead || isRunAborted())
        return;
    m_browser->paintAhead();
    // A picture that moves by itself runs on the engine's own time, which nothing holds: such a page
    // goes, and loads at its frame. Asked once the page has been painted, which fetches the pictures
    // of its style sheets too.
    if (m_browser->pageShowsAnimatedPicture()) {
        m_loadedAhead = false;
        m_browser->navigateAndWait(QStringLiteral("about:blank"));
    }
}

bool Html::stage()
{
    m_shownWithFrame = false;
    if (loadedAhead()) {
        if (!stageLoaded())
            return false;
        revealLoaded();
        return true;
    }
    m_loadedAhead = false;
    m_pageShown = false;
    m_awaitsReveal = false;
    // A stop or Ctrl+Q ends the run: no page is loaded for it.
    if (skip || isRunAborted())
        return true;
    if (!VisualStimulus::stage())
        return false;
    const std::int64_t start = platform::clockTicks();
    m_shownTicks = start;
    if (!m_browser || !m_browser->create(rectangle(), monitor, showBorders, showScrollBars))
        return false;
    if (!navigate())
        return false;

    // A stop or Ctrl+Q ends the waits for the page: that is the run's end, which the trial sees next,
    // not a failure of the stage.
    if (isRunAborted())
        return true;
    GraphicsBase* display = currentGraphics;
    // The frame under the browser is cleared, so that nothing drawn there shows through its edges.
    const bool erased = display && display->eraseScreenRect(rectangle(), monitor);
    // In a trial's frame, a page painted by now comes with its frame's picture, at the frame's time or
    // at once when that has passed; one that is not, or one staged elsewhere, shows as soon as its
    // picture comes.
    if (m_forFrame && m_browser->paintAhead()) {
        m_awaitsReveal = true;
        m_shownTicks = platform::clockTicks();
        return erased;
    }
    m_shownTicks = m_browser->reveal(m_forFrame);
    m_pageShown = m_browser->pageRevealed();
    return erased;
}

bool Html::stageForFrame()
{
    m_forFrame = true;
    const bool staged = stage();
    m_forFrame = false;
    return staged;
}

bool Html::stageLoaded()
{
    // Loaded once for one stage: another stage of the page in the trial loads it again.
    m_loadedAhead = false;
    m_pageShown = false;
    m_shownTicks = platform::clockTicks();
    if (skip)
        return true;
    if (!VisualStimulus::stage())
        return false;
    m_awaitsReveal = true;
    GraphicsBase* display = currentGraphics;
    // What the frames before drew at its place stays under it: a composition that shows the window's
    // picture a moment before the page's own shows that, not a gap in the screen's colour. A free place
    // is cleared with the frame's picture, which then brings the page along.
    if (!m_placeFree)
        return display != nullptr;
    return display && display->eraseScreenRect(rectangle(), monitor);
}

void Html::revealLoaded()
{
    m_shownWithFrame = false;
    if (!std::exchange(m_awaitsReveal, false) || !m_browser || isRunAborted())
        return;
    // The window composes the page's own picture a moment after its own: over a place the frames drew
    // in, the page is shown and timed by itself, so that its onset is the picture that shows it.
    if (m_placeFree && m_browser->revealWithNextRepaint()) {
        m_shownWithFrame = true;
        m_pageShown = true;
        m_shownTicks = platform::clockTicks();
        return;
    }
    m_shownTicks = m_browser->reveal();
    m_pageShown = m_browser->pageRevealed();
}

void Html::addStimulusOnset(std::int64_t timeMs)
{
    VisualStimulus::addStimulusOnset(timeMs);
    m_onsetTicks = std::min(m_shownTicks, platform::clockTicks());
}

void Html::settleOnset()
{
    if (skip || !m_browser || !m_pageShown || m_onsets.isEmpty() || m_onsetTicks == 0)
        return;
    if (!m_browser->pagePictureShown()) {
        // Nothing of the page reached the screen before it left.
        m_onsets.removeLast();
        m_onsetTicks = 0;
        m_pageShown = false;
        return;
    }
    // Settled as the page leaves: a picture can show it no later than now, inside its trial.
    const std::int64_t first = std::min(m_browser->latePictureTicks(), platform::clockTicks());
    if (first > m_onsetTicks) {
        m_onsets.last() += (first - m_onsetTicks) * 1000 / platform::clockFrequency();
        m_onsetTicks = first;
    }
}

bool Html::erase()
{
    if (skip)
        return true;
    if (eraseSetting == 0) {
        settleOnset();
        return true;
    }
    // The page leaves the screen with its trial's other stimuli: its view, kept until the release,
    // would show it through the post-trial pause.
    leaveScreen();
    return VisualStimulus::erase();
}

void Html::keepPicture()
{
    GraphicsBase* display = currentGraphics;
    if (skip || !m_browser || !display)
        return;
    const QImage picture = m_browser->picture();
    if (picture.isNull())
        return;
    platform::Surface* surface = platform::Surface::over(picture);
    if (!surface)
        return;
    const Rect place = rectangle();
    display->drawSurface(place, surface, Rect{0, 0, picture.width(), picture.height()}, false, nullptr, monitor,
                         GraphicsBase::DrawNow, this);
    surface->release();
}

bool Html::onScreen() const
{
    return m_browser && m_browser->isShown();
}

void Html::leaveScreen()
{
    settleOnset();
    if (m_browser)
        m_browser->hide();
}

void Html::release()
{
    m_loadedAhead = false;
    m_awaitsReveal = false;
    if (m_prepared && !skip) {
        if (m_browser)
            m_browser->endHeldRenderer();
        m_browser.reset();
        erase();
    }
    VisualStimulus::release();
}

} // namespace vortelan
