/*
 * Holds the responses a script lists for an element and decides whether a recorded response is
 * among them. parse() sorts each item by device kind into flags, values, stimuli or texts, and
 * kind tells which of these the matching has to look at. For the key and scale devices
 * refreshCodes() must then turn the values into the bit tables that matches() tests. A valid set
 * also consults the correct set it points to, so that a correct response is valid without being
 * listed twice. Counting follows the same division by device and kind.
 */
#include "runtime/input/ResponseValues.h"

#include "runtime/model/Element.h"
#include "runtime/model/KeyNames.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QRegularExpression>

namespace vortelan {

namespace {

// Devices whose response is one signed code: 0 to 255 is looked up in pressCodes, -255 to -1 in
// releaseCodes. Joystick and Likert codes have ranges of their own and are handled apart.
bool isCodeDevice(int kind)
{
    return kind == InputKind::Com || kind == InputKind::Keyboard || kind == InputKind::Lpt || kind == InputKind::LptData
        || kind == InputKind::Xid;
}

// An empty item counts as well, and so does a plain 0, which is therefore taken here before
// parseCode() can see it as a number.
bool isNoResponseWord(const QString& item)
{
    return item.isEmpty() || item == QLatin1String("\"\"") || item == QLatin1String("0")
        || item.compare(QLatin1String("noresponse"), Qt::CaseInsensitive) == 0;
}

bool isAnyResponseWord(const QString& item)
{
    return item == QLatin1String("*") || item.compare(QLatin1String("anyresponse"), Qt::CaseInsensitive) == 0;
}

// Leaves value untouched when the item is no integer. A number too long for an int is held at the
// nearest limit instead of being refused, so 99999999999 gives INT_MAX and the caller's range
// check can still report it.
bool isDecimalInteger(const QString& item, int& value)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(item).hasMatch())
        return false;
    bool ok = false;
    const qlonglong number = item.toLongLong(&ok);
    // The pattern has already admitted digits only, so a failed conversion means the number
    // overflows 64 bits, and its sign tells which limit applies.
    value = !ok ? (item.startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX)
                : int(qBound<qlonglong>(INT_MIN, number, INT_MAX));
    return true;
}

// Looks only at the pointer part of the record: no event, and a position at the origin.
bool isEmptyRecord(const ResponseRecord& record)
{
    return record.pointer.event == PointerCode::None && record.pointer.x == 0 && record.pointer.y == 0;
}

} // namespace

ResponseEvent::~ResponseEvent() = default;

// Gives null for a null event and for an element that is no ResponseEvent, so the result has to be
// tested before use.
ResponseEvent* responseEventOf(Element* event)
{
    return dynamic_cast<ResponseEvent*>(event);
}

// ---- What the sets read of the event and the script ----

QString ResponseValues::stimulusItem(Element* event, Stimulus* stimulus, int index)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    const QStringList items = source ? source->stimulusItems(stimulus) : QStringList();
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

QString ResponseValues::currentItemOf(Element* event, Stimulus* stimulus)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    return source ? source->currentItem(stimulus) : QString();
}

int ResponseValues::itemCountOf(Element* event, Stimulus* stimulus)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    return source ? source->stimulusItems(stimulus).size() : 0;
}

// A property is read anew at each call, so a set that refers to one follows its value while the
// script runs. Any other value is returned as it is.
ExpressionValue ResponseValues::currentValue(const ExpressionValue& value)
{
    Property* property = value.property();
    return property ? property->getValue() : value;
}

// The first table that knows the name wins, so a name shared by a stimulus and a trial yields the
// stimulus. Null without a script or when no table has it.
Element* ResponseValues::findScriptElement(Script* script, const QString& name)
{
    if (!script)
        return nullptr;
    for (const VTHash<Element*>* map : {&script->stimulusLookup, &script->trialLookup, &script->blockLookup,
                                        &script->pageLookup, &script->selectorLookup, &script->surveyItemLookup,
                                        &script->responseMap, &script->elementLookup}) {
        if (Element* element = findElement(*map, script, name))
            return element;
    }
    return nullptr;
}

// Goes through the format once and never rescans what it inserts. If zero is "a%1", the %1 inside
// it stays as text, where two successive replacements would put the second argument there too.
QString ResponseValues::replacePlaceholders(QString format, const QString& zero, const QString& one)
{
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()
            && (format.at(i + 1) == QLatin1Char('0') || format.at(i + 1) == QLatin1Char('1'))) {
            out += format.at(i + 1) == QLatin1Char('0') ? zero : one;
            ++i;
        } else {
            out += format.at(i);
        }
    }
    return out;
}

// ---- Construction ----

ResponseValues::ResponseValues() : m_script(currentScript)
{
    // The set enters the list of the script that is current now and keeps that script in m_script,
    // because by the time the destructor runs another one may be current.
    if (m_script)
        m_script->responseValuesList.append(this);
}

