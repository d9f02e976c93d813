// The script document on a generated 10,000-line script (1,000 trials with strings, expressions and
// lists). Targets (medians): Format Document 10 s, reporting also the longest gap between two turns
// of the event loop while it runs; Replace All of the 6,001 matches of "trial" (the target is set
// for 5,000) 2 s; Find All of the same term 0.5 s; 1,000 runtime messages (two for each of 500
// trials, one on an attribute) kept and turned into markers and annotations 200 ms. Prints the
// medians and exits 1 when a target is missed. Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
//   bench_script_document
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
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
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

// One format of the whole document, from the command to its end; gapMs receives the longest time
// between two turns of the event loop meanwhile.
double formatOnce(ScriptController& controller, double& gapMs)
{
    QElapsedTimer timer;
    QElapsedTimer sinceTurn;
    double longest = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    QEventLoop loop;
    QObject::connect(&controller, &DocumentController::isCommandRunningChanged, &loop, [&] {
        if (!controller.isCommandRunning(DocumentController::FormatDocument))
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    timer.start();
    sinceTurn.start();
    turns.start();
    controller.apply(DocumentController::FormatDocument);
    if (controller.isCommandRunning(DocumentController::FormatDocument))
        loop.exec();
    turns.stop();
    gapMs = longest;
    return double(timer.nsecsElapsed()) / 1e6;
}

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
    {
        std::vector<double> formats;
        std::vector<double> gaps;
        for (int run = 0; run < 3; ++run) {
            document = std::make_unique<Document>(script);
            double gap = 0;
            formats.push_back(formatOnce(*document->controller, gap));
            gaps.push_back(gap);
        }
        ok &= reportMedian("Format Document", median(formats), 10000);
        std::printf("%-48s median %8.1f ms, longest %.1f ms\n", "  longest gap between event-loop turns",
                    median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    }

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
    activeSearchReplaceWidget = nullptr;
    return ok ? 0 : 1;
}
