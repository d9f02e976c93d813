#pragma once

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/PropertyBag.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>

namespace vortelan {

class Element;
class List;
class Response;
class Script;
class Stimulus;
class VisualStimulus;
struct EYETRACKERMSG;
struct ResponseRecord;
struct SimulatedInputEvent;

// What the response sets and the automatic responder read of the event that collects a response.
// Trials, questions and survey pages give it; a response set asks for it with dynamic_cast, so an
// element without it reads as an event with none of these members.
class ResponseEvent
{
public:
    virtual ~ResponseEvent();

    // A likert's number of scale points; 0 for other events.
    virtual int scalePointCount() = 0;
    // The most characters a participant may type as the answer (an open-ended question's limit);
    // 0 for no limit.
    virtual int typedCharLimit() { return 0; }
    // The visual stimuli the event shows whose width and height are above 0, in the order shown.
    virtual QList<VisualStimulus*> shownStimuli() = 0;
    // Where a stimulus of the event was drawn, in client pixels of its monitor's run window.
    virtual bool stimulusBounds(VisualStimulus* stimulus, Rect& bounds) = 0;
    // The items a stimulus of the event can show, and the one it shows now.
    virtual QStringList stimulusItems(Stimulus* stimulus) = 0;
    virtual QString currentItem(Stimulus* stimulus) = 0;
    // By the stimulus's own /droptarget setting or the event's /droptargets list.
    virtual bool isDropTarget(VisualStimulus* stimulus) = 0;
    // A drop target on the display for a dragged stimulus; null when there is none.
    virtual Stimulus* randomDropTarget(VisualStimulus* dragged) = 0;
    // A stimulus the event lets be dragged that is not on the target yet; null when there is none.
    virtual VisualStimulus* randomDragSource(VisualStimulus* target) = 0;
    // The event's /correctresponse set; null when it has none.
    virtual class ResponseValues* correctResponses() = 0;
    // The hidden list of /monkeyresponse; null without one.
    virtual List* monkeyResponseList() = 0;
    // Whether the event decides validity with /isvalidresponse.
    virtual bool hasValidResponseCheck() = 0;
    // The response element the event collects by (its own, or the one it names).
    virtual Response* effectiveResponse() = 0;
    // A survey page whose Back button is shown; false for every other event.
    virtual bool showsBackButton() { return false; }
    // A survey page gives each shown question a simulated answer; other events have no controls.
    virtual void fillMonkeyResponses() {}
};

ResponseEvent* responseEventOf(Element* event);

// The responses a trial or question accepts (valid) or counts as correct, written as a value list and
// interpreted for the input device kind (index of inputDeviceNames) of the event that uses it. Every set
// enters the current Script's list, which owns it.
class ResponseValues
{
public:
    enum ValueKind { KindNone = 0, KindCodes = 1, KindTexts = 2, KindStimuli = 3, KindReferences = 4 };

    ResponseValues();
    // The copy of a cloned trial's set, for its new owner.
    ResponseValues(const ResponseValues& other, Element* newOwner);
    virtual ~ResponseValues();

    ResponseValues(const ResponseValues&) = delete;
    ResponseValues& operator=(const ResponseValues&) = delete;

    // Marks the set as defined and adds one response read from item for that input device kind;
    // quoted tells whether the script wrote it in double quotes. False only for tcpiplistener.
    static bool parse(ResponseValues& values, const QString& item, int deviceKind, bool quoted);

    // Before an event runs: the codes of the values (properties read now) into the code tables.
    bool refreshCodes(int deviceKind);
    // After the event: the code tables and the code list emptied; the values stay.
    void clear();

    // The automatic responder's response of that number for the device, into simulated (and text, for a
    // typed or spoken answer). This and the other simulation steps live in ResponseSimulation.cpp.
    virtual void makeMonkeyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                                    QString& text);
    // Sets name to "0", then to the name of the first listed stimulus (or, accepting any response,
    // of the event's stimuli) that contains the point.
    bool stimulusUnderPoint(Element* event, int x, int y, int monitor, QString& name);
    // The same for a gaze record's fixation, by the eye tracker's test of its areas: the stimulus named
    // is the one on which the fixation ended the trial.
    bool stimulusUnderFixation(Element* event, const EYETRACKERMSG& gaze, QString& name);
    // The naming of both, with the device's test of whether a stimulus holds the response.
    virtual bool stimulusHolding(Element* event, const std::function<bool(VisualStimulus*)>& holds, QString& name);
    // How many different responses the device can give.
    virtual int responseCount(Element* event, int deviceKind);
    virtual bool isDefined() const;
    // How many responses the set holds.
    virtual int definedCount(Element* event, int deviceKind);
    virtual bool matches(Element* event, const ResponseRecord& record, int deviceKind);
    virtual bool acceptsAny() const;
    virtual int valueKind() const;

