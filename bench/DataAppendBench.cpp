// The run thread's cost of one raw-data record: 10,000 trial records of 25 columns written through the
// data element, each written and flushed before the next (its sync to the device runs on the file's
// own thread), once in a folder on the working disk and once on /dev/shm. Prints the median, 99th
// percentile and maximum time per record, the mean of the first and the last 1,000 records, and how
// long the end of the run waited for the last syncs; exits 1 when the working disk misses a target
// (median 0.1 ms, p99 5 ms, the last 1,000 no dearer than 1.2 times the first 1,000).
//   build/bench/bench_data_append [folder ...]    default: the current folder and /dev/shm

#include "BenchScript.h"
#include "runtime/data/DataManager.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/data/DataFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int recordCount = 10000;
constexpr int windowSize = 1000;

void ignoreMessage(const vortelan::DiagnosticMessage&) {}

// A trial as the data element reads it: its values behind the property names the event engine uses.
class BenchTrial : public vortelan::Element
{
public:
    BenchTrial() : Element(QStringLiteral("t1"), QString(), vortelan::ElementType::trial)
    {
        using namespace vortelan::PropertyId;
        for (int id : {latency, correct, response, trialcode, trialduration, pretrialpause, posttrialpause, inwindow,
                       timeout, windowcenter})
            registerProperty(id, false, -1, -1);
    }

    bool getProperty(const vortelan::Property& property, vortelan::ExpressionValue& out) override
    {
        using namespace vortelan::PropertyId;
        switch (property.id()) {
        case response:
            out.setQuotedString(QStringLiteral("resp\t%1").arg(count));
            return true;
        case trialcode:
            out.setQuotedString(QStringLiteral("target"));
            return true;
        case latency:
            out.setInt(400 + count % 300);
            return true;
        default:
            out.setInt(count % 7);
            return true;
        }
    }
    bool setProperty(const vortelan::Property&, const vortelan::ExpressionValue&) override { return false; }

    int count = 0;
};

struct Figures
{
    double median = 0;
    double p99 = 0;
    double max = 0;
    double first = 0;
    double last = 0;
    double storeMs = 0;
    qint64 bytes = 0;
};

bool measure(const QString& parent, Figures& figures)
{
    BenchScript bench;
    if (!bench.create(parent, QStringLiteral("bench-data"), "<data>\n</data>\n"))
        return false;
    vortelan::Script* script = bench.script.get();
    vortelan::DataManager* data = script->_defaultDataManager;
    data->columns = QStringList{
        QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("group"), QStringLiteral("subject"),
        QStringLiteral("build"), QStringLiteral("blocknum"), QStringLiteral("trialnum"), QStringLiteral("blockcode"),
        QStringLiteral("trialcode"), QStringLiteral("pretrialpause"), QStringLiteral("posttrialpause"),
        QStringLiteral("trialduration"), QStringLiteral("trialtimeout"), QStringLiteral("response"),
        QStringLiteral("correct"), QStringLiteral("latency"), QStringLiteral("inwindow"), QStringLiteral("blocktimeout"),
        QStringLiteral("windowcenter"), QStringLiteral("string"), QStringLiteral("script.subjectid"),
        QStringLiteral("script.groupid"), QStringLiteral("trialcode"), QStringLiteral("latency"), QStringLiteral("correct"),
    };
    data->columnsSet = true;
    data->parse();

    BenchTrial trial;
    script->currentTrial = &trial;
    script->blockNumber = 1;

    std::vector<double> ms;
    ms.reserve(recordCount);
    QElapsedTimer timer;
    for (int i = 0; i < recordCount; ++i) {
        trial.count = i;
        script->trialNumber = i + 1;
        timer.start();
        data->writeTrialData(&trial);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    script->currentTrial = nullptr;
    timer.start();
    data->storeRunData(nullptr);
    figures.storeMs = double(timer.nsecsElapsed()) / 1e6;
    figures.bytes = QFileInfo(bench.dir->filePath(QStringLiteral("s_raw.vtdat"))).size();

    figures.median = percentile(ms, 0.5);
    figures.p99 = percentile(ms, 0.99);
    figures.max = *std::max_element(ms.begin(), ms.end());
    figures.first = std::accumulate(ms.begin(), ms.begin() + windowSize, 0.0) / windowSize;
    figures.last = std::accumulate(ms.end() - windowSize, ms.end(), 0.0) / windowSize;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::RuntimeHost::notifyCallback = &ignoreMessage;

    QStringList folders = app.arguments().mid(1);
    if (folders.isEmpty())
        folders << QDir::currentPath() << QStringLiteral("/dev/shm");

    int result = 0;
    for (int i = 0; i < folders.size(); ++i) {
        Figures f;
        if (!measure(folders.at(i), f)) {
            result = 1;
            continue;
        }
        std::printf("%-24s records %d, file %lld bytes: median %.3f ms, p99 %.3f ms, max %.3f ms; "
                    "first %d mean %.3f ms, last %d mean %.3f ms (ratio %.2f); end of run %.3f ms\n",
                    qPrintable(folders.at(i)), recordCount, static_cast<long long>(f.bytes), f.median, f.p99, f.max,
                    windowSize, f.first, windowSize, f.last, f.last / f.first, f.storeMs);
        // The targets hold for the working disk, the first folder.
        if (i == 0 && (f.median > 0.1 || f.p99 > 5.0 || f.last > 1.2 * f.first)) {
            std::printf("target missed on %s\n", qPrintable(folders.at(i)));
            result = 1;
        }
    }
    return result;
}
