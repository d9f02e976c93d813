/*
 * Reads the settings that control when trials stop, which subjects get an element, what a trial
 * records and which device signal it waits for. Every parser first finds its enclosing characters
 * or its legacy form, then moves a position through the text and stores values in the caller's
 * variables as it goes. The signal parser does more than read: it also obtains the serial port or
 * registers the parallel port that the setting names. Results already stored remain when a later
 * part of the same value fails.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/input/ParallelPort.h"

namespace vortelan {

namespace {

// Device kinds: the ids of inputDeviceNames.
enum DeviceKind { ComKind = 0, KeyboardKind = 5, LptKind = 7, LptDataKind = 8, MouseKind = 9, XidKind = 21 };

// Ignores case, so COM1 and com1 are the same device. It compares the beginning alone: "lptdata"
// also starts with "lpt", so that longer word needs its own test.
bool startsWith(const QString& word, const char* prefix)
{
    return word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

// As with branches, an opening parenthesis at the start selects the legacy form. Otherwise the
// expression is appended whenever parseExpression produced one, even if the result it returns
// reports a failure.
int Element::parseStop(const QString& value, QList<Expression*>& stopList)
{
    const int start = skipWhiteSpace(value, 0);
    if (start < value.size() && value.at(start) == QLatin1Char('('))
        return parseLegacyStop(value, stopList);
    Expression* expression = nullptr;
    const int result = parseExpression(value, expression);
    if (expression)
        stopList.append(expression);
    return result;
}

// The closing parenthesis is found first, because the check for trailing text starts behind it and
// not where the condition stopped reading.
int Element::parseLegacyStop(const QString& value, QList<Expression*>& stopList)
{
    const int close = findUnquotedChar(value, 0, QLatin1Char(')'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    QString condition;
    readLegacyCondition(value, condition);
    // The condition that failed to read stays in the list as an empty expression, as it always has.
    stopList.append(new Expression(this, condition, VTExtent::None));
    return checkTrailingText(value, close + 1, -1);
}

// For "(1 3 of 4)" the word "of" is found at 5; the numbers before it give groups 1 and 3, and the
// number from 7 on gives a total of 4.
int Element::parseSubjects(const QString& value, QList<int>& groups, int& total)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    const int of = value.indexOf(QLatin1String("of"), open + 1, Qt::CaseInsensitive);
    if (of < 0) {
        scriptErrorArg(parsertext::invalidSyntax(), value.mid(open + 1));
        return -1;
    }

    int pos = open + 1;
    while (pos < of) {
        int group = 0;
        pos = readInteger(value, pos, group);
        // Groups count from 1. Text that holds no number gives -1 from the reader and is refused
        // by the same test, which also keeps the loop from standing still on it.
        if (group <= 0) {
            scriptErrorArg(parsertext::invalidSyntax(), value.mid(pos));
            return -1;
        }
        // The load checks every group up to the largest number: one past any real design is refused.
        if (group > Script::maxGeneratedEntries) {
            scriptErrorArg(parsertext::notValidSetting(), value.trimmed());
            return -1;
        }
        groups.append(group);
        pos = skipSeparators(value, pos);
    }

    int count = 0;
    pos = readInteger(value, of + 2, count);
    if (count <= 0) {
        scriptErrorArg(parsertext::invalidSyntax(), value.mid(of + 2));
        return -1;
    }
    if (count > Script::maxGeneratedEntries) {
        scriptErrorArg(parsertext::notValidSetting(), value.trimmed());
        return -1;
    }
    // The total is stored once it has passed both checks; until then the caller keeps its old one.
    total = count;
    return checkTrailingText(value, pos, close);
}

// A quoted entry is kept as plain text without any lookup, while an unquoted word must name a
// stimulus of the current script. Quotes are thus the way to record a label that is not a
// stimulus.
int Element::parseTrialData(const QString& value, QStringList& names)
{
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findBrackets(*this, value, open, close))
        return -1;

    int pos = skipSeparators(value, open + 1);
    while (pos < close) {
        if (value.at(pos) == QLatin1Char('"')) {
            QString text;
            pos = readQuoted(value, pos, text);
            names.append(text);
        } else {
            QString word;
            pos = readToken(value, pos, word);
            // The closing bracket has to follow the word, so a word that reaches the end of the
            // value is refused.
            if (pos >= value.size()) {
                scriptErrorArg(parsertext::notValidSetting(), value);
                return -1;
            }
            if (!script || !findElement(script->stimulusLookup, script, word)) {
                scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"),
                                groupSubstitutedName(script, word));
                return -1;
            }
            names.append(word);
        }
        pos = skipSeparators(value, pos);
    }
    // The loop has already consumed everything up to the bracket, so the check starts at the
    // bracket itself.
    return checkTrailingText(value, close, close);
}

// The first word names the device and decides how the rest is read. A mouse takes an event or a
// stimulus; the other devices take a number, which becomes the signal's value. Device kind and
// port are filled in before the signal.
int Element::parsePortSignal(const QString& value, InputDeviceSetting& device, PortSignal& signal)
{
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    QString word;
    int pos = skipSeparators(value, readToken(value, open + 1, word));

    if (word.compare(QLatin1String("mouse"), Qt::CaseInsensitive) == 0) {
        device.kind = MouseKind;
        device.port = 0;
        QString event;
        const int afterEvent = readToken(value, pos, event);
        // Mouse event names are tried first, so a stimulus with the same name as an event cannot
        // be chosen here.
        const int id = findKeywordLinear(event, mouseEventNames, mouseEventNameCount);
        if (id >= 0) {
            signal.value = id;
        } else {
            Element* stimulus = script ? findElement(script->stimulusLookup, script, event) : nullptr;
            // The name must belong to a visual stimulus; other kinds of stimulus are refused.
            if (!stimulus || !isVisualStimulusType(stimulus->typeId())) {
                scriptErrorArg(parsertext::notValidSetting(), value);
                return -1;
            }
            // The value -1 marks a signal given by stimulus name, since event ids are 0 or more.
            signal.value = -1;
            signal.name = event;
        }
        return checkTrailingText(value, afterEvent, close);
    }

    int number = 0;
    pos = readInteger(value, pos, number);
    if (pos >= value.size()) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    // The trailing-text check ends at this parenthesis. It moves to the second group when the port
    // is named there.
    int end = close;

    if (word.compare(QLatin1String("keyboard"), Qt::CaseInsensitive) == 0) {
        device.kind = KeyboardKind;
        device.port = 0;
    } else if (startsWith(word, "com") || startsWith(word, "xid")) {
        device.kind = startsWith(word, "com") ? ComKind : XidKind;
        bool hasDigits = false;
        // The digits start behind the three letters of "com" or "xid". Both com2 and xid2 give
        // port 2 and the name COM2; a result of 0 means the name comes from the second group.
        const int port = readPortNumber(word, 3, hasDigits);
        device.port = port;
        if (port != 0) {
            device.portName = QStringLiteral("COM%1").arg(port);
        } else {
            // The port is named in a second group after the first: ("name").
            int nameOpen = -1;
            int nameClose = -1;
            if (!findParentheses(*this, value, close + 1, nameOpen, nameClose))
                return -1;
            QString name;
            const int afterName = readQuoted(value, nameOpen + 1, name);
            device.portName = name;
            // Reading the quoted name may end beyond the closing parenthesis, so the position is
            // held to it at most.
            pos = qMin(afterName, nameClose);
            end = nameClose;
        }
        // Kind, port and name are complete by now, and the lookup is handed the whole device
        // setting.
        device.device = managerSerialPort(device);
    } else if (startsWith(word, "lpt")) {
        // The longer word decides how many letters precede the digits: 7 for lptdata, 3 for lpt.
        // In lptdata2 the port is thus read from position 7.
        const bool lptData = startsWith(word, "lptdata");
        device.kind = lptData ? LptDataKind : LptKind;
        bool hasDigits = false;
        int port = readPortNumber(word, lptData ? 7 : 3, hasDigits);
        ParallelPort* parallel = ParallelPort::instance();
        // Without a positive port number the first port found on the machine is used. If there is
        // none, a warning is given and port 0 is kept, so the script still loads on a machine
        // without the hardware.
        if (port <= 0) {
            port = parallel->findFirstPort();
            if (port == 0)
                scriptWarning(QStringLiteral("No parallel ports were found on this machine."));
        }
        device.port = port;
        // The trial waits for the signal by reading the port: it is the port's input.
        parallel->registerPort(port, true);
    } else {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    signal.value = number;
    return checkTrailingText(value, pos, end);
}

} // namespace vortelan