    // The no-response flag, or the user's response mode noresponse.
    bool allowsNoResponse() const;
    // A point of the likert that owns the set, 1 to 256, as a code: the likert's own points, which
    // the range check of codes written in a script (up to 255) does not apply to.
    void addScalePoint(int point);
    // Texts compare trimmed, lower-cased and with runs of spaces made single.
    static QString normalizeText(const QString& text);

    // Index 256 serves only the last point of a likert of 256 points; a written code stops at 255.
    std::bitset<257> pressCodes;
    std::bitset<256> releaseCodes;
    std::bitset<66> joystickFlags;
    std::bitset<21> mouseEventFlags;
    QList<VisualStimulus*> stimuli;
    QStringList texts;
    QList<ExpressionValue> values;
    // Receives the set's script errors.
    Element* owner = nullptr;
    int kind = KindNone;
    QList<int> codeList;
    bool noResponse = false;
    bool anyResponse = false;
    // Index of responseModeNames of the event that uses the set; -1 none. Written by the trial.
    int responseMode = -1;
    bool defined = false;

protected:
    virtual void parseItem(const QString& item, int deviceKind, bool quoted);
    // The attribute the set's script errors name.
    virtual QString attributeName() const;

    void reportError(const QString& format, const QString& item);
    // A value's code as the code tables take it; -256 (reported) when it has none.
    int codeOfValue(const ExpressionValue& value);
    bool matchesBase(Element* event, const ResponseRecord& record, int deviceKind);
    int definedCountBase(Element* event, int deviceKind);
    void makeMonkeyResponseBase(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated);
    // Fills simulated with the any-response of number; true when the set accepts any response.
    bool makeAnyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                         QString& text);
    bool stimulusContains(Element* event, VisualStimulus* stimulus, int x, int y, int monitor);
    // A typed or spoken answer against the items of the listed stimuli (a typed one also against listed
    // texts and properties): whether it matches, or nothing where the device kind's own rules decide.
    // anyItem compares with every item a stimulus can show, else with the one it shows now.
    std::optional<bool> matchesItemAnswer(Element* event, const ResponseRecord& record, int deviceKind, bool anyItem);

    // What the event shows of a stimulus: one of its items, the one it shows now, and how many; empty
    // (0) for an element that is no ResponseEvent.
    static QString stimulusItem(Element* event, Stimulus* stimulus, int index);
    static QString currentItemOf(Element* event, Stimulus* stimulus);
    static int itemCountOf(Element* event, Stimulus* stimulus);
    // A value as the script holds it now: a property is read.
    static ExpressionValue currentValue(const ExpressionValue& value);
    // An element of any kind by its name (or qualified name).
    static Element* findScriptElement(Script* script, const QString& name);
    // Message texts with zero and one in place of "%0" and "%1", in one pass, so that an inserted text
    // holding "%1" stays as it is.
    static QString replacePlaceholders(QString format, const QString& zero, const QString& one = QString());

private:
    // The words (and signs) of any response and of no response set their flag; false for other items.
    bool readResponseWord(const QString& item);
    void parseKeyValue(const QString& item, bool quoted);
    bool parseCode(const QString& item);
    // Sets the code's flag and lists it; codes beyond -255 and highest change nothing.
    void addCode(int code, int highest);
    bool parseStimulusName(const QString& item, bool& refused);
    bool parseReference(const QString& item);
    void appendValue(const ExpressionValue& value);

    Script* m_script = nullptr;
};

// The responses an element counts as correct; also the sets of feedback settings and /responsetrial.
class CorrectResponseValues : public ResponseValues
{
public:
    explicit CorrectResponseValues(Element* owner);
    CorrectResponseValues(const CorrectResponseValues& other, Element* newOwner);

    void makeMonkeyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                            QString& text) override;
    int definedCount(Element* event, int deviceKind) override;
    bool matches(Element* event, const ResponseRecord& record, int deviceKind) override;
};

// The responses an element accepts; when it defines none, the correct responses it is linked to.
class ValidResponseValues : public ResponseValues
{
public:
    ValidResponseValues(Element* owner, ResponseValues* correctValues);
    ValidResponseValues(const ValidResponseValues& other, Element* newOwner, ResponseValues* correctValues);

    void makeMonkeyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                            QString& text) override;
    bool stimulusHolding(Element* event, const std::function<bool(VisualStimulus*)>& holds, QString& name) override;
    bool isDefined() const override;
    int definedCount(Element* event, int deviceKind) override;
    bool matches(Element* event, const ResponseRecord& record, int deviceKind) override;
    bool acceptsAny() const override;
    int valueKind() const override;
    // A pointer record whose event a press would post: a button press or double click of the left,
    // middle or right button, or a drop.
    virtual bool isPointerPress(const ResponseRecord& record);
    // The any-response test by device kind.
    virtual bool isPossibleResponse(Element* event, const ResponseRecord& record, int deviceKind);

    // Not owned (the Script owns every set).
    ResponseValues* correctValues = nullptr;

protected:
    QString attributeName() const override;

private:
    int ownCount(Element* event, int deviceKind);
};

} // namespace vortelan
