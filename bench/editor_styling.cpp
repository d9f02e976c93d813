// The script editor's styling and outline: a generated 10,000-line script (1,000 trials with strings,
// expressions and lists) inserted into an empty editor, from the insertion to the model's
// completed(); then single keystrokes in the middle of the script, each with the styling request for
// a screenful that its repaint makes. Prints the medians in milliseconds and exits 1 when one
// misses its target (150 ms and 1 ms). For scale it also prints the component's own insertion of one
// character without a lexer or model (and its count of the characters before the change), and the load
// and keystroke again with every kind of change notification sent, which the editor widget asks the
// component not to do. Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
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
    return load <= 150.0 && keystroke <= 1.0 ? 0 : 1;
}
