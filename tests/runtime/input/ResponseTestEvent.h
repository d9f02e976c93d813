/*
 * Supplies the device numbers and an event class whose answers a test sets by hand. The class is
 * an Event, so value lists can be parsed on it, and a ResponseEvent, through which the response
 * sets ask about stimuli, bounds and drops. The overrides just read public fields, so a test must
 * fill these before the query. The class has no destructor of its own and deletes nothing it is
 * given.
 */
#pragma once

// A trial as the response sets and the automatic responder see it, until trials give them the real
// members: its stimuli with where they were drawn, its item texts, its drop targets, scale points,
// correct set, /monkeyresponse list and response element.

#include "runtime/model/ElementTypeTable.h"
#include "runtime/events/Event.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QHash>
#include <QSet>

// The device numbers of the script language, as the response sets and the responder take them.
enum { DevDragdrop = 1, DevJoystick = 4, DevKeyboard = 5, DevLikert = 6, DevMouse = 9, DevMouseKey = 10, DevMouseOver = 11, DevOpenEnded = 12,
       DevSpeech = 13, DevSurveyItem = 14, DevTouchScreen = 17 };

namespace responsetest {

class TestEvent : public vortelan::Event, public vortelan::ResponseEvent
{
public:
    explicit TestEvent(const QString& name) : Event(name, QString(), vortelan::ElementType::trial)
    {
        // The event starts with its own response element. effectiveResponse() returns the
        // inherited pointer, so a test can point that elsewhere and still reach this one through
        // ownResponse.
        ownResponse = new vortelan::Response(this, QStringLiteral("response"), vortelan::NameFromParent);
        response = ownResponse;
    }

    int scalePointCount() override { return scalePoints; }
    QList<vortelan::VisualStimulus*> shownStimuli() override
    {
        // Follows the order of the show() calls and leaves out rectangles without width or height,
        // so a stimulus shown with an empty rectangle is not offered.
        QList<vortelan::VisualStimulus*> shown;
        for (vortelan::VisualStimulus* stimulus : qAsConst(order)) {
            const vortelan::Rect rect = bounds.value(stimulus);
            if (rect.w > 0 && rect.h > 0)
                shown << stimulus;
        }
        return shown;
    }
    bool stimulusBounds(vortelan::VisualStimulus* stimulus, vortelan::Rect& out) override
    {
        // Checked first so that an unknown stimulus differs from one with an empty rectangle; out
        // stays untouched on false.
        if (!bounds.contains(stimulus))
            return false;
        out = bounds.value(stimulus);
        return true;
    }
    QStringList stimulusItems(vortelan::Stimulus* stimulus) override { return items.value(stimulus); }
    QString currentItem(vortelan::Stimulus* stimulus) override { return current.value(stimulus); }
    bool isDropTarget(vortelan::VisualStimulus* stimulus) override { return dropTargets.contains(stimulus); }
    // The argument is ignored and the choice is fixed, which makes a random pick repeatable.
    vortelan::Stimulus* randomDropTarget(vortelan::VisualStimulus*) override { return dropTarget; }
    vortelan::VisualStimulus* randomDragSource(vortelan::VisualStimulus*) override { return dragSource; }
    vortelan::ResponseValues* correctResponses() override { return correct; }
    vortelan::List* monkeyResponseList() override { return monkeyList; }
    bool hasValidResponseCheck() override { return validCheck; }
    vortelan::Response* effectiveResponse() override { return response; }

    void show(vortelan::VisualStimulus* stimulus, const vortelan::Rect& rect)
    {
        // Showing a stimulus twice lists it twice, while the bounds keep just the last rectangle.
        order << stimulus;
        bounds.insert(stimulus, rect);
    }

    vortelan::Response* ownResponse = nullptr;
    int scalePoints = 0;
    QList<vortelan::VisualStimulus*> order;
    // May be filled without show(): the stimulus then has bounds for hit tests but is not among
    // the shown ones.
    QHash<vortelan::VisualStimulus*, vortelan::Rect> bounds;
    QHash<vortelan::Stimulus*, QStringList> items;
    QHash<vortelan::Stimulus*, QString> current;
    QSet<vortelan::VisualStimulus*> dropTargets;
    vortelan::Stimulus* dropTarget = nullptr;
    vortelan::VisualStimulus* dragSource = nullptr;
    vortelan::ResponseValues* correct = nullptr;
    vortelan::List* monkeyList = nullptr;
    bool validCheck = false;
};

} // namespace responsetest
