// The heart of a trial: its frames presented one per refresh on a fixed grid of deadlines from the
// vertical blank before the first frame, the response input armed at the begin-response frame and
// polled between deadlines, and the response time the input collector counts down.
#include "runtime/events/Trial.h"

#include "platform/system/Clock.h"
#include "platform/system/TimerSlack.h"
#include "runtime/expressions/Expression.h"
#include "runtime/events/Frame.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/input/Input.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/Response.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Html.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/stimuli/Video.h"
#include "runtime/display/RunWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vortelan {

namespace {

FrameTimingObserver g_frameTimingObserver = nullptr;
void* g_frameTimingContext = nullptr;

constexpr std::int64_t nsPerTick = 1'000'000'000 / platform::kClockFrequency;
// A media picture that comes this close to a deadline is composed for the next one.
constexpr std::int64_t pickupMarginUs = 2000;

bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A stimulus the run window draws: pages stand above that drawing in views of their own.
const VisualStimulus* drawnStimulus(const Stimulus* stimulus)
{
    if (!stimulus || stimulus->skip || dynamic_cast<const Html*>(stimulus))
        return nullptr;
    return dynamic_cast<const VisualStimulus*>(stimulus);
}

// The test clock only moves when told: a wait on it is a move of it.
bool waitOnTestClock(std::int64_t targetTicks)
{
    if (!platform::isTestClockSet())
        return false;
    const std::int64_t now = platform::clockTicks();
    if (targetTicks > now)
        platform::advanceTestClock(targetTicks - now);
    return true;
}

bool isMonkeyMode()
{
    Script* script = currentScript;
    return script && script->monkeyMode >= Script::RunModeMonkey;
}

bool presentWithRecovery(GraphicsBase* display)
{
    if (display->present(0))
        return true;
    return display->recoverFromPresentFailure() && display->present(0);
}

// The frame drawn now and kept until its deadline, so that drawing does not delay its arrival.
bool composeWithRecovery(GraphicsBase* display)
{
    display->holdPresents(true);
    const bool composed = presentWithRecovery(display);
    display->holdPresents(false);
    return composed;
}

// The composed frame to the screen; the clock when the display had it. A target lost on the way is
// repaired and the frame shown again at once.
bool handOverWithRecovery(GraphicsBase* display, std::int64_t& stampTicks)
{
    if (!display->handOverHeldFrames(stampTicks)) {
        if (!presentWithRecovery(display))
            return false;
        stampTicks = 0;
    }
    if (stampTicks == 0)
        stampTicks = platform::clockTicks();
    return true;
}

// Pictures of playing media composed while a deadline was awaited go to the screen now.
bool handOverHeldPictures(GraphicsBase* display)
{
    if (!std::exchange(display->picturesHeld, false))
        return true;
    std::int64_t stamp = 0;
    if (!handOverWithRecovery(display, stamp))
        return false;
    display->notePicturesShown(stamp);
    return true;
}

RunFrameTiming g_runFrameTiming;

QString lateMsText(std::int64_t us)
{
    return QString::number(double(us) / 1000.0, 'f', 1);
}

} // namespace

void writeTimingLine(const QString& text)
{
    // The run log only: a busy console would cost the next frames more than it tells.
    if (Logger* logger = Logger::instance(); logger && logger->enabled)
        logger->writeLine(text);
}

void resetRunFrameTiming()
{
    g_runFrameTiming = RunFrameTiming();
}

const RunFrameTiming& runFrameTiming()
{
    return g_runFrameTiming;
}

void logRunFrameTiming()
{
    writeTimingLine(QStringLiteral("Timing\tFrames=%1\tLateFrames=%2\tWorst=%3 ms\tDroppedPictures=%4")
                        .arg(g_runFrameTiming.frames)
                        .arg(g_runFrameTiming.lateFrames)
                        .arg(lateMsText(g_runFrameTiming.worstLateUs))
                        .arg(g_runFrameTiming.droppedPictures));
}

