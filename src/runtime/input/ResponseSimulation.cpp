/*
 * Turns a response number into the simulated device event that gives that response. Each
 * makeMonkeyResponse first tries makeAnyResponse, which handles values that accept anything, and
 * otherwise picks from the defined values; text devices are answered in the derived classes, and
 * the remaining devices in makeMonkeyResponseBase. ValidResponseValues can pass the number on to
 * its correct values when it has none of its own. The result is written into the caller's event,
 * and paths that find no answer mostly leave it untouched, so the caller should pass in a fresh
 * one.
 */
#include "runtime/input/ResponseSimulation.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <memory>

namespace vortelan {

namespace {

// Devices answered only through a stimulus on the screen. Mouse and MouseKey are missing because
// their values can also be event codes or references; callers test those together with the kind.
bool isStimulusDevice(int kind)
{
    return kind == InputKind::DragDrop || kind == InputKind::EyeTracker || kind == InputKind::MouseOver
        || kind == InputKind::TouchScreen;
}

// The message number travels in code and the button id in parameter.
void fillButton(SimulatedInputEvent& simulated, std::uint32_t message, int parameter)
{
    simulated.code = std::int32_t(message);
    simulated.parameter = parameter;
}

// The devices whose response the number alone decides: a scale point, a button, the voice key's event.
bool fillFixedResponse(int number, int deviceKind, SimulatedInputEvent& simulated)
{
    switch (deviceKind) {
    case InputKind::Likert:
        // Numbers count from 0 and scale buttons from 1, so number 0 presses button 1.
        fillButton(simulated, WM_LIKERT_BUTTON, number + 1);
        return true;
    case InputKind::Instruct:
        fillButton(simulated, WM_INSTRUCT_BUTTON, 5003);
        return true;
    case InputKind::SurveyItem:
        fillButton(simulated, WM_NAVIGATION_BUTTON, 5005);
        return true;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        simulated.code = 1;
        return true;
    default:
        return false;
    }
}

// Each coordinate is cut to 16 bits before packing, so the sign bits of a negative x cannot spill
// into y: (-1, 2) gives 65535 + 2 * 65536 = 196607. For (300, 200) the result is 300 + 200 * 65536
// = 13107500. Anything above 65535 loses its high bits.
std::int64_t packPoint(int x, int y)
{
    return std::int64_t(std::uint32_t(x) & 0xFFFFu) | (std::int64_t(std::uint32_t(y) & 0xFFFFu) << 16);
}

} // namespace

// Writes only the code, position and monitor; a drop has to set its dragged stimulus and target as
// well.
void fillPointer(SimulatedInputEvent& simulated, int code, int x, int y, int monitor)
{
    simulated.code = code;
    simulated.position = packPoint(x, y);
    simulated.monitor = monitor;
}

void fillGaze(SimulatedInputEvent& simulated, int x, int y, int monitor)
{
    // Both eyes and a fixation at the point, as a tracker would report a steady look. It answers the
    // response only: the eyetracker element keeps its last values and writes no gaze row for it.
    auto gaze = std::make_unique<EYETRACKERMSG>();
    gaze->flags = 3;
    gaze->monitor = monitor;
    gaze->timestamp = currentScript ? currentScript->elapsedMs() : 0;
    for (double* axis : {&gaze->leftX, &gaze->rightX, &gaze->gazeX, &gaze->leftFixationX, &gaze->rightFixationX,
                         &gaze->fixationX})
        *axis = x;
    for (double* axis : {&gaze->leftY, &gaze->rightY, &gaze->gazeY, &gaze->leftFixationY, &gaze->rightFixationY,
                         &gaze->fixationY})
        *axis = y;
    gaze->leftPupilWidth = gaze->leftPupilHeight = gaze->rightPupilWidth = gaze->rightPupilHeight = 1.0f;
    // Validity 0 sets this sample apart from an empty one, whose validities are 4.
    gaze->leftValidity = 0;
    gaze->rightValidity = 0;
    gaze->leftHasFixation = gaze->rightHasFixation = gaze->hasFixation = true;
    // Ownership passes to the event here, so the local pointer must not be used after this line.
    simulated.gaze = std::move(gaze);
    // The code is the message number, not a pointer code; the point is carried both in the sample
    // and packed in position.
    simulated.code = std::int32_t(WM_EYETRACKER_SAMPLE);
    simulated.position = packPoint(x, y);
    simulated.monitor = monitor;
}

// Measured on window 0, so the point belongs with monitor 0. Without graphics both extents are 0.
void randomWindowPoint(int& x, int& y)
{
    RandomGenerator generator;
    const int width = currentGraphics ? currentGraphics->windowWidth(0) : 0;
    const int height = currentGraphics ? currentGraphics->windowHeight(0) : 0;
    x = generator.uniform(0, width);
    y = generator.uniform(0, height);
}

// False means only that these values do not accept any response, and the caller has to go on with
// its defined ones. True ends the search even where no event could be filled, for example when
// number is past the stimuli shown.
bool ResponseValues::makeAnyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                                     QString& text)
{
    if (!acceptsAny())
        return false;
    if (fillFixedResponse(number, deviceKind, simulated))
        return true;
    ResponseEvent* source = responseEventOf(event);
    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Joystick:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        // Shifted by one because code 0 stands for no response.
        simulated.code = number + 1;
        break;
    case InputKind::Mouse:
    case InputKind::MouseKey:
        if (valueKind() != KindStimuli) {
            // Codes 6 and 7 are MouseMove and MouseWheel; both are replaced by 0, LButtonDblClk.
            // Other numbers are used directly as the event code.
            fillPointer(simulated, number == 6 || number == 7 ? 0 : number, 0, 0, 0);
            break;
        }
        // Mouse values that are stimuli are answered at a stimulus, as for the devices below.
        Q_FALLTHROUGH();
    case InputKind::DragDrop:
    case InputKind::EyeTracker:
    case InputKind::MouseOver:
    case InputKind::TouchScreen: {
        const QList<VisualStimulus*> shown = source ? source->shownStimuli() : QList<VisualStimulus*>();
        Rect bounds;
        // The order of the tests matters: without a source the list is empty, so one of the first
        // two tests stops before source is used.
        if (number < 0 || number >= shown.size() || !source->stimulusBounds(shown.at(number), bounds))
            break;
        VisualStimulus* stimulus = shown.at(number);
        // The middle in whole pixels: x 100 and width 51 give 125.
        const int x = bounds.x + bounds.w / 2;
        const int y = bounds.y + bounds.h / 2;
        if (deviceKind == InputKind::EyeTracker)
            fillGaze(simulated, x, y, stimulus->monitor);
        else
            fillPointer(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
        break;
    }
    case InputKind::OpenEnded:
    case InputKind::Speech:
    case InputKind::SurveyPage:
    case InputKind::Voice:
        text = QStringLiteral("\"monkey\"");
        simulated.text = text;
        break;
    default:
        break;
    }
    return true;
}

