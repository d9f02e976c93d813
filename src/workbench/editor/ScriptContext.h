#pragma once

#include <QList>
#include <QString>

class QsciScintilla;
class ScriptModel;

namespace vortelan::catalog {
struct AttributeDescriptor;
}

// The kind of script text a position is in, from the style written there (-1 to 8):
// -1 none (usermanual text, built-in function names, annotation and predefined styles), 0 inside a
// closed element outside tags and expressions, 1 the same in an element without an end tag, 2
// outside any element, 3 start tag, 4 end tag, 5 string, 6 expression, 7 event list, 8 value list.
// Never 1: only ScriptContext::contextKind tells 0 from 1.
int contextKindAt(const QsciScintilla* editor, int& style, int pos);

// The element types whose elements the workbench can run on their own.
bool isRunnableElementType(int type);

// Answers questions about a position of a script document from the styles its parser wrote, the
// model and the catalog; it parses nothing itself.
class ScriptContext
{
public:
    ScriptContext(QsciScintilla* editor, ScriptModel* model) : m_editor(editor), m_model(model) {}

    // The kind at pos (see contextKindAt), telling 0 from 1; sets style, and elementType where the
    // kind needs the element (in strings and expressions only when full is true).
    int contextKind(int& elementType, int& style, int pos, bool full) const;
    // The start tag at or before pos: its type, and if asked for, its name as written and whether an
    // end tag comes before the next start tag.
    void elementHeaderAt(int pos, int& elementType, QString* name = nullptr, bool* closed = nullptr) const;
    int elementTypeAt(int pos) const;
    // The descriptor of the setting at or before pos in an element of the type, or null.
    const vortelan::catalog::AttributeDescriptor* attributeDescriptorAt(int pos, int elementType) const;
    // The help page of the caret: "attributes/%1" inside a setting, "elements/%1" elsewhere in an
    // element, "" outside elements.
    QString helpTopic() const;
    // "type.name" (or the type alone) of the element at pos; empty outside elements and, when forRun,
    // for elements that cannot run on their own.
    QString nameAt(int pos, bool forRun) const;
    // nameAt at the caret, or the one element a selection lies in (empty when it spans two).
    QString elementNameAtCaret(bool forRun) const;
    // The element at the caret when it has an end tag; type -1 and no name otherwise.
    void elementAtCaret(int& elementType, QString& name) const;
    // The line to go to for a definition, and the line to keep in view with it.
    bool definitionLines(const QString& qualifiedName, int pos, const QString& attributeName, int& line,
                         int& contextLine) const;
    // The line of the text a message says failed (its first line), within the elements the message
    // names, in the setting it names where one is; false where the text is not found there.
    bool failingTextLine(const QString& qualifiedName, const QString& attributeName, const QString& failingText,
                         int& line) const;
    // Where the elements of that name (ignoring case) start, ascending.
    QList<int> elementPositions(const QString& name) const;
    // The text of the first quoted string in [start, end), without its quotes.
    QString quotedTextAt(int start, int end) const;

private:
    int styleAt(int pos) const;
    int length() const;
    int caret() const;
    int lineOf(int pos) const;

    QsciScintilla* m_editor;
    ScriptModel* m_model;
};
