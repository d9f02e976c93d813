/*
 * Turns the style bytes the lexer left in the editor into answers about elements, settings and
 * strings. A question by position looks at the style there, then walks back to the start tag and
 * forward over its type and name; elementHeaderAt does that walk, and the naming, help and context
 * queries build on it. Questions by element name take their nodes from the script model and turn
 * node positions into lines. The answers are as fresh as the styling and the model, and no result
 * is kept between calls.
 */
#include "workbench/editor/ScriptContext.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/ScriptModel.h"

#include <Qsci/qsciscintilla.h>

#include <QRegularExpression>

#include <algorithm>

using namespace ScriptStyle;
namespace catalog = vortelan::catalog;

namespace {

int styleOf(const QsciScintillaBase* editor, int pos)
{
    // Read back as the signed byte the component stores.
    return int(static_cast<signed char>(editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)));
}

// The style a caret at pos stands in: that of the character after it. The end of the text has no
// character after it (the editor reports 0 there, as outside any element), so a caret there stays in
// what the last character belongs to, unless that character closed a tag.
int caretStyleOf(const QsciScintillaBase* editor, int pos)
{
    // The first test also covers an empty text, where 0 is both start and end and stepping back
    // would ask for position -1.
    if (pos <= 0 || pos != int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)))
        return styleOf(editor, pos);
    const int last = styleOf(editor, pos - 1);
    if (last == EndTagClose)
        return Default;
    if (last == StartTagClose)
        return ElementBody;
    return last;
}

// The tests are ranges, so they lean on the numeric order of the ScriptStyle values: a style added
// inside a range takes that range's kind, and one added outside them falls through to -1.
int kindOfStyle(int style)
{
    if (style == Default)
        return 2;
    if ((style >= ElementBody && style <= AttributeValue) || style == ValueConstant)
        return 0;
    if (style >= StartTagMarker && style <= StartTagClose)
        return 3;
    if (style >= EndTagMarker && style <= EndTagClose)
        return 4;
    if (style == String)
        return 5;
    if ((style >= ExpressionOpen && style <= Conditional) || (style >= ExpressionConstant && style <= PropertyWord))
        return 6;
    if (style >= EventListOpen && style <= EventListClose)
        return 7;
    if (style >= ValueListOpen && style <= ValueListClose)
        return 8;
    return -1;
}

} // namespace

int contextKindAt(const QsciScintilla* editor, int& style, int pos)
{
    style = caretStyleOf(editor, pos);
    return kindOfStyle(style);
}

bool isRunnableElementType(int type)
{
    namespace T = vortelan::ElementType;
    switch (type) {
    case T::block: case T::clock: case T::expt: case T::html: case T::htmlpage: case T::likert: case T::monkey:
    case T::openended: case T::page: case T::picture: case T::port: case T::shape: case T::sound: case T::survey:
    case T::surveypage: case T::text: case T::trial: case T::video: case T::xid:
        return true;
    default:
        return false;
    }
}

int ScriptContext::styleAt(int pos) const
{
    return styleOf(m_editor, pos);
}

int ScriptContext::length() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

int ScriptContext::caret() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

int ScriptContext::lineOf(int pos) const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
}

// What elementType holds on return depends on the branch: -1 outside elements, the type found
// where the header was read, and the caller's own value for kind -1 and for the string and
// expression styles when full is false. A caller that reads it in those cases has to set it
// beforehand.
int ScriptContext::contextKind(int& elementType, int& style, int pos, bool full) const
{
    const int kind = contextKindAt(m_editor, style, pos);
    if (style == Default) {
        elementType = -1;
        return kind;
    }
    if (kind == -1)
        return kind;
    if (kind == 0) {
        bool closed = false;
        elementHeaderAt(pos, elementType, nullptr, &closed);
        return closed ? 0 : 1;
    }
    if (style >= String && style <= ExpressionClose && !full)
        return kind;
    elementHeaderAt(pos, elementType);
    return kind;
}

