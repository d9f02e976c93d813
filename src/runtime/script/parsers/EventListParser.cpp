/*
 * Reads an event list such as [1=a; 2-4=random(b, c)] into sets of elements tied to event
 * positions. The text between the brackets is cut at ";" into entries, and each entry at "=" into
 * positions on the left and items on the right. For each entry the items are resolved first and
 * gathered in one new set, which is then stored under every position the left side names. A
 * running total of the positions covered by ranges is carried from entry to entry, so the bound
 * holds for the value as a whole.
 */
#include "runtime/events/Event.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/model/Script.h"
#include "runtime/selection/VTSet.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/script/parsers/ValueReaders.h"

namespace vortelan {

namespace {

// readInteger, and whether it found digits (a written -1 and no number both give -1).
int readEventNumber(const QString& text, int from, int& number, bool& found)
{
    const int end = readInteger(text, from, number);
    int digits = skipWhiteSpace(text, from);
    if (digits < text.size() && text.at(digits) == QLatin1Char('-'))
        ++digits;
    // White space and a minus sign do not count as digits. In " -1" the digits start at 2 and
    // reading ends at 3, so a number was found; when reading gets no further than the digits'
    // start, there was none.
    found = end > digits;
    return end;
}

// The mode an entry's first word sets, and for mode 17 the list it draws from.
int entryMode(const QString& word, Element*& list)
{
    list = nullptr;
    // Keywords are tried before elements, so a list element that shares its name with a selection
    // keyword cannot be reached here.
    const int mode = findKeyword(word, selectionModeNames, selectionModeSearchCount);
    switch (mode) {
    case 0:  // constant
    case 5:  // noreplace
    case 8:  // noreplacenorepeat
    case 12: // replace
    case 13: // replacenorepeat
    case 15: // sequence
        return mode;
    // "random" is another word for noreplace, and "serial" below is another word for sequence.
    case 11: // random
        return 5;
    case 16: // serial
        return 15;
    case -1:
        break;
    // A keyword of the table that is not among the cases above counts as no mode, and the element
    // lookup is skipped.
    default:
        return 0;
    }
    Script* script = currentScript;
    Element* element = script ? findElement(script->elementLookup, script, word) : nullptr;
    if (element && element->typeId() == ElementType::list) {
        list = element;
        return 17;
    }
    return 0;
}

// Lets parseEventList overlook a last piece that holds no entry. Empty text counts as blank.
bool isBlankOrCommas(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char(','))
            return false;
    }
    return true;
}

