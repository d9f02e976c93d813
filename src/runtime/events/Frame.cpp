#include "runtime/events/Frame.h"

#include "platform/audio/AudioOutput.h"
#include "platform/system/Clock.h"
#include "runtime/input/Input.h"
#include "runtime/stimuli/Html.h"

#include "runtime/selection/Counter.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"

#include <algorithm>

namespace vortelan {

namespace {

Stimulus* stimulusOf(Element* element)
{
    return element && element->isStimulus() ? dynamic_cast<Stimulus*>(element) : nullptr;
}

} // namespace

Frame::Frame() = default;

Frame::~Frame() = default;

void Frame::addUse() {}

bool Frame::next(Element*& element)
{
    const bool result = VTSet::next(element);
    if (Stimulus* stimulus = stimulusOf(element))
        lastStimulus = stimulus;
    return result;
}

bool Frame::passes(const Stimulus* stimulus, bool all, bool visual) const
{
    return all || isVisualStimulusType(stimulus->typeId()) == visual;
}

bool Frame::stage(bool all, bool visual)
{
    Script* script = currentScript;
    const std::int64_t now = script ? script->elapsedMs() : 0;
    pageShownTicks = 0;
    pagesWithPicture = false;
    const auto stageOne = [&](Stimulus* stimulus) {
        if (!passes(stimulus, all, visual))
            return true;
        const std::int64_t start = platform::clockTicks();
        auto* html = dynamic_cast<Html*>(stimulus);
        // A page loaded ahead shows with the frame's picture, which the trial hands over at its time.
        if (html && html->loadedAhead())
            return stimulus->startAnimations(now) && html->stageLoaded();
        if (!stimulus->startAnimations(now) || !(html ? html->stageForFrame() : stimulus->stage()))
            return false;
        // An html page comes while its stage waits: a response counts from the page on the screen,
        // and so does the time limit. One painted by then comes with the frame's picture.
        if (html) {
            // A page that never showed leaves the frame to its own picture.
            if (html->pageShown())
                pageShownTicks = std::max(pageShownTicks, html->shownTicks());
            if (g_input)
                g_input->leaveOutOfResponseTime(start, html->shownTicks());
        }
        return true;
    };

    if (!isSequence()) {
        Stimulus* stimulus = stimulusOf(currentItem);
        return !stimulus || stageOne(stimulus);
    }
    // The rest of the sequence, from the current item up to the end mark or the first element that is
    // no stimulus.
    Element* element = currentItem;
    while (Stimulus* stimulus = stimulusOf(element)) {
        if (!stageOne(stimulus))
            return false;
        next(element);
    }
    return true;
}

void Frame::stageVisual()
{
    stage(false, true);
}

void Frame::stageNonVisual()
{
    stage(false, false);
}

void Frame::revealPages()
{
    for (Stimulus* stimulus : frameStimuli()) {
        auto* html = dynamic_cast<Html*>(stimulus);
        if (!html || !html->awaitsReveal())
            continue;
        html->revealLoaded();
        if (html->shownWithFrame())
            pagesWithPicture = true;
        else if (html->pageShown())
            pageShownTicks = std::max(pageShownTicks, html->shownTicks());
    }
}

QList<Stimulus*> Frame::frameStimuli() const
{
    QList<Stimulus*> stimuli;
    if (isSequence()) {
        for (Element* element : items) {
            if (Stimulus* stimulus = stimulusOf(element))
                stimuli.append(stimulus);
        }
    } else if (Stimulus* stimulus = stimulusOf(currentItem)) {
        stimuli.append(stimulus);
    }
    return stimuli;
}

bool Frame::present(bool all, bool visual)
{
    // The frame's sounds begin together, at one frame of the device.
    const platform::AudioOutput::StartsTogether together(platform::AudioOutput::instance());
    for (Stimulus* stimulus : frameStimuli()) {
        if (passes(stimulus, all, visual) && !stimulus->present())
            return false;
    }
    return true;
}

void Frame::presentVisual()
{
    present(false, true);
}

void Frame::presentNonVisual()
{
    present(false, false);
}

bool Frame::erase(int responseInterrupt)
{
    QList<Stimulus*> stimuli;
    if (selectionMode == Counter::ModeConstant || isSequence()) {
        for (Element* element : items) {
            if (Stimulus* stimulus = stimulusOf(element))
                stimuli.append(stimulus);
        }
    } else if (isRandomMode() || selectionMode == ModeList) {
        if (Stimulus* stimulus = stimulusOf(currentItem))
            stimuli.append(stimulus);
    }
    for (Stimulus* stimulus : qAsConst(stimuli)) {
        if (responseInterrupt == InterruptTrial && stimulus->isPlaying())
            continue;
        if (!stimulus->erase())
            return false;
    }
    return true;
}

void Frame::recordStimulusOnset(std::int64_t timeMs, const std::function<std::int64_t(const Stimulus*)>& onsetOf)
{
    for (Stimulus* stimulus : frameStimuli()) {
        const auto* html = dynamic_cast<const Html*>(stimulus);
        if (html && !html->skip && !html->pageShown())
            continue;
        const std::int64_t onset = onsetOf ? onsetOf(stimulus) : timeMs;
        if (onset >= 0)
            stimulus->addStimulusOnset(onset);
    }
}

} // namespace vortelan
