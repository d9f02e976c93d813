#pragma once

// Helpers of the script editor's tests: a real editor widget with its model, and readable forms of
// styles and reports.
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/ScriptModelParser.h"
#include "workbench/editor/StyleDocument.h"
#include "workbench/editor/VTScintilla.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace editortest {

// The program builds the catalog's lookups before anything else; a test process may not have.
inline void ensureLanguageLookups()
{
    if (vortelan::catalog::elementNameSet().isEmpty())
        vortelan::catalog::buildLanguageLookups();
}

// Runs of equal style as "from-to:style" (or "at:style" for one byte), blank-separated.
inline QString styleRuns(const QByteArray& styles)
{
    QStringList runs;
    for (int i = 0; i < styles.size();) {
        int j = i;
        while (j + 1 < styles.size() && styles[j + 1] == styles[i])
            ++j;
        runs << (i == j ? QStringLiteral("%1:%2").arg(i) : QStringLiteral("%1-%2:%3").arg(i).arg(j))
                    .arg(int(quint8(styles[i])));
        i = j + 1;
    }
    return runs.join(QLatin1Char(' '));
}

// The distinct styles of the bytes of needle's first occurrence at or after from (-1: not found).
inline QList<int> stylesOfText(const QByteArray& text, const QByteArray& styles, const QByteArray& needle, int& from)
{
    const int at = text.indexOf(needle, from);
    if (at < 0)
        return {-1};
    QList<int> found;
    for (int i = at; i < at + needle.size(); ++i) {
        if (!found.contains(quint8(styles[i])))
            found << quint8(styles[i]);
    }
    from = at + needle.size();
    return found;
}

// A model that writes down every report its parser makes, then handles it as usual.
class RecordingScriptModel : public ScriptModel
{
public:
    QStringList reports;

    void addElement(const QString& type, const QString& name, int start, int typeEnd) override
    {
        reports << QStringLiteral("element %1 %2 %3 %4").arg(type, name).arg(start).arg(typeEnd);
        ScriptModel::addElement(type, name, start, typeEnd);
    }
    void addAttribute(const QString& name, int position) override
    {
        reports << QStringLiteral("attribute %1 %2").arg(name).arg(position);
        ScriptModel::addAttribute(name, position);
    }
    void updateElementEndPosition(int position) override
    {
        reports << QStringLiteral("end %1").arg(position);
        ScriptModel::updateElementEndPosition(position);
    }
};

// One pass over a text in memory, from scratch: its styles and what the parser reported.
struct ParsedText
{
    QByteArray styles;
    QStringList reports;
    MemoryStyleDocument document;
};

inline std::unique_ptr<ParsedText> parseInMemory(const QByteArray& text)
{
    ensureLanguageLookups();
    auto parsed = std::make_unique<ParsedText>();
    RecordingScriptModel model;
    model.beginFullParse();
    parsed->document.setText(text);
    model.parser()->parse(parsed->document, 0, text.size(), 0);
    ScriptModelParser::computeFoldLevels(parsed->document, 0, text.size());
    parsed->styles = parsed->document.styles(0, text.size());
    parsed->reports = model.reports;
    return parsed;
}

// A real editor widget (UTF-8, offscreen) with its model, which it tells of every insertion and
// removal through textModified.
struct EditorWithModel
{
    VTScintilla editor{nullptr};
    ScriptModel model;

    EditorWithModel()
    {
        ensureLanguageLookups();
        editor.resize(640, 400);
        model.setEditor(&editor);
    }

    // The whole text, read from scratch as the script document does when it loads a file.
    void load(const QByteArray& text)
    {
        model.beginFullParse();
        editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        insert(0, text);
    }
    void insert(int pos, const QByteArray& text)
    {
        editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t(pos), text.constData());
    }
    // SCI_INSERTTEXT stops at a NUL byte; this does not.
    void append(const QByteArray& text)
    {
        editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, uintptr_t(text.size()), text.constData());
    }
    void remove(int pos, int length)
    {
        editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)pos, long(length));
    }
    int length() const { return int(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH)); }
    // The styling request that drawing the visible lines makes: up to the end of the last of them.
    void styleView()
    {
        const long first = editor.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        const long lines = editor.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        const long end = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)(first + lines + 1));
        styleTo(end < 0 ? length() : int(end));
    }
    // A styling request up to end, as the component makes one: from where its styled text ends.
    // (Asking from 0 would first mark the whole text unstyled.)
    void styleTo(int end)
    {
        const long styled = editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, (unsigned long)styled, long(end));
    }
    QByteArray text() const
    {
        return QByteArray(static_cast<const char*>(editor.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER)),
                          length());
    }
    QByteArray styles() const { return EditorStyleDocument(const_cast<VTScintilla*>(&editor)).styles(0, length()); }
    int position(const QByteArray& needle, int from = 0) const { return text().indexOf(needle, from); }
    int foldLevel(int line) const { return int(editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line)); }
};

