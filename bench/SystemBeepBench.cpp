// How long a system beep's present holds up its frame: 200 presents of a 20 ms tone, queued on SDL's
// disk audio driver. The tone plays on the audio thread, so a present only hands it over. Prints the
// median, the 99th percentile and the longest present, and exits 1 when the 99th percentile reaches
// 2 ms:
//   cmake --build build --target bench_system_beep && build/bench/bench_system_beep
#include "BenchFigures.h"

#include "platform/audio/AudioOutput.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/SystemBeep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", folder.filePath(QStringLiteral("tones.raw")).toLocal8Bit());

    vortelan::Script script;
    script.createBuiltInElements();
    auto* beep = dynamic_cast<vortelan::SystemBeep*>(script.placeholderObjects.value(vortelan::ElementType::systembeep));
    vortelan::Expression shortTone(beep, QStringLiteral("systembeep.duration = 20"), -1);
    vortelan::ExpressionValue result;
    if (!beep || !shortTone.evaluate(result) || !beep->prepare()) {
        std::fprintf(stderr, "the system beep could not be prepared\n");
        return 1;
    }

    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        beep->present();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    platform::AudioOutput::instance().close();

    const double median = percentile(times, 0.5);
    const double p99 = percentile(times, 0.99);
    std::printf("present: median %.3f ms, p99 %.3f ms, longest %.3f ms (target p99 below 2)\n", median, p99,
                percentile(times, 1.0));
    return p99 < 2.0 ? 0 : 1;
}
