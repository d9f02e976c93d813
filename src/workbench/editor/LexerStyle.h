#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

// The style numbers the script editor writes into its text. The numbers are what every reader of
// the styles relies on (the caret context, the beautifier, the annotations): they never change.
namespace ScriptStyle {
enum Number : int {
    Default = 0,            // text outside any element
    ManualBody = 1,         // body text of a usermanual element
    StartTagMarker = 3,     // "<" of a start tag and the blanks after it
    StartTagType = 4,       // type word of a start tag (and blanks after it)
    StartTagName = 5,       // element name (and blanks after it)
    StartTagClose = 6,      // ">" of a start tag
    ElementBody = 7,        // body text between attribute settings
    AttributeSlash = 8,     // "/" that opens a setting
    AttributeName = 9,
    AttributeEquals = 10,   // blanks after the name up to and including "="
    AttributeValue = 11,    // plain value text
    EndTagMarker = 12,      // "<", blanks and "/" of an end tag
    EndTagType = 13,        // type word of an end tag (and blanks after it)
    EndTagClose = 14,       // ">" of an end tag
    String = 15,
    ExpressionOpen = 16,    // "<%"
    Expression = 17,
    ExpressionClose = 18,   // "%>"
    ExpressionListOpen = 19,
    ExpressionList = 20,
    ExpressionListClose = 21,
    BlockOpen = 22,
    Block = 23,
    BlockClose = 24,
    Conditional = 25,       // "if", "else" and ";" in expressions
    EventListOpen = 26,
    EventList = 27,
    EventListClose = 28,
    ValueListOpen = 29,
    ValueList = 30,
    ValueListClose = 31,
    ExpressionConstant = 40,
    ElementTypeWord = 41,   // element type word inside a value or expression
    ElementNameWord = 42,   // element name after a type word and a point
    PropertyWord = 43,      // property after a type word (and a name) and a point
    ValueConstant = 44,
    MessageAnnotation = 45,
    WarningAnnotation = 46,
    ErrorAnnotation = 47,
    ExpressionFunction = 48,
    ValueFunction = 49,
};
// Styles hold six bits; anything read back is masked with this.
constexpr int mask = 63;
} // namespace ScriptStyle

// One visual style: several style numbers share a record.
struct LexerStyle
{
    int id;            // the record's index in lexerStyleRecords
    const char* name;  // shown through the lexer's translation
    QColor foreground;
    QColor background;
    bool bold;
    bool italic;
    bool eolFill;
};

constexpr int lexerStyleRecordCount = 23;

// The 23 records, by id.
const LexerStyle* lexerStyleRecords();
// The record of a style number, or null for a number the editor does not use (2, 50 and up, …).
const LexerStyle* lexerStyleOf(int style);
// The style numbers that have a record, ascending.
const QVector<int>& mappedLexerStyles();
// The record's font: the editor's base face with the record's weight and slant. Built once.
QFont lexerStyleFont(int recordId);
// Gives font the weight (75 or 50) and slant of the record.
QFont adjustedToRecord(QFont font, const LexerStyle& record);
