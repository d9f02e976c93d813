/*
 * Styles a range of script text and, in the same walk, tells the model which elements and
 * attribute settings stand in it. parse() loops on the cursor's state: a handler consumes text and
 * leaves the state that picks the next handler, while strings, lists and embedded expressions are
 * read by nested calls that hand a state back to their caller. The handlers share the pass's
 * cursor, the descriptor of the last accepted start tag (m_row) and the attribute whose value is
 * being read (m_attribute). The look-aheads read on past the cursor without moving it, so a
 * construct is recognised before it is styled. Fold levels come from a separate step that reads
 * the finished styles, so it has to follow the pass over the same range.
 */
#include "workbench/editor/ScriptModelParser.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/StyleCursor.h"
#include "workbench/editor/StyleDocument.h"

#include <QChar>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace ScriptStyle;
namespace catalog = vortelan::catalog;

namespace {

// Blocks and value lists inside blocks call each other; deeper than this a "{" or "(" is plain text,
// so that no text can exhaust the stack.
constexpr int maxNesting = 1000;

// Takes Unicode spaces too, so a no-break space separates words as a plain one does. Zero is no
// blank, so a run of blanks ends there.
bool isBlank(uint c)
{
    return c != 0 && QChar::isSpace(c);
}

// Unicode letters count, not only ASCII ones, so an accented letter continues a word instead of
// ending it.
bool isLetter(uint c)
{
    return QChar::isLetter(c);
}

bool isLetterOrDigit(uint c)
{
    return QChar::isLetterOrNumber(c);
}

bool isNameCharacter(uint c)
{
    // The catalog's test takes a single UTF-16 unit. A code point above 0xFFFF does not fit in one
    // and would be cut to an unrelated character, so those are judged here by not being a space.
    if (c <= 0xFFFF)
        return catalog::isNameCharacter(QChar(ushort(c)));
    return !QChar::isSpace(c);
}

// A set of words with the shortest and the longest length of those longer than one character: a
// word outside the bounds is never looked up, so a one-character entry never matches.
struct WordSet
{
    // Kept in lower case; contains() compares as is, so its caller has to lower the word first.
    QSet<QString> words;
    // The bounds start crossed over, so that an empty set refuses a word of whatever length.
    int shortest = INT_MAX;
    int longest = 0;

    // With boundsOfAll a one-character word widens the bounds as well. A set of "e" and "pi" added
    // without it has bounds 2 to 2 and refuses "e"; added with it the bounds are 1 to 2 and "e" is
    // found.
    void add(const char* word, bool boundsOfAll)
    {
        const QString w = QString::fromLatin1(word).toLower();
        words.insert(w);
        if (boundsOfAll || w.size() > 1) {
            shortest = std::min(shortest, int(w.size()));
            longest = std::max(longest, int(w.size()));
        }
    }
    // Takes the table by reference to an array, so its length is deduced and no end mark is
    // needed. Bounds go on widening over the tables added to one set.
    template <int N>
    void addTable(const char* const (&table)[N], bool boundsOfAll = false)
    {
        for (const char* word : table)
            add(word, boundsOfAll);
    }
    bool contains(const QString& word) const
    {
        return word.size() >= shortest && word.size() <= longest && words.contains(word);
    }
};

// Two sets, because styleWord() accepts them under different conditions: a constant when no "."
// follows, a function only when "(" follows at once.
struct KeywordSets
{
    WordSet constants;
    WordSet functions;
};

const KeywordSets& keywordSets()
{
    // Built once, at the first call, and shared by all parsers; nothing changes the sets
    // afterwards.
    static const KeywordSets sets = [] {
        using namespace vortelan;
        KeywordSets k;
        WordSet& c = k.constants;
        c.addTable(booleanNames);
        c.addTable(colorNames);
        c.addTable(selectionModeNames);
        c.addTable(selectionOrderNames);
        c.addTable(mouseEventNames);
        c.addTable(joystickInputNames);
        c.addTable(horizontalAlignmentNames);
        c.addTable(verticalAlignmentNames);
        c.addTable(orientationNames);
        c.addTable(responseInterruptNames);
        c.addTable(responseModeNames);
        c.addTable(clockModeNames);
        c.addTable(shapeNames);
        c.addTable(selectionRateNames);
        c.addTable(groupAssignmentNames);
        c.addTable(inputDeviceNames);
        c.addTable(inputMaskNames);
        c.addTable(dataColumnNames);
        c.addTable(animationTypeNames);
        c.addTable(expressionConstantNames);
        c.addTable(dataStreamNames);
        c.addTable(gazeColumnNames);
        // The bounds take in one-character names here: the "(" that must follow a function keeps a
        // single letter in plain text from being taken for one.
        k.functions.addTable(functionNames, true);
        return k;
    }();
    return sets;
}

} // namespace

