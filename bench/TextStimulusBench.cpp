// Preparing and staging a text stimulus on an 800x600 canvas, 1000 times each: a short item, and a
// long one wrapped in an area. Prints the median and the 99th percentile and exits 1 when a target
// is missed:
//   cmake --build build --target bench_text_stimulus && QT_QPA_PLATFORM=offscreen build/bench/bench_text_stimulus
#include "BenchDisplay.h"

#include "runtime/expressions/Expression.h"
#include "runtime/stimuli/Text.h"
#include "runtime/model/VTExtent.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures measure(const QString& item, int areaWidth, int areaHeight)
{
    vortelan::Text text(QStringLiteral("bench"), QString());
    text.applyDefaults();
    text.appendItem(item);
    if (areaWidth > 0) {
        text.widthExpression = new vortelan::Expression(&text, QStringLiteral("%1px").arg(areaWidth), vortelan::VTExtent::Px);
        text.heightExpression = new vortelan::Expression(&text, QStringLiteral("%1px").arg(areaHeight), vortelan::VTExtent::Px);
    }
    std::vector<double> times;
    times.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer timer;
        timer.start();
        text.release();
        const bool ok = text.prepare() && text.stage();
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!ok) {
            std::fprintf(stderr, "prepare or stage failed\n");
            return Figures{1e9, 1e9};
        }
    }
    text.release();
    return Figures{percentile(times, 0.5), percentile(times, 0.99)};
}

} // namespace

int main(int argc, char** argv)
{
    preferOffscreenPlatform();
    QApplication app(argc, argv);
    BenchDisplay bench;
    if (!bench.startForStimuli())
        return 1;

    const Figures shortItem = measure(QStringLiteral("0123456789"), 0, 0);
    QString longText;
    while (longText.size() < 400)
        longText += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    longText.truncate(400);
    const Figures longItem = measure(longText, 600, 400);

    std::printf("10 characters:            median %.3f ms, p99 %.3f ms (targets 0.5 and 2)\n", shortItem.median,
                shortItem.p99);
    std::printf("400 characters in 600x400: median %.3f ms, p99 %.3f ms (target median 3)\n", longItem.median,
                longItem.p99);
    const bool met = shortItem.median <= 0.5 && shortItem.p99 <= 2.0 && longItem.median <= 3.0;
    return met ? 0 : 1;
}
