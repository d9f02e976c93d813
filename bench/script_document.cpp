// The script document on a generated 10,000-line script (1,000 trials with strings, expressions and
// lists). Targets (medians): Replace All of the 6,001 matches of "trial" (the target is set for
// 5,000) 2 s; Find All of the same term 0.5 s; 1,000 runtime messages (two for each of 500 trials,
// one on an attribute) kept and turned into markers and annotations 200 ms. Prints the medians and
// exits 1 when a target is missed. Runs offscreen (QT_QPA_PLATFORM=offscreen when unset). The format
// of the same script is bench_script_format's. Then Replace All of "word" by "w0rd" on a script that
// is one line of text and trial elements, of 100,000 bytes (882 matches; target 200 ms) and of 1 MB
// (8,924 matches; or of the first argument's size in KB; target 2 s), its editor shown. Last, on a
// 5,001-line script: Replace All of every line start ("^" by "#", 5,002 matches) and of "e" by "E", then
// their undo and redo as Ctrl+Z and Ctrl+Y give them, each timed until the window's events are looked at
// again (the paint that follows included); target: an undo or a redo costs no more than twice the
// Replace All itself.
//   bench_script_document [KB]
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include "platform/ui/MessageBox.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Document
{
    explicit Document(const QByteArray& script) : controller(std::make_unique<ScriptController>())
    {
        controller->container()->resize(1000, 700);
        controller->container()->show();
        controller->clear();
        controller->setContent(QString::fromUtf8(script));
        controller->setSaved();
        controller->contentLoaded();
        QApplication::processEvents();
    }
    std::unique_ptr<ScriptController> controller;
};