ScriptModelParser::ScriptModelParser(ScriptModel* model)
    : m_model(model)
{
    // Called for its effect alone: the shared sets are built now instead of during the first
    // styling pass.
    keywordSets();
}

ScriptModelParser::~ScriptModelParser() = default;

// Hands over the counts gathered since the last call and starts again from zero, so the next pass
// counts as the first and sets firstStart anew.
ScriptModelParser::PassCounters ScriptModelParser::takePassCounters()
{
    const PassCounters counters = m_counters;
    m_counters = PassCounters();
    return counters;
}

// Styles from start to end, beginning in the style of the text before the range. No element is
// known until a start tag is read: with m_row null, isEndTagOf() and readAttributeSetting() refuse
// everything, so a range that begins in the middle of an element would get its settings and end
// tag read as plain body text. ScriptModel::updateRange() therefore widens the range back to a
// start tag.
void ScriptModelParser::parse(StyleDocument& document, int start, int end, int initialStyle)
{
    int state = initialStyle & mask;
    // A pass never begins inside a string: the text before the range gives no state to return to
    // after the string closes, and the range begins just before a start tag anyway.
    if (state == String)
        state = Default;
    StyleCursor cursor(document, start, end, state);
    // The cursor lives on this call's stack, so the handlers and look-aheads, which go through
    // m_cursor, can be called only while the loop below runs.
    m_cursor = &cursor;
    m_row = nullptr;
    m_attribute = nullptr;
    m_nesting = 0;
    while (cursor.more()) {
        switch (cursor.state()) {
        case Default:
            styleDefault();
            break;
        case ManualBody:
            styleElementBody(true);
            break;
        case StartTagMarker:
            styleStartTag();
            break;
        case ElementBody:
            styleElementBody(false);
            break;
        case AttributeValue:
            styleAttributeValue();
            break;
        case EndTagMarker:
            styleEndTagMarker();
            break;
        case EndTagType:
            styleEndTagType();
            break;
        case EndTagClose:
            styleEndTagClose();
            break;
        // A state without a handler, such as a tag's type or name, goes on as default text.
        // Nothing is consumed here; styleDefault() then reads the same character.
        default:
            cursor.changeTo(Default);
            break;
        }
    }
    cursor.flush();
    if (m_counters.passes++ == 0)
        m_counters.firstStart = start;
    m_counters.bytesVisited += cursor.bytesVisited();
    m_cursor = nullptr;
    if (m_model)
        m_model->complete();
}

// Reports where the open element ends: the "<" of the next start tag, the ">" of its own end tag,
// or the end of the range. The model lets go of its current element at this call, so a second one
// before the next start tag changes nothing.
void ScriptModelParser::finishCurrentElement(int pos)
{
    if (m_model)
        m_model->updateElementEndPosition(pos);
}

// Gives back pos itself when no blank stands there. It steps by whole characters and may pass the
// end of the range, being bound only by the document's length.
int ScriptModelParser::skipBlanks(int pos) const
{
    while (pos < m_cursor->documentLength() && isBlank(m_cursor->charAt(pos)))
        pos = m_cursor->nextPosition(pos);
    return pos;
}

// Reads text outside elements up to a "<" that may begin a tag. A quoted or escaped "<" does not
// count. "~" escapes the one character after it and "~~" cancels out, so in ~"<trial> the quote
// opens no string and the tag is seen.
void ScriptModelParser::styleDefault()
{
    StyleCursor& sc = *m_cursor;
    bool inString = false;
    bool escaped = false;
    while (sc.more()) {
        const uint c = sc.current();
        if (c == '<' && !inString && !escaped) {
            sc.switchTo(StartTagMarker);
            return;
        }
        if (c == '~') {
            escaped = !escaped;
        } else {
            if (c == '"' && !escaped)
                inString = !inString;
            escaped = false;
        }
        sc.advance();
    }
}

