// Response times where the participant meets them: the vortelan program itself runs small reaction-time
// scripts in human mode on an Xvfb that the benchmark starts (unless VORTELAN_BENCH_DISPLAY names one).
// A watcher on an X connection of its own follows the server's DAMAGE events on the root window; after
// each it reads the middle of the screen and tells the trial's pictures apart by their colours (every
// stimulus has one of its own). Each picture is stamped when its damage came, held to the server's own
// time in the event where the watcher took it late. At a known delay after the trial's last picture the
// watcher presses the space bar (or, in the mouse layouts, the left button) through XTEST; the press's
// time is the moment it is sent. Afterwards
// the data file says what the program recorded. The Xvfb it starts runs at real-time priority, as
// the watcher does.
//
// Per layout: recorded latency less (press - picture of the frame the response begins with), min,
// median and max over the trials; per frame, the recorded stimulusonsetN less (its picture - the first
// frame's picture); presses lost (no response recorded). The html layout shows a full-screen page of
// one colour, whose picture is the one in which that colour first fills the middle.
//
// Measured for the html page (40 trials, presses 200-900 ms after the page; Xvfb and watcher at real-time
// priority), latency less (press - picture), min / median / max: on an 8-core machine shared with other
// builds -1.0 / 0.0 / 0.0 ms; pinned to two cores beside two busy threads -1.0 / -1.0 / 1.0 ms. Stamped
// when the run heard of the picture (a round trip after its own composition), the same runs gave
// -2.0 / -1.0 / -1.0 and -8.0 / -1.0 / -1.0 ms (3 of 40 more than 5 ms short; -12 ms in another run).
//
// The html onsets, stimulusonset less the screen (10 trials a layout, on an 8-core machine crowded by
// other builds, load ~30): a text then a full-screen page, stimulusonset2 - (page's picture - text's
// picture) min / median / max -0.4 / 0.9 / 7.2 ms (when the frame after the page was stamped: 57.8 /
// 64.7 / 103.2 ms); a page band then a text due 100 ms after it, overdue, the text's picture a median
// 10.6 ms after the page's (67.6 ms when the run waited for a picture count that never grew). Beside
// two busy threads (RESPONSE_TIMING_BUSY=2): -7.5 / 1.2 / 2.6 ms, and the text 11.8 ms after the page.
//
// Frames shown while a page is up are stamped at the X server's picture of them, and a frame of pages
// alone that have come adds no picture of its own (16 trials a layout, on an 8-core machine crowded by
// other builds, load ~20): a page band then a text due 100 ms after it, overdue, latency less (press -
// text's picture) -1.0 / 0.0 / 2.0 ms, none outside -5..+5 ms (before: 5.0 / 6.5 / 9.0 ms, 15 of 16
// outside), the text's picture 0.0 / 15.9 / 44.9 ms after the page's (0: in one picture; before, a
// median 58 ms). Beside two busy threads: 0.0 / 0.0 / 12.4 ms (1 of 16 outside), the text 0.0 / 15.0 /
// 46.5 ms after the page.
//
// RESPONSE_TIMING_ONLY=text runs only the layouts whose label holds the text; RESPONSE_TIMING_TRIALS=n
// runs n trials per layout (8); RESPONSE_TIMING_BUSY=n keeps n threads of the benchmark busy at normal
// priority for the whole measurement, a loaded machine.
//   cmake --build build --target bench_response_timing
//   build/bench/bench_response_timing build/vortelan [another/vortelan ...]
// The binary may also come from VORTELAN_BENCH_BINARY. With RESPONSE_TIMING_DEBUG set it lists every
// damage with the stimuli seen after it.
// Exit 1 when a latency is off by more than -2..+3 ms, an onset by more than 2 ms (whole ms are
// recorded), or a press is lost.
#include "BenchFigures.h"
#include "BenchProcess.h"
#include "BenchXvfb.h"
#include "support/ScreenInput.h"

