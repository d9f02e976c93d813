// A participant under a private X server, played by xdotool: Ctrl+Q during a long hit display of the
// response window, and a text dragged onto its target with the mouse. And one played through XTEST
// against the pictures the server shows, who clicks a little before the target comes.
#include "e2e/PointerScripts.h"
#include "e2e/XvfbParticipantRun.h"
#include "support/ScreenInput.h"

#include "platform/system/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>

namespace pointerxvfb {

class PointerXvfbRunSerial : public xvfbrun::XvfbParticipantRun
{
};

} // namespace pointerxvfb

using pointerxvfb::PointerXvfbRunSerial;

// Timed, so it runs alone.
TEST_F(PointerXvfbRunSerial, CtrlQEndsALongHitDisplayAtOnce)
{
    write(QStringLiteral("rw.vtx"), "<text a> /items = (\"A\") </text>\n"
                                    "<text w> /items = (\"+\") /position = (50%, 70%) </text>\n"
                                    "<text hit> /items = (\"hit\") /position = (50%, 30%) </text>\n"
                                    "<response rw> /mode = window /rwcenter = 1000 /rwwidth = 2000 "
                                    "/rwhitduration = 60000 /rwstimulus = w /rwhitstimulus = hit </response>\n"
                                    "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
                                    "<block b> /trials = [1 = t] </block>\n");
    ASSERT_TRUE(start(QStringLiteral("rw.vtx"))) << logText().toStdString();
    // Keys at about 500 ms into the trial, one of which lands inside the window and starts the minute
    // of hit display.
    for (int i = 0; i < 4; ++i) {
        QThread::msleep(300);
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
    }
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running) << "the hit display holds the run";
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(process.waitForFinished(30000)) << "the hit display did not end on Ctrl+Q";
    const qint64 took = sinceQuit.elapsed();
    // Far below the minute of hit display (bounded loosely; the machine may be busy).
    EXPECT_LT(took, 5000);
    RecordProperty("msFromCtrlQToExit", int(took));
    EXPECT_TRUE(logText().contains(QStringLiteral("Script had Experiment Quit."))) << logText().toStdString();
}

TEST_F(PointerXvfbRunSerial, TheParticipantDragsATextOntoItsTarget)
{
    // One trial: a dropped stimulus keeps its new place in the next trial, where A then lies on B and
    // a drag from A's first place has nothing to take.
    write(QStringLiteral("dd.vtx"),
          QByteArray(pointere2e::dragScript).replace("/trials = [1-2 = t]", "/trials = [1 = t]"));
    ASSERT_TRUE(start(QStringLiteral("dd.vtx"))) << logText().toStdString();
    // The screen is 800 x 600: A's centre is at (200, 300), B's at (600, 300). A press waits for a move
    // over A before it drags, so the pointer goes there first and then on in small steps; a gesture
    // made before the trial listens is lost, so it is made again until the run ends.
    QStringList gesture = {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300"),
                           QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int x = 205; x <= 600; x += 15)
        gesture << QStringLiteral("mousemove") << QString::number(x) << QStringLiteral("300")
                << QStringLiteral("sleep") << QStringLiteral("0.03");
    gesture << QStringLiteral("mousemove") << QStringLiteral("600") << QStringLiteral("300") << QStringLiteral("mouseup")
            << QStringLiteral("1");
    for (int attempt = 0; attempt < 20 && process.state() == QProcess::Running; ++attempt) {
        xdotool(gesture);
        process.waitForFinished(3000);
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning) << "the drag never ended the trial: " << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("dd_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tgt"));
        bool recorded = false;
        row.value(QStringLiteral("latency")).toInt(&recorded);
        EXPECT_TRUE(recorded) << "a latency is written: " << row.value(QStringLiteral("latency")).toStdString();
        EXPECT_NEAR(QString(row.value(QStringLiteral("text.src.hposition"))).remove(QStringLiteral("px")).toDouble(), 600, 1)
            << row.value(QStringLiteral("text.src.hposition")).toStdString();
    }
}