// Reads the whole tag by position before the cursor moves, so a refused tag costs one character.
// For "<trial a>" at 0: typeStart 1, typeLast 5, nameStart 7, close 8.
void ScriptModelParser::styleStartTag()
{
    StyleCursor& sc = *m_cursor;
    // The step past "<" is needed: styleDefault() would otherwise stop at the same "<" and send it
    // back here without end.
    const auto noTag = [&sc] {
        sc.changeTo(Default);
        sc.advance();
    };
    if (sc.current() != '<')
        return noTag();
    const int length = sc.documentLength();
    const int tagStart = sc.position();
    int p = skipBlanks(sc.nextPosition(tagStart));
    if (p >= length)
        return noTag();
    // The type word: whatever character comes first, then letters.
    const int typeStart = p;
    int typeLast = p;
    int typeLength = 1;
    p = sc.nextPosition(p);
    while (isLetter(sc.charAt(p))) {
        typeLast = p;
        p = sc.nextPosition(p);
        ++typeLength;
    }
    const QString type = QString::fromUtf8(sc.bytes() + typeStart, p - typeStart).toLower();
    int close = -1;
    if (isBlank(sc.charAt(p))) {
        p = skipBlanks(p);
        if (sc.charAt(p) == '>')
            close = p;
    } else if (sc.charAt(p) == '>') {
        close = p;
    } else {
        return noTag();
    }
    if (typeLength < 3 || typeLength > 13 || !catalog::isElementName(type))
        return noTag();
    const int typeId = vortelan::findElementType(type);
    // Set only once the tag is accepted; a refused "<" leaves the descriptor of the element before
    // it in place.
    m_row = &catalog::elementDescriptor(typeId);

    // Only a tag whose type is not directly closed can have a name; "<trial >" has found its ">"
    // already and leaves the name empty.
    int nameStart = -1;
    QString name;
    if (close < 0) {
        nameStart = p;
        while (p < length && isNameCharacter(sc.charAt(p)))
            p = sc.nextPosition(p);
        name = QString::fromUtf8(sc.bytes() + nameStart, p - nameStart);
        p = skipBlanks(p);
        if (sc.charAt(p) == '>')
            close = p;
    }

    // Blanks between "<" and the type keep the marker style. Code that looks for a start tag by
    // style must therefore check the character too, as computeFoldLevels() and
    // ScriptModel::updateRange() do.
    sc.advanceTo(typeStart);
    sc.switchTo(StartTagType);
    if (!name.isEmpty()) {
        sc.advanceTo(nameStart);
        sc.switchTo(StartTagName);
    }
    // Reported with or without a ">", and before the body is read, since the attributes and the
    // end position that follow go to the element the model made current here.
    if (m_model)
        m_model->addElement(type, name, tagStart, typeLast);
    if (close >= 0) {
        sc.advanceTo(close);
        sc.switchTo(StartTagClose);
        sc.advance();
        sc.switchTo(typeId == vortelan::ElementType::usermanual ? ManualBody : ElementBody);
    } else if (p < length) {
        // No ">": only the first character of the name (or type) is the tag's; the rest is text.
        sc.advance();
        sc.switchTo(Default);
    }
}