void Trial::noteFrameOnset(std::int64_t deadlineUs, std::int64_t stampTicks)
{
    ++g_runFrameTiming.frames;
    const std::int64_t lateUs = (stampTicks - frameTimer.start) * 1000000 / platform::clockFrequency() - deadlineUs;
    // The next frame keeps its deadline: a picture that comes a whole ms late, which the onsets in the
    // data show, has its frame that much shorter than planned (a one-frame prime 5 ms late is a third
    // short), however far from a refresh.
    if (lateUs < 1000)
        return;
    ++lateFrames;
    worstLateUs = std::max(worstLateUs, lateUs);
    ++g_runFrameTiming.lateFrames;
    g_runFrameTiming.worstLateUs = std::max(g_runFrameTiming.worstLateUs, lateUs);
}

void Trial::logLatePages(Frame* frame, std::int64_t lateMs) const
{
    QStringList pages;
    for (const Stimulus* stimulus : frame->frameStimuli()) {
        if (const auto* page = dynamic_cast<const Html*>(stimulus); page && !page->skip && page->pageShown())
            pages << page->name();
    }
    if (!pages.isEmpty())
        writeTimingLine(QStringLiteral("Timing\tTrial=%1\tLatePage=%2 ms\tPages=%3")
                            .arg(name())
                            .arg(lateMs)
                            .arg(pages.join(QStringLiteral(", "))));
}

void Trial::logLateFrames() const
{
    if (lateFrames == 0 && droppedPictures == 0)
        return;
    QString line = QStringLiteral("Timing\tTrial=%1\tLateFrames=%2\tWorst=%3 ms")
                       .arg(name())
                       .arg(lateFrames)
                       .arg(lateMsText(worstLateUs));
    if (droppedPictures > 0)
        line += QStringLiteral("\tDroppedPictures=%1").arg(droppedPictures);
    writeTimingLine(line);
}

void setFrameTimingObserver(FrameTimingObserver observer, void* context)
{
    g_frameTimingObserver = observer;
    g_frameTimingContext = context;
}

void TrialTimer::restart()
{
    start = platform::clockTicks();
}

std::int64_t TrialTimer::elapsedMs() const
{
    return (platform::clockTicks() - start) * 1000 / platform::clockFrequency();
}

std::int64_t TrialTimer::elapsedUs() const
{
    return (platform::clockTicks() - start) * 1000000 / platform::clockFrequency();
}

std::int64_t TrialTimer::ticksAt(std::int64_t us) const
{
    return start + us * platform::clockFrequency() / 1000000;
}

// ---- Response timing -----------------------------------------------------------------------------

bool Trial::evaluateInteger(Expression* expression, std::int64_t& value)
{
    if (!expression)
        return false;
    ExpressionValue result;
    if (!expression->evaluate(result))
        return false;
    value = result.toInt64();
    return true;
}

std::int64_t Trial::waitLengthMs(std::int64_t ms)
{
    constexpr std::int64_t longest = 7 * 24 * 3600 * std::int64_t(1000);
    return qBound<std::int64_t>(0, ms, longest);
}

bool Trial::activatesInputWithFrames()
{
    std::int64_t value = 0;
    if (evaluateInteger(beginResponseFrameExpression, value) && value == -1)
        return false;
    if (evaluateInteger(beginResponseTimeExpression, value) && value == -1)
        return false;
    return true;
}

std::int64_t Trial::responseBeginFrame(std::int64_t limit)
{
    GraphicsBase* display = currentGraphics;
    std::int64_t value = 0;
    if (evaluateInteger(beginResponseFrameExpression, value)) {
        const std::int64_t begin = qMax<std::int64_t>(value - 1, 0);
        return limit < 0 ? begin : qMin(begin, limit);
    }
    if (evaluateInteger(beginResponseTimeExpression, value)) {
        if (limit >= 0)
            value = qMin(value, display ? display->framesToMs(limit) : 0);
        return display ? display->msToFrames(value) : 0;
    }
    return limit;
}