#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int trialCount()
{
    static const int count = qEnvironmentVariableIsSet("RESPONSE_TIMING_TRIALS")
        ? std::max(2, qEnvironmentVariableIntValue("RESPONSE_TIMING_TRIALS"))
        : 8;
    return count;
}
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// The part of the screen the stimuli are drawn in (all of them in its middle).
constexpr int kWatchedSize = 240;
// Pixels of a stimulus's exact colour that make it present (its edges are smoothed into others).
constexpr int kLeastPixels = 20;

// The program's own clock, in ns: the one its stamps and the server-time mapping use.
std::int64_t monotonicNs()
{
    return platform::clockTicks() * (1'000'000'000 / platform::kClockFrequency);
}

struct Stimulus
{
    const char* name;
    const char* item;
    std::uint8_t red, green, blue;
    int heightPercent; // of a page: the height of a band across the top part of the screen, 0 the whole screen
    bool page = false; // an html page of the colour rather than a text
};

// A fixation and a target of clearly different size and colour, and letters for the frames between.
const Stimulus kStimuli[] = {
    {"fixation", "+", 0, 255, 255, 8},
    {"a", "A", 0, 255, 0, 12},
    {"b", "B", 255, 255, 0, 12},
    {"c", "C", 255, 0, 255, 12},
    {"target", "X", 255, 0, 0, 16},
    {"page", "page.htm", 0, 192, 0, 0, true},
    {"band", "band.htm", 0, 0, 255, 30, true},
};

const Stimulus& stimulusNamed(const char* name)
{
    for (const Stimulus& stimulus : kStimuli) {
        if (std::strcmp(stimulus.name, name) == 0)
            return stimulus;
    }
    std::abort();
}

struct Layout
{
    const char* label;
    const char* frames;                // the trial's frame attribute(s)
    std::vector<const char*> pictures; // its frames' stimuli, in their order
    int beginFrame;                    // the frame (from 1) the response time counts from: a refresh, so
                                       // /beginresponseframe needs a stimulus in every one before it
    int pressFromMs, pressToMs;        // the press's delay after the last frame's picture, over the trials
    bool mouse = false;                // a left click in the middle of the screen rather than the space bar
    bool onsetsJudged = true;          // an html page's frame comes once the page has loaded, whose time
                                       // its stimulusonset counts in: where the first frame is a page,
                                       // the onsets after it are judged from its onset, its own is not
};

const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> table = {
        {"one frame", "/stimulusframes = [1 = target]", {"target"}, 1, 300, 349},
        {"two frames", "/stimulustimes = [0 = fixation; 500 = target]", {"fixation", "target"}, 2, 300, 349},
        {"three frames", "/stimulustimes = [0 = fixation; 100 = a; 200 = target]", {"fixation", "a", "target"}, 3,
         300, 349},
        {"beginresponsetime = 0", "/stimulustimes = [0 = fixation; 500 = target]\n/beginresponsetime = 0",
         {"fixation", "target"}, 1, 300, 349},
        {"beginresponseframe = 2 of 5",
         "/stimulusframes = [1 = fixation; 2 = a; 3 = b; 4 = c; 5 = target]\n/beginresponseframe = 2",
         {"fixation", "a", "b", "c", "target"}, 2, 300, 349},
        {"press 5-10 ms after target", "/stimulustimes = [0 = fixation; 500 = target]", {"fixation", "target"}, 2, 5,
         10},
        {"mouse: two frames", "/stimulustimes = [0 = fixation; 500 = target]", {"fixation", "target"}, 2, 300, 349,
         true},
        {"mouse: click 5-10 ms after target", "/stimulustimes = [0 = fixation; 500 = target]", {"fixation", "target"},
         2, 5, 10, true},
        {"html page", "/stimulusframes = [1 = page]", {"page"}, 1, 200, 900, false, false},
        {"text then html page", "/stimulusframes = [1 = fixation; 2 = page]", {"fixation", "page"}, 2, 200, 900},
        {"html band, overdue text", "/stimulustimes = [0 = band; 100 = target]", {"band", "target"}, 2, 200, 900},
    };
    return table;
}

