#include "runtime/model/Element.h"

#include "runtime/events/Defaults.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/input/ParallelPort.h"

#include <limits>

namespace vortelan {

namespace {

// Device kinds: the ids of inputDeviceNames.
enum DeviceKind {
    ComKind = 0,
    JoystickKind = 4,
    LptKind = 7,
    LptDataKind = 8,
    SpeechKind = 13,
    TcpIpListenerKind = 16,
    VoiceKind = 18,
    VoiceKeyKind = 19,
    VoiceRecordKind = 20,
    XidKind = 21,
};

bool startsWith(const QString& word, const char* prefix)
{
    return word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The rest of the word as a decimal number; 0 when it is not one. ok tells which.
int trailingNumber(const QString& word, int from, bool& ok)
{
    const int number = word.mid(from).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

int Element::parseInputDevice(const QString& value, InputDeviceSetting& setting)
{
    Script* script = currentScript;
    QString word;
    const int afterWord = readToken(value, 0, word);
    int pos = afterWord;
    int close = -1;

    const bool com = startsWith(word, "com");
    const bool xid = !com && startsWith(word, "xid");
    if (com || xid) {
        setting.kind = com ? ComKind : XidKind;
        bool validNumber = false;
        const int number = trailingNumber(word, 3, validNumber);
        setting.port = number;
        if (number != 0) {
            setting.portName = QStringLiteral("COM%1").arg(number);
        } else if (com || findUnquotedChar(value, afterWord, QLatin1Char('(')) >= 0) {
            int open = -1;
            if (!findParentheses(*this, value, afterWord, open, close))
                return -1;
            pos = readQuotedPortName(value, open, close, setting.portName);
            if (com && !validNumber && setting.portName.isEmpty()) {
                scriptErrorArg(parsertext::notValidSetting(), word);
                return -1;
            }
        } else {
            // The plain word xid: the response box is found without a port name.
            setting.portName.clear();
        }
        setting.device = managerSerialPort(setting);
        return checkTrailingText(value, pos, close);
    }

    const bool lptData = startsWith(word, "lptdata");
    if (lptData || startsWith(word, "lpt")) {
        setting.kind = lptData ? LptDataKind : LptKind;
        bool validNumber = false;
        int number = trailingNumber(word, lptData ? 7 : 3, validNumber);
        ParallelPort* parallel = ParallelPort::instance();
        if (number == 0) {
            number = parallel->findFirstPort();
            if (number == 0) {
                scriptErrorArg(QStringLiteral("'%1' settings requires an LPT port!"), word);
                return -1;
            }
        }
        setting.port = number;
        parallel->registerPort(number, true);
        return checkTrailingText(value, afterWord, -1);
    }

    if (startsWith(word, "tcpiplistener")) {
        const QString name = word.mid(14);
        Element* listener = script ? findElementWithPrefix(script->tcpIpListenerMap, script, name,
                                                           QStringLiteral("tcpiplistener."))
                                   : nullptr;
        if (!listener) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("tcpiplistener"),
                            groupSubstitutedName(script, name));
            return -1;
        }
        setting.kind = TcpIpListenerKind;
        setting.listener = listener;
        return checkTrailingText(value, afterWord, -1);
    }

    int kind = -1;
    readKeywordSetting(value, 0, inputDeviceNames, inputDeviceNameCount, kind);
    setting.kind = kind;
    if (kind < 0) {
        // The keyword reader has said so already; the device setting says it once more.
        scriptErrorArg(parsertext::notValidSetting(), word);
        return -1;
    }
    Manager* manager = Manager::instance();
    switch (kind) {
    case JoystickKind:
    case SpeechKind:
    case VoiceKind:
    case VoiceKeyKind:
    case VoiceRecordKind:
        if (!manager)
            return parserInternalFailure(QStringLiteral("Manager::use (%1)").arg(word), __LINE__);
        // Only raised, never lowered: one element that needs a device makes the run prepare it.
        if (kind == JoystickKind)
            manager->useJoystick = true;
        else if (kind == SpeechKind || kind == VoiceKind)
            manager->useSpeech = true;
        else
            manager->useVoiceKey = true;
        break;
    default:
        break;
    }
    return checkTrailingText(value, afterWord, -1);
}

int Element::parseComBaudRates(const QString& value)
{
    auto* defaults = dynamic_cast<Defaults*>(this);
    if (!defaults)
        return parserInternalFailure(QStringLiteral("Defaults of %1").arg(qualifiedName()), __LINE__);
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;

    int pos = open + 1;
    while (pos < close) {
        QString word;
        const int afterWord = readToken(value, pos, word);
        // The table holds COM1 to COM256; any other number, and a port given by name, has no entry,
        // and no device is asked for it.
        if (startsWith(word, "com")) {
            bool hasDigits = false;
            const int number = readPortNumber(word, 3, hasDigits);
            if (!hasDigits || number < 1 || number > Defaults::comPortCount) {
                scriptErrorArg(parsertext::notValidSetting(), value);
                return -1;
            }
        }
        InputDeviceSetting setting;
        parsePort(word, setting);
        if (setting.kind != ComKind) {
            scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        const int equals = value.indexOf(QLatin1Char('='), afterWord);
        if (equals < 0) {
            scriptErrorArg(parsertext::missing(), QStringLiteral("="));
            return -1;
        }
        int rate = 0;
        const int digits = skipWhiteSpace(value, equals + 1);
        const bool negative = digits < value.size() && value.at(digits) == QLatin1Char('-');
        pos = readInteger(value, equals + 1, rate);
        // 0 keeps the port's stored rate. A negative rate, or one past the integer range (read as its
        // largest value), is refused here: on the line it would fail at opening without naming the
        // setting, or set a rate never given.
        // A port without a rate ("com1 = ") was stored as rate -1, which the line refused only when opened.
        if (pos >= value.size() || pos == digits + (negative ? 1 : 0)) {
            scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        if (negative || rate == std::numeric_limits<int>::max()) {
            // The rate as written: one past the integer range reads as its largest value.
            const QString written = value.mid(digits, pos - digits).trimmed();
            scriptErrorArgs(QStringLiteral("'%1' is not a valid setting. %2 is not a baud rate a serial line can take."),
                             value, written);
            return -1;
        }
        defaults->comBaudRates[std::size_t(setting.port - 1)] = rate;
        pos = skipSeparators(value, pos);
    }
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