std::int64_t Trial::responseBeginTime()
{
    GraphicsBase* display = currentGraphics;
    std::int64_t value = 0;
    if (evaluateInteger(beginResponseFrameExpression, value))
        return display ? display->framesToMs(qMax<std::int64_t>(value - 1, 0)) : 0;
    if (evaluateInteger(beginResponseTimeExpression, value))
        return qMax<std::int64_t>(value, 0);
    return display ? display->framesToMs(qMax(frameCount() - 1, 0)) : 0;
}

std::int64_t Trial::responseTimeLimit(bool afterPretrialPause)
{
    const int count = frameCount();
    const std::int64_t beforeInput =
        count > 0 ? std::int64_t(double(responseBeginFrame(qMax(count - 1, 0))) * framePeriodMs) : 0;
    std::int64_t limit = noTimeLimit;
    std::int64_t value = 0;
    if (trialDurationExpression) {
        limit = qMax<std::int64_t>(trialDurationMs - (postTrialPauseMs + preTrialPauseMs + beforeInput), 0);
        if (afterPretrialPause)
            limit = qMax<std::int64_t>(limit - firstFrameDelay, 0);
    } else if (evaluateInteger(timeoutExpression, value)) {
        limit = qMax<std::int64_t>(waitLengthMs(value) - preTrialPauseMs - beforeInput, 0);
    } else if (Response* settings = responseSettings()) {
        if (settings->timeout)
            limit = settings->timeoutValue();
    }
    Event* parent = parentEvent();
    if (!parent)
        return limit;
    const std::int64_t remaining = parent->remainingTime();
    if (remaining == noTimeLimit || (limit != noTimeLimit && remaining >= limit))
        return limit;
    if (afterPretrialPause)
        return remaining;
    if (remaining < 1)
        return g_input ? g_input->elapsedMs() : 0;
    return limit;
}

std::int64_t Trial::elapsedSinceFirstFrame() const
{
    return qMax<std::int64_t>(platform::clockTicks() - onsetZeroTicks, 0) * 1000 / platform::clockFrequency();
}

std::int64_t Trial::onsetOfPresentSince(std::int64_t beforeTicks) const
{
    const std::int64_t shown = currentGraphics ? currentGraphics->lastShownTicks() : 0;
    if (shown < beforeTicks)
        return elapsedSinceFirstFrame();
    return qMax<std::int64_t>(shown - onsetZeroTicks, 0) * 1000 / platform::clockFrequency();
}

std::int64_t Trial::frameDeadlineUs(std::int64_t position) const
{
    return std::int64_t(double(position + 1) * framePeriodMs * 1000.0);
}

std::int64_t Trial::pretrialFrameAllowance()
{
    const std::int64_t period = std::int64_t(framePeriodMs);
    // Our presenter shows a frame at the blank it was presented for: one period covers the wait.
    if (frameCount() > 0 && period > 0 && preTrialPauseMs >= period)
        return period;
    return 0;
}

bool Trial::isMediaPlaying()
{
    Script* script = currentScript;
    if (script && script->abortFlags.any())
        return false;
    for (Stimulus* stimulus : qAsConst(mediaStimuli)) {
        if (stimulus->playthrough && stimulus->isPlaying())
            return true;
    }
    return false;
}

bool Trial::mediaHoldsResponse(bool responded)
{
    const bool playing = isMediaPlaying();
    if (playing) {
        mediaHeldResponse = true;
    } else if (mediaHeldResponse) {
        mediaHeldResponse = false;
        // Input armed while the media played counts from their end: a response time never holds
        // the length of the medium.
        if (!responded && g_input)
            g_input->restartResponseClock();
    }
    return playing;
}

// ---- The frame loop ------------------------------------------------------------------------------

bool Trial::presentFramesAndGetResponse()
{
    platform::TimerSlackScope slack;
    return runFrameLoop();
}

Frame* Trial::frameAt(int position) const
{
    if (position < 0 || position >= eventSets.size())
        return nullptr;
    return dynamic_cast<Frame*>(eventSets.at(position));
}