QByteArray scriptText(const Layout& layout)
{
    QByteArray text = "<defaults>\n/screencolor = black\n/txbgcolor = black\n</defaults>\n";
    for (const Stimulus& s : kStimuli) {
        if (s.page) {
            text += QStringLiteral("<html %1>\n/items = (\"%2\")\n/showborders = false\n/showscrollbars = false\n%3</html>\n")
                        .arg(QLatin1String(s.name), QLatin1String(s.item),
                             s.heightPercent ? QStringLiteral("/size = (100%, %1%)\n/position = (50%, 20%)\n").arg(s.heightPercent)
                                             : QString())
                        .toUtf8();
            continue;
        }
        text += QStringLiteral("<text %1>\n/items = (\"%2\")\n/txcolor = (%3, %4, %5)\n/fontstyle = (\"Arial\", %6%, true)\n</text>\n")
                    .arg(QLatin1String(s.name), QLatin1String(s.item))
                    .arg(s.red)
                    .arg(s.green)
                    .arg(s.blue)
                    .arg(s.heightPercent)
                    .toUtf8();
    }
    // Each stimulusonset column takes the next frame's stimulus: stimulusonset1, stimulusonset2 ...
    text += "<data>\n/columns = (trialnum, response, latency";
    for (size_t frame = 1; frame <= layout.pictures.size(); ++frame)
        text += ", stimulusonset";
    text += ")\n</data>\n";
    text += QByteArray("<trial t>\n/pretrialpause = 250\n") + layout.frames
        + (layout.mouse ? "\n/inputdevice = mouse\n/validresponse = (lbuttondown)" : "\n/validresponse = (\" \")")
        + "\n/timeout = 3000\n</trial>\n";
    text += "<block b>\n/trials = [1-" + QByteArray::number(trialCount()) + " = t]\n</block>\n";
    return text;
}

// One trial as the screen showed it: its pictures' stamps (0 where one never came) and the press.
struct WatchedTrial
{
    std::vector<std::int64_t> pictures;
    std::int64_t pressAt = 0; // when the press is due, then when it was sent
    bool pressed = false;
};

// Follows the layout's pictures on the screen and answers each trial's last one with a press.
class Participant
{
public:
    explicit Participant(const Layout& layout) : m_layout(layout)
    {
        for (const char* name : layout.pictures) {
            m_colours.push_back(&stimulusNamed(name));
            m_rgb.push_back(qRgb(m_colours.back()->red, m_colours.back()->green, m_colours.back()->blue));
        }
        m_seen.assign(m_colours.size(), false);
    }
    ~Participant() { stop(); }

