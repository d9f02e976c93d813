#include "runtime/input/ResponseValues.h"

#include "runtime/model/Element.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeyNames.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/input/InputMessage.h"

#include <QRegularExpression>

namespace vortelan {

namespace {

// Indexes of inputDeviceNames.
enum DeviceKind {
    KindCom = 0, KindDragDrop, KindEyeTracker, KindInstruct, KindJoystick, KindKeyboard, KindLikert, KindLpt, KindLptData, KindMouse, KindMouseKey,
    KindMouseOver, KindOpenEnded, KindSpeech, KindSurveyItem, KindSurveyPage, KindTcpIpListener, KindTouchScreen, KindVoice, KindVoiceKey,
    KindVoiceRecord, KindXid,
};

bool isCodeDevice(int kind)
{
    return kind == KindCom || kind == KindKeyboard || kind == KindLpt || kind == KindLptData || kind == KindXid;
}

bool isStimulusDevice(int kind)
{
    return kind == KindDragDrop || kind == KindEyeTracker || kind == KindMouseOver || kind == KindTouchScreen;
}

bool isNoResponseWord(const QString& item)
{
    return item.isEmpty() || item == QLatin1String("\"\"") || item == QLatin1String("0")
        || item.compare(QLatin1String("noresponse"), Qt::CaseInsensitive) == 0;
}

bool isAnyResponseWord(const QString& item)
{
    return item == QLatin1String("*") || item.compare(QLatin1String("anyresponse"), Qt::CaseInsensitive) == 0;
}

bool isDecimalInteger(const QString& item, int& value)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(item).hasMatch())
        return false;
    bool ok = false;
    const qlonglong number = item.toLongLong(&ok);
    value = !ok ? (item.startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX)
                : int(qBound<qlonglong>(INT_MIN, number, INT_MAX));
    return true;
}

bool isEmptyRecord(const ResponseRecord& record)
{
    return record.pointer.event == PointerCode::None && record.pointer.x == 0 && record.pointer.y == 0;
}

std::int64_t packPoint(int x, int y)
{
    return std::int64_t(std::uint32_t(x) & 0xFFFFu) | (std::int64_t(std::uint32_t(y) & 0xFFFFu) << 16);
}

void fillMouse(SimulatedInputEvent& simulated, int index, int x, int y, int monitor)
{
    simulated.code = index;
    simulated.position = packPoint(x, y);
    simulated.monitor = monitor;
}

void fillGaze(SimulatedInputEvent& simulated, int x, int y, int monitor)
{
    simulated.code = WM_EYETRACKER_SAMPLE;
    simulated.position = packPoint(x, y);
    simulated.monitor = monitor;
    auto sample = std::make_unique<EYETRACKERMSG>();
    sample->flags = 1;
    sample->monitor = monitor;
    sample->gazeX = x;
    sample->gazeY = y;
    simulated.gaze = std::move(sample);
}

void fillButton(SimulatedInputEvent& simulated, std::uint32_t message, int parameter)
{
    simulated.code = std::int32_t(message);
    simulated.parameter = parameter;
}

// A point of monitor 0's run window, both bounds included.
void randomWindowPoint(int& x, int& y)
{
    RandomGenerator generator;
    const int width = currentGraphics ? currentGraphics->windowWidth(0) : 0;
    const int height = currentGraphics ? currentGraphics->windowHeight(0) : 0;
    x = generator.uniform(0, width);
    y = generator.uniform(0, height);
}

QString replacePlaceholders(QString format, const QString& zero, const QString& one = QString())
{
    // One pass, so that an inserted text holding "%1" stays as it is.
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

QString stimulusItem(Element* event, Stimulus* stimulus, int index)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    const QStringList items = source ? source->stimulusItems(stimulus) : QStringList();
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

QString currentItemOf(Element* event, Stimulus* stimulus)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    return source ? source->currentItem(stimulus) : QString();
}