void ResponseValues::makeMonkeyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                                        QString& text)
{
    if (makeAnyResponse(number, event, deviceKind, simulated, text))
        return;
    makeMonkeyResponseBase(number, event, deviceKind, simulated);
}

void ResponseValues::makeMonkeyResponseBase(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated)
{
    // With no values defined for this device the event stays as it came in.
    if (definedCountBase(event, deviceKind) <= 0)
        return;
    if (fillFixedResponse(number, deviceKind, simulated))
        return;
    ResponseEvent* source = responseEventOf(event);
    const bool mouse = deviceKind == InputKind::Mouse || deviceKind == InputKind::MouseKey;
    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        // codeOfValue turns the chosen value into the device code; a number outside the list
        // leaves the code unchanged.
        if (number >= 0 && number < values.size())
            simulated.code = codeOfValue(values.at(number));
        return;
    case InputKind::Joystick: {
        int seen = 0;
        for (std::size_t i = 0; i < joystickFlags.size(); ++i) {
            // number counts only the flags that are set, since seen advances only on those. With
            // flags 2, 5 and 9 set, number 1 skips 2 and gives code 5.
            if (joystickFlags.test(i) && seen++ == number) {
                simulated.code = int(i);
                return;
            }
        }
        return;
    }
    default:
        break;
    }

    if (isStimulusDevice(deviceKind) || (mouse && kind == KindStimuli)) {
        // The three lists run in parallel: an index into one must mean the same stimulus in the
        // others, so append to all or none.
        QList<VisualStimulus*> candidates;
        QList<Rect> rects;
        QList<VisualStimulus*> dragged;
        bool withoutSource = false;
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            Rect bounds;
            // A stimulus without bounds or with an empty area offers no point to respond at.
            if (!source || !source->stimulusBounds(stimulus, bounds) || bounds.w <= 0 || bounds.h <= 0)
                continue;
            // Only a drop the trial can take: a target with no source left to drag onto it (each was
            // dropped there already) is no answer.
            VisualStimulus* drag = nullptr;
            if (deviceKind == InputKind::DragDrop && source->isDropTarget(stimulus)) {
                drag = source->randomDragSource(stimulus);
                if (!drag) {
                    withoutSource = true;
                    continue;
                }
            }
            candidates.append(stimulus);
            rects.append(bounds);
            dragged.append(drag);
        }
        // Every usable target has run out of sources, which is an expected state and no error.
        // None is set explicitly because a code of 0 would read as LButtonDblClk.
        if (candidates.isEmpty() && withoutSource) {
            simulated.code = PointerCode::None;
            return;
        }
        if (candidates.isEmpty()) {
            postExecutionError(QStringLiteral("Monkey response failed: No non-empty response stimuli are available to "
                                              "select for a mouse response."));
            return;
        }
        // The number can exceed the filtered list, so it wraps: 7 with three candidates picks
        // index 1. The unsigned arithmetic keeps a negative number from giving a negative index,
        // and the empty list has been ruled out above, so there is no division by zero.
        const int pick = int(unsigned(number) % unsigned(candidates.size()));
        VisualStimulus* stimulus = candidates.at(pick);
        const Rect& bounds = rects.at(pick);
        // The stimulus chooses the point itself, given its bounds.
        const QPoint point = stimulus->responsePoint(bounds);
        const int x = point.x();
        const int y = point.y();
        switch (deviceKind) {
        case InputKind::DragDrop:
            // Without a source the stimulus is not a drop target, so the button goes down on it
            // instead.
            if (dragged.at(pick)) {
                // The value names where the drop lands: a stimulus that may be dragged goes there.
                fillPointer(simulated, PointerCode::DragDrop, x, y, stimulus->monitor);
                simulated.dragged = dragged.at(pick);
                simulated.target = stimulus;
            } else {
                fillPointer(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
            }
            return;
        case InputKind::EyeTracker:
            fillGaze(simulated, x, y, stimulus->monitor);
            return;
        case InputKind::MouseOver:
            fillPointer(simulated, PointerCode::MouseMove, x, y, stimulus->monitor);
            return;
        default:
            fillPointer(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
            return;
        }
    }

    // Picks the set flag with this number, as for the joystick, and places the event at a random
    // point. Monitor 0 matches the window that randomWindowPoint measures.
    if (mouse && kind == KindCodes) {
        int seen = 0;
        for (std::size_t i = 0; i < mouseEventFlags.size(); ++i) {
            if (mouseEventFlags.test(i) && seen++ == number) {
                int x = 0;
                int y = 0;
                randomWindowPoint(x, y);
                fillPointer(simulated, int(i), x, y, 0);
                return;
            }
        }
        return;
    }

    if (mouse && kind == KindReferences) {
        if (number < 0 || number >= values.size()) {
            postExecutionError(replacePlaceholders(
                QStringLiteral("Monkey response failed: response index '%1' is outside the range of available responses."),
                QString(), QString::number(number)));
            return;
        }
        // The reference is resolved now, so it gives the value of this moment. It may turn out to
        // be an element, the name of one, or a mouse event code.
        const ExpressionValue value = currentValue(values.at(number));
        Element* element = nullptr;
        if (value.kind() == ExpressionValue::KindString) {
            Script* script = m_script ? m_script : currentScript;
            // A string that names no element leaves this null and goes on to the test for an event
            // code below.
            element = findScriptElement(script, value.toString());
        } else if (value.kind() == ExpressionValue::KindElement) {
            element = dynamic_cast<Element*>(value.element());
        }
        if (element) {
            auto* stimulus = dynamic_cast<VisualStimulus*>(element);
            Rect bounds;
            if (!stimulus) {
                reportError(QStringLiteral("'%1' is not a valid setting."), element->name());
                return;
            }
            // Clicks the middle of the stimulus; if it has no bounds, the event is left as it was.
            if (source && source->stimulusBounds(stimulus, bounds))
                fillPointer(simulated, PointerCode::LButtonDown, bounds.x + bounds.w / 2, bounds.y + bounds.h / 2,
                          stimulus->monitor);
            return;
        }
        const std::int64_t index = value.toInt64();
        // The range is that of PointerCode, from LButtonDblClk (0) to DragDrop (20). The integer
        // test is needed as well, because index alone would not show that a value such as 2.5 had
        // lost its fraction.
        if (!value.isInteger() || index < 0 || index > 20) {
            postExecutionError(replacePlaceholders(
                QStringLiteral("Monkey response failed: '%1' is not a valid mouse response."), QString(),
                value.toString()));
            return;
        }
        fillPointer(simulated, int(index), 0, 0, 0);
    }
}

