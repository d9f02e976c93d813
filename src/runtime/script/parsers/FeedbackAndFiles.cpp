/*
 * Turns the text of several settings into element state: a feedback message with its stimulus and
 * duration, a batch file path, a directory and an item text. The parsers pass on the position
 * their reading helpers return, or -1 when they stop early. The batch and item parsers first cast
 * the element to the type that stores the result. A directory goes through resolveFileLocation,
 * which joins the text to the script's folder and applies the web-only rule before the path may be
 * kept.
 */
#include "runtime/model/Element.h"

#include "runtime/events/Batch.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Path.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

// Reads a boolean word, then a stimulus name and a duration in parentheses. The feedback is filled
// in step by step, so an error in the duration leaves enabled and stimulus already changed.
int Element::parseFeedbackMessage(const QString& value, ResponseFeedback& feedback)
{
    Script* script = currentScript;
    QString word;
    const int afterWord = readToken(value, 0, word);
    const int index = findKeyword(word, booleanNames, booleanNameCount);
    // true, or a parenthesised stimulus right away, switches the feedback on.
    feedback.enabled = index < 0 ? 1 : index;
    // The word for false needs no parentheses. It clears the stimulus and duration, so nothing
    // from an earlier setting stays behind a disabled message.
    if (index == 0) {
        feedback.stimulus = nullptr;
        feedback.duration.setInt(0);
        return checkTrailingText(value, afterWord, -1);
    }

    // The closing parenthesis is looked for first, so a text with neither of the two is reported
    // as lacking ")".
    const int close = findUnquotedChar(value, afterWord, QLatin1Char(')'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    const int open = findUnquotedChar(value, afterWord, QLatin1Char('('));
    if (open < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral("("));
        return -1;
    }

    QString name;
    int pos = readToken(value, open + 1, name);
    feedback.stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
    if (!feedback.stimulus) {
        scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), groupSubstitutedName(script, name));
        return -1;
    }

    QString duration;
    pos = readToken(value, skipSeparators(value, pos), duration);
    ExpressionValue parsed;
    // The duration is parsed into a local value, so a refused kind leaves feedback.duration as it
    // was.
    const int kind = parsed.parse(duration);
    if (kind == ExpressionValue::KindEmpty || kind == ExpressionValue::KindElement || kind == ExpressionValue::KindString) {
        scriptErrorArg(parsertext::notValidSetting(), duration);
        return -1;
    }
    feedback.duration = parsed;

    pos = skipWhiteSpace(value, pos);
    // The duration must end exactly at ")". Otherwise the report quotes the leftover text up to
    // the next "/", or up to the end when there is none, since mid with -1 takes the rest.
    if (pos != close) {
        const int slash = value.indexOf(QLatin1Char('/'), pos);
        scriptErrorArg(parsertext::notValidSetting(), value.mid(pos, slash < 0 ? -1 : slash - pos));
        return -1;
    }
    return checkTrailingText(value, close, close);
}

bool Element::resolveFileLocation(const QString& text, QString& out, QString* secondOut, bool quiet)
{
    const Script* script = currentScript;
    out.clear();
    resolvePath(text, script ? script->currentFile.folder : QString(), out);
    if (secondOut) {
        secondOut->clear();
        resolvePath(text, script ? script->currentFile.secondFolder : QString(), *secondOut);
    }
    // A text that names no location is left to the caller, as it always was.
    if (!script || out.isEmpty() || !script->takesFilesFromWebOnly() || isWebLocation(out))
        return true;
    if (!quiet)
        scriptErrorArg(QStringLiteral("'%1' is not a valid setting. A script from a web location reads only files at "
                                      "web locations."),
                       shownLocation(out));
    // A refused path is emptied in both outputs, so a caller that overlooks the false result has
    // no path left to use.
    out.clear();
    if (secondOut)
        secondOut->clear();
    return false;
}

int Element::parseBatchFile(const QString& value)
{
    auto* batch = dynamic_cast<Batch*>(this);
    if (!batch)
        return parserInternalFailure(QStringLiteral("Batch of %1").arg(qualifiedName()), __LINE__);
    // Without its quoted path nothing is handed on: an empty path would stand for the folder itself.
    QString path;
    const int result = parseQuotedString(value, path);
    if (result < 0)
        return -1;
    batch->addScriptFile(path);
    return result;
}

int Element::parseDirectory(const QString& value, QStringList& directories)
{
    // The quotes are found by a plain search, so a path cannot hold a double quote itself.
    const int open = value.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : value.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    const QString path = value.mid(open + 1, close - open - 1).trimmed();
    QString resolved;
    // A refused location is left out of the list, but the text after the closing quote is still
    // checked and decides the return value.
    if (resolveFileLocation(path, resolved))
        directories.append(resolved);
    return checkTrailingText(value, close + 1, -1);
}

int Element::parseItems(const QString& value)
{
    auto* item = dynamic_cast<Item*>(this);
    if (!item)
        return parserInternalFailure(QStringLiteral("Item %1").arg(qualifiedName()), __LINE__);
    QString text;
    const int pos = readQuotedText(value, 0, text);
    if (pos < 0)
        return -1;
    item->appendItem(text);
    return checkTrailingText(value, pos, -1);
}

} // namespace vortelan