bool Trial::waitForFrameDeadline(std::int64_t deadlineUs)
{
    const std::int64_t target = frameTimer.ticksAt(deadlineUs);
    for (;;) {
        if (isRunAborted())
            return false;
        if (platform::clockTicks() >= target)
            return true;
        if (waitOnTestClock(target))
            continue;
        // Qt's waits count whole ms: sleep on the queue while more than a ms is left, then take
        // what arrives without waiting.
        const double remainingMs = double(target - platform::clockTicks()) / (platform::kClockFrequency / 1000);
        if (remainingMs > 1.5)
            pumpOneMessageWait(remainingMs - 1.0);
        else
            pumpOneMessage();
    }
}

bool Trial::presentPosition(int position, bool inputPhase, bool& stop, bool& responded)
{
    GraphicsBase* display = currentGraphics;
    Frame* frame = frameAt(position);
    const bool drawing = hasDrawing();
    stop = false;
    const std::int64_t deadlineUs = frameDeadlineUs(position);
    // What the media drew since the last hand-over goes with this position, its frame or none.
    display->pickupCutoffTicks = frameTimer.ticksAt(deadlineUs - pickupMarginUs);
    display->pickUpPictures();
    if (!display->stageFrame(false))
        return failed("currentGraphics->stageFrame(false)", __LINE__);
    // One walk for the stimuli of every kind: a sequence's walk leaves it at its end, so a second one
    // would find nothing to stage.
    if (frame)
        keepPagePictures(frame);
    if (frame && !frame->stage(true, true))
        return failed("pFrame->stageVisual()", __LINE__);
    if (inputPhase && drawing && !drawPendingStrokes())
        return false;
    // A frame whose only sights are pages, each on the screen already in a picture of its own, is
    // shown: a hand-over would only add a picture with nothing new in it, which a frame due after the
    // page (overdue, as the page came late) would wait for. What the stage drew under the pages goes
    // with the next picture.
    const bool pagesShown = frame && frame->pageShownTicks > 0 && showsPagesOnly(frame);
    const bool composed = (frame && !pagesShown) || (inputPhase && drawing) || display->isAnyAnimationRunning();
    if (composed && !composeWithRecovery(display))
        return failed("currentGraphics->present(0)", __LINE__);
    if (inputPhase) {
        if (pollFrameResponse(position + 1, deadlineUs, mediaHoldsResponse(responded), responded)) {
            stop = true;
            return true;
        }
    } else if (!waitForFrameDeadline(deadlineUs)) {
        stop = true;
        return true;
    }
    if (frame) {
        uncoverFrame(frame);
        frame->revealPages();
    }
    std::int64_t stamp = 0;
    if (composed || display->picturesHeld) {
        display->picturesHeld = false;
        if (!handOverWithRecovery(display, stamp))
            return failed("currentGraphics->present(0)", __LINE__);
        display->notePicturesShown(stamp);
    } else {
        stamp = platform::clockTicks();
    }
    // A page of the frame came in a picture of its own while the frame was staged, before the frame's
    // hand-over: the frame is on the screen from that picture. Its onset, its lateness and its
    // response count from there, as its stimuli's do from a frame's picture.
    const std::int64_t shown = frame && frame->pageShownTicks > 0 ? std::min(stamp, frame->pageShownTicks) : stamp;
    if (composed || pagesShown)
        noteFrameOnset(deadlineUs, shown);
    if (frame) {
        // Our presenter shows a frame at the blank it was handed over for, so its sounds and port
        // signals start now, with the picture, not at the next frame's hand-over.
        if (!frame->present(false, false))
            return failed("pFrame->presentNonVisual()", __LINE__);
        if (!frame->present(false, true))
            return failed("pFrame->presentVisual()", __LINE__);
        // The onset is when the display had the frame, not when it was due, counted from the first
        // frame's deadline (the trial's time zero) in either phase.
        const auto sinceZeroMs = [this](std::int64_t ticks) {
            return qMax<std::int64_t>(ticks - onsetZeroTicks, 0) * 1000 / platform::clockFrequency();
        };
        // A page is on the screen from its own picture, what the run window draws from the frame's.
        frame->recordStimulusOnset(sinceZeroMs(shown), [&](const Stimulus* stimulus) -> std::int64_t {
            if (!reachesScreen(stimulus))
                return -1;
            const auto* page = dynamic_cast<const Html*>(stimulus);
            if (page && !page->skip && !page->shownWithFrame())
                return sinceZeroMs(std::min(stamp, page->shownTicks()));
            return sinceZeroMs(stamp);
        });
    }
    if (g_frameTimingObserver)
        g_frameTimingObserver(g_frameTimingContext, this, position, (frameTimer.start * nsPerTick) + deadlineUs * 1000,
                              shown * nsPerTick);
    // A page that came late (its picture half a refresh or more after its time) moves the frames after
    // it by as much: each keeps its time from the page's picture, as the script spaced them, rather
    // than following at once.
    if (frame && (frame->pageShownTicks > 0 || frame->pagesWithPicture)) {
        const std::int64_t lateTicks = shown - frameTimer.ticksAt(deadlineUs);
        if (double(lateTicks) * 1000.0 / double(platform::clockFrequency()) >= framePeriodMs / 2.0) {
            frameTimer.start += lateTicks;
            logLatePages(frame, lateTicks * 1000 / platform::clockFrequency());
        }
    }
    // The response counts from the picture of the frame at which it begins, and input that came with
    // that picture is the response's, however soon after it.
    if (position == inputBeginPosition && g_input && !g_input->isArmed() && !g_input->activate(shown))
        return failed("g_input->activate()", __LINE__);
    ++frameIndex;
    return true;
}