namespace pointerxvfb {

// Not timed: the clicks need only come in order.
class ShapeClicksXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    QString screenSize() const override { return QStringLiteral("1024x768x24"); }

    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("shapes_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }
};

} // namespace pointerxvfb

using pointerxvfb::ShapeClicksXvfbTest;

TEST_F(ShapeClicksXvfbTest, AClickCountsOnACircleOrTriangleOnlyWithinItsOutline)
{
    // On 1024 x 768 the circle's centre is (256, 384), the triangle's apex (768, 284) and its base
    // from (668, 484) to (868, 484). Each trial first gets a click just outside the circle and one
    // just outside the triangle, both within their boxes (neither may answer it), then one just inside
    // the shape it takes; a gesture made before the trial listens is lost, so it is made again.
    struct Case {
        const char* response;
        QPoint inside;
    };
    const QPoint outsideCircle(329, 457);   // 103 px from the centre
    const QPoint outsideTriangle(740, 330); // 5 px left of the left edge
    const Case cases[] = {{"c", QPoint(324, 452)}, {"tri", QPoint(752, 330)}};
    ASSERT_TRUE(pointere2e::onShapeTriangle(1024, 768, 752, 330) && !pointere2e::onShapeTriangle(1024, 768, 740, 330));
    ASSERT_TRUE(pointere2e::onShapeCircle(1024, 768, 324, 452) && !pointere2e::onShapeCircle(1024, 768, 329, 457));

    write(QStringLiteral("shapes.vtx"), pointere2e::shapesScript);
    ASSERT_TRUE(start(QStringLiteral("shapes.vtx"))) << logText().toStdString();
    const auto click = [](const QPoint& at) {
        return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.2")};
    };
    for (int trial = 0; trial < 2; ++trial) {
        for (int attempt = 0; attempt < 20 && recordsSoFar() <= trial && process.state() == QProcess::Running; ++attempt) {
            xdotool(click(outsideCircle) + click(outsideTriangle) + click(cases[trial].inside));
            process.waitForFinished(1000);
        }
    }
    process.waitForFinished(30000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("shapes_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << logText().toStdString();
    for (int trial = 0; trial < 2; ++trial) {
        SCOPED_TRACE(trial);
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("response")), QLatin1String(cases[trial].response));
        // The answer is the click inside, not one of those beside the shapes.
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("values.x")).toInt(), cases[trial].inside.x());
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("values.y")).toInt(), cases[trial].inside.y());
    }
}