QList<RuntimeMessage> runMessages()
{
    QList<RuntimeMessage> messages;
    const int trial = vortelan::ElementType::trial;
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("t%1").arg(i * 2);
        messages << RuntimeMessage(vortelan::DiagnosticMessage::create(
            vortelan::DiagnosticMessage::ScriptWarning, QStringLiteral("timeout is long"), trial, name,
            QStringLiteral("timeout")));
        messages << RuntimeMessage(vortelan::DiagnosticMessage::create(
            vortelan::DiagnosticMessage::ScriptError, QStringLiteral("no such stimulus"), trial, name));
    }
    return messages;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::catalog::LanguageLookupsScope lookups;
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest&) { return QMessageBox::Ok; });
    SearchReplaceWidget bar;
    activeSearchReplaceWidget = &bar;
    const QByteArray script = editortest::generatedScript(1000);
    std::printf("script: %d lines, %d bytes\n", int(script.count('\n')), int(script.size()));
    bool ok = true;

    std::unique_ptr<Document> document;
    bar.setSearchText(QStringLiteral("trial"));
    bar.setReplaceText(QStringLiteral("trail"));
    bar.setCaseSensitive(true);
    int found = 0;
    ok &= reportMedian("Find All (6,001 matches)", medianMs(5, [&] { document = std::make_unique<Document>(script); }, [&] {
                           const QMetaObject::Connection counted = QObject::connect(
                               document->controller.get(), &DocumentController::searchResults,
                               [&](const QList<SearchResult>& results) { found = results.size(); });
                           document->controller->findAll();
                           QObject::disconnect(counted);
                       }),
                       500);
    std::printf("  results: %d\n", found);
    ok &= found == 6001;
    ok &= reportMedian("Replace All (6,001 matches)", medianMs(5, [&] { document = std::make_unique<Document>(script); },
                                                                [&] { document->controller->replaceAll(); }),
                       2000);
    const int replaced = int(document->controller->editor()->text().count(QStringLiteral("trail")));
    std::printf("  occurrences of \"trail\" after the last: %d\n", replaced);
    ok &= replaced == 6001;

    const QList<RuntimeMessage> messages = runMessages();
    ok &= reportMedian("1,000 messages to annotations", medianMs(5, [&] { document = std::make_unique<Document>(script); }, [&] {
                           for (RuntimeMessage message : messages)
                               document->controller->processRuntimeMessage(message);
                           document->controller->onEndRuntimeExecution();
                       }),
                       200);
    int markedLines = 0;
    for (int line = 0; (line = int(document->controller->editor()->markerFindNext(line, ~0u))) >= 0; ++line)
        ++markedLines;
    std::printf("  lines with markers: %d\n", markedLines);
    ok &= markedLines == 1000;
    // The long line's matches: every one was once selected and scrolled to, which laid the whole line
    // out again each time.
    bar.setSearchText(QStringLiteral("word"));
    bar.setReplaceText(QStringLiteral("w0rd"));
    const int longBytes = (argc > 1 ? std::atoi(argv[1]) : 1024) * 1024;
    for (const auto& [bytes, target] : {std::pair<int, double>{100000, 200}, std::pair<int, double>{longBytes, 2000}}) {
        const QByteArray line = editortest::oneLineOfWords(bytes);
        const QByteArray title = "Replace All, a line of " + QByteArray::number(line.size()) + " bytes ("
                                 + QByteArray::number(line.count("word")) + " matches)";
        std::vector<double> cpu;
        ok &= reportMedian(title.constData(), medianMs(3, [&] { document = std::make_unique<Document>(line); },
                                                       [&] {
                                                           const double before = threadCpuMs();
                                                           document->controller->replaceAll();
                                                           // The paint of the line that follows.
                                                           QApplication::processEvents();
                                                           cpu.push_back(threadCpuMs() - before);
                                                       }),
                           target);
        std::printf("  its processor time, median: %.1f ms\n", median(cpu));
        QByteArray expected = line;
        const bool whole = document->controller->editor()->text().toUtf8() == expected.replace("word", "w0rd");
        std::printf("  the line holds \"w0rd\" wherever it held \"word\": %s\n", whole ? "yes" : "no");
        ok &= whole;
    }

    // A Replace All is one undo step: taking it back, or doing it again, should cost what doing it did.
    const QByteArray undoScript = editortest::generatedScript(500);
    std::printf("script: %d lines, %d bytes\n", int(undoScript.count('\n')) + 1, int(undoScript.size()));
    struct Replacement
    {
        const char* term;
        const char* replacement;
        bool regExp;
    };
    for (const Replacement& r : {Replacement{"^", "#", true}, Replacement{"e", "E", false}}) {
        bar.setSearchText(QString::fromLatin1(r.term));
        bar.setReplaceText(QString::fromLatin1(r.replacement));
        bar.setUseRegExp(r.regExp);
        std::vector<double> replaces;
        std::vector<double> undos;
        std::vector<double> redos;
        bool exact = true;
        for (int round = 0; round < 3; ++round) {
            document = std::make_unique<Document>(undoScript);
            DocumentController* controller = document->controller.get();
            const auto timed = [](const std::function<void()>& step) {
                QElapsedTimer timer;
                timer.start();
                step();
                QApplication::processEvents();
                return double(timer.nsecsElapsed()) / 1e6;
            };
            replaces.push_back(timed([&] { document->controller->replaceAll(); }));
            const QString replaced = document->controller->editor()->text();
            undos.push_back(timed([&] { controller->undo(); }));
            exact = exact && document->controller->editor()->text().toUtf8() == undoScript;
            redos.push_back(timed([&] { controller->redo(); }));
            exact = exact && document->controller->editor()->text() == replaced;
        }
        const QByteArray title = QByteArray("\"") + r.term + "\" by \"" + r.replacement + "\"";
        const double replace = median(replaces);
        std::printf("%-48s median %8.1f ms\n", ("Replace All of " + title).constData(), replace);
        ok &= reportMedian("  its undo (Ctrl+Z)", median(undos), 2 * replace);
        ok &= reportMedian("  its redo (Ctrl+Y)", median(redos), 2 * replace);
        std::printf("  undo and redo give back the text byte for byte: %s\n", exact ? "yes" : "no");
        ok &= exact;
    }
    bar.setUseRegExp(false);
    activeSearchReplaceWidget = nullptr;
    return ok ? 0 : 1;
}