// One entry of the list; false after a reported error.
bool parseEntry(Event* event, QList<VTSet*>& list, const QString& value, const QString& numberPart,
                const QString& itemPart, const VTHash<Element*>& map, std::int64_t& expanded)
{
    Script* script = currentScript;
    // Finds an element by name, adds it to the event and then to the set. The error is reported
    // here, so callers just return false.
    const auto resolve = [&](VTSet* set, const QString& word) {
        Element* element = findElement(map, script, word);
        if (!element) {
            event->scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("element"),
                                   groupSubstitutedName(script, word));
            return false;
        }
        if (!event->addElement(element)) {
            event->scriptErrorArg(QStringLiteral("Could not add '%2' to event list."), element->name());
            return false;
        }
        set->appendItem(element);
        return true;
    };

    const int wordStart = skipWhiteSpace(itemPart, 0);
    Element* selectorList = nullptr;
    const int mode = entryMode(itemPart.mid(wordStart, findTokenEnd(itemPart, wordStart) - wordStart), selectorList);

    VTSet* set = event->createSet();
    if (!set) {
        parserInternalFailure(QStringLiteral("Event::createSet"), __LINE__);
        return false;
    }
    set->selectionMode = mode;
    if (mode == 17) {
        // The set gets no items of its own in this mode; the list element serves as its selector.
        set->listSelector = dynamic_cast<List*>(selectorList);
    } else if (mode != 0) {
        // The modes that remain are written with their items in parentheses, so both characters
        // are required before the items are read.
        const int close = itemPart.indexOf(QLatin1Char(')'));
        if (close < 0) {
            event->scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
            return false;
        }
        const int open = itemPart.indexOf(QLatin1Char('('));
        if (open < 0 || open == itemPart.size() - 1) {
            event->scriptErrorArg(parsertext::missing(), QStringLiteral("("));
            return false;
        }
        int pos = open + 1;
        while (pos < close) {
            pos = skipWhiteSpace(itemPart, pos);
            if (pos >= close)
                break;
            const int end = findTokenEnd(itemPart, pos);
            if (!resolve(set, itemPart.mid(pos, end - pos)))
                return false;
            pos = skipSeparators(itemPart, end);
        }
    } else {
        // Without a mode word the whole right side is items. One item keeps mode 0; when a second
        // is reached the set changes to 15, the mode that "sequence" gives, so "a, b" runs in
        // order.
        int pos = skipSeparators(itemPart, 0);
        int count = 0;
        while (pos < itemPart.size()) {
            const int end = findTokenEnd(itemPart, pos);
            if (count == 1)
                set->selectionMode = 15;
            if (!resolve(set, itemPart.mid(pos, end - pos)))
                return false;
            ++count;
            pos = skipSeparators(itemPart, end);
        }
    }

    int number = -1;
    bool found = false;
    int pos = readEventNumber(numberPart, 0, number, found);
    // For "1,3-5" the comma stores position 1, then the "-" after 3 reads 5 and stores 3, 4 and 5.
    // Reading then finds no further number at the end of the text, and the loop stops.
    while (found || pos < numberPart.size()) {
        pos = skipWhiteSpace(numberPart, pos);
        if (pos >= numberPart.size()) {
            // The last number has no separator behind it, so it is stored here and the loop is
            // left.
            event->setEventSet(list, set, number);
            break;
        }
        const QChar c = numberPart.at(pos);
        if (c == QLatin1Char(',')) {
            ++pos;
            event->setEventSet(list, set, number);
        } else if (c == QLatin1Char('-')) {
            int last = -1;
            bool foundLast = false;
            // Reading resumes behind the "-", so in 3-5 it marks the range and is not taken for
            // the sign of 5.
            pos = readEventNumber(numberPart, pos + 1, last, foundLast);
            // A range over more positions than any event list may hold is refused whole, before a
            // single position is stored; so is one that would take the value's ranges together past
            // that bound.
            const std::int64_t span = last >= number ? numberRangeSpan(number, last) : 0;
            if (!foundLast || expanded + span > maxNumberRangeSpan) {
                event->scriptErrorArg(parsertext::notValidSetting(), value);
                return false;
            }
            expanded += span;
            // The counter is 64 bits wide because a range may end at the largest int, where an int
            // counter would overflow on its last step. A descending range such as 5-3 has span 0
            // and stores nothing.
            for (std::int64_t n = number; n <= last; ++n)
                event->setEventSet(list, set, int(n));
            // The comma after a range is consumed here, or the next pass would take it for the end
            // of another single number.
            pos = skipWhiteSpace(numberPart, pos);
            if (pos < numberPart.size() && numberPart.at(pos) == QLatin1Char(','))
                ++pos;
        } else {
            event->scriptErrorArg(QStringLiteral("Missing ',' or '-' before '%1'."), numberPart);
            return false;
        }
        pos = readEventNumber(numberPart, pos, number, found);
    }
    return true;
}

} // namespace

// An empty value is accepted as an empty list and returns 0, even without an event. On an error in
// a later entry, what the earlier entries stored is not taken back here.
int Event::parseEventList(Event* event, QList<VTSet*>& list, const QString& value, const VTHash<Element*>& map)
{
    if (value.isEmpty())
        return 0;
    if (!event)
        return parserInternalFailure(QStringLiteral("Event::parseEventList"), __LINE__);
    const int open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        event->scriptErrorArg(parsertext::missing(), QStringLiteral("["));
        return -1;
    }
    const int close = value.indexOf(QLatin1Char(']'));
    if (close < 0) {
        event->scriptErrorArg(parsertext::missing(), QStringLiteral("]"));
        return -1;
    }

    const QString entries = close > open ? value.mid(open + 1, close - open - 1) : QString();
    const QStringList pieces = entries.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::int64_t expanded = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString& entry = pieces.at(i);
        const QStringList parts = entry.split(QLatin1Char('='), Qt::SkipEmptyParts);
        if (parts.size() != 2) {
            // A closing ";" may be followed by blanks or commas. In "[1=a; ]" the second piece is
            // a blank and ends the loop without an error, but such a piece before the last one is
            // an error.
            if (i == pieces.size() - 1 && isBlankOrCommas(entry))
                break;
            event->scriptErrorArg(QStringLiteral("Missing ',' or '-' before '%1'."), entry);
            return -1;
        }
        if (!parseEntry(event, list, value, parts.at(0), parts.at(1), map, expanded))
            return -1;
    }
    return event->checkTrailingText(value, close + 1, -1);
}

} // namespace vortelan