namespace pointerxvfb {

// Timed, so it runs alone: a participant who clicks a little before the target comes.
class EarlyClickXvfbRunSerial : public xvfbrun::XvfbParticipantRun
{
};

// On an 800 x 600 screen: the fixation in the middle, the left box at (200, 300), the right one at
// (600, 300). The trial shows the fixation, then after 500 ms the cue and both boxes.
constexpr int kEarlyClickTrials = 12;
const char kEarlyClickScript[] =
    "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
    "<text fix> /items = (\"+\") /txcolor = (0, 255, 255) /fontstyle = (\"Arial\", 8%, true) </text>\n"
    "<text cue> /items = (\"?\") /txcolor = (255, 255, 0) /fontstyle = (\"Arial\", 8%, true) "
    "/position = (50%, 20%) </text>\n"
    "<text leftbox> /items = (\"L\") /txcolor = (0, 255, 0) /fontstyle = (\"Arial\", 16%, true) "
    "/position = (25%, 50%) </text>\n"
    "<text rightbox> /items = (\"R\") /txcolor = (255, 0, 0) /fontstyle = (\"Arial\", 16%, true) "
    "/position = (75%, 50%) </text>\n"
    "<data> /columns = (trialnum, response, latency) </data>\n"
    "<trial t> /pretrialpause = 250 /inputdevice = mouse /stimulustimes = [0 = fix; 500 = cue, leftbox, rightbox] "
    "/validresponse = (leftbox, rightbox) /timeout = 3000 </trial>\n"
    "<block b> /trials = [1-12 = t] </block>\n";

// Follows the trials' pictures through DAMAGE on a connection of its own and clicks through XTEST as a
// participant who jumps the gun, while the boxes are on their way to the screen: when the fixation
// shows, the pointer goes to where the right box will come. From just before the boxes are due the
// server is held (a grab, as a busy display holds a picture back), so that the program hands the boxes
// over and waits for them; then the press is made there, and earlyMs later the server is let go and
// the boxes reach the screen. 300 ms after they show, the left box is clicked. Whether the press came
// before the boxes' picture is read from the server's own clock: its time just after the press
// against the time of the picture's damage.
class EarlyClicker
{
public:
    struct Trial
    {
        int earlyMs = 0;
        std::int64_t grabDue = 0;       // clock ticks
        std::int64_t pressDue = 0;
        std::int64_t releaseDue = 0;
        std::int64_t pressedBefore = 0; // server ms, read just after the press
        std::int64_t boxesShown = 0;    // server ms of the damage that showed them; 0 before
        std::int64_t laterDue = 0;
        int done = 0;                   // the steps taken: grab, press, release, later click
        bool earlyBeforeBoxes() const
        {
            // Server times are 32-bit ms in the events.
            return done >= 2 && boxesShown > 0 && pressedBefore > 0
                && std::int32_t(std::uint32_t(boxesShown) - std::uint32_t(pressedBefore)) > 0;
        }
    };

    ~EarlyClicker() { stop(); }

    bool start(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection) || !screeninput::hasXTest(m_connection))
            return false;
        m_firstEvent = screeninput::watchRootDamage(m_connection);
        if (m_firstEvent < 0 || platform::serverTimeMs(m_connection) < 0)
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    std::vector<Trial> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            xcb_ungrab_server(m_connection);
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        return m_trials;
    }

private:
    static constexpr std::int64_t ms = platform::kClockFrequency / 1000;

    std::int64_t nextDue() const
    {
        if (m_trials.empty())
            return 0;
        const Trial& trial = m_trials.back();
        switch (trial.done) {
        case 0:
            return trial.grabDue;
        case 1:
            return trial.pressDue;
        case 2:
            return trial.releaseDue;
        case 3:
            return trial.laterDue; // 0 until the boxes show
        default:
            return 0;
        }
    }

    void click(const QPoint& at)
    {
        screeninput::fakeInput(m_connection, m_root, XCB_MOTION_NOTIFY, 0, std::int16_t(at.x()), std::int16_t(at.y()));
        screeninput::fakeInput(m_connection, m_root, XCB_BUTTON_PRESS, 1);
        screeninput::fakeInput(m_connection, m_root, XCB_BUTTON_RELEASE, 1);
    }

    void takeStep(Trial& trial)
    {
        switch (trial.done) {
        case 0:
            xcb_grab_server(m_connection);
            xcb_flush(m_connection);
            break;
        case 1:
            click(QPoint(600, 300));
            // The server handles requests in order: its clock read now is at or after the press.
            trial.pressedBefore = platform::serverTimeMs(m_connection);
            break;
        case 2:
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
            break;
        default:
            click(QPoint(200, 300));
            break;
        }
        ++trial.done;
    }

    void run()
    {
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop) {
            const std::int64_t due = nextDue();
            int waitMs = 20;
            if (due != 0)
                waitMs = int(std::clamp<std::int64_t>((due - platform::clockTicks()) / ms - 1, 0, 20));
            poll(&descriptor, 1, waitMs);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_DAMAGE_NOTIFY)
                    onDamage(*reinterpret_cast<const xcb_damage_notify_event_t*>(event));
                std::free(event);
            }
            const std::int64_t at = nextDue();
            if (at == 0 || at - platform::clockTicks() > 3 * ms / 2)
                continue;
            // The last stretch is spun: a poll may wake a ms late.
            while (platform::clockTicks() < at) {
            }
            takeStep(m_trials.back());
        }
    }

    void onDamage(const xcb_damage_notify_event_t& damage)
    {
        const std::int64_t now = platform::clockTicks();
        const bool fixation = screeninput::coloursShown(m_connection, m_root, QRect(340, 240, 120, 120),
                                                        {qRgb(0, 255, 255)}, 20)[0];
        const bool boxes = screeninput::coloursShown(m_connection, m_root, QRect(540, 240, 120, 120),
                                                     {qRgb(255, 0, 0)}, 20)[0];
        if (fixation && !m_fixationSeen && int(m_trials.size()) < kEarlyClickTrials) {
            Trial trial;
            trial.earlyMs = 1 + int(m_trials.size()) * 19 / (kEarlyClickTrials - 1);
            const std::int64_t boxesDue = screeninput::damageTicks(damage, now) + 500 * ms;
            trial.grabDue = boxesDue - 3 * ms;
            trial.pressDue = boxesDue + 1 * ms;
            trial.releaseDue = trial.pressDue + trial.earlyMs * ms;
            m_trials.push_back(trial);
            screeninput::fakeInput(m_connection, m_root, XCB_MOTION_NOTIFY, 0, 600, 300);
        }
        if (boxes && !m_boxesSeen && !m_trials.empty() && m_trials.back().boxesShown == 0) {
            m_trials.back().boxesShown = damage.timestamp;
            m_trials.back().laterDue = now + 300 * ms;
        }
        m_fixationSeen = fixation;
        m_boxesSeen = boxes;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_firstEvent = 0;
    bool m_fixationSeen = false;
    bool m_boxesSeen = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<Trial> m_trials;
};

} // namespace pointerxvfb

