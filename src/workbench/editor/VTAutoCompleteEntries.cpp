/*
 * Turns the items of the script editor's completion list into text in the document: elements,
 * settings, properties, functions, colours and fonts. The apply methods here share one path:
 * autoCompleteReplaceStart gives the start of the text to replace, a negative start ends the call
 * without an edit, the caret is the other end, and replaceRange writes the result and places the
 * caret. What fits at a place is decided from the style numbers already on the characters, so the
 * text has to be styled before an entry is applied. elementSkeleton and attributeTemplate build
 * the text, and attributeInsertionContext finds where a setting may go. The two dialog entries
 * also read the value at the caret to preset their dialog, and look at the editor again only after
 * checking that it still exists.
 */
#include "workbench/editor/VTAutoCompleteEntries.h"

#include "runtime/model/ColorValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "workbench/VTColorDialog.h"
#include "workbench/VTFontDialog.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/ScriptContext.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>

namespace catalog = vortelan::catalog;

namespace {

// Style numbers the parser writes (see the editor lexer's style table).
namespace Style {
constexpr int Default = 0;
// The backward search for a setting's slash stops at this mark, so it cannot run into an earlier
// element.
constexpr int ElementMarkerEnd = 6;
constexpr int InnerElement = 7;
constexpr int AttributeSlash = 8;
constexpr int AttributeName = 9;
// Searches for a value's start stop at this mark, which keeps them inside the setting that holds
// the caret.
constexpr int AttributeEquals = 10;
constexpr int AttributeValue = 11;
constexpr int EndTagMarker = 12;
constexpr int String = 15;
constexpr int ValueListOpen = 29;
constexpr int ValueListText = 30;
constexpr int ValueListClose = 31;
constexpr int ValueConstant = 44;
} // namespace Style

// Context kinds of a position (see contextKindAt).
namespace Kind {
// For a kind not listed here, attributeInsertionContext refuses the setting and the element entry
// inserts its bare name.
constexpr int Attributes = 0;
constexpr int Outside = 2;
constexpr int EndTag = 4;
} // namespace Kind

// Scintilla positions are byte offsets into the document, not QString indexes, so the two must not
// be mixed where the text may hold more than ASCII.
int caretOf(const QsciScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

int lengthOf(const QsciScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

int styleAt(const QsciScintilla* editor, int pos)
{
    // The mask keeps the number in 0 to 255 even if it comes back sign-extended. Scintilla answers
    // 0 for a position outside the document, so a caret at the very end reads as Style::Default.
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)) & 0xff;
}

// The byte at the position; the marks the rules look for are all ASCII.
char byteAt(const QsciScintilla* editor, int pos)
{
    return char(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, pos));
}

