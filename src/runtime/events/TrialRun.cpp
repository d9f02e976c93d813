// One trial run in its fixed order of steps: begin expressions, preparation, the pre-trial pause and
// signal, the frames with the response, feedback, statistics, end expressions, the data record, the
// end of the trial with its post-trial pause, and the post-trial signal.
#include "runtime/events/Trial.h"

#include "platform/system/Clock.h"
#include "runtime/selection/Counter.h"
#include "runtime/data/DataManager.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/expressions/Expression.h"
#include "runtime/events/Block.h"
#include "runtime/events/Frame.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/input/Input.h"
#include "runtime/input/Manager.h"
#include "runtime/input/SoundCapture.h"
#include "runtime/input/SpeechEngine.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/Html.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/DeviceInputBase.h"
#include "runtime/input/Mouse.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/display/RunWindow.h"

#include <algorithm>

namespace vortelan {

namespace {

// Gives nullptr for a null element as well as for one that is no stimulus, so callers can pass a
// feedback's stimulus unchecked and test only the result.
Stimulus* stimulusOf(Element* element)
{
    return element && element->isStimulus() ? dynamic_cast<Stimulus*>(element) : nullptr;
}

// Tries once more after a successful recovery, then gives up. It suits callers with nothing to
// stage again between the two presents; showFeedback() and eraseFeedback() write the sequence out
// because they have.
bool presentWithRecovery(GraphicsBase* display)
{
    if (!display)
        return false;
    if (display->present(0))
        return true;
    return display->recoverFromPresentFailure() && display->present(0);
}

// Without a current script no quit can be set, so the answer is false and the steps that ask go
// ahead.
bool trialQuitSet()
{
    Script* script = currentScript;
    return script && script->abortFlags.trialQuit;
}

// Waits for messages until the script clock reaches the target; false when the run was aborted.
bool waitForScriptClock(std::int64_t targetMs)
{
    for (;;) {
        // The abort is tested before the time, so an aborted run gives false even where the target
        // has already been reached.
        if (isRunAborted())
            return false;
        // Worked out anew on each pass, since a wait for one message can end long before the
        // target.
        const std::int64_t remaining = targetMs - Event::scriptClock();
        if (remaining <= 0)
            return true;
        // Under a test clock nobody else moves the time, so the loop moves it itself. With the
        // target at 1500 and the clock at 1200 it advances by 300 ms worth of ticks, and the next
        // pass finds nothing remaining.
        if (platform::isTestClockSet()) {
            platform::advanceTestClock(remaining * (platform::kClockFrequency / 1000));
            continue;
        }
        pumpOneMessageWait(double(remaining));
    }
}

constexpr int pointerKinds[] = {1, 2, 9, 10, 11, 17}; // dragdrop, eyetracker, mouse, mousekey, mouseover, touchscreen

} // namespace

// Hands back what the report returns. prepare() and prepareDragDrop() return that as their own
// result, so it has to be false for the trial to stop.
bool Trial::failed(const QString& call, int line)
{
    return WebBrowser::reportRunFailure(QStringLiteral("%1 failed").arg(call), line, QStringLiteral("Trial"));
}

// A failure in preparation, input activation or the frames abandons the run and returns at once. A
// failed port signal only turns the result false: the trial still runs to its end, with feedback,
// record and clean-up.
bool Trial::run(int blockNumberArgument, int trialNumberArgument)
{
    Script* script = currentScript;
    // Taken before any other step because the pre-trial pause and the trial duration both count
    // from it. With a pause of 500 ms and a preparation of 180 ms, only 320 ms are left to wait.
    startTime = scriptClock();
    writeAuditEntry();
    if (script) {
        script->currentTrial = this;
        // Only a trial that runs without a parent event advances the script's count here.
        if (!parentEvent())
            ++script->trialNumber;
        // A quit left over from the trial before would make this one skip its statistics and its
        // post-trial pause.
        script->abortFlags.trialQuit = false;
    }
    framesErased = false;
    recordWritten = false;
    trialNumber = trialNumberArgument;
    blockNumber = blockNumberArgument;
    // Clears the pointer only while it still names this trial; if another trial has been put there
    // meanwhile, that one stays current.
    const auto leave = [&](bool result) {
        if (script && script->currentTrial == this)
            script->currentTrial = nullptr;
        return result;
    };

    // Comes before prepare(), which evaluates the pause and duration expressions, so values
    // changed by these begin expressions count for this trial already.
    fireEvent(AttributeId::ontrialbegin);
    if (!prepare()) {
        failed(QStringLiteral("prepare()"), __LINE__);
        abandonRun();
        return leave(false);
    }
    // Where the input is activated with the frames this step is passed over. Otherwise a missing
    // input object counts as a failure, just like a failed activation.
    if (!activatesInputWithFrames() && !(g_input && g_input->activate())) {
        failed(QStringLiteral("g_input->activate()"), __LINE__);
        abandonRun();
        return leave(false);
    }
    capturePhoto();
    updateMouseCursor();
    loadPagesAhead();
    // The allowance ends the wait early: with a pause of 500 ms and an allowance of 16 ms it ends
    // 484 ms after the start. If that moment has passed, there is no wait.
    waitPretrialPause(preTrialPauseMs - pretrialFrameAllowance());

    bool result = true;
    if (!waitForPortSignal(_preTrialSignalDevice, _preTrialSignal)) {
        failed(QStringLiteral("waitForPortSignal(&_preTrialSignalDevice, &_preTrialSignal)"), __LINE__);
        result = false;
    }
    if (!presentFramesAndGetResponse()) {
        failed(QStringLiteral("presentFramesAndGetResponse()"), __LINE__);
        abandonRun();
        return leave(false);
    }
    // The post-trial pause is measured from here, so feedback and data writing use up part of it.
    // After 400 ms of feedback, a pause of 1000 ms has at most 600 ms left.
    endTimer.restart();
    takeResponse();
    // Has to stand before the erase step below, or the frames could be gone from the capture.
    captureScreen();
    if (!framesErased) {
        if (hasDrawing())
            undoDrawing();
        for (VTSet* set : qAsConst(eventSets)) {
            if (auto* frame = dynamic_cast<Frame*>(set))
                frame->erase(responseInterrupt);
        }
        framesErased = true;
    }
    showFeedback();
    // Waits out and removes the timed messages only. Messages without a duration stay until
    // endTrial() reaches eraseUntimedFeedback().
    eraseFeedback(true);
    updateStatistics();
    // Fired after the statistics are updated and before the record is composed, so the end
    // expressions work with this trial's figures and can still affect what is written.
    fireEvent(AttributeId::ontrialend);
    // A trial that waits for a signal after its end is cut short where a device is lost in that wait:
    // its record, composed now as always, reaches the file when the wait is over, then with the loss.
    DataManager* data = script ? script->_defaultDataManager : nullptr;
    const bool holdRecord = data && _postTrialSignalDevice.kind != -1 && script->monkeyMode < Script::RunModeMonkey;
    // Remembered before the wait so that only a loss during the wait marks the record; a device
    // already lost by now does not.
    const bool lostBefore = g_input && g_input->deviceLost();
    if (holdRecord)
        data->holdNextRecord();
    recordWritten = true;
    writeData();
    // Runs before the post-trial signal, so stimuli are released and the post-trial pause is over
    // by the time the trial waits for that signal.
    endTrial();
    if (!waitForPortSignal(_postTrialSignalDevice, _postTrialSignal)) {
        failed(QStringLiteral("waitForPortSignal(&_postTrialSignalDevice, &_postTrialSignal)"), __LINE__);
        result = false;
    }
    // Each held record must be let go here. Keep the stretch from holdNextRecord() to this point
    // free of early returns, or the record would stay held.
    if (holdRecord) {
        const bool lostInTheWait = !lostBefore && g_input && g_input->deviceLost();
        data->writeHeldRecord(lostInTheWait ? QStringLiteral("devicelost") : QString());
    }
    return leave(result);
}

void Trial::abandonRun()
{
    // A run that failed half way must not leave its input armed or its stimuli prepared for the next.
    if (g_input) {
        g_input->deactivate();
        g_input->reset();
    }
    // The list is filled completely before the first stimulus is prepared, so after a failure in
    // the middle this also releases stimuli whose prepare() was not reached.
    for (Stimulus* stimulus : qAsConst(trialStimuli))
        stimulus->release();
    trialStimuli.clear();
    mediaStimuli.clear();
    timedFeedback.clear();
    untimedFeedback.clear();
    releaseResponseValues();
    // Makes the next prepare() go through its full first part again instead of relying on what the
    // failed run left.
    prepared = false;
    if (currentGraphics)
        currentGraphics->stagingEnabled = true;
}

// The part under the prepared flag is done once per trial, until endTrial() or abandonRun() clears
// the flag. Input, drag and drop and sound capture are set up on every call.
bool Trial::prepare()
{
    GraphicsBase* display = currentGraphics;
    if (!prepared) {
        frameIndex = 0;
        firstFrameDelay = 0;
        // A trial inside another event leaves the screen alone, so that what its parent shows
        // there stays visible.
        if (!parentEvent()) {
            clearAllScreens();
            if (display && !display->present(0))
                display->recoverFromPresentFailure();
        }
        // An expression that cannot be evaluated counts as 0 ms, so it does not fail the trial.
        const auto value = [this](Expression* expression) {
            std::int64_t number = 0;
            return evaluateInteger(expression, number) ? waitLengthMs(number) : std::int64_t(0);
        };
        preTrialPauseMs = value(preTrialPauseExpression);
        postTrialPauseMs = value(postTrialPauseExpression);
        trialDurationMs = value(trialDurationExpression);

        for (VTSet* set : qAsConst(eventSets)) {
            auto* frame = dynamic_cast<Frame*>(set);
            if (!frame)
                continue;
            // A frame of several stimuli shows every one of them in each trial: its walk starts at the
            // first, wherever the trial before left it or a stimulus inserted since put it.
            if (frame->selectionMode == Counter::ModeSequence)
                frame->restart();
            Element* element = nullptr;
            // A frame that succeeds without giving an element is accepted; only a failed selection
            // or an element of another type ends the preparation.
            if (!frame->next(element) || (element && !element->isStimulus())) {
                // The stored index is checked against the table before it is used for the message;
                // anything out of range falls back to the stimulusframes name.
                const int attribute = framesAttribute >= 0 && framesAttribute < attributeNameCount
                    ? framesAttribute
                    : int(AttributeId::stimulusframes);
                scriptErrorArg(QStringLiteral("The /%1 command selected an element that was not a type of stimulus."),
                               QString::fromLatin1(attributeNames[attribute]));
                return false;
            }
        }
        // endTrial() deactivates the rule under the same conditions and the same name. Change the
        // two together, or a rule could stay active after its trial.
        if (!speechPhrases.isEmpty() && speechEngine && Manager::instance() && Manager::instance()->useSpeech)
            speechEngine->activateRule(qualifiedName());

        collectSelectors(this);
        trialStimuli.clear();
        mediaStimuli.clear();
        // Must follow the frames' selection above, since for sets that pick one item it reads the
        // item just picked. It collects the feedback for either outcome, because no response is
        // known yet.
        collectTrialStimuli(trialStimuli, CollectAll);
        for (Stimulus* stimulus : qAsConst(trialStimuli)) {
            if (stimulus->isMedia())
                mediaStimuli.append(stimulus);
            // Stimuli prepared before the failing one stay in trialStimuli, where abandonRun()
            // finds and releases them.
            if (!stimulus->prepare())
                return failed(QStringLiteral("pStimulus->prepare()"), __LINE__);
        }
        prepared = true;
        feedbackShown = false;
        // Branch state belongs to one trial; kept from the last one, it could send this trial to
        // the former target.
        cachedBranchTarget = nullptr;
        branchSearchEnded = false;
        drawPoints.clear();
        drawnCount = 1;
        // The mouse object starts where the pointer is, before anything moves it.
        if (DeviceInput* devices = DeviceInput::instance()) {
            int x = -1;
            int y = -1;
            int monitor = -1;
            if (devices->getCursorPosition(x, y, monitor) && currentScript && currentScript->mouse)
                currentScript->mouse->setPosition(x, y, monitor);
        }
        if (!prepareResponseValues())
            return false;
    }
    if (!g_input || !g_input->prepare(this))
        return failed(QStringLiteral("g_input->prepare(this)"), __LINE__);
    if (!prepareDragDrop())
        return false;
    // Started last, when no later step can fail the preparation and leave a recording running.
    // endTrial() stops it.
    startSoundCapture();
    return true;
}

// CollectFrames takes only the stimuli of the event sets, CollectAll adds the feedback for every
// outcome, and another mode adds just the feedback that fits the response given.
void Trial::collectTrialStimuli(QList<Stimulus*>& list, int mode)
{
    const auto add = [&list](Element* element) {
        Stimulus* stimulus = stimulusOf(element);
        // A stimulus used in several frames or messages is listed once, so it is prepared and
        // released once per trial.
        if (stimulus && !list.contains(stimulus))
            list.append(stimulus);
    };
    for (VTSet* set : qAsConst(eventSets)) {
        if (!set)
            continue;
        // These two modes contribute all their items, the others only the one selected. A set of
        // four items thus adds four stimuli as a sequence, but one when it selects.
        if (set->selectionMode == Counter::ModeConstant || set->selectionMode == Counter::ModeSequence) {
            for (Element* element : qAsConst(set->items))
                add(element);
        } else {
            add(set->currentItem);
        }
    }
    if (mode == CollectFrames)
        return;
    if (ResponseFeedback* feedback = correctMessage()) {
        if (feedback->enabled == 1 && (mode == CollectAll || correct))
            add(feedback->stimulus);
    }
    if (ResponseFeedback* feedback = errorMessage()) {
        if (feedback->enabled == 1 && (mode == CollectAll || !correct))
            add(feedback->stimulus);
    }
    for (ResponseFeedback* feedback : qAsConst(responseMessages)) {
        if (mode == CollectAll || matchesResponse(feedback->responseValues))
            add(feedback->stimulus);
    }
    Response* settings = responseSettings();
    // The response window's own stimuli are drawn during the trial too, so they need the same
    // preparing and releasing as the frames'.
    if (settings && settings->mode == 6 && settings->window) {
        add(settings->window->windowStimulus);
        add(settings->window->hitStimulus);
        add(settings->window->missStimulus);
    }
    add(drawStimulus);
}

// Missing values or a missing input object mean no match, so a message without response values is
// not shown.
bool Trial::matchesResponse(ResponseValues* values)
{
    return values && g_input && values->matches(this, g_input->record(), inputDevice.kind);
}

// One list serves both prepareResponseValues() and releaseResponseValues(), so whatever is
// refreshed is also cleared; a new kind of set belongs here. Entries may be null, which both
// callers check.
QList<ResponseValues*> Trial::responseValueSets()
{
    QList<ResponseValues*> sets = {validValues, correctValues};
    if (ResponseFeedback* feedback = correctMessage())
        sets << feedback->responseValues;
    if (ResponseFeedback* feedback = errorMessage())
        sets << feedback->responseValues;
    for (ResponseFeedback* feedback : qAsConst(responseMessages))
        sets << feedback->responseValues;
    for (const ResponseTrialEntry& entry : qAsConst(responseTrials))
        sets << entry.values;
    return sets;
}

// Codes depend on the kind of input device, so they are refreshed for each trial. The first
// failure ends the loop, and abandonRun() clears the sets already done.
bool Trial::prepareResponseValues()
{
    const int kind = inputDevice.kind;
    for (ResponseValues* values : responseValueSets()) {
        if (values && !values->refreshCodes(kind))
            return false;
    }
    return true;
}

void Trial::releaseResponseValues()
{
    for (ResponseValues* values : responseValueSets()) {
        if (values)
            values->clear();
    }
}

void Trial::loadPagesAhead()
{
    // Every page waits at its place under a cover that shows what the frames before it show there,
    // with its own time held, until its frame. What shows before each page: the block's background
    // stimuli and the trial's earlier frames.
    QList<const VisualStimulus*> before;
    if (auto* block = dynamic_cast<Block*>(parentEvent())) {
        for (Element* element : qAsConst(block->backgroundStimuli)) {
            if (auto* visual = dynamic_cast<const VisualStimulus*>(element); visual && !visual->skip)
                before.append(visual);
        }
    }
    QList<Html*> loaded;
    QStringList pages;
    // Goes through the frames in order, because the list of what shows before a page must hold
    // earlier frames only.
    for (int position = 0; position < eventSets.size(); ++position) {
        Frame* frame = frameAt(position);
        if (!frame)
            continue;
        const QList<Stimulus*> stimuli = frame->frameStimuli();
        for (Stimulus* stimulus : stimuli) {
            auto* page = dynamic_cast<Html*>(stimulus);
            // A page used in several frames is loaded once, judged by what precedes its first
            // appearance.
            if (!page || page->skip || loaded.contains(page))
                continue;
            loaded.append(page);
            // Free means that no earlier stimulus on the same monitor overlaps the page. Touching
            // edges do not count: a stimulus at x 0 with width 100 leaves a page at x 100 free,
            // since 100 < 100 is false.
            const bool free = std::none_of(before.cbegin(), before.cend(), [page](const VisualStimulus* shown) {
                const Rect a = shown->rectangle(), b = page->rectangle();
                return shown->monitorIndex() == page->monitorIndex() && a.x < b.x + b.w && b.x < a.x + a.w
                    && a.y < b.y + b.h && b.y < a.y + a.h;
            });
            page->loadAhead(free);
            if (page->loadedAhead())
                pages << page->name();
        }
        // Added only after all pages of this frame are judged, so stimuli that appear together
        // with a page do not count as shown before it.
        for (Stimulus* stimulus : stimuli) {
            if (auto* visual = dynamic_cast<const VisualStimulus*>(stimulus); visual && !visual->skip)
                before.append(visual);
        }
    }
    // The pause is the pages' time to load: a trial that had to wait longer for them says so, as one
    // that waits for its sounds does.
    const std::int64_t lateMs = scriptClock() - (startTime + preTrialPauseMs);
    // With a start at 1000, a pause of 500 and loading done at 1620, the line reports 120 ms. A
    // value of zero or below means the pause covered the load.
    if (lateMs > 0 && !pages.isEmpty() && !isRunAborted())
        writeTimingLine(QStringLiteral("Timing\tTrial=%1\tLateStart=%2 ms\tPages=%3\tLoaded ahead as the trial "
                                       "prepared: the pre-trial pause was shorter than their load")
                            .arg(name())
                            .arg(lateMs)
                            .arg(pages.join(QStringLiteral(", "))));
}

// Counts from the start of the trial and not from the call, so time already spent on preparation
// is part of the pause.
void Trial::waitPretrialPause(std::int64_t ms)
{
    waitForScriptClock(startTime + ms);
}

// True means that nothing failed, not that the signal came: a device kind of -1 needs no signal,
// and an abort ends the waiting loops with true as well.
bool Trial::waitForPortSignal(const InputDeviceSetting& device, const PortSignal& signal)
{
    Script* script = currentScript;
    if (device.kind == -1)
        return true;
    if (script && script->monkeyMode >= Script::RunModeMonkey) {
        // The responder gives no port signals and the trial waits for none; but a parallel port that
        // is not there fails the trial as it does where a participant would wait on it, with its reason.
        if (device.kind == 7 || device.kind == 8)
            return ParallelPort::instance()->canReadPort(device.port);
        return true;
    }
    DeviceInputBase* devices = g_input ? g_input->devices() : nullptr;
    if (!devices)
        return false;
    if (activatesInputWithFrames())
        devices->flush();
    // Each wait ends with false when its device can never answer; that fails the signal at once.
    std::int32_t code = 0;
    // Each loop takes one input at a time and drops those that differ from the expected signal, so
    // unrelated keys or codes neither end the wait nor fail it.
    switch (device.kind) {
    case 0:  // com
    case 21: // xid
        while (!isRunAborted()) {
            if (!devices->waitCom(device.device, code))
                return false;
            if (code == signal.value)
                break;
        }
        return true;
    case 5: // keyboard
        while (!isRunAborted()) {
            if (!devices->waitKeyboard(code))
                return false;
            if (code == signal.value)
                break;
        }
        return true;
    case 7: // lpt: the status register
    case 8: // lptdata: the data register
        while (!isRunAborted()) {
            // The third choice of register follows the kind: 7 asks for 2, the status register,
            // and 8 asks for 1, the data register.
            if (!devices->waitLpt(device.port, device.kind == 7 ? 2 : 1, inputMask, code))
                return false;
            if (code == signal.value)
                break;
        }
        return true;
    case 9: { // mouse
        VisualStimulus* target = nullptr;
        // A value of -1 means that the signal is a press on the stimulus of that name, looked up
        // once before the loop. Other values are compared with the pointer event itself, wherever
        // it happens.
        if (signal.value == -1 && script)
            target = dynamic_cast<VisualStimulus*>(findElement(script->stimulusLookup, script, signal.name));
        PointerEvent pointer;
        while (!isRunAborted()) {
            if (!devices->waitMouse(device.kind, pointer))
                return false;
            if (signal.value != -1) {
                if (pointer.event == signal.value)
                    break;
            } else if (target && isPointerDownCode(pointer.event)
                       && target->contains(pointer.x, pointer.y, pointer.monitor)) {
                break;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

bool Trial::updateMouseCursor()
{
    const int kind = inputDevice.kind;
    const int setting = showMouseCursor();
    const bool pointerKind = std::find(std::begin(pointerKinds), std::end(pointerKinds), kind) != std::end(pointerKinds);
    // With no setting given, only dragdrop, mouse and mouseover show the cursor. A touchscreen,
    // kind 17, therefore counts as pointer input while its cursor stays hidden.
    const bool visible = setting == -1 ? (kind == 1 || kind == 9 || kind == 11) : setting == 1;
    bool pointerInput = pointerKind;
    // A page takes the mouse, as in a browser; the pointer shows over it only where the script shows it.
    if (!pointerKind) {
        for (Stimulus* stimulus : qAsConst(trialStimuli)) {
            if (stimulus->typeId() == ElementType::html) {
                pointerInput = true;
                break;
            }
        }
    }
    if (RunWindow* window = primaryRunWindow())
        window->setCursor(pointerInput, visible, kind == InputKind::EyeTracker);
    return true;
}

// Rounds to whole display frames where there is a display. Filing and erasing both use this value,
// so the order of the list and the due times agree.
int Trial::roundedFeedbackDuration(ResponseFeedback* feedback) const
{
    GraphicsBase* display = currentGraphics;
    const int duration = int(feedback->duration.resolved().toInt64());
    return display ? display->roundToFrames(duration) : duration;
}

// Keeps timedFeedback sorted by duration, shortest first, which eraseFeedback() relies on when it
// looks at the first entry alone.
void Trial::fileFeedback(ResponseFeedback* feedback)
{
    const int rounded = roundedFeedbackDuration(feedback);
    if (rounded < 1) {
        untimedFeedback.append(feedback);
        return;
    }
    int at = 0;
    // Equal durations keep the order in which they were shown: a new 200 filed into 200, 500
    // passes the first entry and lands at index 1.
    while (at < timedFeedback.size() && roundedFeedbackDuration(timedFeedback.at(at)) <= rounded)
        ++at;
    timedFeedback.insert(at, feedback);
}

void Trial::showFeedback()
{
    Script* script = currentScript;
    Response* settings = responseSettings();
    const int mode = settings ? settings->mode : -1;
    // The flag keeps feedback from appearing twice in one trial when it was already shown before
    // run() gets here; prepare() clears it.
    if (feedbackShown || mode == 4 || (script && script->abortFlags.any()))
        return;
    QList<ResponseFeedback*> shown;
    const auto show = [&](ResponseFeedback* feedback) {
        Stimulus* stimulus = stimulusOf(feedback->stimulus);
        if (!stimulus)
            return;
        stimulus->stage();
        stimulus->present();
        shown << feedback;
        fileFeedback(feedback);
    };
    ResponseFeedback* correctFeedbackSetting = correctMessage();
    ResponseFeedback* errorFeedbackSetting = errorMessage();
    // At most one of the two messages is shown. Mode 2 shows the correct message whatever the
    // response was, and the error message only if the correct one is absent or disabled and the
    // response text is 0.
    if (correctFeedbackSetting && correctFeedbackSetting->enabled == 1 && (correct || mode == 2))
        show(correctFeedbackSetting);
    else if (errorFeedbackSetting && errorFeedbackSetting->enabled == 1 && !correct
             && (mode != 2 || responseTextValue == QLatin1String("0")))
        show(errorFeedbackSetting);
    // These come in addition to the correct or error message, and several can match the same
    // response.
    for (ResponseFeedback* feedback : qAsConst(responseMessages)) {
        if (matchesResponse(feedback->responseValues))
            show(feedback);
    }
    GraphicsBase* display = currentGraphics;
    // Read before the present, so that the onset looked up afterwards belongs to this present and
    // not to an earlier one.
    const std::int64_t beforePresent = platform::clockTicks();
    if (display && !display->present(0) && display->recoverFromPresentFailure()) {
        // After a recovery the messages are staged again before the second present, as what was
        // staged for the failed one cannot be counted on.
        for (ResponseFeedback* feedback : qAsConst(shown)) {
            if (Stimulus* stimulus = stimulusOf(feedback->stimulus))
                stimulus->stage();
        }
        display->present(0);
    }
    const std::int64_t onset = onsetOfPresentSince(beforePresent);
    // All messages went out with one present, so they share one onset.
    for (ResponseFeedback* feedback : qAsConst(shown)) {
        if (Stimulus* stimulus = stimulusOf(feedback->stimulus))
            stimulus->addStimulusOnset(onset);
    }
    feedbackShown = true;
}

// Without waiting, it removes at most one message that is due and leaves the present to others.
// With waiting, it sees every timed message through to its end and presents the result.
void Trial::eraseFeedback(bool wait)
{
    const auto isDue = [this](ResponseFeedback* feedback) {
        Stimulus* stimulus = stimulusOf(feedback->stimulus);
        // A message without a stimulus counts as due, so it leaves the list instead of blocking
        // those behind it.
        return !stimulus || scriptClock() - stimulus->timestamp() >= roundedFeedbackDuration(feedback);
    };
    if (!wait) {
        if (timedFeedback.isEmpty() || !isDue(timedFeedback.first()))
            return;
        ResponseFeedback* feedback = timedFeedback.takeFirst();
        if (Stimulus* stimulus = stimulusOf(feedback->stimulus))
            stimulus->erase();
        return;
    }
    if (timedFeedback.isEmpty())
        return;
    QList<Stimulus*> erased;
    bool aborted = false;
    for (ResponseFeedback* feedback : qAsConst(timedFeedback)) {
        Stimulus* stimulus = stimulusOf(feedback->stimulus);
        if (!stimulus)
            continue;
        // An abort cuts every message's time short; the messages still leave the screen.
        if (!aborted)
            aborted = !waitForScriptClock(stimulus->timestamp() + roundedFeedbackDuration(feedback));
        stimulus->erase();
        erased << stimulus;
    }
    GraphicsBase* display = currentGraphics;
    if (display && !display->present(0) && display->recoverFromPresentFailure()) {
        for (Stimulus* stimulus : qAsConst(erased)) {
            // Only visual stimuli need erasing again, since the recovery concerns the display.
            if (stimulus->isVisualStimulus())
                stimulus->erase();
        }
        display->present(0);
    }
    timedFeedback.clear();
}

void Trial::eraseUntimedFeedback()
{
    bool any = false;
    for (ResponseFeedback* feedback : qAsConst(untimedFeedback)) {
        Stimulus* stimulus = stimulusOf(feedback->stimulus);
        // An erase setting of 0 keeps the message on the screen; it merely leaves the list below.
        if (!stimulus || stimulus->eraseSetting == 0)
            continue;
        // Still playing media is left alone here; the release loop in endTrial() waits for it to
        // finish.
        if (responseInterrupt == InterruptTrial && stimulus->isPlaying())
            continue;
        stimulus->erase();
        any = true;
    }
    if (any)
        presentWithRecovery(currentGraphics);
    untimedFeedback.clear();
}

void Trial::updateStatistics()
{
    // A trial that was quit counts in no statistics, neither its own nor those of the events above
    // it.
    if (trialQuitSet())
        return;
    // Used for the trial, its parent and its grandparent, each with running and total statistics,
    // so one trial can reach up to six of them.
    const auto add = [this](Event* event) {
        for (Statistics* statistics : {event->statistics, event->totalStatistics}) {
            if (statistics)
                statistics->addTrial(latency, correct, inWindow);
        }
    };
    add(this);
    // The run count rises for the trial's own statistics only, not for those of the events above.
    for (Statistics* statistics : {this->statistics, totalStatistics}) {
        if (statistics)
            ++statistics->runCount;
    }
    if (Event* parent = parentEvent()) {
        add(parent);
        if (Event* grandParent = parent->parentEvent())
            add(grandParent);
    }
}

bool Trial::writeData()
{
    Script* script = currentScript;
    if (script && script->_defaultDataManager)
        script->_defaultDataManager->writeTrialData(this);
    return true;
}

// The order matters: whatever needs the response comes first, then a wait until shortly before the
// end, then erasing and releasing, and last the remainder of the pause.
void Trial::endTrial()
{
    Script* script = currentScript;
    GraphicsBase* display = currentGraphics;
    prepared = false;
    if (!speechPhrases.isEmpty() && speechEngine && Manager::instance() && Manager::instance()->useSpeech)
        speechEngine->deactivateRule(qualifiedName());
    SoundCapture::instance().stop();
    for (Element* element : qAsConst(selectors)) {
        auto* selector = dynamic_cast<Selector*>(element);
        if (!selector)
            continue;
        const int mode = selector->selectionMode();
        // In these two modes an item is used up only by the outcome the mode names; after the
        // other outcome it is given back and can be selected again.
        if ((mode == Counter::ModeNoReplaceCorrect && !correct) || (mode == Counter::ModeNoReplaceError && correct))
            selector->deselect(selector->currentIndex());
    }
    // Asked only while no abort is set, so that a negative answer cannot wipe out an abort already
    // made.
    if (script && !script->abortFlags.abort)
        script->abortFlags.abort = checkQuit();
    // Called here without using the result, while the input record and the response values still
    // stand; both are cleared further down.
    branchTarget();
    // Stops 15 ms early to leave time for the erasing and releasing below. With a pause of 1000 ms
    // this wait ends at 985, and the last call in this method waits for the rest.
    waitPosttrialPause(15);
    eraseUntimedFeedback();

    bool released = false;
    for (Stimulus* stimulus : qAsConst(trialStimuli)) {
        if (responseInterrupt == InterruptTrial) {
            // Media of such a trial may play to their end before release; an abort cuts this
            // short.
            while (stimulus->isPlaying() && !isRunAborted())
                pumpOneMessageNapping();
        }
        stimulus->release();
        released = true;
    }
    if (released && display)
        display->present(0);
    if (display) {
        display->_spriteList.clear();
        display->clearSprites();
    }
    trialStimuli.clear();
    mediaStimuli.clear();
    if (g_input)
        g_input->reset();
    lastDrawPoint = DrawPoint();
    endDragDrop();
    releaseResponseValues();
    waitPosttrialPause(0);
}

void Trial::waitPosttrialPause(std::int64_t marginMs)
{
    if (trialQuitSet())
        return;
    // A trial duration takes precedence over the post-trial pause and counts from the start of the
    // trial: started at 10000 with 2000 ms and a margin of 15, it waits until 11985.
    if (trialDurationExpression) {
        waitForScriptClock(startTime + trialDurationMs - marginMs);
        return;
    }
    if (!postTrialPauseExpression)
        return;
    const std::int64_t target = postTrialPauseMs - marginMs;
    // Has its own loop because this pause is measured on endTimer, not on the script clock that
    // waitForScriptClock() reads.
    while (!isRunAborted()) {
        const std::int64_t remaining = target - endTimer.elapsedMs();
        if (remaining <= 0)
            return;
        if (platform::isTestClockSet())
            platform::advanceTestClock(remaining * (platform::kClockFrequency / 1000));
        else
            pumpOneMessageWait(double(remaining));
    }
}

bool Trial::prepareDragDrop()
{
    lastDropSource = nullptr;
    lastDropTarget = nullptr;
    dragActive = false;
    for (VisualStimulus* source : qAsConst(dropSources)) {
        if (source) {
            source->setDropSource(true);
            dragActive = true;
        }
    }
    // Searched only if no drop source is listed, and only until one member turns out to be a
    // source; its setting is read, not changed.
    for (int i = memberStimuli.size() - 1; i >= 0 && !dragActive; --i) {
        auto* visual = dynamic_cast<VisualStimulus*>(memberStimuli.at(i));
        if (visual && visual->dropSourceSetting())
            dragActive = true;
    }
    // A trial without drop sources needs no device object, so a missing one fails only trials that
    // drag.
    if (!dragActive)
        return true;
    DeviceInput* devices = DeviceInput::instance();
    if (!devices)
        return failed(QStringLiteral("DeviceInput::setDragSource(this)"), __LINE__);
    devices->setDragSource(this);
    return true;
}

// Undoes prepareDragDrop(). The dragActive flag limits the work to trials that set a drag up, and
// clearing it makes a second call do nothing to the devices.
bool Trial::endDragDrop()
{
    bool result = true;
    if (dragActive) {
        for (VisualStimulus* source : qAsConst(dropSources)) {
            if (source)
                source->setDropSource(false);
        }
        if (DeviceInput* devices = DeviceInput::instance())
            devices->endDrag();
        else
            result = failed(QStringLiteral("DeviceInput::endDrag()"), __LINE__);
    }
    lastDropSource = nullptr;
    lastDropTarget = nullptr;
    dragActive = false;
    return result;
}

} // namespace vortelan