    bool start(const QByteArray& display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return fail("no connection to the X server");
        if (!screeninput::hasXTest(m_connection))
            return fail("the X server offers no XTEST");
        m_firstEvent = screeninput::watchRootDamage(m_connection);
        if (m_firstEvent < 0)
            return fail("the X server offers no DAMAGE");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_space = screeninput::keycodeOf(m_connection, 0x20);
        if (m_space == 0)
            return fail("the keyboard has no space bar");
        if (m_layout.mouse) {
            // The pointer waits in the middle, where nothing it could start is.
            screeninput::fakeInput(m_connection, m_root, XCB_MOTION_NOTIFY, 0, kScreenWidth / 2, kScreenHeight / 2);
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    std::vector<WatchedTrial> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        return m_trials;
    }

private:
    bool fail(const char* why)
    {
        std::fprintf(stderr, "response_timing: %s\n", why);
        return false;
    }

    int pressDelayMs(size_t trial) const
    {
        const int spread = m_layout.pressToMs - m_layout.pressFromMs;
        return m_layout.pressFromMs + int(trial % size_t(trialCount())) * spread / (trialCount() - 1);
    }

    void run()
    {
        // The instrument must not be what is late: it takes real-time priority where it may.
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        std::int64_t releaseAt = 0;
        while (!m_stop) {
            const std::int64_t due = pressDue();
            int waitMs = 20;
            if (due)
                waitMs = int(std::clamp<std::int64_t>((due - monotonicNs()) / 1'000'000 - 1, 0, 20));
            poll(&descriptor, 1, waitMs);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const std::int64_t now = monotonicNs();
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_DAMAGE_NOTIFY)
                    onDamage(*reinterpret_cast<const xcb_damage_notify_event_t*>(event), now);
                std::free(event);
            }
            if (const std::int64_t at = pressDue(); at && at - monotonicNs() < 1'500'000) {
                // The last stretch is spun: a poll may wake a ms late. The press's time is its sending.
                while (monotonicNs() < at) {
                }
                m_trials.back().pressAt = monotonicNs();
                press(true);
                m_trials.back().pressed = true;
                releaseAt = m_trials.back().pressAt + 40'000'000;
            }
            if (releaseAt && monotonicNs() >= releaseAt) {
                press(false);
                releaseAt = 0;
            }
        }
    }

    void press(bool down)
    {
        if (m_layout.mouse)
            screeninput::fakeInput(m_connection, m_root, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1);
        else
            screeninput::fakeInput(m_connection, m_root, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, m_space);
    }

    std::int64_t pressDue() const
    {
        return !m_trials.empty() && !m_trials.back().pressed ? m_trials.back().pressAt : 0;
    }

    void onDamage(const xcb_damage_notify_event_t& damage, std::int64_t now)
    {
        // A damage taken late is held to the time the server itself gave it (whole ms of the same clock).
        const std::int64_t nsPerTick = 1'000'000'000 / platform::kClockFrequency;
        const std::int64_t stamp = screeninput::damageTicks(damage, now / nsPerTick) * nsPerTick;
        const std::vector<bool> present = screeninput::coloursShown(
            m_connection, m_root,
            QRect((kScreenWidth - kWatchedSize) / 2, (kScreenHeight - kWatchedSize) / 2, kWatchedSize, kWatchedSize),
            m_rgb, kLeastPixels);
        if (qEnvironmentVariableIsSet("RESPONSE_TIMING_DEBUG")) {
            std::printf("  damage %d,%d %dx%d at %.3f ms:", damage.area.x, damage.area.y, damage.area.width,
                        damage.area.height, double(stamp % 100'000'000'000) / 1e6);
            for (size_t i = 0; i < present.size(); ++i)
                std::printf(" %s", present[i] ? m_colours[i]->name : "-");
            std::printf("\n");
        }
        // A stimulus coming into sight is its frame's picture; the first frame's begins a trial.
        for (size_t i = 0; i < present.size(); ++i) {
            if (present[i] && !m_seen[i]) {
                if (i == 0) {
                    m_trials.emplace_back();
                    m_trials.back().pictures.assign(present.size(), 0);
                }
                if (!m_trials.empty() && m_trials.back().pictures[i] == 0) {
                    m_trials.back().pictures[i] = stamp;
                    if (i + 1 == present.size())
                        m_trials.back().pressAt = stamp + std::int64_t(pressDelayMs(m_trials.size() - 1)) * 1'000'000;
                }
            }
        }
        m_seen = present;
    }

    const Layout& m_layout;
    std::vector<const Stimulus*> m_colours;
    std::vector<QRgb> m_rgb;
    std::vector<bool> m_seen;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_firstEvent = 0;
    std::uint8_t m_space = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<WatchedTrial> m_trials;
};

// The data file's records, each a map of column to cell.
std::vector<QHash<QString, QString>> readRecords(const QString& path)
{
    std::vector<QHash<QString, QString>> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return records;
    const QStringList columns = lines.first().trimmed().split(QLatin1Char('\t'));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).trimmed().split(QLatin1Char('\t'));
        QHash<QString, QString> record;
        for (int c = 0; c < columns.size() && c < cells.size(); ++c)
            record.insert(columns.at(c), cells.at(c));
        records.push_back(record);
    }
    return records;
}

