// The script editor's styling and outline: a generated 10,000-line script (1,000 trials with strings,
// expressions and lists) inserted into an empty editor, from the insertion to the model's
// completed(); then single keystrokes in the middle of the script, each with the styling request for
// a screenful that its repaint makes. Prints the medians in milliseconds and exits 1 when one
// misses its target (150 ms and 1 ms). For scale it also prints the component's own insertion of one
// character without a lexer or model. Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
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

    editortest::EditorWithModel h;
    h.load(script);
    const int lineHeight = 40;
    std::vector<double> keystrokes;
    std::vector<double> keystrokeCpu;
    int pos = h.position("1500\n");
    for (int key = 0; key < 201; ++key) {
        const int line = int(h.editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
        const int screenEnd = int(h.editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + lineHeight));
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMs();
        timer.start();
        h.insert(pos, "7");
        h.styleTo(screenEnd);
        keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
        keystrokeCpu.push_back(threadCpuMs() - cpuBefore);
        ++pos;
    }

    // The component's own share of a keystroke: the same insertions into the same text, in an editor
    // without a lexer or model.
    std::vector<double> plainKeystrokes;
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
        }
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
    return load <= 150.0 && keystroke <= 1.0 ? 0 : 1;
}
