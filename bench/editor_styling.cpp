// The script editor's styling and outline: a generated 10,000-line script (1,000 trials with strings,
// expressions and lists) inserted into an empty editor, from the insertion to the model's
// completed(); then single keystrokes in the middle of the script, each with the styling request for
// a screenful that its repaint makes. Prints the medians in milliseconds and exits 1 when one
// misses its target (150 ms and 1 ms). For scale it also prints the component's own insertion of one
// character without a lexer or model (and its count of the characters before the change), and the load
// and keystroke again with every kind of change notification sent, which the editor widget asks the
// component not to do. Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
//
// Then a script of text and trial elements side by side on one line of 5 MB (the size in MB may be
// given as the first argument): keystrokes at its end, each with the repaint of the shown editor
// (target 100 ms); of that, our share (the change and the styling request of the view, without a
// paint, but with the component's insertion), and the same keystroke, with and without its paint, in
// an editor without a lexer or model: the component's own cost of a line that long.
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::catalog::LanguageLookupsScope lookups;
    const QByteArray script = editortest::generatedScript(1000);

    std::vector<double> loads;
    for (int round = 0; round < 9; ++round) {
        editortest::EditorWithModel h;
        QElapsedTimer timer;
        double elapsed = -1;
        QObject::connect(&h.model, &ScriptModel::completed, [&] { elapsed = double(timer.nsecsElapsed()) / 1e6; });
        h.model.beginFullParse();
        timer.start();
        h.insert(0, script);
        loads.push_back(elapsed);
    }

    // Keystrokes in the middle of a loaded script, each with the styling request of its screenful.
    const auto typeKeys = [&script](editortest::EditorWithModel& h, std::vector<double>& times, std::vector<double>* cpu) {
        h.load(script);
        const int lineHeight = 40;
        int pos = h.position("1500\n");
        for (int key = 0; key < 201; ++key) {
            const int line = int(h.editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
            const int screenEnd = int(h.editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + lineHeight));
            QElapsedTimer timer;
            const double cpuBefore = threadCpuMs();
            timer.start();
            h.insert(pos, "7");
            h.styleTo(screenEnd);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (cpu)
                cpu->push_back(threadCpuMs() - cpuBefore);
            ++pos;
        }
    };
    editortest::EditorWithModel h;
    std::vector<double> keystrokes;
    std::vector<double> keystrokeCpu;
    typeKeys(h, keystrokes, &keystrokeCpu);

    // The same with every change notification sent (the component's default).
    std::vector<double> allLoads;
    std::vector<double> allKeystrokes;
    for (int round = 0; round < 9; ++round) {
        editortest::EditorWithModel all;
        all.editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, QsciScintillaBase::SC_MODEVENTMASKALL);
        QElapsedTimer timer;
        double elapsed = -1;
        QObject::connect(&all.model, &ScriptModel::completed, [&] { elapsed = double(timer.nsecsElapsed()) / 1e6; });
        all.model.beginFullParse();
        timer.start();
        all.insert(0, script);
        allLoads.push_back(elapsed);
    }
    {
        editortest::EditorWithModel all;
        all.editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, QsciScintillaBase::SC_MODEVENTMASKALL);
        typeKeys(all, allKeystrokes, nullptr);
    }

    // The component's own share of a keystroke: the same insertions into the same text, in an editor
    // without a lexer or model.
    std::vector<double> plainKeystrokes;
    // For every insertion or removal it reports, the component counts the characters before it (for
    // its accessibility offsets): the part of a keystroke that grows with the position in the script.
    std::vector<double> counts;
    {
        QsciScintilla plain;
        plain.setUtf8(true);
        plain.resize(h.editor.size());
        plain.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t(0), script.constData());
        int at = script.indexOf("1500\n");
        for (int key = 0; key < 201; ++key, ++at) {
            QElapsedTimer timer;
            timer.start();
            plain.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t(at), "7");
            plainKeystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.start();
            plain.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, 0UL, long(at));
            counts.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }

    // A keystroke at the end of one long line, painted.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
    // As a file: its one line ends with a line break.
    const QByteArray oneLine = editortest::oneLineElements(int(megabytes * 1024 * 1024)) + "\n";
    const auto typeAtEnd = [](QsciScintilla& editor, const std::function<void()>& style, std::vector<double>& times) {
        editor.show();
        for (int key = 0; key < 21; ++key) {
            const long end = editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, 0UL);
            editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)end);
            QElapsedTimer timer;
            timer.start();
            editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, (unsigned long)end, key % 2 ? "<" : " ");
            style();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    };
    std::vector<double> longPainted;
    std::vector<double> longOurs;
    std::vector<double> longComponent;
    std::vector<double> longComponentInsert;
    std::vector<double> longMiddle;
    {
        editortest::EditorWithModel big;
        big.load(oneLine);
        big.editor.show();
        big.editor.viewport()->repaint();
        typeAtEnd(big.editor, [&big] { big.editor.viewport()->repaint(); }, longPainted);
        typeAtEnd(big.editor, [&big] { big.styleView(); }, longOurs);
        // In the middle of the line the view shows the rest of the line, which is styled again.
        for (int key = 0; key < 5; ++key) {
            const int middle = big.length() / 2;
            big.editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)middle);
            QElapsedTimer timer;
            timer.start();
            big.insert(middle, " ");
            big.styleView();
            longMiddle.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    {
        QsciScintilla plain;
        plain.setUtf8(true);
        plain.resize(640, 400);
        plain.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)oneLine.size(), oneLine.constData());
        plain.show();
        plain.viewport()->repaint();
        typeAtEnd(plain, [&plain] { plain.viewport()->repaint(); }, longComponent);
        typeAtEnd(plain, [] {}, longComponentInsert);
    }

    const double load = median(loads);
    const double keystroke = median(keystrokes);
    std::printf("editor styling: %d-byte script of %d lines inserted to completed(), median of %zu: %.1f ms (target 150 ms)\n",
                int(script.size()), int(script.count('\n')), loads.size(), load);
    std::printf("editor styling: one keystroke mid-script with its screenful restyled, median of %zu: %.3f ms (target 1 ms)\n",
                keystrokes.size(), keystroke);
    std::printf("editor styling: the same keystroke's processor time, median: %.3f ms\n", median(keystrokeCpu));
    std::printf("editor styling: the component's own insertion of one character (no lexer, no model), median: %.3f ms\n",
                median(plainKeystrokes));
    std::printf("editor styling: of which counting the characters before the change, median: %.3f ms\n", median(counts));
    std::printf("editor styling: with every change notification sent: load %.1f ms, keystroke %.3f ms (medians)\n",
                median(allLoads), median(allKeystrokes));
    std::printf("editor styling: one keystroke at the end of a %d-byte one-line script, painted, median of %zu: %.1f ms "
                "(target 100 ms)\n",
                int(oneLine.size()), longPainted.size(), median(longPainted));
    std::printf("editor styling: of which ours (the change and the view's styling request, no paint), median: %.3f ms\n",
                median(longOurs));
    std::printf("editor styling: the component's own keystroke and paint on that line (no lexer, no model), median: "
                "%.1f ms\n",
                median(longComponent));
    std::printf("editor styling: of that, the component's insertion alone (no paint), median: %.1f ms\n",
                median(longComponentInsert));
    std::printf("editor styling: a keystroke in the middle of that line with the view's styling request (no paint), "
                "median of %zu: %.1f ms\n",
                longMiddle.size(), median(longMiddle));
    return load <= 150.0 && keystroke <= 1.0 && median(longPainted) <= 100.0 ? 0 : 1;
}