// Copies the parsed items and the code tables, but takes the new owner, and the current script
// rather than the one of other. The stimuli are the same objects in both sets. The copy has to
// register itself too, since its destructor will look for it in the list.
ResponseValues::ResponseValues(const ResponseValues& other, Element* newOwner)
    : pressCodes(other.pressCodes), releaseCodes(other.releaseCodes), joystickFlags(other.joystickFlags),
      mouseEventFlags(other.mouseEventFlags), stimuli(other.stimuli), texts(other.texts), values(other.values),
      owner(newOwner), kind(other.kind), codeList(other.codeList), noResponse(other.noResponse),
      anyResponse(other.anyResponse), responseMode(other.responseMode), defined(other.defined),
      m_script(currentScript)
{
    if (m_script)
        m_script->responseValuesList.append(this);
}

ResponseValues::~ResponseValues()
{
    if (m_script)
        m_script->responseValuesList.removeOne(this);
}

CorrectResponseValues::CorrectResponseValues(Element* owner)
{
    this->owner = owner;
}

CorrectResponseValues::CorrectResponseValues(const CorrectResponseValues& other, Element* newOwner)
    : ResponseValues(other, newOwner)
{
}

// correctValues may be null and is only pointed to; the destructor here does not delete it.
ValidResponseValues::ValidResponseValues(Element* owner, ResponseValues* correctValues) : correctValues(correctValues)
{
    this->owner = owner;
}

// The correct set comes from the caller. With the pointer of other, the copy would go on
// consulting the correct responses of the element it was copied from.
ValidResponseValues::ValidResponseValues(const ValidResponseValues& other, Element* newOwner,
                                         ResponseValues* correctValues)
    : ResponseValues(other, newOwner), correctValues(correctValues)
{
}

QString ResponseValues::attributeName() const
{
    return QStringLiteral("correctresponse");
}

QString ValidResponseValues::attributeName() const
{
    return QStringLiteral("validresponse");
}

// Does nothing when the set has no owner. The attribute name is lent to the owner for this one
// message and then put back, so that an error found while matching or counting, when no attribute
// is being parsed, can still name the attribute it concerns.
void ResponseValues::reportError(const QString& format, const QString& item)
{
    if (!owner)
        return;
    // While the element is parsed its messages already name the attribute at hand.
    const QString saved = owner->currentAttribute;
    if (saved.isEmpty())
        owner->currentAttribute = attributeName();
    owner->scriptErrorArg(format, item);
    owner->currentAttribute = saved;
}

// ---- Parsing ----

bool ResponseValues::parse(ResponseValues& values, const QString& item, int deviceKind, bool quoted)
{
    // Set before the item is read, so a list whose only item is refused still counts as defined,
    // and a valid set then no longer takes acceptsAny() from the correct set.
    values.defined = true;
    values.parseItem(item, deviceKind, quoted);
    return true;
}

// Duplicates are dropped because definedCount() reports the size of this list as the number of
// listed responses.
void ResponseValues::appendValue(const ExpressionValue& value)
{
    if (!values.contains(value))
        values.append(value);
}

// Stores the property itself and not its present value, which is read later by codeOfValue() or
// currentValue(). Returns false without a message when no such property exists, so the caller can
// try another reading of the item.
bool ResponseValues::parseReference(const QString& item)
{
    Property* property = findProperty(m_script ? m_script : currentScript, item, nullptr);
    if (!property)
        return false;
    ExpressionValue value;
    value.setProperty(property);
    appendValue(value);
    kind = KindReferences;
    return true;
}

// Returns true for every integer, even one out of range: the error has been reported here, and
// false would make the caller report the item again. Negative codes stand for releases, so -30 is
// kept as a value of its own beside 30.
bool ResponseValues::parseCode(const QString& item)
{
    int code = 0;
    if (!isDecimalInteger(item, code))
        return false;
    if (code < -255 || code > 255) {
        if (owner) {
            const QString saved = owner->currentAttribute;
            if (saved.isEmpty())
                owner->currentAttribute = attributeName();
            owner->scriptErrorThreeNumbers(QStringLiteral("%1 is invalid. Value must be an integer from %2 to %3."),
                                           code, 0, 255);
            owner->currentAttribute = saved;
        }
        return true;
    }
    // The callers try readResponseWord() first, which takes a plain 0. Other spellings such as 00
    // arrive here and set the same flag, besides storing the value 0.
    if (code == 0)
        noResponse = true;
    appendValue(ExpressionValue(code));
    kind = KindCodes;
    return true;
}

// Sets a flag and leaves kind alone. A mouse set that lists only "noresponse" therefore stays
// KindNone, a case that matchesBase() and valueKind() both provide for.
bool ResponseValues::readResponseWord(const QString& item)
{
    if (isAnyResponseWord(item))
        anyResponse = true;
    else if (isNoResponseWord(item))
        noResponse = true;
    else
        return false;
    return true;
}

// Element names: a visual stimulus joins the stimuli; any other element is refused.
bool ResponseValues::parseStimulusName(const QString& item, bool& refused)
{
    Script* script = m_script ? m_script : currentScript;
    Element* element = findScriptElement(script, item);
    if (!element)
        return false;
    auto* stimulus = dynamic_cast<VisualStimulus*>(element);
    // True is returned for a refused element as well, which ends the caller's chain of attempts
    // and keeps the item from being reported twice.
    if (!stimulus) {
        reportError(QStringLiteral("'%1' is not a valid setting. Only a visual stimulus may be specified."), item);
        refused = true;
        return true;
    }
    if (!stimuli.contains(stimulus))
        stimuli.append(stimulus);
    kind = KindStimuli;
    return true;
}

