/*
 * Reads which input port a setting names into an InputDeviceSetting, and reads the hexadecimal
 * addresses given to parallel ports. parsePort picks the device family from the start of the word:
 * com and xid get their device from the Manager, lpt and lptdata are registered with ParallelPort,
 * and eyetracker sets only the kind. parseLptAddresses runs parsePort on each port word, then
 * stores the address that follows the equals sign.
 */
#include "runtime/model/Element.h"

#include "runtime/input/InputDeviceSetting.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/input/ParallelPort.h"

namespace vortelan {

namespace {

// Device kinds: the ids of inputDeviceNames.
enum DeviceKind { ComKind = 0, EyeTrackerKind = 2, LptKind = 7, LptDataKind = 8, XidKind = 21 };

bool startsWith(const QString& word, const char* prefix)
{
    return word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

int Element::parsePort(const QString& value, InputDeviceSetting& setting)
{
    QString word;
    const int afterWord = readToken(value, 0, word);

    const bool com = startsWith(word, "com");
    if (com || startsWith(word, "xid")) {
        setting.kind = com ? ComKind : XidKind;
        bool hasDigits = false;
        const int number = readPortNumber(word, 3, hasDigits);
        int pos = afterWord;
        int close = -1;
        // com2 gives port 2 and "COM2". Without a number, or with 0, the name is looked for in
        // parentheses, as in com("name"), and port becomes 0.
        if (hasDigits && number != 0) {
            setting.port = number;
            setting.portName = QStringLiteral("COM%1").arg(number);
        } else {
            int open = -1;
            if (!findParentheses(*this, value, afterWord, open, close))
                return -1;
            QString name;
            pos = readQuotedPortName(value, open, close, name);
            setting.port = 0;
            setting.portName = name;
        }
        // port and portName are filled in first, since the whole setting is handed over to find
        // the device.
        setting.device = managerSerialPort(setting);
        return checkTrailingText(value, pos, close);
    }

    // Tested before lpt, because lptdata also begins with those three letters.
    const bool lptData = startsWith(word, "lptdata");
    if (lptData || startsWith(word, "lpt")) {
        setting.kind = lptData ? LptDataKind : LptKind;
        // The number is read after three characters for both words, so lptdata never names a port:
        // it always takes the first one.
        bool hasDigits = false;
        int number = readPortNumber(word, 3, hasDigits);
        ParallelPort* parallel = ParallelPort::instance();
        if (number <= 0) {
            number = parallel->findFirstPort();
            if (number == 0)
                scriptWarning(QStringLiteral("No parallel ports were found on this machine."));
        }
        // With no port found, number is still 0 here: the warning does not stop the parse.
        setting.port = number;
        parallel->registerPort(number, false);
        return checkTrailingText(value, afterWord, -1);
    }

    if (startsWith(word, "eyetracker")) {
        setting.kind = EyeTrackerKind;
        return checkTrailingText(value, afterWord, -1);
    }

    scriptErrorArg(parsertext::notValidSetting(), word);
    return -1;
}

int Element::parseLptAddresses(const QString& value)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;

    int pos = open + 1;
    while (pos < close) {
        QString word;
        const int afterWord = readToken(value, pos, word);
        InputDeviceSetting setting;
        // The kind decides below, not the return value. lptdata is therefore refused too, and a
        // bare lpt gives the address to the first port found.
        parsePort(word, setting);
        if (setting.kind != LptKind) {
            scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        const int equals = value.indexOf(QLatin1Char('='), afterWord);
        if (equals < 0) {
            scriptErrorArg(parsertext::missing(), QStringLiteral("="));
            return -1;
        }
        int address = 0;
        pos = readHexInteger(value, equals + 1, address);
        // A good address is followed by at least the closing parenthesis, so a position at the end
        // of the value means that none was read.
        if (pos >= value.size()) {
            scriptErrorArg(QStringLiteral("Invalid setting. %1 must be a hexadecimal number."), QStringLiteral("Address"));
            return -1;
        }
        ParallelPort::instance()->setAddress(setting.port, std::uint16_t(address));
        pos = skipSeparators(value, pos);
    }
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