// Walks an element's text outside attribute values up to the next setting, the element's end tag
// or another start tag. In a manual body settings are still recognised, but m_attribute stays null
// and "<%" is plain text.
void ScriptModelParser::styleElementBody(bool manual)
{
    StyleCursor& sc = *m_cursor;
    const int bodyState = manual ? ManualBody : ElementBody;
    m_attribute = nullptr;
    while (sc.more()) {
        const uint c = sc.current();
        if (c == '/') {
            Setting setting;
            // A "/" right after "<" belongs to an end tag and never begins a setting.
            if (sc.previous() != '<' && readAttributeSetting(setting)) {
                if (!manual) {
                    // m_row cannot be null here, as readAttributeSetting() fails without it. The
                    // descriptor found decides how styleAttributeValue() reads a "["; when none is
                    // found, m_attribute stays null and the "[" begins an expression list.
                    const int id = vortelan::findAttributeId(m_row->id, setting.name.toLower());
                    for (int i = 0; i < m_row->attributeCount && id >= 0; ++i) {
                        if (m_row->attributes[i]->id == id) {
                            m_attribute = m_row->attributes[i];
                            break;
                        }
                    }
                }
                // Blanks after "/" take the name's style and blanks before "=" that of the "=".
                // For "/ abc = 1" at 0, with abc an attribute of the element, nameEnd is 5 and
                // equals is 6: the name style covers 1 to 4, the equals style 5 and 6, and the
                // value begins at 7.
                sc.switchTo(AttributeSlash);
                sc.advance();
                sc.switchTo(AttributeName);
                sc.advanceTo(setting.nameEnd);
                sc.switchTo(AttributeEquals);
                sc.advanceTo(setting.equals + 1);
                sc.switchTo(AttributeValue);
                if (m_model)
                    m_model->addAttribute(setting.name, setting.nameStart);
                return;
            }
        } else if (c == '<') {
            if (isEndTagOf()) {
                sc.switchTo(EndTagMarker);
                return;
            }
            if (isElementStartTag()) {
                sc.switchTo(StartTagMarker);
                // A start tag ends an element that has no end tag. The tag itself is not consumed:
                // parse() passes it to styleStartTag() next.
                finishCurrentElement(sc.position());
                return;
            }
            if (!manual && sc.next() == '%') {
                sc.switchTo(ExpressionOpen);
                styleEmbeddedExpression();
                sc.changeTo(ElementBody);
                continue;
            }
        }
        sc.advance();
    }
    sc.switchTo(bodyState);
    // An element still open at the end of the range ends there.
    finishCurrentElement(sc.end());
}

// Reads a value until another setting, a tag or the end of the range. Where a nested read may have
// left a different state it returns, and parse() chooses the next handler, possibly this one
// again.
void ScriptModelParser::styleAttributeValue()
{
    StyleCursor& sc = *m_cursor;
    bool escaped = false;
    while (sc.more()) {
        const uint c = sc.current();
        if (c == '"' && !escaped) {
            sc.switchTo(String);
            styleString(AttributeValue);
            // Returning here keeps the string style of a string still open at the end of the
            // range; the changeTo() after the loop would replace it.
            if (!sc.more())
                return;
            continue;
        }
        if (c == '(' && !escaped) {
            sc.switchTo(ValueListOpen);
            // A closed list leaves AttributeValue, one broken off by a start tag leaves
            // StartTagMarker; parse() goes on from either.
            styleValueList(AttributeValue);
            return;
        }
        if (c == '/') {
            Setting setting;
            if (sc.previous() != '<' && readAttributeSetting(setting)) {
                // The "/" is left unread: styleElementBody() reads the setting again from it,
                // styles it and reports it.
                sc.switchTo(ElementBody);
                return;
            }
        } else if (c == ';' && !escaped) {
            styleWord(AttributeValue);
            continue;
        } else if (c == '<') {
            // After "~" a start tag is plain text, but "<%" and the element's own end tag keep
            // their meaning.
            if (sc.next() == '%') {
                sc.switchTo(ExpressionOpen);
                styleEmbeddedExpression();
                sc.changeTo(AttributeValue);
                return;
            }
            if (isEndTagOf()) {
                sc.switchTo(EndTagMarker);
                return;
            }
            if (!escaped && isElementStartTag()) {
                sc.switchTo(StartTagMarker);
                finishCurrentElement(sc.position());
                return;
            }
        } else if (c == '[' && !escaped) {
            // The same bracket opens two kinds of list, and only the attribute tells them apart.
            // Both return to ElementBody after "]", so the value is over there.
            if (m_attribute && (m_attribute->forms & catalog::AttributeForms::Sequence)) {
                sc.switchTo(EventListOpen);
                styleEventList();
            } else {
                sc.switchTo(ExpressionListOpen);
                styleExpressionList();
            }
            return;
        } else if (c == '{' && !escaped) {
            sc.switchTo(BlockOpen);
            // On false the cursor stands at a start tag or at the end of the range, with its state
            // already set, and must be left as it is.
            if (!styleBlock(AttributeValue))
                return;
            continue;
        } else if (c == '~') {
            escaped = !escaped;
            sc.advance();
            continue;
        } else if (isLetter(c)) {
            escaped = false;
            if (styleWord(AttributeValue))
                continue;
        }
        escaped = false;
        sc.advance();
    }
    sc.changeTo(AttributeValue);
}