// Quotes decide the meaning: "5" in quotes is the character and stores the codes of the keys that
// type it, while a bare 5 is the code 5 itself. A bare item may also be a response word or a
// property.
void ResponseValues::parseKeyValue(const QString& item, bool quoted)
{
    const QString notValid = QStringLiteral("'%1' is not a valid setting.");
    if (quoted) {
        if (item.isEmpty()) {
            noResponse = true;
            return;
        }
        // One character, which may take two UTF-16 units.
        const bool pair = item.size() == 2 && item.at(0).isHighSurrogate() && item.at(1).isLowSurrogate();
        if (item.size() != 1 && !pair) {
            reportError(notValid, item);
            return;
        }
        const QChar c = item.at(0);
        // A named key is the key that types the character on this layout, whatever alphabet it belongs
        // to: a lab names its own letters, and a character no key of the layout types is refused below,
        // never taken for no response (whose time-outs would count as correct).
        if (c.unicode() == 0) {
            noResponse = true;
            return;
        }
        // A result below 1 means that no key was found. For a digit this is no error, as its
        // keypad code is added below in any case.
        const int code = scanCodeFromKeyName(item);
        if (code > 0)
            appendValue(ExpressionValue(code));
        else if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            reportError(QStringLiteral("No key of the keyboard layout types '%1'."), item);
        // Indexed by the digit, so that either key for it is accepted: a quoted "7" stores the
        // code found for the layout and also keypad[7], which is 71.
        static const int keypad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            appendValue(ExpressionValue(keypad[c.unicode() - '0']));
        kind = KindCodes;
        return;
    }
    // The first reader that accepts the item ends the chain, so the order matters: response words
    // come before properties, and properties before numbers.
    if (!readResponseWord(item) && !parseReference(item) && !parseCode(item))
        reportError(notValid, item);
}

// Chooses the reading of one item by the device. An unquoted item first loses its leading blanks
// and separators, so ", 30" becomes "30"; a quoted one is kept whole, because a blank or a comma
// may be the very answer or key that is meant.
void ResponseValues::parseItem(const QString& rawItem, int deviceKind, bool quoted)
{
    QString item = rawItem;
    if (!quoted) {
        int start = 0;
        while (start < item.size()
               && (item.at(start).isSpace() || item.at(start) == QLatin1Char(',') || item.at(start) == QLatin1Char(';')))
            ++start;
        item = item.mid(start);
    }
    const QString notValid = QStringLiteral("'%1' is not a valid setting.");
    const QString invalidSyntax = QStringLiteral("Invalid syntax '%1'.");
    bool refused = false;

    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Instruct:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::SurveyItem:
    case InputKind::Xid:
        parseKeyValue(item, quoted);
        return;
    case InputKind::Likert:
        if (!readResponseWord(item) && !parseReference(item) && !parseCode(item))
            reportError(notValid, item);
        return;
    case InputKind::Joystick: {
        if (readResponseWord(item))
            return;
        const int index = findKeyword(item, joystickInputNames, joystickInputNameCount);
        if (index >= 0) {
            // matchesBase() tests joystick codes from 0 to 65 only, so a name further down the
            // table could be listed but never matched.
            if (index > 65) {
                reportError(QStringLiteral("Invalid setting."), item);
                return;
            }
            joystickFlags.set(std::size_t(index));
            kind = KindCodes;
            return;
        }
        if (!parseReference(item))
            reportError(invalidSyntax, item);
        return;
    }
    case InputKind::Mouse:
    case InputKind::MouseKey: {
        if (readResponseWord(item))
            return;
        // A stimulus or a property takes precedence over a mouse event of the same name. A refused
        // element ends the search here too, as parseStimulusName() has already reported it.
        if (parseStimulusName(item, refused) || parseReference(item))
            return;
        const int index = findKeywordLinear(item, mouseEventNames, mouseEventNameCount);
        if (index >= 0) {
            mouseEventFlags.set(std::size_t(index));
            kind = KindCodes;
            return;
        }
        reportError(notValid, item);
        return;
    }
    case InputKind::DragDrop:
    case InputKind::EyeTracker:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        // Set before the item is read, so a list holding only a response word is of the stimulus
        // kind here, unlike a mouse list. A property found afterwards changes it to
        // KindReferences.
        kind = KindStimuli;
        if (!readResponseWord(item) && !parseStimulusName(item, refused) && !parseReference(item))
            reportError(notValid, item);
        return;
    case InputKind::OpenEnded:
    case InputKind::Speech:
    case InputKind::Voice:
    case InputKind::SurveyPage:
    case InputKind::TcpIpListener:
        // Quoted text is stored exactly as written. Case and, for spoken answers, blanks are
        // evened out only when an answer is compared.
        if (quoted) {
            if (!texts.contains(item))
                texts.append(item);
            kind = KindTexts;
            return;
        }
        if (readResponseWord(item))
            return;
        // A bare item is tried only in the readings its device allows: a survey page takes no
        // element name, and speech and voice take no property. What is left over is reported.
        if (deviceKind != InputKind::SurveyPage && parseStimulusName(item, refused))
            return;
        if (deviceKind != InputKind::Speech && deviceKind != InputKind::Voice && parseReference(item))
            return;
        // A number on an open-ended question is a key code: the question's validation refuses it
        // there ("Invalid setting.", its answers being texts).
        if (deviceKind == InputKind::OpenEnded && parseCode(item))
            return;
        reportError(deviceKind == InputKind::SurveyPage ? invalidSyntax : notValid, item);
        return;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord: {
        kind = KindCodes;
        if (readResponseWord(item))
            return;
        int code = 0;
        // Both spellings are stored as 1, the one code that isPossibleResponse() admits for these
        // devices.
        if (isDecimalInteger(item, code) && (code == 1 || code == -1)) {
            appendValue(ExpressionValue(1));
            return;
        }
        reportError(QStringLiteral("Invalid setting."), item);
        return;
    }
    default:
        return;
    }
}

