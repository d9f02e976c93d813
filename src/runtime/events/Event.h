#pragma once

#include "runtime/model/Element.h"
#include "runtime/base/VTHash.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Expression;
class Response;
class ResponseFeedback;
class Statistics;
class Stimulus;
class VTSet;

// Base of trials, blocks, experiments, survey pages and surveys: elements that run other elements in
// the order of their event lists. It keeps what all of them share: the parent chain (a trial's parent
// is the block running it, a block's the expt), the settings every event accepts and that inherit up
// that chain, the event lists, the two statistics objects and the begin and end expression lists.
//
// Two names differ from the language's reference: the last response text is responseText(), since
// `response` is the Response slot that /response fills; the running parent is parentEvent(), since
// Element::parent() already names the element that made an auxiliary element.
class Event : public Element
{
public:
    Event(const QString& name, const QString& label, int type);
    Event(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Event() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // Over the survey pages of the first event list (a block's /trials, a survey's /pages), laid
    // out with this event as their parent.
    int maxSurveyPageHeight() override;
    // /ontrialbegin and /ontrialend (by those attribute ids): the own list, then the parent's.
    void fireEvent(int attributeId) override;

    // ==== The event's operations, in the order subclasses override them ====
    // Runs the event. Every runnable kind supplies it; the base reports that it cannot run.
    virtual bool run(int blockNumber, int trialNumber);
    // The last response (property response); a block reads its current trial, else the last one it
    // ran, an expt its current block. Empty, or -1 for the numbers, when there is none.
    virtual const QString& responseText();
    virtual int responseX();
    virtual int responseY();
    // 1-based; -1 none.
    virtual int responseMonitor();
    // The cached target, else the first /branch expression that yields a valid one. Cleared when the
    // event prepares, consumed by the parent loop that follows it.
    virtual Element* branchTarget();
    // True at the first true expression of the list; an empty list is false. Only checkQuit asks the
    // parent when its own list says nothing.
    virtual bool checkSkip();
    virtual bool checkQuit();
    // A new item set for one event-list entry: a plain set here; trials make frame sets.
    virtual VTSet* createSet();
    virtual void setParentEvent(Event* parent);
    // Stores the set at the 1-based position number of list, reporting a number outside the list and
    // a position defined twice (two plain or sequence sets at one position become one sequence).
    virtual void setEventSet(QList<VTSet*>& list, VTSet* set, int number);
    // false for a count below 1; otherwise list becomes count empty positions.
    virtual bool resizeEventSets(QList<VTSet*>& list, int count);
    // Sums over the stimuli collected into this event.
    virtual int selectedCount();
    virtual int unselectedCount();
    // The response mode (index of responseModeNames) of the event's Response.
    virtual void setResponseMode(int mode);
    // ms left until the own or an ancestor's time-out (the smaller), INT64_MIN when neither has one.
    virtual std::int64_t remainingTime();
    virtual bool isTimedOut();
    // The effective settings: own when set, else the nearest ancestor's, else the defaults element's.
    virtual ResponseFeedback* errorMessage();
    virtual ResponseFeedback* correctMessage();
    virtual Response* responseSettings();
    // Whether the event takes the element as one of its events; records it as a member (once).
    virtual bool addElement(Element* element);
    // Evaluates one /branch expression: true with the target (null for the notrial, noblock or noexpt
    // placeholder, which ends the search), false to try the next expression. An element of a kind the
    // event cannot run is reported.
    virtual bool branchElement(Expression& expression, Element*& target);
    // -1 inherit (no ancestor sets it), 0, 1.
    virtual int showMouseCursor();
    // After the response; succeeds without doing anything when capture is off.
    virtual bool captureScreen();
    virtual bool checkStop();
    virtual Event* parentEvent() const;

    // ==== Helpers of the run code ====
    // The highest event number of an event-list value (for /stimulustimes: the latest time in frames
    // plus one); at least 1. Callers size the list with it before parsing.
    virtual int countEvents(const QString& value, int attributeId);
    // The first /datastreams setting up the parent chain; 0 when none.
    int dataStreamsSetting() const;
    // ms of the script clock since the event last started.
    std::int64_t elapsedTime() const;
    bool capturePhoto();
    bool startSoundCapture();
    // The file of this event's voice recording, in the folder "voicerecord" beside the data file;
    // false (reported) when the folder cannot be made.
    bool makeVoiceRecordingPath(QString& path);
    // The script clock: ms since the current Script's run started; 0 without one.
    static std::int64_t scriptClock();
    // Evaluates every expression, results discarded.
    static void evaluateExpressions(const QList<Expression*>& expressions);
    // True at the first expression that is true.
    static bool anyTrue(const QList<Expression*>& expressions);
    // Whether a /branch of this event may name an element of that type.
    bool acceptsBranchType(int type) const;

    // An event list "[1-10 = noreplace(a, b); 11 = c]": one set per entry, stored through
    // event->setEventSet at each of its numbers. map is the Script's lookup that the attribute's
    // element names are found in. 0 for an empty value, -1 after an error, else a position.
    static int parseEventList(Event* event, QList<VTSet*>& list, const QString& value,
                              const VTHash<Element*>& map);
    // /preinstructions and /postinstructions: page names in parentheses, appended in order.
    int parseInstructionPages(const QString& value, QList<Element*>& pages);

    // The Response the event takes its responses by: its own (ownResponse), or a response element
    // that /response names. Not owned here.
    Response* response = nullptr;
    // The event's own response settings; the Script owns it as every element. Its mode -1: not set.
    Response* ownResponse = nullptr;
    // /errormessage and /correctmessage; owned. enabled -1: not set.
    ResponseFeedback* errorFeedback = nullptr;
    ResponseFeedback* correctFeedback = nullptr;
    // /timeout (alias /blocktimeout); null for none. Evaluated into timeoutMs when a block or an expt
    // prepares.
    Expression* timeoutExpression = nullptr;
    std::int64_t timeoutMs = 0;
    // Script clock when the event last started running (property timestamp).
    std::int64_t startTime = 0;

    // Response statistics of the current run of the enclosing block (reset when that block prepares),
    // and of the whole script run. Owned.
    Statistics* statistics = nullptr;
    Statistics* totalStatistics = nullptr;

    // Stimuli collected below a block or an expt; a trial keeps its own in its member list.
    QList<Stimulus*> stimuli;
    // One set per event-list position; entry n-1 holds event number n; null: unassigned.
    QList<VTSet*> eventSets;
    bool prepared = false;
    QList<Expression*> branchExpressions;
    QList<Expression*> skipExpressions;
    QList<Expression*> beginExpressions;
    QList<Expression*> endExpressions;
    QList<Expression*> stopExpressions;
    QList<Expression*> quitExpressions;
    // What branchTarget() found; the parent's loop consumes it.
    Element* cachedBranchTarget = nullptr;
    bool recordData = true;
    // 1-based position of the run loop in the own event list (blocks, expts).
    std::int64_t listPosition = 0;
    // Position of this event in the parent's event list, set by the parent before each run.
    std::int32_t positionInParent = 0;
    // -1 inherit, 0 false, 1 true.
    std::int32_t showMouseCursorSetting = -1;
    std::int32_t screenCaptureSetting = -1;
    std::int32_t photoCaptureSetting = -1;
    std::int32_t soundCaptureSetting = -1;
    // -1 inherit, else the parsed choice.
    std::int32_t dataStreams = -1;

protected:
    // The response texts of an event without one.
    static const QString& emptyText();
    // The script error "<kind> <n> is unassigned." for the first event-list position nothing was put
    // at, on the list's attribute; true when there was one.
    bool reportFirstUnassignedPosition(const QString& attribute, const QString& kind);

    Event* m_parentEvent = nullptr;

private:
    void initialize(const QString& name);
};

} // namespace vortelan