void ScriptModelParser::styleEndTagMarker()
{
    StyleCursor& sc = *m_cursor;
    if (sc.current() != '<') {
        sc.changeTo(Default);
        return;
    }
    sc.advance();
    while (sc.more() && isBlank(sc.current()))
        sc.advance();
    if (sc.current() == '/') {
        sc.advance();
        // The runtime allows blanks after "/" as well.
        while (sc.more() && isBlank(sc.current()))
            sc.advance();
        sc.switchTo(EndTagType);
        return;
    }
    sc.advance();
    if (sc.more())
        sc.changeTo(ElementBody);
}

void ScriptModelParser::styleEndTagType()
{
    StyleCursor& sc = *m_cursor;
    // The letters are not compared with the open element here; isEndTagOf() did that before the
    // marker state was entered.
    while (sc.more() && isLetter(sc.current()))
        sc.advance();
    // Blanks before ">" belong to the type, as the runtime reads "</trial >".
    while (sc.more() && isBlank(sc.current()))
        sc.advance();
    sc.switchTo(sc.more() && sc.current() == '>' ? EndTagClose : Default);
}

void ScriptModelParser::styleEndTagClose()
{
    StyleCursor& sc = *m_cursor;
    // A pass that begins right after an end tag starts in this state, taken from the style of the
    // ">" before it; its first character is then ordinary text.
    if (sc.current() != '>') {
        sc.changeTo(Default);
        return;
    }
    // Called before the cursor moves on, so the element's end is the position of ">" itself and
    // not the one after it.
    finishCurrentElement(sc.position());
    sc.advance();
    if (sc.more())
        sc.switchTo(Default);
}

// Styles the word or ";" at the cursor when it has a meaning and returns to the given state, which
// also picks between the value and the expression style of constants and functions. True means the
// cursor is already past the word, so the caller must not advance; after false it must.
bool ScriptModelParser::styleWord(int state)
{
    StyleCursor& sc = *m_cursor;
    const auto styleSpan = [&sc, state](int style, int end) {
        sc.switchTo(style);
        sc.advanceTo(end);
        sc.switchTo(state);
    };
    if (sc.current() == ';') {
        sc.switchTo(Conditional);
        sc.advance();
        sc.switchTo(state);
        return true;
    }
    const int start = sc.position();
    int last = start;
    int p = sc.nextPosition(start);
    int length = 1;
    for (uint c = sc.charAt(p); isLetterOrDigit(c) || c == '_'; c = sc.charAt(p)) {
        last = p;
        p = sc.nextPosition(p);
        ++length;
    }
    const QString word = QString::fromUtf8(sc.bytes() + start, p - start).toLower();
    const uint after = sc.charAt(p);
    if (length >= 2 && length <= 4 && (word == QLatin1String("if") || word == QLatin1String("else"))) {
        styleSpan(Conditional, p);
        return true;
    }
    const KeywordSets& sets = keywordSets();
    // A word before "." is not taken as a constant, so that one which is also an element type can
    // still begin a reference such as type.name.
    if (after != '.' && sets.constants.contains(word)) {
        styleSpan(state == AttributeValue ? ValueConstant : ExpressionConstant, p);
        return true;
    }
    // The "(" has to follow directly; with a blank between, the word is no function.
    if (after == '(' && sets.functions.contains(word)) {
        styleSpan(state == AttributeValue ? ValueFunction : ExpressionFunction, p);
        return true;
    }
    const int type = length >= 3 && length <= 13 ? vortelan::findElementType(word) : -1;
    if (type >= 0) {
        styleSpan(ElementTypeWord, p);
        if (sc.current() == '.') {
            const auto nameEnd = [&sc](int from) {
                while (from < sc.documentLength() && isNameCharacter(sc.charAt(from)))
                    from = sc.nextPosition(from);
                return from;
            };
            // Of two members the first is the element's name and the second its property. For
            // "trial.a.b" at 0, p is 5, memberEnd 7 and propertyEnd 9: "a" is styled as a name,
            // "b" as a property, and the dots keep the surrounding style.
            const int memberEnd = nameEnd(sc.nextPosition(p));
            sc.advance();
            if (sc.charAt(memberEnd) == '.') {
                styleSpan(ElementNameWord, memberEnd);
                const int propertyEnd = nameEnd(sc.nextPosition(memberEnd));
                sc.advance();
                styleSpan(PropertyWord, propertyEnd);
            } else {
                // A single member is a property where the type alone identifies the element, and
                // otherwise the name of an element.
                const bool byTypeAlone = catalog::isSingleInstanceElement(type) || !catalog::hasNamedInstances(type);
                styleSpan(byTypeAlone ? PropertyWord : ElementNameWord, memberEnd);
            }
        }
        return true;
    }
    // Not styled: the caller's advance moves past the last character.
    sc.advanceTo(last);
    return false;
}