int lineStartOf(const QsciScintilla* editor, int pos)
{
    const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
    return int(editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
}

bool isBlankByte(char c)
{
    // The cast keeps bytes above 127 from turning negative. Line ends are left out so that a
    // backward skip over blanks stays on its line.
    return QChar::isSpace(uchar(c)) && c != '\n' && c != '\r';
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
           c.category() == QChar::Separator_Line;
}

QStringList syntaxParts(QLatin1String pattern, Qt::SplitBehavior behavior)
{
    // Character 8 parts the alternatives within one catalogue string. An empty pattern gives one
    // empty part with KeepEmptyParts and no part at all with SkipEmptyParts, and the callers
    // depend on that difference.
    return QString(pattern).split(QChar(8), behavior);
}

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// The parts of a value list, split at commas with the blanks around them.
QStringList listParts(const QString& text)
{
    // The separator takes at most one blank on each side of the comma, so "12 ,  true" gives "12"
    // and " true"; callers trim the parts where that matters. Empty parts are dropped, so a text
    // that starts with a comma begins with its first real value.
    static const QRegularExpression separator(QStringLiteral("[\\s+]?,[\\s+]?"));
    return text.split(separator, Qt::SkipEmptyParts);
}

// The colour value around the caret, by the style there: a plain value, a parenthesised list of
// channels (with its parentheses) or a colour constant. False for any other place.
bool colorValueRange(const QsciScintilla* editor, int& from, int& to, bool* isList)
{
    // The range is half open, with to just past the last character. On a false result from and to
    // keep the caller's values, which VTAutoCompleteColor::apply relies on when it ignores the
    // result.
    const int caret = caretOf(editor);
    const int length = lengthOf(editor);
    const int style = styleAt(editor, caret);
    if (isList)
        *isList = false;
    switch (style) {
    case Style::AttributeValue: {
        // The search for the "=" is held to the caret's line. If that line has none, the value is
        // taken from the line's start.
        const int lineStart = lineStartOf(editor, caret);
        int begin = caret - 1;
        while (begin >= lineStart && styleAt(editor, begin) != Style::AttributeEquals)
            --begin;
        // In "/ color = red" the "=" is at 8, so begin becomes 9, and the trimming below moves it
        // to 10, the "r".
        begin = begin >= lineStart ? begin + 1 : lineStart;
        int end = caret;
        while (end < length && styleAt(editor, end) == Style::AttributeValue)
            ++end;
        // The value without the blanks around it.
        while (begin < end && QChar::isSpace(uchar(byteAt(editor, begin))))
            ++begin;
        while (end > begin && QChar::isSpace(uchar(byteAt(editor, end - 1))))
            --end;
        // A value of blanks only counts as no value.
        if (begin == end)
            return false;
        from = begin;
        to = end;
        return true;
    }
    case Style::ValueListOpen:
    case Style::ValueListText:
    case Style::ValueListClose: {
        // Going back from the caret ends at the list's "(" or at the setting's "=". Without the
        // second stop, the search could pick up the list of an earlier setting.
        int open = caret;
        while (open >= 0 && styleAt(editor, open) != Style::ValueListOpen &&
               styleAt(editor, open) != Style::AttributeEquals)
            --open;
        if (open < 0 || styleAt(editor, open) != Style::ValueListOpen)
            return false;
        int close = caret;
        while (close < length && styleAt(editor, close) != Style::ValueListClose)
            ++close;
        // A list that is never closed has no usable end, so nothing is reported for it.
        if (close >= length)
            return false;
        from = open;
        // The range includes both parentheses; a caller that wants only the channels reads from +
        // 1 to to - 1.
        to = close + 1;
        if (isList)
            *isList = true;
        return true;
    }
    case Style::ValueConstant: {
        // The caret's own character has this style, so the run found in both directions is never
        // empty.
        int begin = caret;
        while (begin > 0 && styleAt(editor, begin - 1) == Style::ValueConstant)
            --begin;
        int end = caret;
        while (end < length && styleAt(editor, end) == Style::ValueConstant)
            ++end;
        from = begin;
        to = end;
        return true;
    }
    default:
        return false;
    }
}

// The pixel size at which the font's line height comes closest to the height, starting from the height
// itself as the pixel size.
int pixelSizeForLineHeight(QFont font, double lineHeight)
{
    // The font parameter is a copy, so trying out sizes here does not touch the caller's font.
    const auto lineHeightAt = [&font](int pixels) {
        font.setPixelSize(pixels);
        return QFontMetrics(font).height();
    };
    // A pixel size has to be positive, so heights below 1 start from 1.
    const int first = std::max(1, int(lineHeight));
    const int measured = lineHeightAt(first);
    if (measured <= 0)
        return first;
    // Line height grows nearly in proportion to pixel size, so one measurement is enough to scale
    // from. For a height of 40 where 40 pixels measure 50, the estimate is 40 * 40 / 50 = 32, and
    // 31, 32 and 33 are tried.
    const int estimate = std::max(1, int(std::lround(first * lineHeight / measured)));
    int best = first;
    double bestError = std::abs(measured - lineHeight);
    for (int pixels = std::max(1, estimate - 1); pixels <= estimate + 1; ++pixels) {
        const double error = std::abs(lineHeightAt(pixels) - lineHeight);
        // The strict comparison keeps the earlier candidate on a tie, so the first size stays
        // unless another one is really closer.
        if (error < bestError) {
            best = pixels;
            bestError = error;
        }
    }
    return best;
}

// The settings a new element of these types is written with, in place of its required setting's bare
// template: without them the element does not build, so a skeleton would fail validation as inserted.
// Each value is a placeholder for the author to replace; it is the first thing selected when no instance
// name comes first.
struct SkeletonSettings
{
    // Compared with the descriptor's id to find the row for an element.
    int type;
    // A row with one setting leaves the second slot null, and elementSkeleton skips null slots. A
    // type that needs three settings needs a larger array.
    const char* settings[2];
};

// Each text has the form name, " = ", value. elementSkeleton searches for exactly " = " to place
// the selection, so a row written without those blanks would select the wrong characters. A type
// without a row gets the templates of its required settings instead.
const SkeletonSettings skeletonSettings[] = {
    {vortelan::ElementType::checkboxes, {"options = (\"option 1\", \"option 2\")"}},
    {vortelan::ElementType::clock, {"mode = stopwatch"}},
    {vortelan::ElementType::counter, {"select = noreplace", "items = (1, 2)"}},
    {vortelan::ElementType::dropdown, {"options = (\"option 1\", \"option 2\")"}},
    {vortelan::ElementType::eyetracker, {"plugin = \"tobii\""}},
    {vortelan::ElementType::htmlpage, {"file = \"page.htm\""}},
    {vortelan::ElementType::image, {"items = (\"picture.png\")"}},
    {vortelan::ElementType::list, {"items = (1, 2)"}},
    {vortelan::ElementType::listbox, {"options = (\"option 1\", \"option 2\")"}},
    {vortelan::ElementType::port, {"port = lpt1", "items = (1)"}},
    {vortelan::ElementType::radiobuttons, {"options = (\"option 1\", \"option 2\")"}},
    {vortelan::ElementType::response, {"mode = free"}},
    {vortelan::ElementType::shape, {"size = (10%, 10%)"}},
    {vortelan::ElementType::tcpiplistener, {"port = 8000"}},
    {vortelan::ElementType::trial, {"validresponse = (\" \")"}},
    {vortelan::ElementType::xid, {"product = responsepad", "items = (1)"}},
};

} // namespace

