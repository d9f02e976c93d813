/*
 * Maps the lexer's style numbers to a fixed table of named appearances and makes a font for each
 * of them. Style numbers and record ids are different numberings: a style is first translated
 * through the map, and fonts are then asked for by record id. Map and fonts are built on first use
 * and shared from then on.
 */
#include "workbench/editor/LexerStyle.h"

#include "workbench/WorkbenchFonts.h"

#include <QHash>
#include <QVector>

namespace {

// These stand before the table because objects in one file are initialised in the order of their
// definition, and the table copies them.
const QColor blue(0x00, 0x00, 0xFF);
const QColor black(0x00, 0x00, 0x00);
const QColor white(0xFF, 0xFF, 0xFF);

// Ids must equal positions in the array: lexerStyleOf() and lexerStyleFont() index by them without
// searching.
const LexerStyle records[lexerStyleRecordCount] = {
    {0, "Default", QColor(0x59, 0x59, 0x59), white, false, false, false},
    {1, "Line Number", black, QColor(0xDD, 0xDD, 0xDD), false, false, false},
    {2, "Control Character", black, QColor(0xFF, 0xFF, 0x00), false, false, false},
    {3, "Manual", QColor(0x00, 0x80, 0x00), QColor(0xF7, 0xF7, 0xF7), true, false, true},
    {4, "Comment", QColor(0x00, 0x80, 0x00), QColor(0xF7, 0xF7, 0xF7), false, true, true},
    {5, "Element Marker", blue, white, true, false, false},
    {6, "Element Type", QColor(0x2B, 0x91, 0xAF), white, true, false, false},
    {7, "Element Name", QColor(0xFF, 0x00, 0x00), white, true, false, false},
    {8, "Inner Element", QColor(0x00, 0x80, 0x00), white, false, false, false},
    {9, "Attribute Name", blue, white, false, false, false},
    {10, "Attribute Value", QColor(0x00, 0x00, 0x80), white, false, false, false},
    {11, "String", QColor(0xA3, 0x15, 0x15), white, false, false, false},
    {12, "Expression Marker", blue, white, false, false, false},
    {13, "Expression", black, white, false, false, false},
    {14, "Expression Conditional", QColor(0x80, 0x00, 0x80), white, true, false, false},
    {15, "Expression Constant", QColor(0x6F, 0x00, 0x8A), white, true, false, false},
    {16, "Expression Property", QColor(0x00, 0x00, 0x80), white, true, false, false},
    {17, "Expression Function", QColor(0x00, 0x00, 0x80), white, true, false, false},
    {18, "Event List Marker", blue, white, false, false, false},
    {19, "Value List Marker", blue, white, false, false, false},
    {20, "Message", black, QColor(0xEB, 0xEC, 0xEC), false, false, true},
    {21, "Warning", black, QColor(0xFF, 0xFF, 0xEE), false, false, true},
    {22, "Error", black, QColor(0xFE, 0xED, 0xED), true, false, true},
};

// Style number -> record id. The "Comment" record (4) has no style number.
struct StyleMap
{
    QHash<int, int> recordOf;
    QVector<int> styles;
};

const StyleMap& styleMap()
{
    static const StyleMap map = [] {
        // Each pair is a style number and its record id. Several styles may share a record, as 8,
        // 9 and 10 share record 9, and a number may be left out, as 2 is. A record id here must be
        // below lexerStyleRecordCount, since it is used as an index unchecked.
        const int pairs[][2] = {
            {0, 0},   {1, 3},   {3, 5},   {4, 6},   {5, 7},   {6, 5},   {7, 8},   {8, 9},   {9, 9},
            {10, 9},  {11, 10}, {12, 5},  {13, 6},  {14, 5},  {15, 11}, {16, 12}, {17, 13}, {18, 12},
            {19, 12}, {20, 13}, {21, 12}, {22, 12}, {23, 13}, {24, 12}, {25, 14}, {26, 18}, {27, 13},
            {28, 18}, {29, 19}, {30, 13}, {31, 19}, {32, 0},  {33, 1},  {34, 0},  {35, 21}, {36, 2},
            {37, 1},  {38, 0},  {39, 0},  {40, 15}, {41, 6},  {42, 7},  {43, 16}, {44, 15}, {45, 20},
            {46, 21}, {47, 22}, {48, 17}, {49, 17},
        };
        StyleMap m;
        for (const auto& p : pairs) {
            m.recordOf.insert(p[0], p[1]);
            // A QHash has no dependable order, so the style numbers are also kept in the order of
            // the pairs.
            m.styles << p[0];
        }
        return m;
    }();
    return map;
}

} // namespace

const LexerStyle* lexerStyleRecords()
{
    return records;
}

// Style 35 leads to record 21, "Warning"; a style without a pair, such as 2, gives null. The
// pointer refers to the static table, so callers must not delete it.
const LexerStyle* lexerStyleOf(int style)
{
    const auto it = styleMap().recordOf.constFind(style);
    return it == styleMap().recordOf.cend() ? nullptr : &records[*it];
}

const QVector<int>& mappedLexerStyles()
{
    return styleMap().styles;
}

QFont adjustedToRecord(QFont font, const LexerStyle& record)
{
    // Weight and slant are set in both directions, so a bold font passed in becomes normal for a
    // record that is not bold. Family and size stay.
    font.setWeight(record.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(record.italic);
    return font;
}

QFont lexerStyleFont(int recordId)
{
    static const QVector<QFont> fonts = [] {
        QFont base(QString::fromLatin1(kEditorFontFamily), 11);
        base.setKerning(false);
        base.setStyleHint(QFont::Monospace);
        QVector<QFont> all;
        for (const LexerStyle& record : records)
            all << adjustedToRecord(base, record);
        return all;
    }();
    // An id outside the table gets the application's default font, not the editor's.
    return recordId >= 0 && recordId < fonts.size() ? fonts[recordId] : QFont();
}
