// How the build grows with the script: generated scripts of 1,000, 10,000 and 50,000 elements (trials,
// texts, lists and expressions elements with two or three settings each, 5% of them in one include)
// are built at least three times each (small sizes until 2 s of builds have been timed) through
// Script::validate, with a notify callback that only counts, once plainly and once with the loading
// window counting every step. Each size runs in a child process of its own, so that the peak resident
// size is that build's. The same build runs at speeds up to a third apart from one process to the next
// on a shared machine, so every size is measured in several processes, the sizes taking turns (round
// after round), and each figure is the median over the processes. It reports the figures only: what
// a build of a given size may cost is for the reader to judge.
//
//   build/bench/bench_build_scaling              all sizes, both ways
//   taskset -c 0 build/bench/bench_build_scaling one core
//   build/bench/bench_build_scaling --rounds 7   processes per size and way (default 5)
//   build/bench/bench_build_scaling --size 10000 [--splash]   one child run

#include "BenchFigures.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/input/Manager.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/SplashWnd.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each size is built at least this many times and for at least this long: a 1,000-element build takes
// about 10 ms, and the median of three such runs moved by a third between runs of the benchmark.
constexpr int minimumRunsPerSize = 3;
constexpr double minimumBuildMsPerSize = 2000;
constexpr int maximumRunsPerSize = 200;
const int sizes[] = {1000, 10000, 50000};
constexpr int defaultRounds = 5;

long long g_messages = 0;

void countMessage(const vortelan::DiagnosticMessage&)
{
    ++g_messages;
}

// One element of kind i % 4, named by i, with two or three settings.
QString element(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("<trial t%1>\n/stimulusframes = [1 = x%1]\n/validresponse = (\"a\", \"b\")\n"
                              "/trialduration = %1\n</trial>\n")
            .arg(i);
    case 1:
        return QStringLiteral("<text x%1>\n/items = (\"word %1\")\n/position = (50%, 40%)\n</text>\n").arg(i);
    case 2:
        return QStringLiteral("<list l%1>\n/items = (1, 2, 3)\n/selectionmode = random\n</list>\n").arg(i);
    default:
        return QStringLiteral("<expressions>\n/e%1 = %1 * 2\n/f%1 = expressions.e%1 + 1\n</expressions>\n").arg(i);
    }
}

// main.vtx with 95% of the elements and an include of inc.vtx with the rest.
QString writeScript(const QString& folder, int count)
{
    const int included = count / 20;
    QString main = QStringLiteral("<include>\n/file = \"inc.vtx\"\n</include>\n");
    QString inc;
    main.reserve(count * 100);
    for (int i = 0; i < count; ++i)
        (i < included ? inc : main) += element(i);
    const QString path = folder + QStringLiteral("/main.vtx");
    QFile mainFile(path);
    QFile incFile(folder + QStringLiteral("/inc.vtx"));
    if (!mainFile.open(QIODevice::WriteOnly) || !incFile.open(QIODevice::WriteOnly))
        return QString();
    mainFile.write(main.toUtf8());
    incFile.write(inc.toUtf8());
    return path;
}

QByteArray splashPicture()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: prints "<size> <splash> <median build ms> <peak KB> <messages per build> <ok> <median release ms>
// <median build CPU ms>". The release of the built Script is timed apart from the build.
int runChild(int count, bool withSplash)
{
    QTemporaryDir folder;
    const QString path = writeScript(folder.path(), count);
    if (path.isEmpty())
        return 2;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());

    vortelan::initializeHostSettings(&countMessage, nullptr);
    vortelan::RuntimeHost::splashImage = splashPicture();
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<double> releases;
    long long messages = 0;
    bool ok = true;
    // One build first that is not counted: the display starts with the first build of the process.
    double totalMs = 0;
    for (int run = -1;
         run < minimumRunsPerSize || (totalMs < minimumBuildMsPerSize && run < maximumRunsPerSize); ++run) {
        g_messages = 0;
        QElapsedTimer timer;
        {
            vortelan::Script script;
            vortelan::SplashWnd splash;
            if (withSplash) {
                if (!splash.create())
                    return 3;
                script.splash = &splash;
            }
            // Most elements are placeholders until their classes exist, so the build reports errors;
            // what counts here is how long it takes.
            timer.start();
            const double cpuStart = threadCpuMs();
            script.validate(path, text, QStringLiteral("1"), QStringLiteral("1"), QString());
            if (run >= 0) {
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                totalMs += times.back();
                cpuTimes.push_back(threadCpuMs() - cpuStart);
            }
            ok = ok && script.definitionOrder.size() >= count / 4 * 3;
            script.splash = nullptr;
            timer.start();
        }
        if (run >= 0)
            releases.push_back(double(timer.nsecsElapsed()) / 1e6);
        messages = g_messages;
    }
    delete vortelan::Manager::instance();
    std::printf("%d %d %.1f %ld %lld %d %.1f %.1f\n", count, withSplash ? 1 : 0, percentile(times, 0.5),
                peakResidentKb(), messages, ok ? 1 : 0, percentile(releases, 0.5), percentile(cpuTimes, 0.5));
    return 0;
}

