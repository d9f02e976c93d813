// The script editor's completion on a generated 1,000-element script (997 trials, a values element
// and a block, plus a text element at the end): typing "." after "display" in an expression until the
// list is shown (the first request, which also makes the per-type lists and the list view, apart);
// each character typed into the open list of the 148 colours, with its re-filtering; and filling the
// Insert menu where every element's name is offered. Prints the medians in milliseconds and exits 1
// when one misses its target (30, 5 and 50 ms). Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include "workbench/editor/ScriptAutoComplete.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/VTSciAutoComplete.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

struct Document
{
    VTScintilla editor{nullptr};
    ScriptModel model;
    ScriptContext context{&editor, &model};
    ScriptAutoComplete* engine = nullptr;

    explicit Document(const QByteArray& script)
    {
        editor.resize(800, 600);
        editor.show();
        model.setEditor(&editor);
        model.beginFullParse();
        editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t(0), script.constData());
    }
    int after(const QByteArray& needle) const
    {
        const int at = editor.text().toUtf8().indexOf(needle);
        return at < 0 ? -1 : at + needle.size();
    }
    void caretAt(int pos) { editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)pos); }
    bool listShown() const
    {
        const auto* view = editor.findChild<VTSciAutoCompleteView*>();
        return view && view->isVisible();
    }
    // Processes events until the list shows (or a generous limit passes); the elapsed ms.
    double typeUntilShown(char character)
    {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&editor, character);
        while (!listShown() && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(vortelan);
    vortelan::catalog::LanguageLookupsScope lookups;
    // 997 trials, the values element, the block and the text element make 1,000 elements; the text element is where
    // the colours are offered.
    const QByteArray script = editortest::generatedScript(997) + "<text x>\n/txcolor = \n</text>\n";
    Document doc(script);

    QElapsedTimer made;
    made.start();
    doc.engine = new ScriptAutoComplete(&doc.context, &doc.editor, &doc.model, &doc.editor);
    const double construction = double(made.nsecsElapsed()) / 1e6;

    // "." after "display" inside the first trial's expression.
    const QByteArray expression = "/ontrialbegin = [values.count = ";
    doc.caretAt(doc.after(expression));
    doc.editor.insert(QStringLiteral("display"));
    const int dotAt = doc.after(expression) + 7;
    std::vector<double> dots;
    double first = -1;
    for (int round = 0; round < 31; ++round) {
        doc.caretAt(dotAt);
        const double ms = doc.typeUntilShown('.');
        if (round == 0)
            first = ms;
        else
            dots.push_back(ms);
        doc.editor.closeAutoComplete();
        doc.editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)dotAt, 1L);
    }

    // Characters typed into the open colour list, each re-filtering it.
    std::vector<double> filters;
    const int colorAt = doc.after("/txcolor = ");
    for (int round = 0; round < 20; ++round) {
        doc.caretAt(colorAt);
        doc.engine->showAutoComplete();
        for (const char character : {'d', 'a', 'r', 'k'}) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(&doc.editor, character);
            filters.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        doc.editor.closeAutoComplete();
        doc.editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)colorAt, 4L);
    }

    // The Insert menu in an expression, where every element's name and qualified name is offered.
    QMenu menu;
    const double fill = medianMs(
        21, [&] { doc.caretAt(doc.after(expression)); }, [&] { doc.engine->fillInsertMenu(&menu); });

    std::printf("editor completion: %d elements, %d-byte script\n", doc.model.elements().size(), int(script.size()));
    std::printf("%-48s %8.1f ms\n", "engine made (the catalogue built)", construction);
    std::printf("%-48s %8.1f ms\n", "first \".\" to the list shown", first);
    bool met = reportMedian("\".\" to the list shown", median(dots), 30);
    met = reportMedian("one character into the colour list", median(filters), 5) && met;
    met = reportMedian("fillInsertMenu, every element offered", fill, 50) && met;
    return met ? 0 : 1;
}