// From plain text after an element the backward walk finds the element just left, and with no
// start tag before pos it ends at 0, so the forward walk takes the first tag of the text. Callers
// that must tell inside from outside therefore test for the Default style first.
void ScriptContext::elementHeaderAt(int pos, int& elementType, QString* name, bool* closed) const
{
    elementType = -1;
    if (name)
        name->clear();
    if (closed)
        *closed = false;
    const int end = length();
    int p = std::min(pos, end);
    while (p > 0 && styleAt(p) != StartTagMarker)
        --p;
    while (p < end && styleAt(p) != StartTagType)
        ++p;
    int typeEnd = p;
    while (typeEnd < end && styleAt(typeEnd) == StartTagType)
        ++typeEnd;
    // A type word that touches the end of the text does not count: elementType stays -1, the name
    // empty and closed false.
    if (p >= end || typeEnd >= end)
        return;
    elementType = vortelan::findElementType(editorText(m_editor, p, typeEnd).trimmed());
    int after = typeEnd;
    if (name) {
        int q = typeEnd;
        // Stopping at the tag's close keeps an unnamed element from taking the name of the next
        // one.
        while (q < end && styleAt(q) != StartTagClose && styleAt(q) != StartTagName)
            ++q;
        if (q < end && styleAt(q) == StartTagName) {
            int nameEnd = q;
            while (nameEnd < end && styleAt(nameEnd) == StartTagName)
                ++nameEnd;
            *name = editorText(m_editor, q, nameEnd);
            after = nameEnd;
        }
    }
    if (closed) {
        // Whichever marker comes first decides. With two start tags followed by one end tag, the
        // first element is open and the second closed.
        for (int q = after; q < end; ++q) {
            const int s = styleAt(q);
            if (s == EndTagMarker) {
                *closed = true;
                break;
            }
            if (s == StartTagMarker)
                break;
        }
    }
}

int ScriptContext::elementTypeAt(int pos) const
{
    int type = -1;
    elementHeaderAt(pos, type);
    return type;
}

// The word after the nearest slash becomes an id through the keyword tables, and the id is then
// looked for in the catalog row of the type. An id the row does not list gives null, as does a
// name that runs to the end of the text.
const catalog::AttributeDescriptor* ScriptContext::attributeDescriptorAt(int pos, int elementType) const
{
    const catalog::ElementDescriptor& row = catalog::elementDescriptor(elementType);
    if (row.attributeCount == 0)
        return nullptr;
    const int end = length();
    int p = std::min(pos, end);
    while (p > 0 && styleAt(p) != AttributeSlash)
        --p;
    while (p < end && styleAt(p) != AttributeName)
        ++p;
    int nameEnd = p;
    while (nameEnd < end && styleAt(nameEnd) == AttributeName)
        ++nameEnd;
    if (p >= end || nameEnd >= end)
        return nullptr;
    const int id = vortelan::findAttributeId(elementType, editorText(m_editor, p, nameEnd).trimmed());
    if (id < 0)
        return nullptr;
    for (int i = 0; i < row.attributeCount; ++i) {
        if (row.attributes[i]->id == id)
            return row.attributes[i];
    }
    return nullptr;
}

QString ScriptContext::helpTopic() const
{
    const int pos = caret();
    const int style = caretStyleOf(m_editor, pos);
    if (style == Default)
        return QString();
    int type = -1;
    elementHeaderAt(pos, type);
    if (type < 0)
        return QString();
    // Walking back from an end tag would land on the element's last setting, so the element's own
    // page is taken there.
    if (style < EndTagMarker || style > EndTagClose) {
        const catalog::AttributeDescriptor* attribute = attributeDescriptorAt(pos, type);
        if (attribute && attribute->id != -1)
            return QStringLiteral("attributes/%1").arg(attribute->name);
    }
    return QStringLiteral("elements/%1").arg(catalog::elementDescriptor(type).name);
}

QString ScriptContext::nameAt(int pos, bool forRun) const
{
    if (caretStyleOf(m_editor, pos) == Default)
        return QString();
    int type = -1;
    QString name;
    elementHeaderAt(pos, type, &name);
    // A type of -1 has to leave here, because the type is an index into elementTypeNames below.
    if (type < 0 || (forRun && !isRunnableElementType(type)))
        return QString();
    const QString typeName = QString::fromLatin1(vortelan::elementTypeNames[type]);
    return name.isEmpty() ? typeName : QStringLiteral("%1.%2").arg(typeName, name);
}

QString ScriptContext::elementNameAtCaret(bool forRun) const
{
    const int selectionStart = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const int selectionEnd = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    if (selectionStart == selectionEnd)
        return nameAt(caret(), forRun);
    // The selection's end is exclusive. With 10 to 30 selected and one element on 13 to 24, the
    // forward scan gets its name at 13, the backward scan, begun at 29, gets one at 24, and as the
    // two are equal that name is returned.
    const int last = selectionEnd - 1;
    QString first;
    int firstPos = last + 1;
    for (int p = selectionStart; p <= last; ++p) {
        first = nameAt(p, forRun);
        if (!first.isEmpty()) {
            firstPos = p;
            break;
        }
    }
    if (first.isEmpty())
        return QString();
    for (int p = last; p >= firstPos; --p) {
        const QString second = nameAt(p, forRun);
        if (!second.isEmpty())
            return second == first ? first : QString();
    }
    return QString();
}