void Trial::keepPagePictures(Frame* frame)
{
    const QList<Stimulus*> own = frame->frameStimuli();
    for (Stimulus* stimulus : qAsConst(trialStimuli)) {
        auto* page = dynamic_cast<Html*>(stimulus);
        if (!page || page->skip || own.contains(page) || !page->pageShown() || !page->onScreen())
            continue;
        // Where the frame may draw: over the page, or where its stage has still to lay it out.
        const bool drawnOver = std::any_of(own.cbegin(), own.cend(), [page](const Stimulus* item) {
            const VisualStimulus* drawn = drawnStimulus(item);
            const Rect place = drawn ? drawn->rectangle() : Rect{};
            return drawn && drawn->monitorIndex() == page->monitorIndex()
                && (place.w <= 0 || place.h <= 0 || overlap(place, page->rectangle()));
        });
        if (drawnOver)
            page->keepPicture();
    }
}

void Trial::uncoverFrame(Frame* frame)
{
    const QList<Stimulus*> own = frame->frameStimuli();
    for (Stimulus* stimulus : qAsConst(trialStimuli)) {
        auto* page = dynamic_cast<Html*>(stimulus);
        // A page loaded ahead for a later frame stands covered by the picture of its place until then.
        if (!page || page->skip || own.contains(page) || !page->onScreen() || page->loadedAhead())
            continue;
        // The page leaves now, just before the frame's hand-over: the picture that shows the frame
        // is the one that takes the page away.
        for (const Stimulus* item : own) {
            const VisualStimulus* drawn = drawnStimulus(item);
            if (drawn && drawn->monitorIndex() == page->monitorIndex() && overlap(drawn->rectangle(), page->rectangle())) {
                page->leaveScreen();
                break;
            }
        }
    }
}

bool Trial::showsPagesOnly(Frame* frame)
{
    for (Stimulus* stimulus : frame->frameStimuli()) {
        const auto* page = dynamic_cast<const Html*>(stimulus);
        if (page ? (page->skip || !page->pageShown()) : stimulus->isVisualStimulus())
            return false;
    }
    return true;
}

bool Trial::reachesScreen(const Stimulus* stimulus) const
{
    const VisualStimulus* drawn = drawnStimulus(stimulus);
    if (!drawn)
        return true;
    for (Stimulus* other : trialStimuli) {
        const auto* page = dynamic_cast<const Html*>(other);
        // A page loaded ahead for a later frame shows what is drawn at its place until then.
        if (page && !page->skip && page->onScreen() && !page->loadedAhead() && page->monitorIndex() == drawn->monitorIndex()
            && page->rectangle().contains(drawn->rectangle()))
            return false;
    }
    return true;
}