// ---- Code tables ----

int ResponseValues::codeOfValue(const ExpressionValue& value)
{
    // The result is a code, or a number outside the tables which addCode() drops: -256 for a value
    // that gives no key, and 257 or -257 for an integer held at the bounds. Bounding has to come
    // before the narrowing to int, as 4294967326 cut to 32 bits would pass for code 30.
    switch (value.kind()) {
    case ExpressionValue::KindInteger:
        return int(qBound<std::int64_t>(-257, value.intValue(), 257));
    case ExpressionValue::KindString: {
        const int code = scanCodeFromKeyName(value.toString());
        return code < 1 ? -256 : code;
    }
    case ExpressionValue::KindProperty: {
        Property* property = value.property();
        // The property is read at this moment, so the code tables show its value as of the last
        // refreshCodes() and not as of the response.
        const ExpressionValue current = property->getValue();
        if (current.kind() == ExpressionValue::KindInteger)
            return int(qBound<std::int64_t>(-257, current.intValue(), 257));
        const QString text = current.toString();
        if (current.kind() == ExpressionValue::KindString) {
            const int code = scanCodeFromKeyName(text);
            if (code >= 1)
                return code;
        }
        // Integers and strings that name a key have returned above. What arrives here is a string
        // without a key or a value of another kind, and -256 keeps it out of the tables.
        postExecutionError(replacePlaceholders(QStringLiteral("Response property '%0' returned an invalid value '%1'."),
                                               property->fullName(), text));
        return -256;
    }
    default:
        postExecutionError(replacePlaceholders(QStringLiteral("Response value '%0' is invalid."), value.toString()));
        return -256;
    }
}

// Files a code by its sign and drops one out of range without a message. Adding -30 and then 30
// sets bit 30 in releaseCodes and in pressCodes, but enters 30 in codeList once, since that list
// holds codes regardless of direction.
void ResponseValues::addCode(int code, int highest)
{
    if (code < -255 || code > highest)
        return;
    if (code >= 0)
        pressCodes.set(std::size_t(code));
    else
        releaseCodes.set(std::size_t(-code));
    const int absolute = code < 0 ? -code : code;
    if (!codeList.contains(absolute))
        codeList.append(absolute);
}

// Has to run after parsing and before matches() for the key and Likert devices; the others do not
// use these tables. It only adds: when a property has gone from 30 to 31, both codes are accepted
// unless clear() was called first.
bool ResponseValues::refreshCodes(int deviceKind)
{
    if (!isCodeDevice(deviceKind) && deviceKind != InputKind::Likert)
        return true;
    // A scale may use the whole table, while a code device stops at 255.
    const int highest = deviceKind == InputKind::Likert ? int(pressCodes.size()) - 1 : 255;
    for (const ExpressionValue& value : qAsConst(values))
        addCode(codeOfValue(value), highest);
    return true;
}

// Does for a scale point given as a number what parse() does for an item. The point matches only
// after refreshCodes() has carried it into pressCodes.
void ResponseValues::addScalePoint(int point)
{
    defined = true;
    appendValue(ExpressionValue(point));
    kind = KindCodes;
}

// Empties only what refreshCodes() rebuilds. The parsed values, flags, stimuli and texts stay, and
// the set remains defined.
void ResponseValues::clear()
{
    pressCodes.reset();
    releaseCodes.reset();
    codeList.clear();
}

// ---- Questions about the set ----

bool ResponseValues::allowsNoResponse() const
{
    // Response mode 4 admits a missing response even when the list does not name it.
    return noResponse || responseMode == 4;
}

// Evens out case, outer blanks and runs of spaces, so "  Yes    Please " becomes "yes please". The
// loop is needed because one pass only halves a run: four spaces become two, and the next pass
// makes them one.
QString ResponseValues::normalizeText(const QString& text)
{
    QString out = text.trimmed().toLower();
    while (out.contains(QLatin1String("  ")))
        out.replace(QLatin1String("  "), QLatin1String(" "));
    return out;
}

bool ResponseValues::acceptsAny() const
{
    return anyResponse || responseMode == 1;
}

bool ResponseValues::isDefined() const
{
    return defined;
}

int ResponseValues::valueKind() const
{
    return kind;
}

