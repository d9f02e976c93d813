// What a run costs the machine while it waits, measured on the real program (a plain program; exits 1
// when a target is missed): the processor time of the whole process over its wall time,
//  1. in a human-mode run whose trials wait for a key that never comes (3 trials of 3 s),
//  2. in the Stroop demo answered by the automatic responder (24 trials, mostly waits for the answer),
//  3. in runs that each wait about 3 s in one place: a response window and its hit display, a sound
//     played through before the response, a sound played to its end after it, an instruction page
//     until its time limit, a serial line that stays quiet, a response box that sends nothing (each
//     line a pseudo-terminal pair, the box the tests' simulated one), and the start of devices that
//     wait for an answer: the simulated Tobii tracker found, and not found (its search of 4 to 5 s),
//     the probe of a named port without a response box (five rates, 8.5 s); the response box's run
//     less the quiet line's is what opening the box costs.
// Targets: the human run under 10 % of a core, each run of 3. under 25 % (its start-up included); a
// wait that looked without pause would take a whole core. The program runs on the offscreen platform,
// or on the X display VORTELAN_BENCH_DISPLAY names. Each figure is the median of three runs. The
// program measured is the one built here, or the one the first argument names.
#include "BenchProcess.h"
#include "BenchWave.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <memory>

#include <cstdio>

namespace {

const char kWaitingScript[] = "<text prompt>\n/items = (\"wait\")\n</text>\n"
                              "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                              "/timeout = 3000\n</trial>\n"
                              "<block b>\n/trials = [1-3 = waiting]\n</block>\n";

// What is on the far end of the COM7 of a run's settings.
enum class Line
{
    none,
    quiet,
    responseBox,
};

// Runs that wait a few seconds in one place each, and the run mode that makes them wait.
struct OneWait
{
    const char* what;
    const char* mode;
    const char* script;
    Line line = Line::none;
    // The simulated Tobii tracker's file, when the run has one.
    const char* tobii = nullptr;
    // A device not found fails the run.
    int exitCode = 1;
};
const char kTobiiPath[] = "ms,lx,ly,rx,ry,lv,rv,lp,rp,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,rby,rbz\n"
                          "0,0.5,0.5,0.5,0.5,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n";
const char kTobiiTrials[] = "<eyetracker> /plugin = \"tobii\" </eyetracker>\n<text cross> /items = (\"+\") </text>\n"
                            "<trial t> /stimulusframes = [1 = cross] /inputdevice = eyetracker /validresponse = (cross) "
                            "/timeout = 1000 </trial>\n"
                            "<monkey> /latencydistribution = constant(60000) </monkey>\n<block b> /trials = [1-2 = t] </block>\n";
const OneWait kOneWaits[] = {
    {"response window (2 s) and its hit display (1 s)", "monkey",
     "<text a> /items = (\"A\") </text>\n<text w> /items = (\"+\") </text>\n<text hit> /items = (\"hit\") </text>\n"
     "<response rw> /mode = window /rwcenter = 3000 /rwwidth = 200 /rwstimulus = w /rwhitstimulus = hit "
     "/rwhitduration = 1000 </response>\n"
     "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
     "<monkey> /latencydistribution = constant(2000) </monkey>\n<block b> /trials = [1 = t] </block>\n"},
    {"sound played through before the response (3 s)", "monkey",
     "<sound tone> /items = (\"tone.wav\") /playthrough = true </sound>\n"
     "<trial t> /stimulusframes = [1 = tone] /validresponse = (\" \") </trial>\n"
     "<monkey> /latencydistribution = constant(50) </monkey>\n<block b> /trials = [1 = t] </block>\n"},
    {"sound played to its end after the response (3 s)", "monkey",
     "<sound tone> /items = (\"tone.wav\") </sound>\n"
     "<trial t> /stimulusframes = [1 = tone] /validresponse = (\" \") /responseinterrupt = trial </trial>\n"
     "<monkey> /latencydistribution = constant(50) </monkey>\n<block b> /trials = [1 = t] </block>\n"},
    {"instruction page until its time limit (3 s)", "human",
     "<instruct> /inputdevice = keyboard /timeout = 3000 </instruct>\n<page p> ^waiting </page>\n"
     "<trial t> /validresponse = (\" \") /timeout = 100 </trial>\n"
     "<block b> /preinstructions = (p) /trials = [1 = t] </block>\n"},
    {"serial line that stays quiet (3 s)", "monkey",
     "<trial t> /inputdevice = com7 /validresponse = (1) /timeout = 3000 </trial>\n"
     "<monkey> /latencydistribution = constant(60000) </monkey>\n<block b> /trials = [1 = t] </block>\n",
     Line::quiet},
    {"response box that sends nothing (3 s)", "monkey",
     "<trial t> /inputdevice = xid7 /validresponse = (33) /timeout = 3000 </trial>\n"
     "<monkey> /latencydistribution = constant(60000) </monkey>\n<block b> /trials = [1 = t] </block>\n",
     Line::responseBox},
    {"simulated Tobii tracker found at the start, two trials of 1 s", "monkey", kTobiiTrials, Line::none,
     "[Gaze]\nSource = path.csv\n"},
    {"simulated Tobii tracker not found (4 to 5 s)", "monkey", kTobiiTrials, Line::none,
     "[Browser]\nTrackers =\n[Gaze]\nSource = path.csv\n", 0},
    {"probe of a named port without a response box (8.5 s)", "monkey",
     "<trial t> /inputdevice = xid7 /validresponse = (33) /timeout = 100 </trial>\n<block b> /trials = [1 = t] </block>\n",
     Line::quiet, nullptr, 0},
};

// The line of a run: a pseudo-terminal pair whose near end is the run's COM7, with the simulated
// response box on the far end where one is wanted.
struct RunLine
{
    RunLine(const BenchFolder& folder, Line line) : pair(folder.dir.path())
    {
        QDir().mkpath(folder.dir.filePath(QStringLiteral("config/Cobaltwerks")));
        folder.write(QStringLiteral("config/Cobaltwerks/Vortelan.ini"),
                     "[5]\nSerialPorts\\COM7=" + QFile::encodeName(pair.near) + '\n');
        if (line != Line::responseBox)
            return;
        box = std::make_unique<QProcess>();
        box->start(QStringLiteral("python3"), {QStringLiteral(VORTELAN_SOURCE_DIR "/tests/tools/xid_box.py"), pair.far,
                                               folder.dir.filePath(QStringLiteral("box.log"))});
        box->waitForReadyRead(30000);
    }
    ~RunLine()
    {
        if (box) {
            box->terminate();
            box->waitForFinished(5000);
        }
    }
    testsupport::PtyPair pair;
    std::unique_ptr<QProcess> box;
};

QStringList platformEnvironment()
{
    const QByteArray display = qgetenv("VORTELAN_BENCH_DISPLAY");
    const QString sound = QStringLiteral("SDL_AUDIODRIVER=dummy");
    if (display.isEmpty())
        return {QStringLiteral("QT_QPA_PLATFORM=offscreen"), sound};
    return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(display), sound};
}