// Expects the cursor on "<%" with ExpressionOpen already set, and leaves the caller to restore its
// own state. Quotes mean nothing in here, so a "%>" between quotes closes the expression as well,
// while "~%>" does not. Left unclosed, it runs to the end of the range, start tags included.
void ScriptModelParser::styleEmbeddedExpression()
{
    StyleCursor& sc = *m_cursor;
    if (sc.current() != '<' || sc.next() != '%' || sc.state() != ExpressionOpen) {
        sc.changeTo(Default);
        return;
    }
    sc.advance();
    sc.advance();
    sc.switchTo(Expression);
    bool escaped = false;
    while (sc.more()) {
        const uint c = sc.current();
        if (c == '%') {
            if (!escaped && sc.next() == '>') {
                sc.switchTo(ExpressionClose);
                sc.advance();
                sc.advance();
                // Begins a fresh run after "%>", so that the changeTo() that follows in the caller
                // does not restyle the closing mark.
                sc.switchTo(ExpressionClose);
                return;
            }
            escaped = false;
        } else if (c == '~') {
            escaped = !escaped;
        } else {
            escaped = false;
            if (isLetter(c) && styleWord(Expression))
                continue;
        }
        sc.advance();
    }
}

// Expects the cursor on the opening quote with String already set. Tags inside are text, so an
// unclosed string runs to the end of the range, and returnState is then not entered.
void ScriptModelParser::styleString(int returnState)
{
    StyleCursor& sc = *m_cursor;
    sc.advance();
    bool escaped = false;
    while (sc.more()) {
        const uint c = sc.current();
        if (c == '"' && !escaped) {
            sc.switchTo(String);
            sc.advance();
            sc.switchTo(returnState);
            return;
        }
        if (c == '<' && sc.next() == '%') {
            sc.switchTo(ExpressionOpen);
            styleEmbeddedExpression();
            sc.changeTo(String);
            // The character after "%>" is read like any other: a quote there closes the string.
            escaped = false;
            continue;
        }
        escaped = c == '~' ? !escaped : false;
        sc.advance();
    }
}

// How each kind of list reads: its text and closing styles, its closing bracket, and which of words,
// blocks and value lists it holds. A value list also counts plain parentheses, so that it closes only
// at the ")" that matches its own "(".
struct ScriptModelParser::ListShape
{
    int text;
    int close;
    uint closing;
    bool words;
    bool blocks;
    bool valueLists;
    bool countsParentheses;
};

// Holds words and blocks; a "(" is plain text here, so a "]" after it closes the list even when no
// ")" has come.
bool ScriptModelParser::styleExpressionList()
{
    static const ListShape shape{ExpressionList, ExpressionListClose, ']', true, true, false, false};
    return styleList(shape, ElementBody);
}

// May hold further blocks and value lists, and is itself found in values and in lists, hence the
// caller's state to return to.
bool ScriptModelParser::styleBlock(int returnState)
{
    static const ListShape shape{Block, BlockClose, '}', true, true, true, false};
    return styleList(shape, returnState);
}

// Words are not styled in an event list itself, only in the value lists inside it.
bool ScriptModelParser::styleEventList()
{
    static const ListShape shape{EventList, EventListClose, ']', false, false, true, false};
    return styleList(shape, ElementBody);
}

bool ScriptModelParser::styleValueList(int returnState)
{
    static const ListShape shape{ValueList, ValueListClose, ')', true, true, false, true};
    return styleList(shape, returnState);
}

