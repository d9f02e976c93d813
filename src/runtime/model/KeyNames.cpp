/*
 * Translates between the key names of scripts and keyboard scan codes, in both directions. Single
 * characters are looked up on the current layout through the platform, while key words come from a
 * fixed table. The two directions are not inverses: "up" gives 200, and 200 reads back as an arrow
 * character.
 */
#include "runtime/model/KeyNames.h"

#include "platform/input/KeyboardLayout.h"

#include <QtGlobal>

namespace vortelan {

namespace {

int scanCodeOfCharacter(char32_t character)
{
    const int code = platform::scanCodeForCharacter(character);
    // The platform's 0 becomes -1 here, because a 0 from scanCodeFromKeyName means that the text
    // is not a key name.
    return code == 0 ? -1 : code;
}

} // namespace

int scanCodeFromKeyName(const QString& name)
{
    switch (name.size()) {
    case 0:
        return 0;
    case 1: {
        const QChar c = name.at(0);
        // A lone surrogate is no character of any layout.
        if (c.isSurrogate())
            return -1;
        return scanCodeOfCharacter(c.unicode());
    }
    case 2:
        // A character that needs two UTF-16 units is still one character.
        if (name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate())
            return scanCodeOfCharacter(QChar::surrogateToUcs4(name.at(0), name.at(1)));
        if (name.at(0) == QLatin1Char('~')) {
            // The escape letters are case-sensitive, unlike the key words.
            const QChar escaped = name.at(1);
            if (escaped == QLatin1Char('"'))
                return scanCodeOfCharacter(U'"');
            if (escaped == QLatin1Char('n') || escaped == QLatin1Char('r'))
                return scanCodeOfCharacter(13);
            if (escaped == QLatin1Char('t'))
                return scanCodeOfCharacter(9);
            // Any other character after the tilde makes the name no key, and the word table is not
            // tried.
            return 0;
        }
        // Two plain characters can still be a key word: "up" is in the table below.
        break;
    default:
        break;
    }

    // Extended keys carry their set-1 code plus 128: up is 72 + 128 = 200.
    static const struct {
        const char* word;
        int scanCode;
    } words[] = {
        {"up", 200}, {"esc", 1}, {"tab", 15}, {"left", 203}, {"down", 208},
        {"right", 205}, {"space", 57}, {"return", 28}, {"delete", 14},
    };
    for (const auto& entry : words) {
        if (name.compare(QLatin1String(entry.word), Qt::CaseInsensitive) == 0)
            return entry.scanCode;
    }
    return 0;
}

QString keyNameFromScanCode(unsigned scanCode)
{
    // Codes that the key-name lookup does not name usefully.
    switch (scanCode) {
    case 89: return QStringLiteral("NUM =");
    case 91: return QStringLiteral("L Win");
    case 92: return QStringLiteral("R Win");
    case 93: return QStringLiteral("Apps");
    case 100: case 101: case 102: case 103: case 104: case 105: case 106:
        // Code 100 gives 100 - 100 + 13, so F13, and code 106 gives F19.
        return QStringLiteral("F%1").arg(scanCode - 100 + 13);
    case 115: return QStringLiteral("\\_");
    case 200: return QString(QChar(0x2191));
    case 203: return QString(QChar(0x2190));
    case 205: return QString(QChar(0x2192));
    case 208: return QString(QChar(0x2193));
    case 255: return QStringLiteral("Any");
    default: break;
    }

    const QString name = platform::keyNameText(scanCode);
    if (!name.isEmpty())
        return name;
    qDebug("Unknown scanCode=%04x (%u)", scanCode, scanCode);
    return QString();
}

} // namespace vortelan