// Response mode 1 overrides any list. After that the set's own list decides if there is one, and
// only an undefined set takes the answer from the correct set.
bool ValidResponseValues::acceptsAny() const
{
    if (responseMode == 1)
        return true;
    if (defined)
        return anyResponse;
    if (correctValues && correctValues->isDefined())
        return correctValues->acceptsAny();
    return anyResponse;
}

bool ValidResponseValues::isDefined() const
{
    return defined || (correctValues && correctValues->isDefined());
}

// A set that is defined but holds only response words on a mouse has no kind of its own, so it too
// takes the kind of the correct set.
int ValidResponseValues::valueKind() const
{
    if ((!defined || kind == KindNone) && correctValues && correctValues->isDefined())
        return correctValues->valueKind();
    return kind;
}

// The right and lower edges lie outside: a box at x 100 with width 50 holds 100 to 149. False when
// the event gives no bounds for the stimulus or the stimulus belongs to another monitor.
bool ResponseValues::stimulusContains(Element* event, VisualStimulus* stimulus, int x, int y, int monitor)
{
    ResponseEvent* source = responseEventOf(event);
    Rect bounds;
    if (!source || !stimulus || stimulus->monitor != monitor || !source->stimulusBounds(stimulus, bounds))
        return false;
    // Within the box where it was drawn, and on the stimulus there: a click beside a circle is no hit.
    return x >= bounds.x && x < bounds.x + bounds.w && y >= bounds.y && y < bounds.y + bounds.h
        && stimulus->outlineContains(bounds, x, y);
}

bool ResponseValues::stimulusUnderPoint(Element* event, int x, int y, int monitor, QString& name)
{
    return stimulusHolding(
        event, [&](VisualStimulus* stimulus) { return stimulusContains(event, stimulus, x, y, monitor); }, name);
}

// Without a running script or an eye tracker there is no fixation to test, and name becomes "0",
// as it does when no stimulus holds the gaze.
bool ResponseValues::stimulusUnderFixation(Element* event, const EYETRACKERMSG& gaze, QString& name)
{
    const IEyeTrackerEngine* tracker = currentScript ? currentScript->eyeTracker : nullptr;
    if (!tracker) {
        name = QStringLiteral("0");
        return false;
    }
    return stimulusHolding(event, [&](VisualStimulus* stimulus) { return tracker->isFixationOn(stimulus, gaze); }, name);
}

// Finds the first stimulus for which holds() is true and gives its name. The listed stimuli are
// tried in their order, and those shown by the event only when any response is accepted. name is
// written first, so the caller reads "0" and never an old name when the search fails.
bool ResponseValues::stimulusHolding(Element* event, const std::function<bool(VisualStimulus*)>& holds, QString& name)
{
    name = QStringLiteral("0");
    for (VisualStimulus* stimulus : qAsConst(stimuli)) {
        if (holds(stimulus)) {
            name = stimulus->name();
            return true;
        }
    }
    if (acceptsAny()) {
        if (ResponseEvent* source = responseEventOf(event)) {
            for (VisualStimulus* stimulus : source->shownStimuli()) {
                if (holds(stimulus)) {
                    name = stimulus->name();
                    return true;
                }
            }
        }
    }
    return false;
}

// The set's own stimuli come first, so the correct set supplies the name only if none of them
// holds.
bool ValidResponseValues::stimulusHolding(Element* event, const std::function<bool(VisualStimulus*)>& holds, QString& name)
{
    if (ResponseValues::stimulusHolding(event, holds, name))
        return true;
    return correctValues && correctValues->stimulusHolding(event, holds, name);
}

// ---- Matching ----

bool ResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    return matchesBase(event, record, deviceKind);
}

