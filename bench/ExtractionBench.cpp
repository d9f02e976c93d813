// Extracting the elements of a script must stay linear in its size: each file is walked once and each
// element is made and entered in the maps in constant time. The target is at most 12x the time from
// 2,000 to 20,000 elements; rescanning a body, or the text before a tag, would show up at once.
#include "runtime/script/IncludeFile.h"
#include "runtime/model/Script.h"
#include "runtime/script/ScriptText.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Trials, texts, lists and blocks in turn, each with a few settings, quotes and an embedded expression,
// and commentary between them.
QString generatedScript(int elements)
{
    QString text;
    text.reserve(elements * 120);
    for (int i = 0; i < elements; ++i) {
        const QString n = QString::number(i);
        switch (i % 4) {
        case 0:
            text += QStringLiteral("<trial t%1>\n/ stimulusframes = [1 = s%1]\n/ validresponse = (\"a\", \"l\")\n"
                                   "/ ontrialend = [values.last = \"<text x>\"]\n</trial>\n").arg(n);
            break;
        case 1:
            text += QStringLiteral("<text s%1>\n/ items = (\"Word <%% values.last %%>\", \"~<escaped\")\n</text>\n"
                                   "Commentary between elements.\n").arg(n);
            break;
        case 2:
            text += QStringLiteral("<list l%1>\n/ items = (1, 2, 3)\n/ selectionmode = random\n</list>\n").arg(n);
            break;
        default:
            text += QStringLiteral("<block b%1>\n/ trials = [1-4 = noreplace(t%1)]\n</block>\n").arg(n);
            break;
        }
    }
    return text;
}

void extractElements(benchmark::State& state)
{
    const int elements = int(state.range(0));
    const QString text = generatedScript(elements);
    const QString path = QStringLiteral("/experiments/generated.vtx");
    for (auto _ : state) {
        state.PauseTiming();
        auto* script = new vortelan::Script;
        script->scriptPath = path;
        script->scriptLocation = path;
        script->createBuiltInElements();
        script->isBuilding = true;
        script->includeFiles.append(new vortelan::IncludeFile(path, path, text));
        state.ResumeTiming();

        script->extractElements();
        benchmark::DoNotOptimize(script->elementMap.size());

        // Releasing the elements is not extracting them.
        state.PauseTiming();
        if (script->elementMap.size() < elements)
            state.SkipWithError("elements are missing");
        delete script;
        state.ResumeTiming();
    }
    state.SetComplexityN(elements);
    state.counters["elements"] = elements;
}

// The tag scanner alone, without making elements: one walk over the text.
void scanTags(benchmark::State& state)
{
    const int elements = int(state.range(0));
    const QString text = generatedScript(elements);
    for (auto _ : state) {
        int found = 0;
        int type = -1;
        QString name;
        int pos = vortelan::findElementTag(text, 0, type, name);
        while (pos != -1) {
            ++found;
            int bodyEnd = -1;
            pos = vortelan::findElementCloseTag(text, pos, type, bodyEnd);
            if (pos != -1)
                pos = vortelan::findElementTag(text, pos, type, name);
        }
        if (found != elements)
            state.SkipWithError("tags are missing");
    }
    state.SetComplexityN(elements);
}

} // namespace

BENCHMARK(scanTags)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(extractElements)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    // Extraction lets one waiting event through per element, as it does in the program.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