// The outline as text: "key@start-end[attribute@position …]", in the model's order.
inline QString outlineOf(const ScriptModel& model)
{
    QStringList parts;
    for (const ElementNode* element : model.elements()) {
        QStringList attributes;
        for (const AttributeNode* attribute : element->attributes())
            attributes << QStringLiteral("%1@%2").arg(attribute->name()).arg(attribute->position());
        parts << QStringLiteral("%1@%2-%3[%4]")
                     .arg(element->qualifiedName())
                     .arg(element->start())
                     .arg(element->end())
                     .arg(attributes.join(QLatin1Char(' ')));
    }
    return parts.join(QLatin1Char(' '));
}

// Every signal of a model, in order, with the qualified or attribute name it concerns.
struct ModelSignalLog
{
    QStringList events;

    explicit ModelSignalLog(ScriptModel& model)
    {
        const auto add = [this](const QString& event) { events << event; };
        QObject::connect(&model, &ScriptModel::completed, [add] { add(QStringLiteral("completed")); });
        QObject::connect(&model, &ScriptModel::elementAboutToBeUpdated,
                         [add](ElementNode* node, const QString& name) {
                             add(QStringLiteral("aboutToUpdate %1 as %2").arg(node->qualifiedName(), name));
                         });
        QObject::connect(&model, &ScriptModel::elementUpdated, [add](ElementNode* node) {
            add(QStringLiteral("updated %1").arg(node->qualifiedName()));
        });
        QObject::connect(&model, &ScriptModel::elementRemoved, [add](ElementNode* node) {
            add(QStringLiteral("removed %1").arg(node->qualifiedName()));
        });
        QObject::connect(&model, &ScriptModel::elementAdded, [add](ElementNode* node) {
            add(QStringLiteral("added %1").arg(node->qualifiedName()));
        });
        QObject::connect(&model, &ScriptModel::attributeAboutToAddBeRemoved,
                         [add](ElementNode*, AttributeNode* attribute, int index) {
                             add(QStringLiteral("aboutToRemove %1 %2").arg(attribute->name()).arg(index));
                         });
        QObject::connect(&model, &ScriptModel::attributeRemoved, [add](ElementNode*, AttributeNode* attribute, int index) {
            add(QStringLiteral("attributeRemoved %1 %2").arg(attribute->name()).arg(index));
        });
        QObject::connect(&model, &ScriptModel::attributeAdded, [add](ElementNode*, AttributeNode* attribute) {
            add(QStringLiteral("attributeAdded %1").arg(attribute->name()));
        });
    }
    // The events that mention the text.
    QStringList about(const QString& text) const { return events.filter(text); }
};

} // namespace editortest

namespace editortest {

// The text less its whitespace: what is left of a script's text whatever a format did to it.
inline QByteArray withoutBlanks(const QByteArray& text)
{
    QString kept;
    for (const QChar c : QString::fromUtf8(text)) {
        if (!c.isSpace())
            kept += c;
    }
    return kept.toUtf8();
}

// A script of the given number of trials (about ten lines each, with strings, expressions and
// lists), between a values element and a block that runs them all.
inline QByteArray generatedScript(int trials)
{
    QByteArray script = "<values v>\n/count = 0\n/label = \"start\"\n</values>\n\n";
    for (int i = 0; i < trials; ++i) {
        const QByteArray n = QByteArray::number(i);
        script += "<trial t" + n + ">\n/stimulusframes = [1 = s" + n + "; 2 = blank]\n/validresponse = (\"a\", \"b\")\n"
                  "/correctresponse = (\"a\")\n/ontrialbegin = [values.count = values.count + 1]\n"
                  "/ontrialend = [if (trial.t" + n + ".correct) values.label = \"ok <%values.count%>\"]\n"
                  "/timeout = " + QByteArray::number(1000 + i) + "\n/posttrialpause = 250\n</trial>\n\n";
    }
    script += "<block b>\n/trials = [1-" + QByteArray::number(trials) + " = noreplace(";
    for (int i = 0; i < trials; ++i)
        script += (i ? ", t" : "t") + QByteArray::number(i);
    script += ")]\n</block>\n";
    return script;
}

// Text and trial elements side by side, each written on one line without blanks around "=": joined
// by separator ("" gives a script that is one long line). At least minBytes long. No element's own
// text holds a line break, so the only line breaks are the separators.
inline QByteArray oneLineElements(int minBytes, const QByteArray& separator = QByteArray())
{
    QByteArray script;
    for (int i = 0; script.size() < minBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i)
            script += separator;
        script += "<text t" + n + ">/items=(\"word " + n + "\") /txcolor=blue</text>" + separator + "<trial r" + n
                  + ">/stimulusframes=[1=t" + n + "] /validresponse=(\" \")"
                  + " /ontrialend=[if (trial.r" + n + ".correct) {values.n=values.n+1;values.m=\"ok\"} else values.n=0]"
                  + " /timeout=" + QByteArray::number(1000 + i % 1000) + "</trial>";
    }
    return script;
}

// Text and trial elements side by side on one line of at least minBytes, as a script written by
// hand spaces them; each text element's item is "word" and its number.
inline QByteArray oneLineOfWords(int minBytes)
{
    QByteArray line;
    for (int i = 0; line.size() < minBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        line += "<text t" + n + "> /items = (\"word" + n + "\") </text> <trial r" + n + "> /stimulustimes = [0 = t" + n
                + "] /validresponse = (\" \") </trial> ";
    }
    return line;
}

} // namespace editortest