// The comparison that both kinds of set share once their own special cases are done. Each device
// reads its own part of the record: the code, the pointer, the gaze or the text. Likert has no
// case here, because both derived sets settle it before they call this.
bool ResponseValues::matchesBase(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (acceptsAny())
        return true;
    const int code = record.code;
    const PointerEvent& pointer = record.pointer;
    // Has three results: 1 accepts and 0 refuses the record at once, while -1 leaves the decision
    // to the stimuli under the pointer. A mouse move gets as far as the stimuli only when
    // allowMove is set, as for the mouse-over device; on a mouse it would otherwise be a response
    // just by crossing a stimulus.
    const auto pointerOnStimulus = [&](bool allowMove) {
        if (allowsNoResponse() && isEmptyRecord(record))
            return 1;
        const int index = pointer.event;
        if (index < 0 || index > 18 || index == 2 || index == 5 || index == 7 || index == 10 || index == 13
            || index == 16 || (index == PointerCode::MouseMove && !allowMove))
            return 0;
        return -1; // go on with the stimuli
    };
    const auto anyStimulusContains = [&]() {
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            if (stimulusContains(event, stimulus, pointer.x, pointer.y, pointer.monitor))
                return true;
        }
        return false;
    };

    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        // Tested ahead of the table, because "noresponse" sets only a flag and leaves bit 0 of
        // pressCodes clear. Without this line a record with code 0 would not match such a list.
        if (allowsNoResponse() && code == 0)
            return true;
        if (code >= 0 && code <= 255)
            return pressCodes.test(std::size_t(code));
        if (code >= -255 && code <= -1)
            return releaseCodes.test(std::size_t(-code));
        return false;
    case InputKind::Joystick:
        if (allowsNoResponse() && code == 0)
            return true;
        return code >= 0 && code <= 65 && joystickFlags.test(std::size_t(code));
    case InputKind::DragDrop: {
        if (allowsNoResponse() && isEmptyRecord(record))
            return true;
        ResponseEvent* source = responseEventOf(event);
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            // The role of the stimulus decides what is compared. A drop target matches a drop
            // whose text is its name, in any case; any other stimulus matches a left button press
            // on it.
            const bool target = source && source->isDropTarget(stimulus);
            if (pointer.event == PointerCode::DragDrop && target
                && record.text.compare(stimulus->name(), Qt::CaseInsensitive) == 0)
                return true;
            if (pointer.event == PointerCode::LButtonDown && !target
                && stimulusContains(event, stimulus, pointer.x, pointer.y, pointer.monitor))
                return true;
        }
        return false;
    }
    case InputKind::EyeTracker: {
        if (allowsNoResponse())
            return true;
        const Script* script = currentScript;
        return script && script->eyeTracker && script->eyeTracker->isGazeInAreas(stimuli, record.gaze);
    }
    case InputKind::Instruct:
    case InputKind::SurveyItem:
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return true;
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen: {
        const bool mouse = deviceKind == InputKind::Mouse || deviceKind == InputKind::MouseKey;
        // These lists hold event names or nothing but response words. In the second case no flag
        // is set, so only a record without a pointer event can match, and only if no response is
        // allowed.
        if (mouse && (kind == KindNone || kind == KindCodes)) {
            if (pointer.event == PointerCode::None)
                return allowsNoResponse();
            return pointer.event >= 0 && pointer.event <= 20 && mouseEventFlags.test(std::size_t(pointer.event));
        }
        if (mouse && kind != KindStimuli && kind != KindReferences)
            return false;
        const int filter = pointerOnStimulus(deviceKind == InputKind::MouseOver);
        if (filter >= 0)
            return filter == 1;
        if (!mouse || kind == KindStimuli)
            return anyStimulusContains();
        Script* script = m_script ? m_script : currentScript;
        // A mouse list of references is read anew for each response. A value may name a visual
        // stimulus, be an element, or be a number, which is compared with the index of the pointer
        // event.
        for (const ExpressionValue& stored : qAsConst(values)) {
            const ExpressionValue value = currentValue(stored);
            if (value.kind() == ExpressionValue::KindString) {
                Element* element = findScriptElement(script, value.toString());
                auto* stimulus = dynamic_cast<VisualStimulus*>(element);
                if (!stimulus)
                    return false;
                if (stimulusContains(event, stimulus, pointer.x, pointer.y, pointer.monitor))
                    return true;
            } else if (value.kind() == ExpressionValue::KindElement) {
                auto* stimulus = dynamic_cast<VisualStimulus*>(value.element());
                if (stimulus && stimulusContains(event, stimulus, pointer.x, pointer.y, pointer.monitor))
                    return true;
            } else if (pointer.event <= 20 && value.toInt64() == pointer.event) {
                return true;
            }
        }
        return false;
    }
    case InputKind::OpenEnded:
    case InputKind::SurveyPage:
    case InputKind::TcpIpListener:
        // Empty text means that nothing was answered, so it is never compared with the list and
        // depends only on whether no response is allowed.
        if (record.text.isEmpty())
            return allowsNoResponse();
        if (kind != KindTexts)
            return false;
        for (const QString& text : qAsConst(texts)) {
            if (record.text.compare(text, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    case InputKind::Speech:
    case InputKind::Voice: {
        if (record.text.isEmpty())
            return allowsNoResponse();
        if (kind != KindTexts)
            return false;
        // Spoken answers are compared in normalized form on both sides, so "Turn  Left" matches
        // "turn left". A typed answer with the extra space would not match above.
        const QString answer = normalizeText(record.text);
        for (const QString& text : qAsConst(texts)) {
            if (answer == normalizeText(text))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Compares an answer with the items of stimuli or with referenced values. No value means that the
// case is not handled here and the caller must go on; false means that it was compared and failed.
// anyItem lets every item of a stimulus count, as a valid set wants, while a correct set accepts
// only the item now shown.
std::optional<bool> ResponseValues::matchesItemAnswer(Element* event, const ResponseRecord& record, int deviceKind,
                                                      bool anyItem)
{
    // A listener's message is text as a typed answer is.
    const bool typed = deviceKind == InputKind::OpenEnded || deviceKind == InputKind::TcpIpListener;
    const bool spoken = deviceKind == InputKind::Speech || deviceKind == InputKind::Voice;
    // Stimuli can stand for typed and spoken answers, references for typed ones only. Empty text
    // is left to matchesBase(), which knows about missing responses.
    if (record.text.isEmpty() || !(kind == KindStimuli ? typed || spoken : typed && kind == KindReferences))
        return std::nullopt;
    const QString answer = spoken ? normalizeText(record.text) : record.text;
    const auto sameText = [&](const QString& text) {
        return spoken ? answer == normalizeText(text) : answer.compare(text, Qt::CaseInsensitive) == 0;
    };
    const auto stimulusMatches = [&](Stimulus* stimulus) {
        if (!anyItem)
            return sameText(currentItemOf(event, stimulus));
        const int count = itemCountOf(event, stimulus);
        for (int i = 0; i < count; ++i) {
            if (sameText(stimulusItem(event, stimulus, i)))
                return true;
        }
        return false;
    };
    if (kind == KindStimuli) {
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            if (stimulusMatches(stimulus))
                return true;
        }
        return false;
    }
    for (const ExpressionValue& value : qAsConst(values)) {
        // A stored property is no element itself, so its present value is read and compared as
        // text. Only an element stored directly is searched for items.
        if (value.kind() != ExpressionValue::KindElement) {
            if (sameText(currentValue(value).toString()))
                return true;
            continue;
        }
        auto* stimulus = dynamic_cast<Stimulus*>(value.element());
        if (!stimulus)
            reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
        else if (stimulusMatches(stimulus))
            return true;
    }
    return false;
}

// Settles Likert here, then tries the stimulus items, and leaves the rest to matchesBase(). The
// set's own acceptsAny() comes first, since it makes the record irrelevant.
bool CorrectResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (ResponseValues::acceptsAny())
        return true;
    if (deviceKind == InputKind::Likert) {
        if (allowsNoResponse() && record.code == 0)
            return true;
        // The range has to be checked before test(), which must not be given an index outside the
        // table.
        return record.code >= 0 && record.code < int(pressCodes.size()) && pressCodes.test(std::size_t(record.code));
    }
    if (const std::optional<bool> matched = matchesItemAnswer(event, record, deviceKind, false))
        return *matched;
    return matchesBase(event, record, deviceKind);
}

// When any response is accepted, the record still has to be one the device can give. Otherwise the
// correct set is asked before the own list: with "a" valid and "b" correct, pressing b is valid
// although the valid list lacks it.
bool ValidResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (acceptsAny())
        return isPossibleResponse(event, record, deviceKind);
    if (correctValues && correctValues->isDefined() && correctValues->matches(event, record, deviceKind))
        return true;
    if (deviceKind == InputKind::Likert) {
        ResponseEvent* source = responseEventOf(event);
        const int points = source ? source->scalePointCount() : 0;
        // The point must lie on the event's scale and be listed: on a scale of 7 points, a listed
        // 8 does not match. Without a ResponseEvent there are no points and nothing matches.
        return record.code >= 1 && record.code <= points && record.code < int(pressCodes.size())
            && pressCodes.test(std::size_t(record.code));
    }
    // An empty list of references leaves any open-ended answer valid.
    if (deviceKind == InputKind::OpenEnded && !record.text.isEmpty() && kind == KindReferences && values.isEmpty())
        return true;
    if (const std::optional<bool> matched = matchesItemAnswer(event, record, deviceKind, true))
        return *matched;
    // Without a list every message is the response, an empty one too (a client that closed without
    // sending); with one, the message is compared with it as a typed answer is.
    if (deviceKind == InputKind::TcpIpListener && !isDefined())
        return true;
    return matchesBase(event, record, deviceKind);
}

bool ValidResponseValues::isPointerPress(const ResponseRecord& record)
{
    if (isEmptyRecord(record))
        return false;
    // The indexes of the messages a press posts, and the drop a drag-drop trial waits for.
    switch (record.pointer.event) {
    case PointerCode::LButtonDblClk:
    case PointerCode::LButtonDown:
    case PointerCode::MButtonDblClk:
    case PointerCode::MButtonDown:
    case PointerCode::RButtonDblClk:
    case PointerCode::RButtonDown:
    case PointerCode::DragDrop:
        return true;
    default:
        return false;
    }
}

// The filter behind "anyresponse". For a key device code 30 passes but the release -30 does not,
// and a Likert code must be from 1 to the number of points, so 0 is no response there.
bool ValidResponseValues::isPossibleResponse(Element* event, const ResponseRecord& record, int deviceKind)
{
    const int code = record.code;
    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        return code >= 0 && code <= 255;
    case InputKind::Joystick:
        return code >= 0 && code <= 65;
    case InputKind::Likert: {
        ResponseEvent* source = responseEventOf(event);
        return code >= 1 && code <= (source ? source->scalePointCount() : 0);
    }
    case InputKind::Mouse:
    case InputKind::MouseKey: {
        // valueKind() is asked rather than kind, so a set without a list of its own judges the
        // pointer by what the correct set lists: events or stimuli.
        const int k = valueKind();
        if (k == KindNone || k == KindCodes)
            return record.pointer.event >= 0 && record.pointer.event <= 20;
        return k == KindStimuli && isPointerPress(record);
    }
    case InputKind::DragDrop:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        return isPointerPress(record);
    case InputKind::EyeTracker:
    case InputKind::Instruct:
    case InputKind::OpenEnded:
    case InputKind::Speech:
    case InputKind::SurveyItem:
    case InputKind::SurveyPage:
    case InputKind::TcpIpListener:
    case InputKind::Voice:
        return true;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return code == 1;
    default:
        return false;
    }
}

// ---- Counting ----

int ResponseValues::responseCount(Element* event, int deviceKind)
{
    // Gives how many different responses the device offers, whatever is listed. Stimulus devices
    // count what the event shows at present, so the number can change between calls and is 0
    // without a ResponseEvent.
    ResponseEvent* source = responseEventOf(event);
    const auto stimulusNumber = [source]() { return source ? int(source->shownStimuli().size()) : 0; };
    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        return 256;
    case InputKind::Joystick:
        return 65;
    case InputKind::Likert:
        return source ? source->scalePointCount() : 0;
    case InputKind::Mouse:
        // The 21 stands for the pointer event indexes 0 to 20 that matchesBase() tests in
        // mouseEventFlags.
        return valueKind() == KindStimuli ? stimulusNumber() : 21;
    case InputKind::DragDrop:
    case InputKind::EyeTracker:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        return stimulusNumber();
    case InputKind::MouseKey:
        return 21;
    case InputKind::OpenEnded:
    case InputKind::Speech:
    case InputKind::SurveyPage:
    case InputKind::TcpIpListener:
    case InputKind::Voice:
        // Texts have no fixed number of answers. The -1 passes through definedCount() unchanged,
        // so callers must not take the result for a plain count.
        return -1;
    case InputKind::SurveyItem:
        return 2;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return 1;
    default:
        return 0;
    }
}