// Reads a list from its opening bracket. True means it was closed and returnState is set. False
// means the range ended or a start tag broke it off; the state then belongs to what comes next,
// and each enclosing list has to return false at once without moving the cursor. An end tag does
// not break a list off.
bool ScriptModelParser::styleList(const ListShape& shape, int returnState)
{
    StyleCursor& sc = *m_cursor;
    // Counts this list for as long as the call lasts; the destructor takes it off again on each
    // way out, early returns included.
    struct Depth
    {
        int& n;
        explicit Depth(int& depth) : n(depth) { ++n; }
        ~Depth() { --n; }
    } depth(m_nesting);
    sc.advance();
    sc.switchTo(shape.text);
    bool escaped = false;
    int parentheses = 0;
    while (sc.more()) {
        const uint c = sc.current();
        // Taken before the flag is cleared, so "~" covers exactly the next character.
        const bool plain = !escaped;
        if (c == '~') {
            escaped = !escaped;
            sc.advance();
            continue;
        }
        escaped = false;
        if (c == '"' && plain) {
            sc.switchTo(String);
            styleString(shape.text);
            continue;
        }
        if (c == '<' && plain && isElementStartTag()) {
            // The list was never closed: what there is of it counts as a plain value.
            sc.changeTo(AttributeValue);
            sc.switchTo(StartTagMarker);
            finishCurrentElement(sc.position());
            return false;
        }
        if (c == shape.closing && plain && parentheses == 0) {
            sc.switchTo(shape.close);
            sc.advance();
            sc.switchTo(returnState);
            return true;
        }
        if (shape.countsParentheses && plain && (c == '(' || c == ')')) {
            // In "(1, (2), 3)" the count goes to 1 at the inner "(" and back to 0, so only the
            // last ")" closes the list. It cannot fall below zero: at zero a plain ")" has already
            // closed the list above.
            parentheses += c == '(' ? 1 : -1;
            sc.advance();
            continue;
        }
        // Nested lists call each other; past the limit their brackets are plain text.
        const bool mayNest = plain && m_nesting < maxNesting;
        // The outermost list makes the depth 1, so lists open down to depth 1000, and a bracket
        // inside that one is read as text.
        if (c == '{' && shape.blocks && mayNest) {
            sc.switchTo(BlockOpen);
            if (!styleBlock(shape.text))
                return false;
            continue;
        }
        if (c == '(' && shape.valueLists && mayNest) {
            sc.switchTo(ValueListOpen);
            if (!styleValueList(shape.text))
                return false;
            continue;
        }
        if (shape.words && ((c == ';' && plain) || isLetter(c)) && styleWord(shape.text))
            continue;
        sc.advance();
    }
    return false;
}

// Tells whether "<", optional blanks and an element type followed by a blank or ">" stand at the
// cursor. The whole word is tested, so a longer word that merely begins with a type is no tag. A
// name or a closing ">" is not asked for.
bool ScriptModelParser::isElementStartTag() const
{
    const StyleCursor& sc = *m_cursor;
    if (sc.current() != '<')
        return false;
    const int length = sc.documentLength();
    int p = skipBlanks(sc.nextPosition(sc.position()));
    if (p >= length)
        return false;
    const int start = p;
    int count = 1;
    p = sc.nextPosition(p);
    uint c = sc.charAt(p);
    while (isLetter(c)) {
        p = sc.nextPosition(p);
        c = sc.charAt(p);
        ++count;
    }
    if (!isBlank(c) && c != '>')
        return false;
    return count >= 3 && catalog::isElementName(QString::fromUtf8(sc.bytes() + start, p - start));
}

// Recognises the end tag of the current element only; that of another type is plain text. Blanks
// may stand after "<" and after "/", and case is ignored, so "</ Trial >" ends a trial.
bool ScriptModelParser::isEndTagOf() const
{
    const StyleCursor& sc = *m_cursor;
    if (!m_row || m_row->id < 0 || sc.current() != '<')
        return false;
    int p = skipBlanks(sc.nextPosition(sc.position()));
    if (sc.charAt(p) != '/')
        return false;
    p = skipBlanks(sc.nextPosition(p));
    for (const char* expected = vortelan::elementTypeNames[m_row->id]; *expected; ++expected) {
        if (QChar::toLower(sc.charAt(p)) != uint(quint8(*expected)))
            return false;
        p = sc.nextPosition(p);
    }
    // The type must end here, or "</trials>" would close a trial.
    const uint after = sc.charAt(p);
    return after == '>' || after == 0 || isBlank(after);
}