void CorrectResponseValues::makeMonkeyResponse(int number, Element* event, int deviceKind,
                                               SimulatedInputEvent& simulated, QString& text)
{
    if (makeAnyResponse(number, event, deviceKind, simulated, text))
        return;
    if (definedCount(event, deviceKind) <= 0)
        return;
    if (deviceKind == InputKind::OpenEnded || deviceKind == InputKind::Speech || deviceKind == InputKind::Voice) {
        const bool speech = deviceKind != InputKind::OpenEnded;
        QString answer;
        // The number picks a stimulus, and the answer is the item it currently shows;
        // ValidResponseValues numbers the items themselves instead.
        if (kind == KindStimuli && number >= 0 && number < stimuli.size()) {
            answer = currentItemOf(event, stimuli.at(number));
            if (speech)
                answer = normalizeText(answer);
        } else if (kind == KindTexts && number >= 0 && number < texts.size()) {
            answer = texts.at(number);
        } else if (kind == KindReferences && !speech && number >= 0 && number < values.size()) {
            // References answer open-ended responses only; for the speech devices the answer stays
            // empty.
            const ExpressionValue& value = values.at(number);
            if (value.kind() == ExpressionValue::KindElement) {
                if (auto* stimulus = dynamic_cast<Stimulus*>(value.element()))
                    answer = currentItemOf(event, stimulus);
                else
                    reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
            } else {
                answer = currentValue(value).toString();
            }
        }
        // Written even when nothing matched, so the caller's earlier text is replaced by an empty
        // one.
        text = answer;
        simulated.text = answer;
        return;
    }
    // A listener gets no simulated message from these values.
    if (deviceKind == InputKind::TcpIpListener)
        return;
    makeMonkeyResponseBase(number, event, deviceKind, simulated);
}