void ScriptContext::elementAtCaret(int& elementType, QString& name) const
{
    elementType = -1;
    name.clear();
    const int pos = caret();
    if (caretStyleOf(m_editor, pos) == Default)
        return;
    bool closed = false;
    elementHeaderAt(pos, elementType, &name, &closed);
    // An element without an end tag counts as none here, so the type and name just read are taken
    // back.
    if (!closed) {
        name.clear();
        elementType = -1;
    }
}

// Goes from exact to rough: a given position, the setting's node in the model, the setting's name
// found in the element's text, and last the element's start. The two lines differ only for a
// setting node, where contextLine is the line the element starts on. On false neither is written.
bool ScriptContext::definitionLines(const QString& qualifiedName, int pos, const QString& attributeName, int& line,
                                    int& contextLine) const
{
    if (pos != -1 && attributeName.isEmpty()) {
        line = contextLine = lineOf(pos);
        return true;
    }
    const ElementNode* element = m_model->elementOfMessage(qualifiedName);
    if (!element)
        return false;
    // Of several elements of one name (two <expressions>), the one that holds the setting.
    if (!attributeName.isEmpty() && !element->findAttribute(attributeName)) {
        for (const ElementNode* named : m_model->elementsNamed(qualifiedName)) {
            if (named->findAttribute(attributeName)) {
                element = named;
                break;
            }
        }
    }
    if (const AttributeNode* attribute = element->findAttribute(attributeName)) {
        line = lineOf(attribute->position());
        contextLine = lineOf(element->start());
        return true;
    }
    int target = element->start();
    if (!attributeName.isEmpty()) {
        const QString text = editorText(m_editor, element->start(), element->end());
        const int index = text.indexOf(attributeName, 0, Qt::CaseSensitive);
        // The index counts UTF-16 units while editor positions count bytes, so the text before the
        // match is measured in UTF-8: after a single é, index 1 becomes an offset of 2.
        if (index > 0)
            target += text.left(index).toUtf8().size();
    }
    line = contextLine = lineOf(target);
    return true;
}

bool ScriptContext::failingTextLine(const QString& qualifiedName, const QString& attributeName,
                                    const QString& failingText, int& line) const
{
    const QString wanted = failingText.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (wanted.isEmpty())
        return false;
    QList<ElementNode*> elements = m_model->elementsNamed(qualifiedName);
    if (elements.isEmpty()) {
        if (ElementNode* element = m_model->elementOfMessage(qualifiedName))
            elements << element;
    }
    // Sorted so that the topmost occurrence wins, whatever order the model lists the elements in.
    std::sort(elements.begin(), elements.end(),
              [](const ElementNode* a, const ElementNode* b) { return a->start() < b->start(); });
    // A setting begins with "/" and its name at the start of a line or after blanks.
    static const QRegularExpression settingStart(QStringLiteral("(?:^|\\s)/\\s*([A-Za-z_][\\w.]*)\\s*="));
    for (const ElementNode* element : qAsConst(elements)) {
        const QString text = editorText(m_editor, element->start(), element->end());
        for (int at = text.indexOf(wanted); at >= 0; at = text.indexOf(wanted, at + 1)) {
            if (!attributeName.isEmpty()) {
                QString setting;
                // The last setting opened before the match owns it. With "/ a = [x] / b = [x]" and
                // b asked for, the first x belongs to a and is passed over, and the second is
                // taken.
                QRegularExpressionMatchIterator starts = settingStart.globalMatch(text.left(at));
                while (starts.hasNext())
                    setting = starts.next().captured(1);
                if (setting.compare(attributeName, Qt::CaseInsensitive) != 0)
                    continue;
            }
            line = lineOf(element->start() + text.left(at).toUtf8().size());
            return true;
        }
    }
    return false;
}

QList<int> ScriptContext::elementPositions(const QString& name) const
{
    QList<int> positions;
    for (const ElementNode* element : m_model->elementsWithName(name))
        positions << element->start();
    std::sort(positions.begin(), positions.end());
    return positions;
}

QString ScriptContext::quotedTextAt(int start, int end) const
{
    int open = start;
    while (open < end && styleAt(open) != String)
        ++open;
    if (open >= end)
        return QString();
    // For "ab" with its quotes on 5 to 8, open is 5 and runEnd 9, so the text from 6 up to 8 is
    // read. An empty pair of quotes on 5 and 6 gives runEnd 7 and an empty answer.
    int runEnd = open + 1;
    while (runEnd < end && styleAt(runEnd) == String)
        ++runEnd;
    // Between the opening quote and the run's last character, both left out.
    return runEnd - 1 > open + 1 ? editorText(m_editor, open + 1, runEnd - 1) : QString();
}