// Looks ahead for "/", a name valid for the current element's type, and "=". Anything less makes
// the "/" ordinary text. The setting is filled in only when the result is true, with the name as
// written; just the lookup uses lower case.
bool ScriptModelParser::readAttributeSetting(Setting& setting) const
{
    const StyleCursor& sc = *m_cursor;
    if (!m_row || m_row->id < 0 || sc.current() != '/')
        return false;
    const int length = sc.documentLength();
    int p = skipBlanks(sc.nextPosition(sc.position()));
    const int nameStart = p;
    // No attribute name holds any of "-/<>[]();," (nor does a member name): the scan can stop
    // there, which keeps a long line of "/" from being read again from each of them.
    while (p < length) {
        const uint c = sc.charAt(p);
        if (isBlank(c) || c == '=')
            break;
        // strchr() narrows its argument to char: without the bound, U+012F would become 0x2F and
        // pass for "/". A zero matches the terminator of the set and so ends the scan too.
        if (c < 0x80 && std::strchr("-/<>[]();,", int(c)))
            return false;
        p = sc.nextPosition(p);
    }
    if (p == nameStart)
        return false;
    const int nameEnd = p;
    p = skipBlanks(p);
    if (sc.charAt(p) != '=')
        return false;
    const QString name = QString::fromUtf8(sc.bytes() + nameStart, nameEnd - nameStart);
    if (!vortelan::isValidAttribute(m_row->id, name.toLower()))
        return false;
    setting.name = name;
    setting.nameStart = nameStart;
    setting.nameEnd = nameEnd;
    setting.equals = p;
    return true;
}

namespace {

// A "\r\n" pair counts once, at its "\n"; a "\r" alone is a line end of its own.
bool isLineEnd(const char* bytes, int length, int pos)
{
    return bytes[pos] == '\n' || (bytes[pos] == '\r' && (pos + 1 >= length || bytes[pos + 1] != '\n'));
}

// How many folds [from, to) opens (start tags' "<") less those it closes (end tags' ">"), from the
// styles in the document. Only those two characters are looked up.
int foldBalance(const StyleDocument& document, const char* bytes, int from, int to)
{
    int balance = 0;
    for (int pos = from; pos < to; ++pos) {
        if (bytes[pos] == '<' && (document.styleAt(pos) & mask) == StartTagMarker)
            ++balance;
        else if (bytes[pos] == '>' && (document.styleAt(pos) & mask) == EndTagClose)
            --balance;
    }
    return balance;
}

} // namespace

void ScriptModelParser::computeFoldLevels(StyleDocument& document, int start, int end)
{
    const int length = document.length();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    const char* bytes = document.bytes();
    const QByteArray styles = document.styles(start, end);
    int line = document.lineFromPosition(start);
    // The count goes on from the level stored for this line, which the call for the text before it
    // left there; the low 12 bits are the depth, the rest flags.
    int previous = document.foldLevel(line) & 0xFFF;
    // A range may begin and end inside a line (several elements on one line): the rest of the line
    // counts as well, or the line would lose or gain its fold header.
    int lineStart = start;
    while (lineStart > 0 && bytes[lineStart - 1] != '\n' && bytes[lineStart - 1] != '\r')
        --lineStart;
    // Tags before the range on the same line are added, as the stored level holds only the depth
    // at the line's beginning.
    int current = previous + foldBalance(document, bytes, lineStart, start);
    constexpr int headerFlag = 0x2000;
    for (int pos = start; pos < end; ++pos) {
        const int style = quint8(styles[pos - start]) & mask;
        // One level per start tag: its "<" alone opens it, whatever blanks follow.
        if (style == StartTagMarker && bytes[pos] == '<')
            ++current;
        else if (style == EndTagClose)
            --current;
        const bool lineEnd = isLineEnd(bytes, length, pos);
        if (!lineEnd && pos == end - 1) {
            int lineEndPos = end;
            while (lineEndPos < length && !isLineEnd(bytes, length, lineEndPos))
                ++lineEndPos;
            current += foldBalance(document, bytes, end, lineEndPos);
        }
        // The range's last character completes its line even without a line end, since the rest of
        // that line has just been counted.
        if (lineEnd || pos == end - 1) {
            const int level = previous | (current > previous ? headerFlag : 0);
            if (level != document.foldLevel(line))
                document.setFoldLevel(line, level);
            ++line;
            previous = current;
        }
    }
    // Passes the depth on to the line after the range, where a later call may begin. Its flags are
    // kept, because its own tags were not read here. After the last line of the text there is none
    // to write.
    if (line < document.lineCount()) {
        const int stored = document.foldLevel(line);
        const int level = (stored & ~0xFFF) | (previous & 0xFFF);
        if (level != stored)
            document.setFoldLevel(line, level);
    }
}