void ValidResponseValues::makeMonkeyResponse(int number, Element* event, int deviceKind,
                                             SimulatedInputEvent& simulated, QString& text)
{
    if (makeAnyResponse(number, event, deviceKind, simulated, text))
        return;
    // Without definitions of its own the count is 0, which leads past this block to the correct
    // values.
    const int own = defined ? ownCount(event, deviceKind) : 0;
    if (defined && own > 0) {
        if (deviceKind == InputKind::Likert) {
            // Gives the same button as fillFixedResponse, but without depending on the count test
            // in makeMonkeyResponseBase.
            fillButton(simulated, WM_LIKERT_BUTTON, number + 1);
            return;
        }
        if (deviceKind == InputKind::OpenEnded || deviceKind == InputKind::Speech || deviceKind == InputKind::Voice) {
            const bool speech = deviceKind != InputKind::OpenEnded;
            QString answer;
            if (kind == KindStimuli) {
                // The items of all stimuli are numbered in one run. With 3 and 4 items, number 5
                // is past the first stimulus (before becomes 3) and gives index 2 of the second. A
                // stimulus without items is passed over.
                int before = 0;
                for (VisualStimulus* stimulus : qAsConst(stimuli)) {
                    const int count = itemCountOf(event, stimulus);
                    if (number < before + count) {
                        answer = normalizeText(stimulusItem(event, stimulus, number - before));
                        break;
                    }
                    before += count;
                }
            } else if (kind == KindTexts && number >= 0 && number < texts.size()) {
                answer = texts.at(number);
            } else if (kind == KindReferences && !speech) {
                int before = 0;
                for (const ExpressionValue& value : qAsConst(values)) {
                    auto* stimulus = value.kind() == ExpressionValue::KindElement
                        ? dynamic_cast<Stimulus*>(value.element())
                        : nullptr;
                    // A plain value takes one number, a stimulus one for each item. For a value, a
                    // stimulus of 4 items and another value, number 4 gives the item at index 3
                    // and number 5 the last value.
                    const int count = stimulus ? itemCountOf(event, stimulus) : 1;
                    if (number < before + count) {
                        if (stimulus) {
                            answer = stimulusItem(event, stimulus, number - before);
                        } else {
                            answer = currentValue(value).toString();
                        }
                        break;
                    }
                    before += count;
                }
            }
            text = answer;
            simulated.text = answer;
            return;
        }
        if (deviceKind == InputKind::TcpIpListener)
            return;
        makeMonkeyResponseBase(number, event, deviceKind, simulated);
        return;
    }
    // Not responding is itself an accepted answer here, so the event stays unfilled and the
    // correct values are not asked.
    if (defined && own == 0 && allowsNoResponse())
        return;
    // The same number is passed on, so it now counts within the correct values. Without them the
    // event is left as it was.
    if (correctValues)
        correctValues->makeMonkeyResponse(number, event, deviceKind, simulated, text);
}

} // namespace vortelan