struct Result {
    double medianMs = 0;
    double cpuMs = 0;
    double releaseMs = 0;
    long peakKb = 0;
    long long messages = 0;
};

// Each figure the median of its own over the processes (the messages are the same in all).
Result medianOf(const std::vector<Result>& results)
{
    const auto median = [&results](auto field) {
        std::vector<double> values;
        for (const Result& result : results)
            values.push_back(double(field(result)));
        return percentile(values, 0.5);
    };
    Result result;
    result.medianMs = median([](const Result& r) { return r.medianMs; });
    result.cpuMs = median([](const Result& r) { return r.cpuMs; });
    result.releaseMs = median([](const Result& r) { return r.releaseMs; });
    result.peakKb = long(median([](const Result& r) { return r.peakKb; }));
    result.messages = results.front().messages;
    return result;
}

bool runSize(const QString& program, int count, bool withSplash, Result& result)
{
    QProcess child;
    QStringList arguments{QStringLiteral("--size"), QString::number(count)};
    if (withSplash)
        arguments << QStringLiteral("--splash");
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (fields.size() != 8 || fields.at(5) != QLatin1String("1"))
        return false;
    result.cpuMs = fields.at(7).toDouble();
    result.releaseMs = fields.at(6).toDouble();
    result.medianMs = fields.at(2).toDouble();
    result.peakKb = fields.at(3).toLong();
    result.messages = fields.at(4).toLongLong();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VORTELAN_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int sizeAt = arguments.indexOf(QStringLiteral("--size"));
    if (sizeAt > 0 && sizeAt + 1 < arguments.size())
        return runChild(arguments.at(sizeAt + 1).toInt(), arguments.contains(QStringLiteral("--splash")));

    const int roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt > 0 && roundsAt + 1 < arguments.size() ? std::max(1, arguments.at(roundsAt + 1).toInt())
                                                                        : defaultRounds;
    std::vector<Result> measured[2][3];
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d:", round + 1, rounds);
        for (int withSplash = 0; withSplash < 2; ++withSplash) {
            for (int s = 0; s < 3; ++s) {
                Result result;
                if (!runSize(app.applicationFilePath(), sizes[s], withSplash != 0, result)) {
                    std::fprintf(stderr, "the build of %d elements failed\n", sizes[s]);
                    return 1;
                }
                measured[withSplash][s].push_back(result);
                std::printf(" %.1f", result.medianMs);
                std::fflush(stdout);
            }
        }
        std::printf(" ms\n");
    }

    std::printf("\nmedians over %d processes each\n", rounds);
    std::printf("%-9s %-14s %12s %12s %12s %12s %10s\n", "elements", "build", "median ms", "CPU ms", "release ms",
                "peak RSS MB", "messages");
    for (int s = 0; s < 3; ++s) {
        for (int withSplash = 0; withSplash < 2; ++withSplash) {
            const Result result = medianOf(measured[withSplash][s]);
            std::printf("%-9d %-14s %12.1f %12.1f %12.1f %12.1f %10lld\n", sizes[s],
                        withSplash ? "loading window" : "plain", result.medianMs, result.cpuMs, result.releaseMs,
                        result.peakKb / 1024.0, result.messages);
        }
    }
    return 0;
}