bool Trial::runFrameLoop()
{
    GraphicsBase* display = currentGraphics;
    Input* input = g_input;
    if (!display)
        return failed("currentGraphics", __LINE__);
    if (!input)
        return failed("g_input", __LINE__);
    Script* script = currentScript;
    const int count = frameCount();
    const bool drawing = hasDrawing();
    const auto animating = [display] { return display->isAnyAnimationRunning(); };
    const std::int64_t beginFrame = responseBeginFrame(qMax(count - 1, 0));
    monkeyAsked = false;
    mediaHeldResponse = false;
    display->stagingEnabled = false;
    display->picturePickup = GraphicsBase::PicturePickup::Hold;
    display->picturesHeld = false;

    const std::int64_t before = Event::scriptClock();
    if (count > 0 || drawing || animating()) {
        display->waitForVerticalBlank();
        frameTimer.restart();
        onsetZeroTicks = frameTimer.ticksAt(frameDeadlineUs(0));
        firstFrameDelay = int((Event::scriptClock() - before) - pretrialFrameAllowance());
    } else {
        // Without frames the onsets of this run's feedback still count from this run.
        frameTimer.restart();
        onsetZeroTicks = frameTimer.start;
    }

    bool ok = true;
    bool responded = false;
    bool stop = false;
    frameIndex = 0;
    lateFrames = 0;
    worstLateUs = 0;
    const std::int64_t droppedBefore = display->droppedPictures.load();
    const auto finish = [&](bool result) {
        droppedPictures = display->droppedPictures.load() - droppedBefore;
        g_runFrameTiming.droppedPictures += droppedPictures;
        logLateFrames();
        if (result && responded && drawing) {
            if (!drawPendingStrokes())
                result = false;
            else if (!presentWithRecovery(display))
                result = failed("currentGraphics->present(0)", __LINE__);
        }
        display->stagingEnabled = true;
        display->picturePickup = GraphicsBase::PicturePickup::Off;
        display->picturesHeld = false;
        for (Stimulus* stimulus : qAsConst(mediaStimuli)) {
            if (auto* video = dynamic_cast<Video*>(stimulus))
                video->settleOnset();
        }
        input->deactivate();
        return result;
    };

    // Presentation phase: the frames up to the begin-response frame, whose hand-over arms the input
    // unless the response begins at a time after the last frame.
    const bool beginsAfterFrames = count > 0 && responseBeginTime() > display->framesToMs(count - 1);
    inputBeginPosition = count > 0 && !beginsAfterFrames ? int(beginFrame) : -1;
    while (frameIndex <= beginFrame && frameIndex < count) {
        if (!presentPosition(frameIndex, false, stop, responded))
            return finish(false);
        if (stop)
            return finish(true);
    }

    if (frameIndex < count || drawing || animating()) {
        if (!input->activate())
            return finish(failed("g_input->activate()", __LINE__));
        // Input phase. Once the frames have run out a drawing or an animation keeps the loop going
        // only until the response.
        while (frameIndex < count || ((drawing || animating()) && !responded)) {
            if (!presentPosition(frameIndex, true, stop, responded))
                return finish(false);
            if (stop)
                return finish(true);
        }
        if (pollFrameResponse(frameIndex + 1, frameDeadlineUs(frameIndex), mediaHoldsResponse(responded), responded))
            return finish(true);
        if (responded && !isMediaPlaying())
            return finish(true);
    } else if (count > 0 || drawing || animating()) {
        // The time before the response begins is the script's to set, hours if it likes: the run's
        // messages keep moving so that Ctrl+Q and a stop signal end it, and the media's pictures
        // are shown as they come.
        if (!handOverHeldPictures(display))
            return finish(failed("currentGraphics->present(0)", __LINE__));
        display->picturePickup = GraphicsBase::PicturePickup::Show;
        // A begin-response time counts from the first frame's picture, as the onsets do.
        if (!input->isArmed() && !waitForFrameDeadline(frameDeadlineUs(0) + responseBeginTime() * 1000))
            return finish(true);
    }

    // Waiting phase: /playthrough media end first, then the response is awaited.
    if (!handOverHeldPictures(display))
        return finish(failed("currentGraphics->present(0)", __LINE__));
    display->stagingEnabled = true;
    while (mediaHoldsResponse(responded)) {
        pumpOneMessageNapping();
        if (isRunAborted())
            return finish(true);
    }
    if (responded)
        return finish(true);
    if (!input->activate())
        return finish(failed("g_input->activate()", __LINE__));
    if (monkeyAsked) {
        // The responder was asked during the frames; asking it again would plan a second answer.
        while (!input->pollResponse(50.0)) {
        }
    } else {
        input->waitForResponse();
    }
    responded = !(script && script->abortFlags.any());
    return finish(ok);
}