QString spread(const std::vector<double>& values)
{
    if (values.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', 1)
        .arg(median(values), 0, 'f', 1)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', 1);
}

// Runs the layout's script through the binary with the participant at the keyboard; true when its
// figures are within the targets.
bool measure(const QString& binary, const QByteArray& display, const Layout& layout)
{
    BenchFolder folder;
    const QString script = folder.write(QStringLiteral("rt.vtx"), scriptText(layout));
    for (const Stimulus& s : kStimuli) {
        if (s.page)
            folder.write(QLatin1String(s.item), QStringLiteral("<html style=\"background: rgb(%1, %2, %3)\"><body></body></html>")
                                                    .arg(s.red)
                                                    .arg(s.green)
                                                    .arg(s.blue)
                                                    .toUtf8());
    }
    // A runtime folder of its own: a run of someone else's on this machine holds the lock of the usual one.
    const QString runtime = folder.dir.filePath(QStringLiteral("runtime"));
    if (mkdir(QFile::encodeName(runtime).constData(), 0700) != 0)
        return false;
    Participant participant(layout);
    if (!participant.start(display))
        return false;
    const ProcessFigures run = runMeasured(
        binary, {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                 QStringLiteral("-m"), QStringLiteral("human")},
        folder.dir.path(),
        {QStringLiteral("DISPLAY=") + QString::fromLatin1(display), QStringLiteral("QT_QPA_PLATFORM=xcb"),
         QStringLiteral("XDG_RUNTIME_DIR=") + runtime});
    const std::vector<WatchedTrial> watched = participant.stop();
    const std::vector<QHash<QString, QString>> records = readRecords(folder.dir.filePath(QStringLiteral("rt_raw.vtdat")));

    const bool pageFirst = stimulusNamed(layout.pictures.front()).page;
    std::vector<double> latencyError;
    std::vector<std::vector<double>> onsetError(layout.pictures.size()), sinceFirst(layout.pictures.size());
    int lost = 0, unseen = 0;
    size_t trials = 0;
    for (size_t t = 0, w = 0; t < records.size() && w < watched.size(); ++t) {
        const QHash<QString, QString>& record = records[t];
        // A trial whose first picture the watcher missed got no press: while the records outnumber
        // the trials watched, such a record without a response is that trial.
        const QLatin1String answer(layout.mouse ? "lbuttondown" : "57");
        if (record.value(QStringLiteral("response")) != answer
            && records.size() - t > watched.size() - w) {
            ++unseen;
            continue;
        }
        const WatchedTrial& trial = watched[w++];
        ++trials;
        if (std::count(trial.pictures.begin(), trial.pictures.end(), 0)) {
            if (qEnvironmentVariableIsSet("RESPONSE_TIMING_DEBUG"))
                std::printf("  trial %zu: a picture unseen\n", t + 1);
            ++unseen;
            continue;
        }
        const double first = double(trial.pictures[0]) / 1e6;
        // A page's first frame is on the screen once the page has come, some time into the trial,
        // which no picture shows: the onsets after it count from its own.
        const double base = pageFirst ? record.value(QStringLiteral("stimulusonset1")).toDouble() : 0.0;
        for (size_t k = 0; k < trial.pictures.size(); ++k) {
            const double onset = record.value(QStringLiteral("stimulusonset%1").arg(k + 1)).toDouble();
            sinceFirst[k].push_back(double(trial.pictures[k]) / 1e6 - first);
            onsetError[k].push_back(onset - base - sinceFirst[k].back());
        }
        if (record.value(QStringLiteral("response")) != answer) {
            ++lost;
            continue;
        }
        const double pressed = double(trial.pressAt - trial.pictures[size_t(layout.beginFrame - 1)]) / 1e6;
        latencyError.push_back(record.value(QStringLiteral("latency")).toDouble() - pressed);
        if (qEnvironmentVariableIsSet("RESPONSE_TIMING_DEBUG"))
            std::printf("  trial %zu: latency %s, press - picture %.3f ms\n", t + 1,
                        qPrintable(record.value(QStringLiteral("latency"))), pressed);
    }

    const auto beyond = [&latencyError](double from, double to) {
        return std::count_if(latencyError.begin(), latencyError.end(), [=](double e) { return e < from || e > to; });
    };
    std::printf("%-28s latency - (press - picture of frame %d) min/median/max %s ms (outside -5..+5 ms: %zd); presses "
                "lost %d of %zu",
                layout.label, layout.beginFrame, qPrintable(spread(latencyError)), beyond(-5.0, 5.0), lost, trials);
    if (unseen || watched.size() != records.size() || run.exitCode != 1)
        std::printf(" (trials watched %zu, recorded %zu, with a picture unseen %d, exit code %d)", watched.size(),
                    records.size(), unseen, run.exitCode);
    std::printf("\n");
    bool onsetsMet = true;
    for (size_t k = pageFirst ? 1 : 0; k < onsetError.size(); ++k) {
        std::printf("%-28s   stimulusonset%zu - %s(picture - first picture) min/median/max %s ms (picture - first "
                    "picture %s ms)\n",
                    "", k + 1, pageFirst ? "stimulusonset1 - " : "", qPrintable(spread(onsetError[k])),
                    qPrintable(spread(sinceFirst[k])));
        for (double e : onsetError[k])
            onsetsMet = onsetsMet && (!layout.onsetsJudged || (e >= -2.0 && e <= 2.0));
    }
    bool latencyMet = !latencyError.empty();
    for (double e : latencyError)
        latencyMet = latencyMet && e >= -2.0 && e <= 3.0;
    return latencyMet && onsetsMet && lost == 0 && unseen == 0 && trials == size_t(trialCount());
}

} // namespace