// Returns the settings as lines that each start with "/ ", without a line break at the end. The
// two offsets count from the start of this block and cover the part to be replaced; both are 0
// when the element has no settings to write.
QString elementSkeleton(const catalog::ElementDescriptor* element, int& selectionStart, int& selectionEnd)
{
    QStringList settings;
    selectionStart = selectionEnd = 0;
    for (const SkeletonSettings& skeleton : skeletonSettings) {
        if (skeleton.type != element->id)
            continue;
        for (const char* setting : skeleton.settings) {
            if (setting)
                settings << QString::fromLatin1(setting);
        }
        if (!settings.isEmpty()) {
            // A quoted text is replaced between its quotes.
            const QString& first = settings.first();
            // Only a value that is a single quoted text moves the selection inside its quotes. A
            // list such as ("option 1", "option 2") ends in ")" and is selected whole, parentheses
            // included.
            const int quoted = first.endsWith(QLatin1Char('"')) && first.count(QLatin1Char('"')) == 2 ? 1 : 0;
            // The 2 stands for the "/ " put in front later and the 3 for " = ". For "mode =
            // stopwatch" the start is 2 + 4 + 3 = 9 and the end 2 + 16 = 18, which is the word
            // stopwatch in "/ mode = stopwatch".
            selectionStart = 2 + int(first.indexOf(QLatin1String(" = "))) + 3 + quoted;
            selectionEnd = 2 + int(first.size()) - quoted;
        }
    }
    // Without a row in the table, each required setting is written with its empty template, in
    // catalogue order.
    if (settings.isEmpty()) {
        for (int i = 0; i < element->attributeCount; ++i) {
            const catalog::AttributeDescriptor* attribute = element->attributes[i];
            if (!attribute->required)
                continue;
            int offset = 0;
            settings << attributeTemplate(attribute, offset);
            // The caret goes into the first required setting only, moved by 2 for its "/ ". Start
            // and end are equal, so nothing is selected.
            if (settings.size() == 1)
                selectionStart = selectionEnd = offset + 2;
        }
    }
    QString block;
    for (const QString& setting : qAsConst(settings))
        block += (block.isEmpty() ? QStringLiteral("/ ") : QStringLiteral("\n/ ")) + setting;
    return block;
}

// Builds "name = " and the empty shell of the value. caretOffset counts from the start of the
// returned text and points to where the value is typed: "items = ()" gives 8 + 1 = 9, between the
// parentheses.
QString attributeTemplate(const catalog::AttributeDescriptor* attribute, int& caretOffset)
{
    QString text = QString::fromLatin1(vortelan::attributeNames[attribute->id]) + QStringLiteral(" = ");
    caretOffset = text.size();
    // The forms are compared as a whole, not bit by bit. A combination without a case of its own
    // ends in the default, which leaves "name = " with the caret behind it.
    switch (attribute->forms) {
    case catalog::AttributeForms::Value:
        // Quotes are added only if a string is the one kind accepted; with several kinds the value
        // might not be a string.
        if (attribute->kindCount == 1 && attribute->kinds[0] == catalog::ParamType::STRING) {
            text += QStringLiteral("\"\"");
            caretOffset += 1;
        }
        break;
    case catalog::AttributeForms::List:
        text += QStringLiteral("()");
        caretOffset += 1;
        break;
    case catalog::AttributeForms::Statements:
        text += QStringLiteral("[\n\t\n]");
        // Past the bracket, the line break and the tab, which puts the caret on the indented empty
        // line.
        caretOffset += 3;
        break;
    case catalog::AttributeForms::Sequence:
        text += QStringLiteral("[]");
        caretOffset += 1;
        break;
    case catalog::AttributeForms::FilePath | catalog::AttributeForms::Value:
        text += QStringLiteral("\"\"");
        caretOffset += 1;
        break;
    default:
        break;
    }
    return text;
}

