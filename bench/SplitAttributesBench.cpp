// Splitting an element body must stay linear in its length: a body ten times longer may take at most
// about ten times as long (the target is 12x from 2,000 to 20,000 settings; 200,000 settings make a body
// of several megabytes). Re-scanning from the start after each setting would show up here at once as a
// hundredfold step.
#include "runtime/model/Element.h"
#include "runtime/model/KeywordTables.h"

#include <benchmark/benchmark.h>

namespace {

QString trialBody(int settings)
{
    static const QString three = QStringLiteral(
        "/timeout = 1 /pretrialpause = 2 /ontrialend = [values.p = \"C:/pics/x.png\"; values.q = 1/2]\n");
    QString body;
    body.reserve(three.size() * (settings / 3 + 1));
    for (int i = 0; i < settings; i += 3)
        body += three;
    return body;
}

void splitTrialBody(benchmark::State& state)
{
    const int settings = int(state.range(0));
    const QString body = trialBody(settings);
    for (auto _ : state) {
        auto* trial = new vortelan::Element(QStringLiteral("t"), QString(), vortelan::ElementType::trial);
        trial->setDefinition(body, 0, body.size());
        benchmark::DoNotOptimize(trial->attributes.size());
        // Releasing the settings is not splitting; the allocator's clean-up would blur the measure.
        state.PauseTiming();
        delete trial;
        state.ResumeTiming();
    }
    state.SetComplexityN(settings);
    state.counters["settings"] = settings;
}

} // namespace

BENCHMARK(splitTrialBody)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
