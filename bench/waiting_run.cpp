// What a run costs the machine while it waits, measured on the real program (a plain program; exits 1
// when the target is missed): the processor time of the whole process over its wall time,
//  1. in a human-mode run whose trials wait for a key that never comes (3 trials of 3 s), and
//  2. in the Stroop demo answered by the automatic responder (24 trials, mostly waits for the answer).
// Target: a waiting run under 10 % of a core. The program runs on the offscreen platform, or on the X
// display VORTELAN_BENCH_DISPLAY names. Each figure is the median of three runs. The program measured
// is the one built here, or the one the first argument names.
#include "BenchProcess.h"

#include <QFile>

#include <cstdio>

namespace {

const char kWaitingScript[] = "<text prompt>\n/items = (\"wait\")\n</text>\n"
                              "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                              "/timeout = 3000\n</trial>\n"
                              "<block b>\n/trials = [1-3 = waiting]\n</block>\n";

QStringList platformEnvironment()
{
    const QByteArray display = qgetenv("VORTELAN_BENCH_DISPLAY");
    if (display.isEmpty())
        return {QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(display)};
}

struct Median
{
    double wallMs = 0;
    double cpuMs = 0;
    double percent = 0;
    bool ran = true;
};

QString s_program = QStringLiteral(VORTELAN_BINARY);

Median measure(const QString& script, const QByteArray& text, const QStringList& arguments)
{
    std::vector<double> walls, cpus, percents;
    Median median;
    for (int round = 0; round < 3; ++round) {
        BenchFolder folder;
        if (text.isEmpty())
            QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/") + script, folder.dir.filePath(script));
        else
            folder.write(script, text);
        const ProcessFigures figures = runMeasured(s_program, QStringList{script} + arguments,
                                                   folder.dir.path(), platformEnvironment());
        if (figures.exitCode != 1) {
            std::printf("%s: the run ended with %d\n", qPrintable(script), figures.exitCode);
            median.ran = false;
        }
        walls.push_back(figures.wallMs);
        cpus.push_back(figures.cpuMs);
        percents.push_back(figures.cpuPercent());
    }
    median.wallMs = medianOf(walls);
    median.cpuMs = medianOf(cpus);
    median.percent = medianOf(percents);
    return median;
}

} // namespace

int main(int argc, char** argv)
{
    // An optional program to measure instead of the one built here (another build, for a comparison).
    if (argc > 1)
        s_program = QString::fromLocal8Bit(argv[1]);
    const QStringList ids = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")};
    const Median waiting = measure(QStringLiteral("wait.vtx"), kWaitingScript, ids + QStringList{QStringLiteral("-m"), QStringLiteral("human")});
    std::printf("human run waiting for a key (3 trials of 3 s): %.0f ms of processor time in %.0f ms: %.1f %% of a core\n",
                waiting.cpuMs, waiting.wallMs, waiting.percent);
    const Median stroop = measure(QStringLiteral("stroop.vtx"), QByteArray(), ids + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")});
    std::printf("stroop demo with the responder (24 trials): %.0f ms of processor time in %.0f ms: %.1f %% of a core\n",
                stroop.cpuMs, stroop.wallMs, stroop.percent);
    const bool ok = waiting.ran && stroop.ran && waiting.percent < 10.0;
    std::printf(ok ? "all targets met\n" : "a target was missed\n");
    return ok ? 0 : 1;
}