// Works out how a setting is put in at start: what goes before and after it, and which range it
// replaces. caret becomes the document position right after the prefix, where the setting's own
// text begins. moved may be null; it becomes true when the insertion point goes back to an
// existing setting or to a "/" behind other text. On a false result start, end and caret are
// unchanged, so a caller can still fall back to its own range.
bool attributeInsertionContext(const QsciScintilla* editor, QString& prefix, QString& suffix, int& start, int& end,
                               int& caret, bool* moved)
{
    prefix.clear();
    suffix.clear();
    if (moved)
        *moved = false;
    // Nothing precedes position 0, so no element can be open there to take a setting.
    if (start <= 0)
        return false;
    int style = 0;
    const int kind = contextKindAt(editor, style, start);
    if (kind == Kind::EndTag && style == Style::EndTagMarker) {
        // On the "</" of an end tag: the setting goes on a line of its own before it.
        prefix = QStringLiteral("/ ");
        suffix = QStringLiteral("\n");
    } else if (kind == Kind::Attributes &&
               (style == Style::AttributeSlash || style == Style::AttributeName || style == Style::AttributeEquals)) {
        // On an existing setting: the new one goes in front of it. The "/" under the caret counts too, so
        // that a setting right after the start tag's ">" is found.
        int headerEnd = start - 1;
        // The end of the start tag limits the search for the slash that follows.
        while (headerEnd > 0 && styleAt(editor, headerEnd) != Style::ElementMarkerEnd)
            --headerEnd;
        int slash = style == Style::AttributeSlash ? start : start - 1;
        while (slash > headerEnd && styleAt(editor, slash) != Style::AttributeSlash)
            --slash;
        // With no slash between the start tag and the caret, the setting goes in at the caret
        // itself.
        if (slash <= headerEnd || styleAt(editor, slash) != Style::AttributeSlash)
            slash = start;
        // An empty range means nothing is overwritten: the existing setting stays and moves down
        // behind the suffix's line break.
        start = end = slash;
        if (moved)
            *moved = true;
        suffix = QStringLiteral("\n");
        // A slash at the start of its line already has a fresh line in front of it; anywhere else
        // a line break must come first. With the caret in "/ b = 1", the result is the new
        // setting's line followed by "/ b = 1".
        prefix = slash == lineStartOf(editor, slash) ? QStringLiteral("/ ") : QStringLiteral("\n/ ");
    } else if (kind == Kind::Attributes) {
        const int lineStart = lineStartOf(editor, start);
        int at = start - 1;
        while (at >= lineStart && isBlankByte(byteAt(editor, at)))
            --at;
        // The blanks between the typed "/" and the caret have been skipped, so "/" and "/   " are
        // treated alike.
        if (at >= lineStart && byteAt(editor, at) == '/') {
            bool onlySlashes = true;
            // The slash counts as the start of a setting only if nothing but blanks and slashes
            // stands before it on the line. The style test keeps out slashes that belong to some
            // other construct.
            for (int i = lineStart; i < at && onlySlashes; ++i) {
                const char c = byteAt(editor, i);
                const int s = styleAt(editor, i);
                onlySlashes = (isBlankByte(c) || c == '/') &&
                              (s == Style::Default || s == Style::InnerElement || s == Style::AttributeValue);
            }
            if (onlySlashes) {
                // The setting completes the "/" typed before it.
                prefix = QStringLiteral(" ");
                // The range now starts right behind the slash, so extra blanks are replaced too:
                // "/   " becomes "/ " followed by the setting.
                start = at + 1;
            } else {
                // A "/" after other text begins a new setting on a line of its own.
                prefix = QStringLiteral("\n/ ");
                // The typed slash is part of the replaced range, because the prefix brings its own
                // on the next line.
                start = at;
                if (moved)
                    *moved = true;
            }
        } else {
            prefix = start == lineStart ? QStringLiteral("/ ") : QStringLiteral("\n/ ");
        }
    } else {
        return false;
    }
    // Must come after the branches, since they may have changed start. Callers subtract start
    // again to get an offset into the inserted text.
    caret = start + documentLength(editor, prefix);
    return true;
}