int itemCountOf(Element* event, Stimulus* stimulus)
{
    ResponseEvent* source = dynamic_cast<ResponseEvent*>(event);
    return source ? source->stimulusItems(stimulus).size() : 0;
}

// An element of any kind by its name (or qualified name).
Element* findScriptElement(Script* script, const QString& name)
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

} // namespace

ResponseEvent::~ResponseEvent() = default;

ResponseEvent* responseEventOf(Element* event)
{
    return dynamic_cast<ResponseEvent*>(event);
}

// ---- Construction ----

ResponseValues::ResponseValues() : m_script(currentScript)
{
    if (m_script)
        m_script->responseValuesList.append(this);
}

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

ValidResponseValues::ValidResponseValues(Element* owner, ResponseValues* correctValues) : correctValues(correctValues)
{
    this->owner = owner;
}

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
    values.defined = true;
    if (deviceKind == KindTcpIpListener)
        return false;
    values.parseItem(item, deviceKind, quoted);
    return true;
}

void ResponseValues::appendValue(const ExpressionValue& value)
{
    if (!values.contains(value))
        values.append(value);
}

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
    if (code == 0)
        noResponse = true;
    appendValue(ExpressionValue(code));
    kind = KindCodes;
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

void ResponseValues::parseKeyValue(const QString& item, bool quoted)
{
    const QString notValid = QStringLiteral("'%1' is not a valid setting.");
    if (quoted) {
        if (item.isEmpty()) {
            noResponse = true;
            return;
        }
        if (item.size() != 1) {
            reportError(notValid, item);
            return;
        }
        const QChar c = item.at(0);
        if (c.unicode() == 0 || c.unicode() > 0xFF) {
            noResponse = true;
            return;
        }
        const int code = scanCodeFromKeyName(item);
        if (code > 0)
            appendValue(ExpressionValue(code));
        static const int keypad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            appendValue(ExpressionValue(keypad[c.unicode() - '0']));
        kind = KindCodes;
        return;
    }
    if (isAnyResponseWord(item)) {
        anyResponse = true;
    } else if (isNoResponseWord(item)) {
        noResponse = true;
    } else if (!parseReference(item) && !parseCode(item)) {
        reportError(notValid, item);
    }
}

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
    case KindCom:
    case KindInstruct:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindSurveyItem:
    case KindXid:
        parseKeyValue(item, quoted);
        return;
    case KindLikert:
        if (isAnyResponseWord(item))
            anyResponse = true;
        else if (isNoResponseWord(item))
            noResponse = true;
        else if (!parseReference(item) && !parseCode(item))
            reportError(notValid, item);
        return;
    case KindJoystick: {
        if (isNoResponseWord(item)) {
            noResponse = true;
            return;
        }
        if (isAnyResponseWord(item)) {
            anyResponse = true;
            return;
        }
        const int index = findKeyword(item, joystickInputNames, joystickInputNameCount);
        if (index >= 0) {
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
    case KindMouse:
    case KindMouseKey: {
        if (isNoResponseWord(item)) {
            noResponse = true;
            return;
        }
        if (isAnyResponseWord(item)) {
            anyResponse = true;
            return;
        }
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
    case KindDragDrop:
    case KindEyeTracker:
    case KindMouseOver:
    case KindTouchScreen:
        kind = KindStimuli;
        if (isNoResponseWord(item))
            noResponse = true;
        else if (isAnyResponseWord(item))
            anyResponse = true;
        else if (!parseStimulusName(item, refused) && !parseReference(item))
            reportError(notValid, item);
        return;
    case KindOpenEnded:
    case KindSpeech:
    case KindVoice:
    case KindSurveyPage:
        if (quoted) {
            if (!texts.contains(item))
                texts.append(item);
            kind = KindTexts;
            return;
        }
        if (isNoResponseWord(item)) {
            noResponse = true;
            return;
        }
        if (isAnyResponseWord(item)) {
            anyResponse = true;
            return;
        }
        if (deviceKind != KindSurveyPage && parseStimulusName(item, refused))
            return;
        if (deviceKind != KindSpeech && deviceKind != KindVoice && parseReference(item))
            return;
        reportError(deviceKind == KindSurveyPage ? invalidSyntax : notValid, item);
        return;
    case KindVoiceKey:
    case KindVoiceRecord: {
        kind = KindCodes;
        if (isAnyResponseWord(item)) {
            anyResponse = true;
            return;
        }
        if (isNoResponseWord(item)) {
            noResponse = true;
            return;
        }
        int code = 0;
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
    switch (value.kind()) {
    case ExpressionValue::KindInteger:
        return int(qBound<std::int64_t>(-256, value.intValue(), 256));
    case ExpressionValue::KindString: {
        const int code = scanCodeFromKeyName(value.toString());
        return code < 1 ? -256 : code;
    }
    case ExpressionValue::KindProperty: {
        Property* property = value.property();
        const ExpressionValue current = property->getValue();
        if (current.kind() == ExpressionValue::KindInteger)
            return int(qBound<std::int64_t>(-256, current.intValue(), 256));
        const QString text = current.toString();
        if (current.kind() == ExpressionValue::KindString) {
            const int code = scanCodeFromKeyName(text);
            if (code >= 1)
                return code;
        }
        postExecutionError(replacePlaceholders(QStringLiteral("Response property '%0' returned an invalid value '%1'."),
                                               property->fullName(), text));
        return -256;
    }
    default:
        postExecutionError(replacePlaceholders(QStringLiteral("Response value '%0' is invalid."), value.toString()));
        return -256;
    }
}

void ResponseValues::addCode(int code)
{
    if (code < -255 || code > 255)
        return;
    if (code >= 0)
        pressCodes.set(std::size_t(code));
    else
        releaseCodes.set(std::size_t(-code));
    const int absolute = code < 0 ? -code : code;
    if (!codeList.contains(absolute))
        codeList.append(absolute);
}

bool ResponseValues::refreshCodes(int deviceKind)
{
    if (!isCodeDevice(deviceKind) && deviceKind != KindLikert)
        return true;
    for (const ExpressionValue& value : qAsConst(values))
        addCode(codeOfValue(value));
    return true;
}

void ResponseValues::clear()
{
    pressCodes.reset();
    releaseCodes.reset();
    codeList.clear();
}

// ---- Questions about the set ----

bool ResponseValues::allowsNoResponse() const
{
    return noResponse || responseMode == 4;
}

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

int ValidResponseValues::valueKind() const
{
    if ((!defined || kind == KindNone) && correctValues && correctValues->isDefined())
        return correctValues->valueKind();
    return kind;
}

bool ResponseValues::stimulusContains(Element* event, VisualStimulus* stimulus, int x, int y, int monitor)
{
    ResponseEvent* source = responseEventOf(event);
    Rect bounds;
    if (!source || !stimulus || stimulus->monitor != monitor || !source->stimulusBounds(stimulus, bounds))
        return false;
    return x >= bounds.x && x < bounds.x + bounds.w && y >= bounds.y && y < bounds.y + bounds.h;
}

bool ResponseValues::stimulusUnderPoint(Element* event, int x, int y, int monitor, QString& name)
{
    name = QStringLiteral("0");
    for (VisualStimulus* stimulus : qAsConst(stimuli)) {
        if (stimulusContains(event, stimulus, x, y, monitor)) {
            name = stimulus->name();
            return true;
        }
    }
    if (acceptsAny()) {
        if (ResponseEvent* source = responseEventOf(event)) {
            for (VisualStimulus* stimulus : source->shownStimuli()) {
                if (stimulusContains(event, stimulus, x, y, monitor)) {
                    name = stimulus->name();
                    return true;
                }
            }
        }
    }
    return false;
}

bool ValidResponseValues::stimulusUnderPoint(Element* event, int x, int y, int monitor, QString& name)
{
    if (ResponseValues::stimulusUnderPoint(event, x, y, monitor, name))
        return true;
    return correctValues && correctValues->stimulusUnderPoint(event, x, y, monitor, name);
}

// ---- Matching ----

bool ResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    return matchesBase(event, record, deviceKind);
}

bool ResponseValues::matchesBase(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (acceptsAny())
        return true;
    const int code = record.code;
    const PointerEvent& pointer = record.pointer;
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
    case KindCom:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        if (allowsNoResponse() && code == 0)
            return true;
        if (code >= 0 && code <= 255)
            return pressCodes.test(std::size_t(code));
        if (code >= -255 && code <= -1)
            return releaseCodes.test(std::size_t(-code));
        return false;
    case KindJoystick:
        if (allowsNoResponse() && code == 0)
            return true;
        return code >= 0 && code <= 65 && joystickFlags.test(std::size_t(code));
    case KindDragDrop: {
        if (allowsNoResponse() && isEmptyRecord(record))
            return true;
        ResponseEvent* source = responseEventOf(event);
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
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
    case KindEyeTracker:
        // Areas of interest come with an eye-tracker element; without one a gaze never matches.
        return allowsNoResponse();
    case KindInstruct:
    case KindSurveyItem:
    case KindVoiceKey:
    case KindVoiceRecord:
        return true;
    case KindMouse:
    case KindMouseKey:
    case KindMouseOver:
    case KindTouchScreen: {
        const bool mouse = deviceKind == KindMouse || deviceKind == KindMouseKey;
        if (mouse && (kind == KindNone || kind == KindCodes)) {
            if (pointer.event == PointerCode::None)
                return allowsNoResponse();
            return pointer.event >= 0 && pointer.event <= 20 && mouseEventFlags.test(std::size_t(pointer.event));
        }
        if (mouse && kind != KindStimuli && kind != KindReferences)
            return false;
        const int filter = pointerOnStimulus(deviceKind == KindMouseOver);
        if (filter >= 0)
            return filter == 1;
        if (!mouse || kind == KindStimuli)
            return anyStimulusContains();
        Script* script = m_script ? m_script : currentScript;
        for (const ExpressionValue& stored : qAsConst(values)) {
            ExpressionValue value = stored;
            if (Property* property = stored.property())
                value = property->getValue();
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
    case KindOpenEnded:
    case KindSurveyPage:
        if (record.text.isEmpty())
            return allowsNoResponse();
        if (kind != KindTexts)
            return false;
        for (const QString& text : qAsConst(texts)) {
            if (record.text.compare(text, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    case KindSpeech:
    case KindVoice: {
        if (record.text.isEmpty())
            return allowsNoResponse();
        if (kind != KindTexts)
            return false;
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

bool CorrectResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (ResponseValues::acceptsAny())
        return true;
    if (deviceKind == KindLikert) {
        if (allowsNoResponse() && record.code == 0)
            return true;
        return record.code >= 0 && record.code <= 255 && pressCodes.test(std::size_t(record.code));
    }
    if (deviceKind == KindOpenEnded && !record.text.isEmpty()) {
        if (kind == KindStimuli) {
            for (VisualStimulus* stimulus : qAsConst(stimuli)) {
                if (record.text.compare(currentItemOf(event, stimulus), Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        }
        if (kind == KindReferences) {
            for (const ExpressionValue& value : qAsConst(values)) {
                if (value.kind() == ExpressionValue::KindElement) {
                    auto* stimulus = dynamic_cast<Stimulus*>(value.element());
                    if (!stimulus) {
                        reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
                        continue;
                    }
                    if (record.text.compare(currentItemOf(event, stimulus), Qt::CaseInsensitive) == 0)
                        return true;
                } else {
                    ExpressionValue current = value;
                    if (Property* property = value.property())
                        current = property->getValue();
                    const QString text = current.toString();
                    if (record.text.compare(text, Qt::CaseInsensitive) == 0)
                        return true;
                }
            }
            return false;
        }
    }
    if ((deviceKind == KindSpeech || deviceKind == KindVoice) && !record.text.isEmpty() && kind == KindStimuli) {
        const QString answer = normalizeText(record.text);
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            if (answer == normalizeText(currentItemOf(event, stimulus)))
                return true;
        }
        return false;
    }
    return matchesBase(event, record, deviceKind);
}

bool ValidResponseValues::matches(Element* event, const ResponseRecord& record, int deviceKind)
{
    if (acceptsAny())
        return isPossibleResponse(event, record, deviceKind);
    if (correctValues && correctValues->isDefined() && correctValues->matches(event, record, deviceKind))
        return true;
    if (deviceKind == KindLikert) {
        ResponseEvent* source = responseEventOf(event);
        const int points = source ? source->scalePointCount() : 0;
        return record.code >= 1 && record.code <= points && record.code <= 255
            && pressCodes.test(std::size_t(record.code));
    }
    const auto anyItemMatches = [&](Stimulus* stimulus, bool normalized) {
        const int count = itemCountOf(event, stimulus);
        for (int i = 0; i < count; ++i) {
            const QString item = stimulusItem(event, stimulus, i);
            if (normalized ? normalizeText(record.text) == normalizeText(item)
                           : record.text.compare(item, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (deviceKind == KindOpenEnded && !record.text.isEmpty()) {
        if (kind == KindStimuli) {
            for (VisualStimulus* stimulus : qAsConst(stimuli)) {
                if (anyItemMatches(stimulus, false))
                    return true;
            }
            return false;
        }
        if (kind == KindReferences) {
            if (values.isEmpty())
                return true;
            for (const ExpressionValue& value : qAsConst(values)) {
                if (value.kind() == ExpressionValue::KindElement) {
                    auto* stimulus = dynamic_cast<Stimulus*>(value.element());
                    if (!stimulus) {
                        reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
                        continue;
                    }
                    if (anyItemMatches(stimulus, false))
                        return true;
                } else {
                    ExpressionValue current = value;
                    if (Property* property = value.property())
                        current = property->getValue();
                    const QString text = current.toString();
                    if (record.text.compare(text, Qt::CaseInsensitive) == 0)
                        return true;
                }
            }
            return false;
        }
    }
    if ((deviceKind == KindSpeech || deviceKind == KindVoice) && !record.text.isEmpty() && kind == KindStimuli) {
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            if (anyItemMatches(stimulus, true))
                return true;
        }
        return false;
    }
    if (deviceKind == KindTcpIpListener)
        return false;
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

bool ValidResponseValues::isPossibleResponse(Element* event, const ResponseRecord& record, int deviceKind)
{
    const int code = record.code;
    switch (deviceKind) {
    case KindCom:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        return code >= 0 && code <= 255;
    case KindJoystick:
        return code >= 0 && code <= 65;
    case KindLikert: {
        ResponseEvent* source = responseEventOf(event);
        return code >= 1 && code <= (source ? source->scalePointCount() : 0);
    }
    case KindMouse:
    case KindMouseKey: {
        const int k = valueKind();
        if (k == KindNone || k == KindCodes)
            return record.pointer.event >= 0 && record.pointer.event <= 20;
        return k == KindStimuli && isPointerPress(record);
    }
    case KindDragDrop:
    case KindMouseOver:
    case KindTouchScreen:
        return isPointerPress(record);
    case KindEyeTracker:
    case KindInstruct:
    case KindOpenEnded:
    case KindSpeech:
    case KindSurveyItem:
    case KindSurveyPage:
    case KindVoice:
        return true;
    case KindVoiceKey:
    case KindVoiceRecord:
        return code == 1;
    default:
        return false;
    }
}

// ---- Counting ----

int ResponseValues::responseCount(Element* event, int deviceKind)
{
    ResponseEvent* source = responseEventOf(event);
    const auto stimulusNumber = [source]() { return source ? int(source->shownStimuli().size()) : 0; };
    switch (deviceKind) {
    case KindCom:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        return 256;
    case KindJoystick:
        return 65;
    case KindLikert:
        return source ? source->scalePointCount() : 0;
    case KindMouse:
        return valueKind() == KindStimuli ? stimulusNumber() : 21;
    case KindDragDrop:
    case KindEyeTracker:
    case KindMouseOver:
    case KindTouchScreen:
        return stimulusNumber();
    case KindMouseKey:
        return 21;
    case KindOpenEnded:
    case KindSpeech:
    case KindSurveyPage:
    case KindVoice:
        return -1;
    case KindSurveyItem:
        return 2;
    case KindVoiceKey:
    case KindVoiceRecord:
        return 1;
    default:
        return 0;
    }
}

int ResponseValues::definedCount(Element* event, int deviceKind)
{
    return definedCountBase(event, deviceKind);
}

int ResponseValues::definedCountBase(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    switch (deviceKind) {
    case KindCom:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        return values.size();
    case KindInstruct:
    case KindSurveyItem:
    case KindVoiceKey:
    case KindVoiceRecord:
        return 1;
    case KindJoystick:
        return int(joystickFlags.count());
    case KindMouse:
    case KindMouseKey:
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
    case KindDragDrop:
    case KindEyeTracker:
    case KindMouseOver:
    case KindTouchScreen:
        return stimuli.size();
    case KindSurveyPage:
        return texts.size();
    default:
        return 0;
    }
}

int CorrectResponseValues::definedCount(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    if (deviceKind == KindLikert)
        return values.size();
    if (deviceKind == KindOpenEnded || deviceKind == KindSpeech || deviceKind == KindVoice) {
        switch (kind) {
        case KindStimuli:
            return stimuli.size();
        case KindTexts:
            return texts.size();
        case KindReferences: {
            int count = 0;
            for (const ExpressionValue& value : qAsConst(values)) {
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

int ValidResponseValues::ownCount(Element* event, int deviceKind)
{
    if (acceptsAny())
        return responseCount(event, deviceKind);
    if (!defined)
        return 0;
    if (deviceKind == KindLikert) {
        ResponseEvent* source = responseEventOf(event);
        return source ? source->scalePointCount() : 0;
    }
    if (deviceKind == KindOpenEnded || deviceKind == KindSpeech || deviceKind == KindVoice) {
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
                count += stimulus ? itemCountOf(event, stimulus) : 1;
            }
            return count;
        }
        default:
            return definedCountBase(event, deviceKind);
        }
    }
    if (deviceKind == KindTcpIpListener)
        return 0;
    return definedCountBase(event, deviceKind);
}

int ValidResponseValues::definedCount(Element* event, int deviceKind)
{
    const int own = ownCount(event, deviceKind);
    if (own != 0 || !correctValues)
        return own;
    if (defined && allowsNoResponse())
        return 0;
    return acceptsAny() ? correctValues->responseCount(event, deviceKind)
                        : correctValues->definedCount(event, deviceKind);
}

// ---- Simulation ----

bool ResponseValues::makeAnyResponse(int number, Element* event, int deviceKind, SimulatedInputEvent& simulated,
                                     QString& text)
{
    if (!acceptsAny())
        return false;
    ResponseEvent* source = responseEventOf(event);
    switch (deviceKind) {
    case KindCom:
    case KindJoystick:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        simulated.code = number + 1;
        break;
    case KindVoiceKey:
    case KindVoiceRecord:
        simulated.code = 1;
        break;
    case KindLikert:
        fillButton(simulated, WM_LIKERT_BUTTON, number + 1);
        break;
    case KindMouse:
    case KindMouseKey:
        if (valueKind() != KindStimuli) {
            fillMouse(simulated, number == 6 || number == 7 ? 0 : number, 0, 0, 0);
            break;
        }
        Q_FALLTHROUGH();
    case KindDragDrop:
    case KindEyeTracker:
    case KindMouseOver:
    case KindTouchScreen: {
        const QList<VisualStimulus*> shown = source ? source->shownStimuli() : QList<VisualStimulus*>();
        Rect bounds;
        if (number < 0 || number >= shown.size() || !source->stimulusBounds(shown.at(number), bounds))
            break;
        VisualStimulus* stimulus = shown.at(number);
        const int x = bounds.x + bounds.w / 2;
        const int y = bounds.y + bounds.h / 2;
        if (deviceKind == KindEyeTracker)
            fillGaze(simulated, x, y, stimulus->monitor);
        else
            fillMouse(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
        break;
    }
    case KindInstruct:
        fillButton(simulated, WM_INSTRUCT_BUTTON, 5003);
        break;
    case KindSurveyItem:
        fillButton(simulated, WM_NAVIGATION_BUTTON, 5005);
        break;
    case KindOpenEnded:
    case KindSpeech:
    case KindSurveyPage:
    case KindVoice:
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
    if (definedCountBase(event, deviceKind) <= 0)
        return;
    ResponseEvent* source = responseEventOf(event);
    const bool mouse = deviceKind == KindMouse || deviceKind == KindMouseKey;
    switch (deviceKind) {
    case KindCom:
    case KindKeyboard:
    case KindLpt:
    case KindLptData:
    case KindXid:
        if (number >= 0 && number < values.size())
            simulated.code = codeOfValue(values.at(number));
        return;
    case KindJoystick: {
        int seen = 0;
        for (std::size_t i = 0; i < joystickFlags.size(); ++i) {
            if (joystickFlags.test(i) && seen++ == number) {
                simulated.code = int(i);
                return;
            }
        }
        return;
    }
    case KindLikert:
        fillButton(simulated, WM_LIKERT_BUTTON, number + 1);
        return;
    case KindInstruct:
        fillButton(simulated, WM_INSTRUCT_BUTTON, 5003);
        return;
    case KindSurveyItem:
        fillButton(simulated, WM_NAVIGATION_BUTTON, 5005);
        return;
    case KindVoiceKey:
    case KindVoiceRecord:
        simulated.code = 1;
        return;
    default:
        break;
    }

    if (isStimulusDevice(deviceKind) || (mouse && kind == KindStimuli)) {
        QList<VisualStimulus*> candidates;
        QList<Rect> rects;
        for (VisualStimulus* stimulus : qAsConst(stimuli)) {
            Rect bounds;
            if (source && source->stimulusBounds(stimulus, bounds) && bounds.w > 0 && bounds.h > 0) {
                candidates.append(stimulus);
                rects.append(bounds);
            }
        }
        if (candidates.isEmpty()) {
            postExecutionError(QStringLiteral("Monkey response failed: No non-empty response stimuli are available to "
                                              "select for a mouse response."));
            return;
        }
        const int pick = int(unsigned(number) % unsigned(candidates.size()));
        VisualStimulus* stimulus = candidates.at(pick);
        const Rect& bounds = rects.at(pick);
        RandomGenerator generator;
        const int x = generator.uniform(bounds.x, bounds.x + bounds.w - 1);
        const int y = generator.uniform(bounds.y, bounds.y + bounds.h - 1);
        switch (deviceKind) {
        case KindDragDrop:
            if (source->isDropTarget(stimulus)) {
                fillMouse(simulated, PointerCode::DragDrop, x, y, stimulus->monitor);
                simulated.dragged = stimulus;
                simulated.target = source->randomDropTarget(stimulus);
            } else {
                fillMouse(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
            }
            return;
        case KindEyeTracker:
            fillGaze(simulated, x, y, stimulus->monitor);
            return;
        case KindMouseOver:
            fillMouse(simulated, PointerCode::MouseMove, x, y, stimulus->monitor);
            return;
        default:
            fillMouse(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
            return;
        }
    }

    if (mouse && kind == KindCodes) {
        int seen = 0;
        for (std::size_t i = 0; i < mouseEventFlags.size(); ++i) {
            if (mouseEventFlags.test(i) && seen++ == number) {
                int x = 0;
                int y = 0;
                randomWindowPoint(x, y);
                fillMouse(simulated, int(i), x, y, 0);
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
        ExpressionValue value = values.at(number);
        if (Property* property = value.property())
            value = property->getValue();
        Element* element = nullptr;
        if (value.kind() == ExpressionValue::KindString) {
            Script* script = m_script ? m_script : currentScript;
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
            if (source && source->stimulusBounds(stimulus, bounds))
                fillMouse(simulated, PointerCode::LButtonDown, bounds.x + bounds.w / 2, bounds.y + bounds.h / 2,
                          stimulus->monitor);
            return;
        }
        const std::int64_t index = value.toInt64();
        if (!value.isInteger() || index < 0 || index > 20) {
            postExecutionError(replacePlaceholders(
                QStringLiteral("Monkey response failed: '%1' is not a valid mouse response."), QString(),
                value.toString()));
            return;
        }
        fillMouse(simulated, int(index), 0, 0, 0);
    }
}

void CorrectResponseValues::makeMonkeyResponse(int number, Element* event, int deviceKind,
                                               SimulatedInputEvent& simulated, QString& text)
{
    if (makeAnyResponse(number, event, deviceKind, simulated, text))
        return;
    if (definedCount(event, deviceKind) <= 0)
        return;
    if (deviceKind == KindOpenEnded || deviceKind == KindSpeech || deviceKind == KindVoice) {
        const bool speech = deviceKind != KindOpenEnded;
        QString answer;
        if (kind == KindStimuli && number >= 0 && number < stimuli.size()) {
            answer = currentItemOf(event, stimuli.at(number));
            if (speech)
                answer = normalizeText(answer);
        } else if (kind == KindTexts && number >= 0 && number < texts.size()) {
            answer = texts.at(number);
        } else if (kind == KindReferences && !speech && number >= 0 && number < values.size()) {
            const ExpressionValue& value = values.at(number);
            if (value.kind() == ExpressionValue::KindElement) {
                if (auto* stimulus = dynamic_cast<Stimulus*>(value.element()))
                    answer = currentItemOf(event, stimulus);
                else
                    reportError(QStringLiteral("'%1' is not a valid setting."), value.element()->name());
            } else {
                ExpressionValue current = value;
                if (Property* property = value.property())
                    current = property->getValue();
                answer = current.toString();
            }
        }
        text = answer;
        simulated.text = answer;
        return;
    }
    if (deviceKind == KindTcpIpListener)
        return;
    makeMonkeyResponseBase(number, event, deviceKind, simulated);
}

void ValidResponseValues::makeMonkeyResponse(int number, Element* event, int deviceKind,
                                             SimulatedInputEvent& simulated, QString& text)
{
    if (makeAnyResponse(number, event, deviceKind, simulated, text))
        return;
    const int own = defined ? ownCount(event, deviceKind) : 0;
    if (defined && own > 0) {
        if (deviceKind == KindLikert) {
            fillButton(simulated, WM_LIKERT_BUTTON, number + 1);
            return;
        }
        if (deviceKind == KindOpenEnded || deviceKind == KindSpeech || deviceKind == KindVoice) {
            const bool speech = deviceKind != KindOpenEnded;
            QString answer;
            if (kind == KindStimuli) {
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
                    const int count = stimulus ? itemCountOf(event, stimulus) : 1;
                    if (number < before + count) {
                        if (stimulus) {
                            answer = stimulusItem(event, stimulus, number - before);
                        } else {
                            ExpressionValue current = value;
                            if (Property* property = value.property())
                                current = property->getValue();
                            answer = current.toString();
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
        if (deviceKind == KindTcpIpListener)
            return;
        makeMonkeyResponseBase(number, event, deviceKind, simulated);
        return;
    }
    if (defined && own == 0 && allowsNoResponse())
        return;
    if (correctValues)
        correctValues->makeMonkeyResponse(number, event, deviceKind, simulated, text);
}

} // namespace vortelan