int main(int argc, char** argv)
{
    QStringList binaries;
    for (int i = 1; i < argc; ++i)
        binaries << QString::fromLocal8Bit(argv[i]);
    if (binaries.isEmpty() && qEnvironmentVariableIsSet("VORTELAN_BENCH_BINARY"))
        binaries << qEnvironmentVariable("VORTELAN_BENCH_BINARY");
    if (binaries.isEmpty()) {
        std::fprintf(stderr, "usage: %s VORTELAN_BINARY... (or VORTELAN_BENCH_BINARY)\n", argv[0]);
        return 2;
    }
    BenchXvfb xvfb;
    const QByteArray screen = QByteArray::number(kScreenWidth) + 'x' + QByteArray::number(kScreenHeight) + "x24";
    if (!xvfb.start(screen.constData(), "response_timing"))
        return 2;
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The stimuli are looked for where they show on a screen of that size: on another, no trial would
    // be watched, and the figures would be of nothing.
    {
        xcb_connection_t* connection = xcb_connect(xvfb.display.constData(), nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "response_timing: no connection to the X server %s\n", xvfb.display.constData());
            return 2;
        }
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const int width = root->width_in_pixels, height = root->height_in_pixels;
        xcb_disconnect(connection);
        if (width != kScreenWidth || height != kScreenHeight) {
            std::fprintf(stderr, "response_timing: the display %s is %dx%d; the stimuli are watched on %dx%d\n",
                         xvfb.display.constData(), width, height, kScreenWidth, kScreenHeight);
            return 2;
        }
    }
    // The display server is where pictures and presses are stamped: on a shared machine a starved
    // server would put its own delays into both.
    if (xvfb.server) {
        sched_param fifo{};
        fifo.sched_priority = 10;
        if (sched_setscheduler(xvfb.server->pid(), SCHED_FIFO, &fifo) != 0)
            std::printf("response_timing: the display server's real-time priority was refused: %s\n", std::strerror(errno));
    }

    std::atomic<bool> loaded{true};
    std::vector<std::thread> busy(size_t(std::max(0, qEnvironmentVariableIntValue("RESPONSE_TIMING_BUSY"))));
    for (std::thread& loop : busy) {
        loop = std::thread([&loaded] {
            volatile std::uint64_t spins = 0;
            while (loaded.load(std::memory_order_relaxed))
                spins = spins + 1;
        });
    }
    if (!busy.empty())
        std::printf("response_timing: %zu busy threads beside the run\n", busy.size());
    const QByteArray only = qgetenv("RESPONSE_TIMING_ONLY");
    bool met = true;
    for (const QString& binary : binaries) {
        std::printf("response_timing: %s, %d trials per layout, display %s\n", qPrintable(binary), trialCount(),
                    xvfb.display.constData());
        for (const Layout& layout : layouts()) {
            if (only.isEmpty() || QByteArray(layout.label).contains(only))
                met = measure(binary, xvfb.display, layout) && met;
        }
    }
    loaded = false;
    for (std::thread& loop : busy)
        loop.join();
    std::printf("response_timing: targets (latency -2..+3 ms, onsets within 2 ms, no press lost) %s\n",
                met ? "met" : "missed");
    return met ? 0 : 1;
}