bool isTrueText(const QString& text)
{
    // Blanks and letter case are ignored. Every other text, the empty one included, counts as
    // false.
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteElement::VTAutoCompleteElement(const catalog::ElementDescriptor* element, QObject* parent,
                                             bool isTemporary)
    : VTSciAutoCompleteBase(parent, isTemporary), m_element(element)
{
}

// The entry keeps a pointer to the catalogue's descriptor and reads it on each call, so the
// descriptor has to outlive the entry, and its id must be a valid index into the name table.
QString VTAutoCompleteElement::text() const
{
    return QString::fromLatin1(vortelan::elementTypeNames[m_element->id]);
}

QString VTAutoCompleteElement::description() const
{
    return m_element->description;
}

QString VTAutoCompleteElement::helpTopic() const
{
    // The topic uses the descriptor's own name, not the text shown in the list, so the two may be
    // spelled differently.
    return QStringLiteral("elements/%1").arg(m_element->name);
}

QVariant VTAutoCompleteElement::icon() const
{
    return QIcon(QStringLiteral(":/images/element.png"));
}

// Inserts one of three things: a whole element when outside of any, an end tag when a "<" was
// typed among an element's settings, or the bare name anywhere else, such as in an end tag that is
// already begun.
bool VTAutoCompleteElement::apply(QsciScintilla* editor, bool fromList)
{
    const int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    const int end = caretOf(editor);
    const QString name = text();
    int style = 0;
    // Position 0 has nothing before it and is taken as outside without asking. The style is
    // fetched only because contextKindAt delivers it; it is not used here.
    const int kind = start == 0 ? Kind::Outside : contextKindAt(editor, style, start);
    QString inserted = name;
    int caretOffset = -1;
    int anchorOffset = -1;
    if (kind == Kind::Outside) {
        // A whole element, with the settings a new one is written with.
        int selectionStart = 0;
        int selectionEnd = 0;
        const QString block = elementSkeleton(m_element, selectionStart, selectionEnd);
        // A "<" typed just before the word stays in the document, so it must not be written twice.
        const QString opening = start > 0 && byteAt(editor, start - 1) == '<' ? QString() : QStringLiteral("<");
        if (m_element->flags & catalog::ElementFlags::NamedInstances) {
            inserted = opening + QStringLiteral("%1 >\n%2\n</%1>\n").arg(name, block);
            // The caret lands after the blank and before the ">", ready for the instance name. In
            // "<trial >" that is 1 + 5 + 1 = 7.
            caretOffset = opening.size() + name.size() + 1;
        } else {
            inserted = opening + QStringLiteral("%1>\n%2\n</%1>\n").arg(name, block);
            // The skeleton's offsets count from the start of the block, so the opening, the name,
            // the ">" and the line break are added to both.
            anchorOffset = opening.size() + name.size() + 2 + selectionStart;
            caretOffset = opening.size() + name.size() + 2 + selectionEnd;
        }
    } else if (kind == Kind::Attributes) {
        // Inside an element without its end tag: "<" or "</" typed on the line asks for that tag.
        const QString line = editorText(editor, lineStartOf(editor, start), start);
        bool slash = false;
        // Reads back from the word to the nearest "<" on the line and remembers a slash met on the
        // way. After "<" the text is "/name>", after "</" it is "name>", and a second slash ends
        // the search and leaves the bare name.
        for (int i = line.size() - 1; i >= 0; --i) {
            const QChar c = line.at(i);
            if (isLineBreak(c))
                break;
            if (c == QLatin1Char('/')) {
                if (slash)
                    break;
                slash = true;
            } else if (c == QLatin1Char('<')) {
                inserted = (slash ? QStringLiteral("%1>\n") : QStringLiteral("/%1>\n")).arg(name);
                break;
            }
        }
    }
    // No branch asked for a special place, so the caret goes behind the inserted text.
    if (caretOffset < 0)
        caretOffset = documentLength(editor, inserted);
    // The offsets as they fall once the line ends are the document's own.
    if (anchorOffset >= 0)
        withEditorLineEnds(editor, inserted, &anchorOffset);
    // Both offsets refer to the text as it was built. The anchor is therefore converted first with
    // that call's text dropped, and inserted is overwritten only here; the other order would
    // convert the anchor against text that is already changed.
    inserted = withEditorLineEnds(editor, inserted, &caretOffset);
    replaceRange(editor, start, end, inserted, caretOffset);
    // replaceRange has placed the caret; a selection is added only if there is something to
    // select. The inserted text begins at the smaller of the two ends.
    if (anchorOffset >= 0 && anchorOffset != caretOffset) {
        const int from = std::min(start, end);
        editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, from + anchorOffset, from + caretOffset);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteAttribute::VTAutoCompleteAttribute(const catalog::AttributeDescriptor* attribute, QObject* parent)
    : VTSciAutoCompleteBase(parent), m_attribute(attribute)
{
}

QString VTAutoCompleteAttribute::text() const
{
    return QString::fromLatin1(vortelan::attributeNames[m_attribute->id]);
}

QString VTAutoCompleteAttribute::description() const
{
    QString text = m_attribute->help;
    // The local variable hides the method of the same name, hence this->text().
    const QString label = this->text();
    // Adds one line for each way of writing the setting. Both texts go in through a single arg
    // call, so a "%1" inside a syntax part is not replaced in its turn.
    for (const QString& part : syntaxParts(m_attribute->syntax, Qt::SkipEmptyParts))
        text += translated("VTAutoCompleteAttribute", "\n / %1 = %2").arg(label, part);
    return text;
}

QString VTAutoCompleteAttribute::helpTopic() const
{
    return QStringLiteral("attributes/%1").arg(m_attribute->name);
}

QVariant VTAutoCompleteAttribute::icon() const
{
    return QIcon(QStringLiteral(":/images/attribute.png"));
}

bool VTAutoCompleteAttribute::apply(QsciScintilla* editor, bool fromList)
{
    // start and end are not const because attributeInsertionContext may move them to another place
    // in the document.
    int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    int end = caretOf(editor);
    QString prefix;
    QString suffix;
    int caret = 0;
    if (!attributeInsertionContext(editor, prefix, suffix, start, end, caret, nullptr)) {
        // No setting can go here: the selection goes, the text stays.
        editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, end);
        return false;
    }
    int templateCaret = 0;
    const QString setting = attributeTemplate(m_attribute, templateCaret);
    // caret - start is the length of the prefix, and the template's own offset is added to it.
    // With the prefix "/ " and "items = ()" that is 2 + 9 = 11, between the parentheses.
    replaceRange(editor, start, end, prefix + setting + suffix, caret - start + templateCaret);
    return true;
}

// False only for a setting whose form is exactly a list and whose kinds include both a property
// and a string.
bool VTAutoCompleteAttribute::opensNextList() const
{
    if (m_attribute->forms != catalog::AttributeForms::List)
        return true;
    bool property = false;
    bool text = false;
    // The second bound keeps the index inside the descriptor's kinds array, whatever kindCount
    // says.
    for (int i = 0; i < m_attribute->kindCount && i < catalog::maxKinds; ++i) {
        property = property || m_attribute->kinds[i] == catalog::ParamType::PROPERTY;
        text = text || m_attribute->kinds[i] == catalog::ParamType::STRING;
    }
    return !(property && text);
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteProperty::VTAutoCompleteProperty(const catalog::PropertyDescriptor* property, QObject* parent)
    : VTSciAutoCompleteBase(parent), m_property(property)
{
}

QString VTAutoCompleteProperty::text() const
{
    return QString::fromLatin1(vortelan::propertyNames[m_property->id]);
}

QString VTAutoCompleteProperty::description() const
{
    return m_property->help;
}

QString VTAutoCompleteProperty::helpTopic() const
{
    return QStringLiteral("properties/%1").arg(m_property->name);
}

QVariant VTAutoCompleteProperty::icon() const
{
    return QIcon(QStringLiteral(":/images/property.png"));
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteFunction::VTAutoCompleteFunction(const catalog::FunctionDescriptor* function, QObject* parent)
    : VTSciAutoCompleteBase(parent), m_function(function)
{
}

QString VTAutoCompleteFunction::text() const
{
    return QString::fromLatin1(vortelan::functionNames[m_function->id]);
}

QString VTAutoCompleteFunction::description() const
{
    QString text = m_function->help;
    const QString label = this->text();
    // Empty parts are kept here, unlike for settings, so a function without parameters still gets
    // its "name()" line.
    for (const QString& part : syntaxParts(m_function->parameters, Qt::KeepEmptyParts))
        text += translated("VTAutoCompleteFunction", "\n %1(%2)").arg(label, part);
    return text;
}

QString VTAutoCompleteFunction::helpTopic() const
{
    return QStringLiteral("functions/%1").arg(m_function->name);
}

QVariant VTAutoCompleteFunction::icon() const
{
    return QIcon(QStringLiteral(":/images/function.png"));
}

// A function with one parameter form is written out with its parameters, which are then selected.
// One with several forms gets empty parentheses, since the entry cannot tell which form is wanted.
bool VTAutoCompleteFunction::apply(QsciScintilla* editor, bool fromList)
{
    const int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    const int end = caretOf(editor);
    const QString label = text();
    const QStringList parts = syntaxParts(m_function->parameters, Qt::KeepEmptyParts);
    if (parts.size() > 1) {
        replaceRange(editor, start, end, label + QStringLiteral("()"), documentLength(editor, label) + 1);
        return true;
    }
    // Empty for a function without parameters; the call is then just "name()" with the caret
    // behind it.
    const QString arguments = parts.value(0);
    const QString call = label + QLatin1Char('(') + arguments + QLatin1Char(')');
    replaceRange(editor, start, end, call, documentLength(editor, call));
    if (!arguments.isEmpty()) {
        // The placeholder stays selected, so that typing replaces it.
        const int from = std::min(start, end) + documentLength(editor, label) + 1;
        // Overrides the caret set by replaceRange. A three-letter name inserted at 100 with five
        // characters of parameters gives a selection from 104 to 109.
        editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, from + documentLength(editor, arguments));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteConditional::VTAutoCompleteConditional(const QString& text, const QString& description,
                                                     const QString& helpTopic, QObject* parent)
    : VTSciAutoCompleteEntry(text, description, helpTopic, QIcon(QStringLiteral(":/images/function.png")), parent)
{
}

bool VTAutoCompleteConditional::apply(QsciScintilla* editor, bool fromList)
{
    const int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    // One less than the full length puts the caret before the closing parenthesis.
    const QString inserted = text() + QStringLiteral(" ()");
    replaceRange(editor, start, caretOf(editor), inserted, documentLength(editor, inserted) - 1);
    return true;
}

// The parentheses are part of the entry's own text, so the list shows them and apply adds nothing
// to the word.
VTAutoCompleteParamType::VTAutoCompleteParamType(const QString& word, const QIcon& icon, QObject* parent)
    : VTSciAutoCompleteEntry(word + QStringLiteral("()"), QString(), icon, parent, false)
{
}

bool VTAutoCompleteParamType::apply(QsciScintilla* editor, bool fromList)
{
    const int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    const QString inserted = text();
    // The text ends in ")", so the last position but one is between the parentheses. A change to
    // the text built in the constructor has to keep that ending.
    replaceRange(editor, start, caretOf(editor), inserted, documentLength(editor, inserted) - 1);
    return true;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteColor::VTAutoCompleteColor(const char* colorName, QObject* parent)
    : VTSciAutoCompleteBase(parent), m_name(colorName)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
    // Stays white if the name cannot be parsed as a colour, so the entry has an icon in any case.
    QColor swatch(Qt::white);
    if (vortelan::parseColorText(QString::fromLatin1(colorName), red, green, blue, alpha))
        swatch = QColor(red, green, blue, alpha);
    // The swatch is painted once here in two sizes, and icon() hands out the stored result.
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(swatch);
        m_icon.addPixmap(pixmap);
    }
}

QString VTAutoCompleteColor::text() const
{
    return QString::fromLatin1(m_name);
}

QString VTAutoCompleteColor::description() const
{
    return translated("VTAutoCompleteColor", "Inserts the color %1.").arg(text());
}

QString VTAutoCompleteColor::helpTopic() const
{
    return QStringLiteral("colors");
}

QVariant VTAutoCompleteColor::icon() const
{
    return m_icon;
}

bool VTAutoCompleteColor::apply(QsciScintilla* editor, bool fromList)
{
    int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    int end = caretOf(editor);
    // Widens the range from the typed word to the whole value at the caret, so that choosing a
    // name inside (255, 0, 0) replaces the list with its parentheses. If no value is found, the
    // typed range stays.
    colorValueRange(editor, start, end, nullptr);
    const QString name = text();
    replaceRange(editor, start, end, name, documentLength(editor, name));
    return true;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteColorDialog::VTAutoCompleteColorDialog(QObject* parent) : VTSciAutoCompleteBase(parent) {}

QString VTAutoCompleteColorDialog::text() const
{
    return translated("VTAutoCompleteColorDialog", "Color...");
}

QString VTAutoCompleteColorDialog::description() const
{
    return translated("VTAutoCompleteColorDialog", "Displays a color dialog.");
}

QString VTAutoCompleteColorDialog::helpTopic() const
{
    return QStringLiteral("colors");
}

QVariant VTAutoCompleteColorDialog::icon() const
{
    return QIcon(QStringLiteral(":/images/color.png"));
}

// insertAttribute selects between two uses: true writes a complete "color = ..." setting where one
// fits, false replaces the value at the caret and presets the dialog from it.
bool VTAutoCompleteColorDialog::apply(QsciScintilla* editor, bool fromList)
{
    int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    int end = caretOf(editor);
    QColor initial(Qt::white);
    if (!insertAttribute) {
        QString value = editor->selectedText();
        bool isList = false;
        // Selected text takes precedence for the preset. Only without a selection is the value at
        // the caret looked up, which also sets the range to replace.
        if (value.isEmpty() && colorValueRange(editor, start, end, &isList))
            value = isList ? editorText(editor, start + 1, end - 1) : editorText(editor, start, end);
        const QStringList channels = listParts(value);
        // A parenthesised value, or three parts without parentheses, is read as decimal channels;
        // anything else goes to parseColorText.
        if (isList || channels.size() == 3) {
            int rgb[3] = {-1, -1, -1};
            bool valid = channels.size() == 3;
            // Stops at the first part that is no whole number from 0 to 255. "255, 128, 0" presets
            // that colour, while "255, 300, 0" leaves the dialog at white.
            for (int i = 0; valid && i < 3; ++i) {
                bool number = false;
                rgb[i] = channels.at(i).trimmed().toInt(&number, 10);
                valid = number && rgb[i] >= 0 && rgb[i] <= 255;
            }
            if (valid)
                initial = QColor(rgb[0], rgb[1], rgb[2]);
        } else if (!value.trimmed().isEmpty()) {
            int red = 0;
            int green = 0;
            int blue = 0;
            int alpha = 255;
            if (vortelan::parseColorText(value.trimmed(), red, green, blue, alpha))
                initial = QColor(red, green, blue, alpha);
        }
    }

    // exec runs an event loop of its own, in which the editor can be destroyed. The guarded
    // pointer turns null then, and it has to be tested before the editor is used again.
    QPointer<QsciScintilla> guarded(editor);
    VTColorDialog dialog(initial, editor, translated("VTAutoCompleteColorDialog", "Choose a color"));
    const int answer = dialog.exec();
    if (!guarded)
        return false;
    editor->setFocus();
    if (answer != QDialog::Accepted)
        return false;
    // The current colour stands in when the dialog reports no valid selected one.
    const QColor chosen = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    vortelan::ColorValue color;
    color.setBytes(chosen.red(), chosen.green(), chosen.blue(), chosen.alpha());
    const QString colorText = color.toString();

    if (insertAttribute) {
        QString prefix;
        QString suffix;
        int caret = 0;
        if (attributeInsertionContext(editor, prefix, suffix, start, end, caret, nullptr)) {
            const QString head = prefix + QStringLiteral("color = ") + colorText;
            // The caret goes after the colour but before the suffix, so it stays on the new
            // setting's line. If no setting fits here, the bare colour is written below over the
            // unchanged range.
            replaceRange(editor, start, end, head + suffix, documentLength(editor, head));
            return true;
        }
    }
    replaceRange(editor, start, end, colorText, documentLength(editor, colorText));
    return true;
}

// ---------------------------------------------------------------------------------------------

VTAutoCompleteFontDialog::VTAutoCompleteFontDialog(QObject* parent) : VTSciAutoCompleteBase(parent) {}

QString VTAutoCompleteFontDialog::text() const
{
    return translated("VTAutoCompleteFontDialog", "Font...");
}

QString VTAutoCompleteFontDialog::description() const
{
    return translated("VTAutoCompleteFontDialog", "Displays a font dialog.");
}

QString VTAutoCompleteFontDialog::helpTopic() const
{
    return QString();
}

QVariant VTAutoCompleteFontDialog::icon() const
{
    return QIcon(QStringLiteral(":/images/font.png"));
}

// Reads the fontstyle value around the caret. font is written only on success, but valueStart and
// valueEnd are set as soon as the parentheses are found, even if the contents cannot be read.
// apply uses this to replace an unreadable value, so a false result does not mean that there is no
// range.
bool VTAutoCompleteFontDialog::fontAtCaret(const QsciScintilla* editor, QFont& font, int& valueStart, int& valueEnd)
{
    valueStart = valueEnd = -1;
    const int caret = caretOf(editor);
    const ScriptContext context(const_cast<QsciScintilla*>(editor), nullptr);
    const int type = context.elementTypeAt(caret);
    if (type < 0)
        return false;
    const catalog::AttributeDescriptor* attribute = context.attributeDescriptorAt(caret, type);
    if (!attribute)
        return false;
    bool takesFont = false;
    for (int i = 0; i < attribute->kindCount; ++i)
        takesFont = takesFont || attribute->kinds[i] == catalog::ParamType::FONTSTYLE;
    if (!takesFont)
        return false;

    // The value's parentheses: "(" at or before the caret, after the setting's "=", and ")" after it.
    const int length = lengthOf(editor);
    // A caret at the document's end has no character under it, so the search starts at the last
    // one. In an empty document this gives -1 and the test below returns false.
    int open = std::min(caret, length - 1);
    while (open >= 0 && styleAt(editor, open) != Style::ValueListOpen &&
           styleAt(editor, open) != Style::AttributeEquals)
        --open;
    if (open < 0 || styleAt(editor, open) != Style::ValueListOpen)
        return false;
    int close = caret;
    while (close < length && styleAt(editor, close) != Style::ValueListClose)
        ++close;
    if (close >= length)
        return false;
    // The range is the text between the parentheses, which themselves stay in the document.
    valueStart = open + 1;
    valueEnd = close;

    // The family is the first string inside.
    int quote = valueStart;
    // With no string in the value, both searches run to valueEnd, the family comes out empty and
    // the read fails.
    while (quote < valueEnd && styleAt(editor, quote) != Style::String)
        ++quote;
    int afterString = quote;
    while (afterString < valueEnd && styleAt(editor, afterString) == Style::String)
        ++afterString;
    QString family = editorText(editor, quote, afterString).trimmed();
    if (family.startsWith(QLatin1Char('"')))
        family.remove(0, 1);
    if (family.endsWith(QLatin1Char('"')))
        family.chop(1);
    if (family.isEmpty())
        return false;

    QFont read(family);
    // Weight and slant get fixed values first, so a value that names only family and size is read
    // as a regular font.
    read.setWeight(QFont::Normal);
    read.setItalic(false);
    // The parts after the family are, by position, size, bold, italic, underline and strikeout.
    // The comma right after the family yields no part, so ", 3%, true" gives "3%" and "true".
    const QStringList parts = listParts(editorText(editor, afterString, valueEnd));
    if (!parts.isEmpty()) {
        const QString size = parts.at(0).trimmed();
        double value = 0;
        int unit = vortelan::VTExtent::None;
        if (!vortelan::parseExtent(size, value, unit))
            return false;
        bool plainNumber = false;
        // Tells a bare number from a number followed by an unknown word, because the unit is None
        // for both. The bare number goes on to the default case and is treated as a percentage.
        size.toDouble(&plainNumber);
        // A word after the number that is no unit is a bad size, not a percentage.
        if (unit == vortelan::VTExtent::None && !plainNumber)
            return false;
        // Lengths become points at 72 to the inch, so 0.5 inch gives 36 and 1 cm about 28.35.
        // Pixels lose their fraction.
        switch (unit) {
        case vortelan::VTExtent::Cm:
            read.setPointSizeF(value * double(28.3465f));
            break;
        case vortelan::VTExtent::In:
            read.setPointSizeF(value * 72);
            break;
        case vortelan::VTExtent::Mm:
            read.setPointSizeF(value * 2.83465);
            break;
        case vortelan::VTExtent::Pt:
            read.setPointSizeF(value);
            break;
        case vortelan::VTExtent::Px:
            read.setPixelSize(int(value));
            break;
        default: {
            // Heights in percent are line heights on the screen that fontstyle values are written
            // against, so that reading a written value gives back the font it was written of.
            const QScreen* screen = QGuiApplication::primaryScreen();
            const int height = screen ? screen->geometry().height() : 0;
            // 5 percent of a screen 1080 pixels high is a line height of 54, for which the closest
            // pixel size is searched. Without a screen the font keeps its default size.
            if (height > 0)
                read.setPixelSize(pixelSizeForLineHeight(read, height * value / 100));
            break;
        }
        }
        // QFont holds either a point size or a pixel size and reports -1 for the other, so only a
        // font with neither is refused.
        if (read.pointSizeF() <= 0 && read.pixelSize() <= 0)
            return false;
    }
    // Parts missing at the end of the list leave the values set above.
    if (parts.size() > 1)
        read.setWeight(isTrueText(parts.at(1)) ? QFont::Bold : QFont::Normal);
    if (parts.size() > 2)
        read.setItalic(isTrueText(parts.at(2)));
    if (parts.size() > 3)
        read.setUnderline(isTrueText(parts.at(3)));
    if (parts.size() > 4)
        read.setStrikeOut(isTrueText(parts.at(4)));
    font = read;
    return true;
}

bool VTAutoCompleteFontDialog::apply(QsciScintilla* editor, bool fromList)
{
    int start = autoCompleteReplaceStart(editor, fromList);
    if (start < 0)
        return false;
    int end = caretOf(editor);
    QFont initial;
    int valueStart = -1;
    int valueEnd = -1;
    // Read before the dialog opens, since the dialog needs the font as its preset. The result only
    // decides about that preset; the range to replace depends on valueStart.
    const bool found = fontAtCaret(editor, initial, valueStart, valueEnd);

    QPointer<QsciScintilla> guarded(editor);
    VTFontDialog dialog(editor->window());
    if (found)
        dialog.setCurrentFont(initial);
    const int answer = dialog.exec();
    // The editor may have gone while the dialog was open, so it is tested before any further use.
    if (!guarded)
        return false;
    editor->setFocus();
    if (answer != QDialog::Accepted)
        return false;
    // The value comes without parentheses: a new setting adds its own, and a replaced value keeps
    // those already in the document.
    const QString value = formatFontStyle(dialog.currentFont(), dialog.screenNumber);

    if (insertAttribute) {
        QString prefix;
        QString suffix;
        int caret = 0;
        if (attributeInsertionContext(editor, prefix, suffix, start, end, caret, nullptr)) {
            const QString head = prefix + QStringLiteral("fontstyle = (") + value + QLatin1Char(')');
            replaceRange(editor, start, end, head + suffix, documentLength(editor, head));
            return true;
        }
    } else if (valueStart >= 0) {
        // Taken even if the old value could not be read as a font, so the new one replaces it
        // whole and is not inserted in its middle.
        start = valueStart;
        end = valueEnd;
    }
    // Also reached when a whole setting was asked for but none fits here; the bare value then
    // replaces the typed range.
    replaceRange(editor, start, end, value, documentLength(editor, value));
    return true;
}