bool Trial::pollFrameResponse(int frameNumber, std::int64_t deadlineUs, bool mediaPlaying, bool& responded)
{
    GraphicsBase* display = currentGraphics;
    Input* input = g_input;
    const bool drawing = hasDrawing();
    const bool animatingAtStart = display && display->isAnyAnimationRunning();
    // Past the last frame only a drawing or an animation has a deadline to keep.
    if (frameNumber > frameCount() && !drawing && !animatingAtStart)
        return false;
    Script* script = currentScript;
    const std::int64_t target = frameTimer.ticksAt(deadlineUs);
    bool monkeyChecked = false;
    while (platform::clockTicks() < target) {
        if (responded) {
            eraseFeedback(false);
            eraseFeedback(false);
        }
        // Asleep on the run thread's queue (a response or any other record wakes it) until 1.5 ms before
        // the deadline; only then short polls, which a sleep's late wake-up cannot make the frame miss.
        const double remainingMs = double(target - platform::clockTicks()) / (platform::kClockFrequency / 1000);
        const double budget = remainingMs > 1.5 ? remainingMs - 1.5 : 0.0;
        if (mediaPlaying || responded || !input) {
            if (!waitOnTestClock(target))
                pumpOneMessageWait(budget);
            if (isRunAborted())
                return true;
        } else {
            if (isMonkeyMode() && !monkeyChecked) {
                monkeyChecked = true;
                if (input->checkTimeout()) {
                    responded = true;
                    return true;
                }
                Response* settings = responseSettings();
                if (!monkeyAsked && !(settings && settings->mode == 4) && script && script->monkey) {
                    monkeyAsked = true;
                    script->monkey->respond(this, inputDevice, validValues, input->clockStartTicks());
                }
            }
            if (input->pollResponse(budget)) {
                responded = true;
                if (responseInterrupt == InterruptImmediate || isRunAborted())
                    return true;
                takeResponse();
                showFeedback();
            } else if (platform::isTestClockSet()) {
                waitOnTestClock(target);
            }
        }
        if (animatingAtStart && display && !display->isAnyAnimationRunning() && frameNumber > frameCount()
            && !drawing)
            return false;
    }
    return false;
}

void Trial::takeResponse()
{
    Input* input = g_input;
    if (!input)
        return;
    latency = input->latency();
    altLatency = input->time();
    correct = input->correct();
    inWindow = input->windowHit();
    responseTextValue = input->responseText();
}

void Trial::eraseFrameStimuli(bool present, bool force)
{
    if (framesErased)
        return;
    if (!force && responseInterrupt != InterruptImmediate && frameIndex < frameCount())
        return;
    if (hasDrawing())
        undoDrawing();
    for (VTSet* set : qAsConst(eventSets)) {
        if (auto* frame = dynamic_cast<Frame*>(set))
            frame->erase(responseInterrupt);
    }
    if (present && currentGraphics && !presentWithRecovery(currentGraphics))
        failed("currentGraphics->present(0)", __LINE__);
    framesErased = true;
}

} // namespace vortelan
