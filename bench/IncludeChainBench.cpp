// How loading grows with a chain of includes: main.vtx includes f1.vtx, which includes f2.vtx, and so
// on, each file with one text element, for chains of 100, 300, 600 and 2,000 files. Each chain is
// built three times through Script::validate; the figures are the median wall and CPU time of a build
// and the local path resolutions of one build per file of the chain (a figure that does not depend on
// the machine: a few per file when loading is linear in the number of files).
//
//   build/bench/bench_include_chain

#include "BenchFigures.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const int chainLengths[] = {100, 300, 600, 2000};
constexpr int buildsPerChain = 3;

void ignoreMessage(const vortelan::DiagnosticMessage&) {}

// The chain of files in folder; the path of main.vtx, or an empty text when a file cannot be written.
QString writeChain(const QString& folder, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString name = i == 0 ? QStringLiteral("main.vtx") : QStringLiteral("f%1.vtx").arg(i);
        QByteArray text;
        if (i + 1 < files)
            text += "<include>\n/file = \"f" + QByteArray::number(i + 1) + ".vtx\"\n</include>\n";
        text += "<text x" + QByteArray::number(i) + ">\n/items = (\"word\")\n</text>\n";
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QString();
    }
    return folder + QStringLiteral("/main.vtx");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VORTELAN_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    vortelan::initializeHostSettings(&ignoreMessage, nullptr);

    std::printf("%-8s %12s %12s %22s\n", "files", "median ms", "CPU ms", "resolutions per file");
    for (const int files : chainLengths) {
        QTemporaryDir folder;
        const QString path = writeChain(folder.path(), files);
        QFile main(path);
        if (path.isEmpty() || !main.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "the chain of %d files could not be written\n", files);
            return 1;
        }
        const QString text = QString::fromUtf8(main.readAll());
        std::vector<double> times;
        std::vector<double> cpuTimes;
        qint64 resolutions = 0;
        for (int build = 0; build < buildsPerChain; ++build) {
            vortelan::Script script;
            const qint64 before = vortelan::runningScriptKeyResolutions();
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            script.validate(path, text, QStringLiteral("1"), QStringLiteral("1"), QString());
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpuTimes.push_back(threadCpuMs() - cpuStart);
            resolutions = vortelan::runningScriptKeyResolutions() - before;
            if (script.definitionOrder.size() < files) {
                std::fprintf(stderr, "the chain of %d files did not load whole\n", files);
                return 1;
            }
        }
        std::printf("%-8d %12.1f %12.1f %22.1f\n", files, percentile(times, 0.5), percentile(cpuTimes, 0.5),
                    double(resolutions) / files);
        std::fflush(stdout);
    }
    delete vortelan::Manager::instance();
    return 0;
}