struct Median
{
    double wallMs = 0;
    double cpuMs = 0;
    double percent = 0;
    bool ran = true;
};

QString s_program = QStringLiteral(VORTELAN_BINARY);

Median measure(const QString& script, const QByteArray& text, const QStringList& arguments, Line line = Line::none,
               const char* tobii = nullptr, int exitCode = 1)
{
    std::vector<double> walls, cpus, percents;
    Median median;
    for (int round = 0; round < 3; ++round) {
        BenchFolder folder;
        if (text.isEmpty())
            QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/") + script, folder.dir.filePath(script));
        else
            folder.write(script, text);
        // The sound the waiting scripts play.
        folder.write(QStringLiteral("tone.wav"), constantWave(48 * 3000, 4000));
        std::unique_ptr<RunLine> serial;
        if (line != Line::none)
            serial = std::make_unique<RunLine>(folder, line);
        QStringList environment = platformEnvironment();
        if (tobii) {
            folder.write(QStringLiteral("path.csv"), kTobiiPath);
            environment << QStringLiteral("VORTELAN_TOBII_SIMULATION=") + folder.write(QStringLiteral("tobii.ini"), tobii);
        }
        const ProcessFigures figures = runMeasured(s_program, QStringList{script} + arguments,
                                                   folder.dir.path(), environment);
        if (figures.exitCode != exitCode) {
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
    // For the lines' relay and the simulated box.
    QCoreApplication app(argc, argv);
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
    bool oneWaitsOk = true;
    for (const OneWait& wait : kOneWaits) {
        const Median one = measure(QStringLiteral("one.vtx"), wait.script, ids + QStringList{QStringLiteral("-m"), QLatin1String(wait.mode)},
                                   wait.line, wait.tobii, wait.exitCode);
        std::printf("%s: %.0f ms of processor time in %.0f ms: %.1f %% of a core\n", wait.what, one.cpuMs, one.wallMs,
                    one.percent);
        oneWaitsOk = oneWaitsOk && one.ran && one.percent < 25.0;
    }
    const bool ok = waiting.ran && stroop.ran && waiting.percent < 10.0 && oneWaitsOk;
    std::printf(ok ? "all targets met\n" : "a target was missed\n");
    return ok ? 0 : 1;
}