int ResponseValues::definedCount(Element* event, int deviceKind)
{
    return definedCountBase(event, deviceKind);
}

// Counts the stored entries, not the items as written. A quoted digit can count twice, once for
// its layout key and once for the keypad, while "noresponse" sets only a flag and adds nothing.
int ResponseValues::definedCountBase(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    switch (deviceKind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        return values.size();
    case InputKind::Instruct:
    case InputKind::SurveyItem:
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return 1;
    case InputKind::Joystick:
        return int(joystickFlags.count());
    case InputKind::Mouse:
    case InputKind::MouseKey:
        switch (kind) {
        case KindCodes:
            return int(mouseEventFlags.count());
        case KindStimuli:
            return stimuli.size();
        case KindReferences:
            return values.size();
        default:
            return 0;
        }
    case InputKind::DragDrop:
    case InputKind::EyeTracker:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        return stimuli.size();
    case InputKind::SurveyPage:
        return texts.size();
    default:
        return 0;
    }
}

// A stimulus counts once however many items it has, because only its current item is correct.
// ownCount() of a valid set counts the items instead: a stimulus with 4 items makes 1 correct
// response and 4 valid ones.
int CorrectResponseValues::definedCount(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    if (deviceKind == InputKind::Likert)
        return values.size();
    if (deviceKind == InputKind::OpenEnded || deviceKind == InputKind::Speech || deviceKind == InputKind::Voice
        || deviceKind == InputKind::TcpIpListener) {
        switch (kind) {
        case KindStimuli:
            return stimuli.size();
        case KindTexts:
            return texts.size();
        case KindReferences: {
            int count = 0;
            for (const ExpressionValue& value : qAsConst(values)) {
                // An element that is no stimulus has no items to answer with, so it is reported
                // and left out, just as matchesItemAnswer() passes over it.
                if (value.kind() == ExpressionValue::KindElement && !dynamic_cast<Stimulus*>(value.element())) {
                    reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
                    continue;
                }
                ++count;
            }
            return count;
        }
        default:
            return 0;
        }
    }
    return definedCountBase(event, deviceKind);
}

