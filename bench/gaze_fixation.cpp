// A gaze-contingent trial through the real program on one processor (a plain program; exits 1 when a
// target is missed): the gaze rests on the cross, and each trial waits for a fixation on it of
// /aoidurationthreshold ms (100 and 500), with the simulated Tobii tracker at 60 Hz and the simulated
// EyeLink tracker. Prints each trial's latency and, for the Tobii tracker, the intervals between the
// gaze file's stamps (median, and how many lie off the 60 Hz period by more than a quarter).
// Targets: a trial ends within the threshold plus two sample periods and a frame (the EyeLink tracker
// tells of a fixation only in its 50 ms updates: plus one update); a sample the tracker may have
// stamped a period before the cross showed can end it up to a period early. A run that looked without
// pause at real-time priority kept the tracker's thread from delivering for most of a second.
// The run takes real-time priority where the system grants it, as a user's would.
//
//   build/bench/bench_gaze_fixation [rounds]
#include "BenchProcess.h"

#include <QFile>
#include <QStringList>

#include <sched.h>

#include <cstdio>

namespace {

QString s_program = QStringLiteral(VORTELAN_BINARY);

const double kPeriodMs = 1000.0 / 60.0;

struct Tracker
{
    const char* plugin;
    const char* variable;
    const char* file;
    const char* settings;
    double lateMs;
};

const Tracker kTrackers[] = {
    {"tobii", "VORTELAN_TOBII_SIMULATION", "tobii.ini", "[Unit]\nFrameRate = 60\n[Gaze]\nSource = path.csv\n",
     3 * kPeriodMs},
    // The gaze rests on the cross, at the centre of the run's 800 x 600 display.
    {"srresearch", "VORTELAN_EYELINK_SIMULATION", "eyelink.ini", "[gaze]\npoint = 0 400 300 400 300 800 800 36.5 36.5\n",
     50.0 + 2 * kPeriodMs},
};

// The column of a tab-separated data file with a header line.
QStringList columnOf(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty())
        return {};
    const int index = QString::fromUtf8(lines.first().trimmed()).split(QLatin1Char('\t')).indexOf(name);
    QStringList values;
    for (int i = 1; index >= 0 && i < lines.size(); ++i) {
        const QStringList cells = QString::fromUtf8(lines.at(i).trimmed()).split(QLatin1Char('\t'));
        if (index < cells.size())
            values << cells.at(index);
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The program inherits this processor alone.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int first = 0;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
            ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    sched_setaffinity(0, sizeof(one), &one);

    bool missed = false;
    for (const Tracker& tracker : kTrackers) {
        for (const int threshold : {100, 500}) {
            std::vector<double> latencies, intervals;
            int offPeriod = 0;
            for (int round = 0; round < rounds; ++round) {
                BenchFolder folder;
                folder.write(QStringLiteral("path.csv"),
                             "ms,lx,ly,rx,ry,lv,rv,lp,rp,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,"
                             "rby,rbz\n0,0.5,0.5,0.5,0.5,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,"
                             "0.5,0.5\n");
                const QString settings = folder.write(QString::fromLatin1(tracker.file), tracker.settings);
                folder.write(QStringLiteral("fix.vtx"),
                             QStringLiteral("<eyetracker> /plugin = \"%1\" /aoidurationthreshold = %2 </eyetracker>\n"
                                            "<text cross> /items = (\"+\") </text>\n"
                                            "<trial t> /stimulusframes = [1 = cross] /inputdevice = eyetracker "
                                            "/validresponse = (cross) /timeout = 3000 /datastreams = eyetracker </trial>\n"
                                            "<block b> /trials = [1-5 = t] </block>\n"
                                            "<monkey> /latencydistribution = constant(60000) </monkey>\n"
                                            "<data> /columns = (trialnum, response, latency) </data>\n")
                                 .arg(QString::fromLatin1(tracker.plugin))
                                 .arg(threshold)
                                 .toUtf8());
                const ProcessFigures figures = runMeasured(
                    s_program,
                    {QStringLiteral("fix.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                    folder.dir.path(),
                    {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                     QString::fromLatin1(tracker.variable) + QLatin1Char('=') + settings});
                if (figures.exitCode != 1) {
                    std::printf("%s %d: the run ended with %d\n", tracker.plugin, threshold, figures.exitCode);
                    missed = true;
                    continue;
                }
                for (const QString& latency : columnOf(folder.dir.filePath(QStringLiteral("fix_raw.vtdat")),
                                                       QStringLiteral("latency")))
                    latencies.push_back(latency.toDouble());
                const QStringList gaze = QDir(folder.dir.path()).entryList({QStringLiteral("fix_gaze_*")}, QDir::Files);
                if (gaze.isEmpty())
                    continue;
                const QStringList stamps = columnOf(folder.dir.filePath(gaze.first()), QStringLiteral("timestamp"));
                for (int i = 1; i < stamps.size(); ++i) {
                    const double intervalMs = (stamps.at(i).toDouble() - stamps.at(i - 1).toDouble()) / 1000.0;
                    intervals.push_back(intervalMs);
                    if (intervalMs < kPeriodMs * 0.75 || intervalMs > kPeriodMs * 1.25)
                        ++offPeriod;
                }
            }
            std::printf("%-10s threshold %3d ms: latencies", tracker.plugin, threshold);
            for (const double latency : latencies) {
                std::printf(" %.0f", latency);
                if (latency < threshold - kPeriodMs || latency > threshold + tracker.lateMs)
                    missed = true;
            }
            std::printf(" (target %.0f-%.0f ms)\n", threshold - kPeriodMs, threshold + tracker.lateMs);
            if (!intervals.empty())
                std::printf("%-10s threshold %3d ms: gaze intervals median %.2f ms, %d of %zu off the period by a "
                            "quarter (the first of each trial's tracking among them)\n",
                            tracker.plugin, threshold, medianOf(intervals), offPeriod, intervals.size());
        }
    }
    return missed ? 1 : 0;
}