using pointerxvfb::EarlyClicker;
using pointerxvfb::EarlyClickXvfbRunSerial;

// A press made 1-20 ms before the boxes reach the screen, where the right box then shows, is not the
// answer, though the program gets to it only after it has handed the boxes over: the left box clicked
// afterwards is.
TEST_F(EarlyClickXvfbRunSerial, AClickJustBeforeTheTargetShowsIsNotTheAnswerTheLaterClickIs)
{
    write(QStringLiteral("early.vtx"), pointerxvfb::kEarlyClickScript);
    EarlyClicker clicker;
    if (!clicker.start(server->display()))
        GTEST_SKIP() << "the X server offers no DAMAGE, XTEST or server time";
    ASSERT_TRUE(start(QStringLiteral("early.vtx"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<EarlyClicker::Trial> trials = clicker.stop();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("early_raw.vtdat"));
    ASSERT_EQ(rows.size(), pointerxvfb::kEarlyClickTrials) << logText().toStdString();
    ASSERT_EQ(int(trials.size()), pointerxvfb::kEarlyClickTrials);
    int early = 0;
    for (int i = 0; i < pointerxvfb::kEarlyClickTrials; ++i) {
        const EarlyClicker::Trial& trial = trials.at(size_t(i));
        const QString response = rows.at(i).value(QStringLiteral("response"));
        SCOPED_TRACE(QStringLiteral("trial %1, press %2 ms before the boxes reached the screen, latency %3")
                         .arg(i + 1)
                         .arg(trial.earlyMs)
                         .arg(rows.at(i).value(QStringLiteral("latency")))
                         .toStdString());
        // Every trial ends with a click, never by its time-out.
        EXPECT_TRUE(response == QLatin1String("leftbox") || response == QLatin1String("rightbox")) << response.toStdString();
        if (!trial.earlyBeforeBoxes())
            continue; // the press came with the boxes on a busy machine: it may be the answer then
        ++early;
        EXPECT_EQ(response.toStdString(), "leftbox");
    }
    // The server is held from before the boxes are due until after the press, so the presses come first.
    EXPECT_GT(early, 0) << "no press reached the server before its trial's boxes";
    RecordProperty("pressesBeforeTheBoxes", early);
}