// Counts without falling back on the entries of the correct set; definedCount() does that when the
// result is 0. An undefined set can still count everything here, as its acceptsAny() may come from
// the correct set.
int ValidResponseValues::ownCount(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    if (!defined)
        return 0;
    if (deviceKind == InputKind::Likert) {
        ResponseEvent* source = responseEventOf(event);
        return source ? source->scalePointCount() : 0;
    }
    if (deviceKind == InputKind::OpenEnded || deviceKind == InputKind::Speech || deviceKind == InputKind::Voice
        || deviceKind == InputKind::TcpIpListener) {
        switch (kind) {
        case KindStimuli:
            return stimuli.isEmpty() ? 0 : itemCountOf(event, stimuli.first());
        case KindTexts:
            return texts.size();
        case KindReferences: {
            int count = 0;
            for (const ExpressionValue& value : qAsConst(values)) {
                auto* stimulus = value.kind() == ExpressionValue::KindElement ? dynamic_cast<Stimulus*>(value.element())
                                                                              : nullptr;
                // Every item of a referenced stimulus is a valid answer, and any other value is
                // one answer: a property and a stimulus with 4 items give 5.
                count += stimulus ? itemCountOf(event, stimulus) : 1;
            }
            return count;
        }
        default:
            return definedCountBase(event, deviceKind);
        }
    }
    return definedCountBase(event, deviceKind);
}

int ValidResponseValues::definedCount(Element* event, int deviceKind)
{
    const int own = ownCount(event, deviceKind);
    // Compared with 0 and not with "greater than 0", so that the -1 for unlimited texts is also
    // returned as it is.
    if (own != 0 || !correctValues)
        return own;
    // A list that only allows no response is complete with a count of 0, so the entries of the
    // correct set are not counted in its place.
    if (defined && allowsNoResponse())
        return 0;
    return acceptsAny() ? correctValues->responseCount(event, deviceKind)
                        : correctValues->definedCount(event, deviceKind);
}

} // namespace vortelan
