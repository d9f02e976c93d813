/*
 * Reads the settings that describe how data is written: which columns, in what format, whether
 * encrypted, and which extra streams are recorded. Each parser fills its caller's variables and
 * returns a position, or -1 once it has reported text it cannot read. Results may be partly filled
 * when -1 comes back, since values are stored as they are read. The stream setting also looks at
 * the current script, because a stream needs its device element.
 */
#include "runtime/model/Element.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/base/VTCrypt_win.h"

namespace vortelan {

namespace {

// parseDataFormat switches on the index found in dataFormatNames, so these values must stay in
// step with the order of that table.
enum DataFormat { CommaFormat = 0, FixedFormat = 1, FreeFormat = 2, TabFormat = 3 };

// Bit 0 of an event's data-stream code.
constexpr int eyeTrackerStream = 1;

bool scriptHasEyeTracker(const Script* script)
{
    return script && script->eyeTracker;
}

} // namespace

// The result -1 stands both for an unknown word and for "false" where it is not allowed. Within a
// list of streams "false" would contradict the others, so the list form passes allowFalse as
// false.
int Element::dataStreamKind(const QString& word, bool allowFalse)
{
    if (word.compare(QLatin1String("eyetracker"), Qt::CaseInsensitive) == 0)
        return 1;
    if (allowFalse && word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0;
    return -1;
}

// Either parentheses or square brackets may enclose the columns; a "(" anywhere in the value
// selects parentheses. Columns are appended as they are read, so those before a mistake stay in
// the list.
int Element::parseDataColumns(const QString& value, QStringList& columns, QList<int>* quoted)
{
    int open = -1;
    int close = -1;
    const bool found = value.contains(QLatin1Char('(')) ? findParentheses(*this, value, 0, open, close)
                                                        : findBrackets(*this, value, open, close);
    if (!found)
        return -1;

    int pos = skipSeparators(value, open + 1);
    while (pos < close) {
        QString column;
        if (value.at(pos) == QLatin1Char('"')) {
            pos = readQuoted(value, pos, column);
            // Noted before the column is appended, so the current size is the index it will get.
            // Starting from an empty list, a "b" c records index 1.
            if (quoted)
                quoted->append(columns.size());
        } else {
            const int end = readToken(value, pos, column);
            // A delimiter where a column should start: the rest cannot be read as columns.
            if (column.isEmpty()) {
                scriptErrorArg(parsertext::invalidSyntax(), value.mid(pos));
                return -1;
            }
            pos = end;
        }
        columns.append(column);
        pos = skipSeparators(value, pos);
    }
    return checkTrailingText(value, pos, close);
}

// An unknown word leaves format at -1 and the delimiter as it was. Fixed format keeps its own code
// 1 but gets the tab delimiter, and its warning does not make the value fail.
int Element::parseDataFormat(const QString& value, QString& delimiter, int& format)
{
    int index = -1;
    const int end = readKeywordSetting(value, 0, dataFormatNames, dataFormatNameCount, index);
    format = index;
    switch (index) {
    case CommaFormat:
        delimiter = QStringLiteral(",");
        break;
    case FixedFormat:
        delimiter = QStringLiteral("\t");
        scriptWarning(QStringLiteral("Fixed format data is no longer supported. Data will be saved in tab delimited format."));
        break;
    case FreeFormat:
        delimiter = QStringLiteral(" ");
        break;
    case TabFormat:
        delimiter = QStringLiteral("\t");
        break;
    default:
        return -1;
    }
    return checkTrailingText(value, end, -1);
}

int Element::parseEncrypt(const QString& value, int& encrypt, QString& password)
{
    QString word;
    const int afterWord = readToken(value, 0, word);
    const int index = findKeyword(word, booleanNames, booleanNameCount);
    if (index < 0) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    // The index serves as the flag: 0 is false and 1 is true, as in the boolean table that
    // parseErase uses.
    encrypt = index;
    if (index == 0) {
        // A password left from an earlier value is dropped when encryption is turned off.
        password.clear();
        return checkTrailingText(value, afterWord, -1);
    }

    if (skipWhiteSpace(value, afterWord) >= value.size()) {
        // The data password of files for which the script chose none: a setting, never logged.
        password = defaultPassword();
        return value.size();
    }
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, afterWord, open, close))
        return -1;
    // Both quotes must lie inside the parentheses. In true("abc") the parenthesis is at 4, the
    // quotes at 5 and 9, and the text between them is 9 - 5 - 1 = 3 characters long.
    const int firstQuote = value.indexOf(QLatin1Char('"'), open + 1);
    const int secondQuote = firstQuote < 0 ? -1 : value.indexOf(QLatin1Char('"'), firstQuote + 1);
    if (secondQuote < 0 || secondQuote > close) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    const QString text = value.mid(firstQuote + 1, secondQuote - firstQuote - 1);
    if (!text.isEmpty()) {
        password = text;
        return secondQuote + 1;
    }
    return checkTrailingText(value, secondQuote + 1, close);
}

int Element::parseDataStreams(const QString& value, int& code)
{
    // The code starts at -1, which means no stream was named; 0 is an explicit "false". Empty
    // parentheses leave it at -1.
    code = -1;
    int pos = 0;
    if (!value.contains(QLatin1Char('('))) {
        QString word;
        pos = readToken(value, 0, word);
        code = dataStreamKind(word, true);
        if (code < 0) {
            scriptErrorArg(parsertext::notValidSetting(), word);
            return -1;
        }
    } else {
        int open = -1;
        int close = -1;
        if (!findParentheses(*this, value, 0, open, close))
            return -1;
        pos = skipSeparators(value, open + 1);
        while (pos < close) {
            QString word;
            pos = readToken(value, pos, word);
            if (dataStreamKind(word, false) != 1) {
                scriptErrorArg(parsertext::notValidSetting(), word);
                return -1;
            }
            // The first stream has to replace the -1, because its bits are all set and combining
            // it with a stream bit would leave -1.
            code = code < 0 ? eyeTrackerStream : (code | eyeTrackerStream);
            pos = skipSeparators(value, pos);
        }
    }
    // The test for a positive code comes first because -1 has bit 0 set as well and would look
    // like the eye tracker. The missing element is reported, yet the position is still returned
    // and the code is kept.
    if (code > 0 && (code & eyeTrackerStream) && !scriptHasEyeTracker(currentScript))
        scriptError(QStringLiteral("The eyetracker element must be defined if datastreams is set to 'eyetracker'."));
    return pos;
}

} // namespace vortelan
