// The response collector: whether an event has a response phase, time-outs, the modes that share one
// behaviour and anyresponse, aborts and their texts, arming once, latencies from the moment a key or
// the stick moved, and the responder's simulated latencies.
#include "InputTestSupport.h"

#include "platform/input/Joystick.h"
#include "platform/system/Clock.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/input/Input.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/ResponseValues.h"
#include "platform/system/RunThreadQueue.h"

#include "support/MessageRecorder.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace vortelan;
using inputtest::CollectorEvent;

namespace {

// Clock readings and key stamps are in ticks while limits and latencies are in milliseconds. Every
// conversion between them in these tests goes through this factor.
constexpr std::int64_t ticksPerMillisecond = platform::kClockFrequency / 1000;

// Counts the joystick's baseline reads, the one thing arming joystick input does.
class CountingDeviceInput : public DeviceInput
{
public:
    // Returning true lets the arming succeed without a stick being attached.
    bool pollJoystick() override
    {
        ++baselines;
        return true;
    }
    int baselines = 0;
};

// Gives each test a script, devices, a collector and an event. The event is a plain pointer that
// the fixture owns, and the collector keeps a pointer to it after prepare.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = std::make_unique<Script>();
        devices = std::make_unique<DeviceInput>();
        input = std::make_unique<Input>();
        event = new CollectorEvent;
    }
    void TearDown() override
    {
        // The collector goes first because it may still refer to the event and be armed on the
        // devices. The script goes last, since it was there before the others were made.
        input.reset();
        devices.reset();
        delete event;
        script.reset();
    }

    std::unique_ptr<Script> script;
    std::unique_ptr<DeviceInput> devices;
    std::unique_ptr<Input> input;
    CollectorEvent* event = nullptr;
};

struct Moments
{
    double mean = 0;
    double sd = 0;
};

// Gives the mean and the sample standard deviation, in two passes because the second needs the
// finished mean. It divides by n - 1, so it needs at least two values; with fewer the result is
// not a number.
Moments momentsOf(const std::vector<std::int32_t>& values)
{
    Moments moments;
    for (std::int32_t value : values)
        moments.mean += value;
    moments.mean /= double(values.size());
    for (std::int32_t value : values)
        moments.sd += (value - moments.mean) * (value - moments.mean);
    moments.sd = std::sqrt(moments.sd / double(values.size() - 1));
    return moments;
}

} // namespace

// The global pointer is set by making a collector and cleared by destroying it, so code that goes
// through g_input must expect null outside a collector's life.
TEST_F(InputTest, TheCollectorIsTheGlobalOneWhileItLives)
{
    EXPECT_EQ(g_input, input.get());
    input.reset();
    EXPECT_EQ(g_input, nullptr);
}

TEST_F(InputTest, WithoutAResponsePhaseTheStepIsOverAtOnceAndNothingIsRecorded)
{
    event->setMode(ResponseMode::AnyKey);
    // This is the event's answer to whether it can judge responses at all. With false there is no
    // response phase, even though the mode is one that takes keys.
    event->validExpression = false;
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    // A key is waiting from here on, so the empty record below shows that it was left alone and
    // not merely that there was nothing to read.
    devices->insertKeyboardMessage(57);
    EXPECT_FALSE(input->hasResponsePhase());
    EXPECT_TRUE(input->pollResponse(16));
    input->waitForResponse();
    EXPECT_EQ(input->record().code, 0);
    EXPECT_TRUE(input->responseText().isEmpty());
    EXPECT_EQ(event->validCalls, 0);
}

TEST_F(InputTest, KindsThatCannotBeCollectedFailThePreparation)
{
    for (int kind : {int(InputKind::Instruct), int(InputKind::SurveyPage), 22, -1}) {
        // A recorder for each kind keeps the messages apart, so the size of 1 below means one
        // message for one failed prepare.
        testsupport::MessageRecorder recorder;
        event->inputDevice.kind = kind;
        EXPECT_FALSE(input->prepare(event)) << kind;
        ASSERT_EQ(recorder.texts().size(), 1) << kind;
        EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: Invalid input value, Line ")))
            << recorder.texts().first().toStdString();
        EXPECT_TRUE(recorder.texts().first().contains(QStringLiteral("File Input")))
            << recorder.texts().first().toStdString();
    }
    // Pointer kinds need nothing armed: their messages come from the run windows.
    for (int kind : {int(InputKind::Mouse), int(InputKind::TouchScreen), int(InputKind::DragDrop)}) {
        testsupport::MessageRecorder recorder;
        event->inputDevice.kind = kind;
        ASSERT_TRUE(input->prepare(event)) << kind;
        EXPECT_TRUE(input->activate()) << kind;
        EXPECT_TRUE(input->isArmed()) << kind;
        EXPECT_TRUE(recorder.texts().isEmpty()) << kind;
        input->deactivate();
    }
}

TEST_F(InputTest, ATimeOutRecordsTheLimitAClearedRecordAndTheVerdictOnIt)
{
    // Under this scope the time moves only when the test advances it, so the limit can be met to
    // the millisecond without waiting.
    platform::TestClockScope clock;
    event->setMode(ResponseMode::Timeout);
    event->limit = 2000;
    // This verdict accepts only code 0. It can be true at the end only if the record was cleared
    // before the event was asked.
    event->correctVerdict = [](const ResponseRecord& record) { return record.code == 0; };
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    EXPECT_FALSE(input->checkTimeout());
    // At 1999 ms of 2000 the phase is still open. One more millisecond makes the elapsed time
    // equal to the limit, and that already counts as a time-out.
    platform::advanceTestClock(1999 * ticksPerMillisecond);
    EXPECT_FALSE(input->pollResponse(0));
    platform::advanceTestClock(ticksPerMillisecond);

    // A leftover code is planted here. The wait has to wipe it, or the time-out would be recorded
    // as a response with code 44.
    input->record().code = 44;
    input->waitForResponse();
    EXPECT_EQ(input->latency(), 2000);
    EXPECT_EQ(event->latency, 2000);
    EXPECT_EQ(input->responseText(), QStringLiteral("0"));
    EXPECT_EQ(event->responseTextValue, QStringLiteral("0"));
    EXPECT_EQ(input->record().code, 0);
    EXPECT_EQ(input->record().pointer.event, -1);
    EXPECT_TRUE(input->correct());
    // A time-out is judged for correctness but is not put to the event as a possible response.
    EXPECT_EQ(event->validCalls, 0);
}

TEST_F(InputTest, KeysAreJudgedByTheEventUntilAValidOneComes)
{
    event->setMode(ResponseMode::Free);
    event->valid = [](const ResponseRecord& record) { return record.code == 57 || record.code == 30; };
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    // A release and an unlisted key go by; the first valid key ends the phase.
    for (int code : {-57, 31, 30, 57})
        ASSERT_TRUE(devices->insertKeyboardMessage(code));
    // Each poll judges one key: -57 and 31 are refused, and 30 ends the phase on the third poll.
    // The 57 behind it is still queued at that point.
    EXPECT_FALSE(input->pollResponse(0));
    EXPECT_FALSE(input->pollResponse(0));
    EXPECT_TRUE(input->pollResponse(0));
    EXPECT_EQ(input->record().code, 30);
    EXPECT_EQ(input->responseText(), QStringLiteral("30"));
    // Valid and correct are separate questions: 30 is on this test's valid list, but the event's
    // default verdict accepts only 57.
    EXPECT_FALSE(input->correct());
    // The release was put to the event as well, which makes three calls for -57, 31 and 30.
    EXPECT_EQ(event->validCalls, 3);

    // The blocking wait: the invalid key is passed over. Arming again flushed the key left over.
    input->deactivate();
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    ASSERT_TRUE(devices->insertKeyboardMessage(2));
    ASSERT_TRUE(devices->insertKeyboardMessage(57));
    input->waitForResponse();
    EXPECT_EQ(input->record().code, 57);
    EXPECT_TRUE(input->correct());
}

// Polling and the blocking wait treat this mode differently. The poll takes key 30 without asking
// the event whether it is valid, while the wait does ask and then takes the release -30 although
// the answer is no.
TEST_F(InputTest, AnyResponseEndsOnAnUnlistedKeyAndAsksValidityOnlyInThePlainWait)
{
    event->setMode(ResponseMode::AnyResponse);
    event->valid = [](const ResponseRecord& record) { return record.code == 57; };
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    ASSERT_TRUE(devices->insertKeyboardMessage(30));
    EXPECT_TRUE(input->pollResponse(0));
    EXPECT_EQ(input->record().code, 30);
    EXPECT_FALSE(input->correct());
    EXPECT_EQ(event->validCalls, 0);

    ASSERT_TRUE(devices->insertKeyboardMessage(-30));
    input->waitForResponse();
    EXPECT_EQ(input->record().code, -30);
    EXPECT_EQ(event->validCalls, 1) << "asked, and the answer ignored";
    // One verdict came from the poll and one from the wait, so correctness is asked on both paths.
    EXPECT_EQ(event->correctCalls, 2);
}

TEST_F(InputTest, AbortsGiveTheirWordsInOrderAndCountAsCorrect)
{
    // The rows stand in order of precedence, and each holds a pointer to a member so that one loop
    // can set, test and clear the flags. A new flag has to be put at its proper rank.
    const struct {
        bool Script::AbortFlags::*flag;
        const char* text;
    } rows[] = {
        {&Script::AbortFlags::abort, "quitcommand"},    {&Script::AbortFlags::skip, "skipcommand"},
        {&Script::AbortFlags::blockQuit, "Ctrl+'B'"},   {&Script::AbortFlags::experimentQuit, "Ctrl+'Q'"},
        {&Script::AbortFlags::trialQuit, "quittrial"},
    };
    Script::AbortFlags all;
    EXPECT_EQ(Input::abortText(all), QStringLiteral("0"));
    for (const auto& row : rows)
        all.*row.flag = true;
    // Each flag wins over those after it.
    for (const auto& row : rows) {
        // With all flags set the text is "quitcommand". Once abort is cleared the next pass must
        // give "skipcommand", and so on down to "quittrial".
        EXPECT_EQ(Input::abortText(all), QLatin1String(row.text));
        all.*row.flag = false;
    }

    event->setMode(ResponseMode::Timeout);
    // A verdict that says no makes the check on correct() below meaningful: it can be true only
    // because an abort does not ask the event. The count of 0 at the end confirms that.
    event->correctVerdict = [](const ResponseRecord&) { return false; };
    for (const auto& row : rows) {
        ASSERT_TRUE(input->prepare(event));
        ASSERT_TRUE(input->activate());
        // The flag is raised after arming, so the abort arrives while the phase is running.
        // Clearing first removes the previous row's flag, which could otherwise win by precedence.
        script->abortFlags.clear();
        script->abortFlags.*row.flag = true;
        EXPECT_TRUE(input->pollResponse(0));
        EXPECT_EQ(input->responseText(), QLatin1String(row.text));
        EXPECT_EQ(event->responseTextValue, QLatin1String(row.text));
        EXPECT_TRUE(input->correct());
        input->deactivate();
    }
    EXPECT_EQ(event->correctCalls, 0);
}

TEST_F(InputTest, ActivatingTwiceArmsOnce)
{
    // The fixture's devices are destroyed before the counting ones are made, so there are never
    // two sets of devices at once.
    devices.reset();
    auto counting = std::make_unique<CountingDeviceInput>();
    event->inputDevice.kind = InputKind::Joystick;
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    // The second activate reports success but must not read another baseline. Only after a
    // deactivate does arming start afresh, which is why the count goes from 1 to 2 further down.
    ASSERT_TRUE(input->activate());
    EXPECT_EQ(counting->baselines, 1);
    input->deactivate();
    EXPECT_FALSE(input->isArmed());
    ASSERT_TRUE(input->activate());
    EXPECT_EQ(counting->baselines, 2);
}

TEST_F(InputTest, LatencyCountsFromWhenTheKeyWentDownNotFromWhenItWasRead)
{
    event->setMode(ResponseMode::Free);
    ASSERT_TRUE(input->prepare(event));
    // The moment of arming cannot be read directly, so it is enclosed between two clock readings,
    // and the bounds below are worked out from both.
    const std::int64_t before = platform::clockTicks();
    ASSERT_TRUE(input->activate());
    const std::int64_t armed = platform::clockTicks();
    // The key's stamp lies 100 ms after the first reading. The sleep of 250 ms puts the read well
    // after the stamp, so a latency taken from the read would be far too long.
    ASSERT_TRUE(devices->keyQueue().push({57, true, before + 100 * ticksPerMillisecond}));
    QThread::msleep(250);
    ASSERT_TRUE(input->pollResponse(0));
    EXPECT_EQ(input->record().code, 57);
    // Armed somewhere between the two readings, however long the machine took between them.
    EXPECT_GE(input->latency(), 100 - (armed - before) / ticksPerMillisecond - 1);
    // If arming took 3 ms, the accepted range is 96 to 101. The millisecond at either end allows
    // for rounding ticks to milliseconds, and a latency near 250 would be refused.
    EXPECT_LE(input->latency(), 101);
    EXPECT_EQ(input->time(), input->latency());

    // A key stamped before arming counts as at once.
    ASSERT_TRUE(input->prepare(event));
    // The collector is still armed from the first half, and activating an armed collector does
    // nothing. It has to be disarmed so that its clock starts again, later than the stamp used
    // next.
    input->deactivate();
    ASSERT_TRUE(input->activate());
    // The stamp precedes the arming, so the difference is negative. It is recorded as 0 and not as
    // a negative latency.
    ASSERT_TRUE(devices->keyQueue().push({57, true, before}));
    ASSERT_TRUE(input->pollResponse(0));
    EXPECT_EQ(input->latency(), 0);
}

// A virtual joystick read on its own reader thread, beside no other test's load.
class InputTimingRunSerial : public InputTest
{
};

TEST_F(InputTimingRunSerial, JoystickLatencyCountsFromWhenTheStickMoved)
{
    // A negative number means that no virtual device could be made, and then the test is skipped,
    // not failed.
    const int device = platform::JoystickReader::attachVirtual();
    if (device < 0)
        GTEST_SKIP() << "SDL gives no virtual joystick";
    ASSERT_TRUE(devices->createJoystick());
    event->inputDevice.kind = InputKind::Joystick;
    event->setMode(ResponseMode::Free);
    ASSERT_TRUE(input->prepare(event));
    const std::int64_t start = platform::clockTicks();
    ASSERT_TRUE(input->activate());
    const std::int64_t armed = platform::clockTicks();
    QThread::msleep(100);
    const std::int64_t moving = platform::clockTicks();
    // The axis goes to its positive end, which has to be recorded as the word "right" and not as a
    // number.
    ASSERT_TRUE(platform::JoystickReader::setVirtualAxis(device, 0, 32767));
    // Read a second later: a latency counted from the read would be a second longer. How soon the
    // reader stamps a move is bench_input_latency's figure.
    QThread::msleep(1000);
    ASSERT_TRUE(input->pollResponse(0));
    EXPECT_EQ(input->responseText(), QStringLiteral("right"));
    EXPECT_GE(input->latency(), (moving - armed) / ticksPerMillisecond - 1);
    // With the move about 100 ms after the start, the bound is about 600 ms. That leaves room for
    // a slow reader but refuses the 1100 ms or so that counting from the read would give.
    EXPECT_LT(input->latency(), (moving - start) / ticksPerMillisecond + 500);

    // The devices go first, then the virtual handles, then the virtual device itself, so that it
    // is no longer in use here when it is detached.
    devices.reset();
    platform::JoystickReader::releaseVirtualHandles();
    platform::JoystickReader::detachVirtual(device);
}

// The process is held up past the time limit (the test clock jumps on) while the responder's answer
// waits in its thread, or already in the run thread's queue. Planned before the limit, the answer is
// the response, at its plan; one planned after it is not. The collector used to look at its limit
// first and record the time-out, however early the answer was planned.
TEST_F(InputTest, TheRespondersAnswerPlannedBeforeTheLimitIsTakenAtItsPlanHoweverLateTheRunLooks)
{
    // Each row gives the planned latency and the code and latency to expect against a limit of
    // 1000 ms. The plan of 999 is the last millisecond inside it; the plan of 1200 lies beyond, so
    // the row expects code 0 at 1000.
    const struct
    {
        int plan;
        bool postedBeforeTheLook;
        std::int32_t code;
        std::int64_t latency;
    } rows[] = {{80, false, 57, 80}, {80, true, 57, 80}, {999, false, 57, 999}, {1200, false, 0, 1000}};
    Monkey monkey;
    script->monkey = &monkey;
    script->monkeyMode = Script::RunModeMonkey;
    // With a constant model the mean latency is the plan itself, so each row can state the exact
    // latency it expects.
    monkey.latencyModel = MonkeyBase::Constant;
    auto* valid = new ValidResponseValues(event, nullptr);
    // The responder picks its answer from these values, so they are parsed and their codes worked
    // out before it is asked. With 57 as the only entry, the code to expect is certain.
    event->parseResponseValues(QStringLiteral("(57)"), *valid, InputKind::Keyboard);
    valid->refreshCodes(InputKind::Keyboard);
    event->validValues = valid;
    event->setMode(ResponseMode::Free);
    event->limit = 1000;
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.plan) + (row.postedBeforeTheLook ? " posted" : " in its thread"));
        platform::TestClockScope clock;
        monkey.meanLatency = row.plan;
        ASSERT_TRUE(input->prepare(event));
        ASSERT_TRUE(input->activate());
        // The plan is counted from the collector's own start of the clock, which is why the
        // recorded latency can equal it exactly.
        monkey.respond(event, event->inputDevice, valid, input->clockStartTicks());
        if (row.postedBeforeTheLook) {
            QElapsedTimer timer;
            timer.start();
            // The message comes from another thread, so this waits in real time, which the test
            // clock does not affect. It gives up after ten seconds, and the assertion below then
            // fails the test.
            while (!queue.containsRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE) && timer.elapsed() < 10000)
                QThread::msleep(1);
            ASSERT_TRUE(queue.containsRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE));
        }
        // This jump goes past the limit and past every plan in the table, so when the collector
        // next looks both the answer and the time-out are due.
        platform::advanceTestClock(3000 * ticksPerMillisecond);
        bool over = false;
        // One poll need not be enough to bring the answer in. The bound of 20 keeps a phase that
        // does not end from hanging the test.
        for (int step = 0; step < 20 && !over; ++step)
            over = input->pollResponse(0);
        EXPECT_TRUE(over);
        EXPECT_EQ(input->record().code, row.code);
        EXPECT_EQ(input->latency(), row.latency);
        // The responder is stopped before the queue is cleared, so that it cannot post an answer
        // afterwards that the next row would take as its own.
        monkey.stop();
        input->deactivate();
        queue.clear();
    }
    event->validValues = nullptr;
    // The responder is local to this test while the script lives until TearDown, so the script's
    // pointer must be dropped before the responder is destroyed.
    script->monkey = nullptr;
}

TEST_F(InputTest, SimulatedLatenciesFollowTheModeAndTheTimeOut)
{
    // The fixed seed makes the 10000 draws, and so their means and deviations, the same each time.
    input->setRandom(std::make_unique<RandomGenerator>(20261213u));
    auto draws = [&](int mode, std::int64_t limit) {
        event->setMode(mode);
        event->limit = limit;
        EXPECT_TRUE(input->prepare(event));
        std::vector<std::int32_t> values;
        for (int i = 0; i < 10000; ++i)
            values.push_back(input->drawSimulatedLatency());
        return values;
    };
    // At a limit of 5000 the simulated answers gather around 4900, close to the time-out, but at
    // 5001 they are quick ones around 40. The two calls mark both sides of that switch.
    const Moments nearLimit = momentsOf(draws(ResponseMode::Timeout, 5000));
    // The mean of 10000 draws with a deviation of 100 has a standard error of 100/100 = 1, so the
    // tolerance is three of them. The quick draws, with deviation 10 and tolerance 0.3, follow the
    // same rule.
    EXPECT_NEAR(nearLimit.mean, 4900, 3);
    EXPECT_NEAR(nearLimit.sd, 100, 3);
    const Moments quick = momentsOf(draws(ResponseMode::Timeout, 5001));
    EXPECT_NEAR(quick.mean, 40, 0.3);
    EXPECT_NEAR(quick.sd, 10, 0.3);
    const Moments noLimit = momentsOf(draws(ResponseMode::Free, Trial::noTimeLimit));
    EXPECT_NEAR(noLimit.mean, 40, 0.3);
    for (std::int32_t value : draws(ResponseMode::AnyKey, 3000))
        ASSERT_EQ(value, 0);

    // A half goes up, so 40.5 gives 41 and 40.49 gives 40. A negative draw counts by its size:
    // -0.5 gives 1 and -0.4 gives 0, so a latency does not come out negative.
    EXPECT_EQ(Input::simulatedLatencyOfDeviate(40.5), 41);
    EXPECT_EQ(Input::simulatedLatencyOfDeviate(40.49), 40);
    EXPECT_EQ(Input::simulatedLatencyOfDeviate(-0.5), 1);
    EXPECT_EQ(Input::simulatedLatencyOfDeviate(-0.4), 0);
    EXPECT_EQ(Input::simulatedLatencyOfDeviate(0.0), 0);
}

TEST_F(InputTest, NoResponseEndsWithACleanRecordAndNoVerdict)
{
    event->setMode(ResponseMode::NoResponse);
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    EXPECT_TRUE(input->pollResponse(0));
    // The planted code must be gone after the wait, as with a time-out, but here the event is not
    // asked for a verdict and the response counts as not correct.
    input->record().code = 12;
    input->waitForResponse();
    EXPECT_EQ(input->record().code, 0);
    EXPECT_EQ(input->responseText(), QStringLiteral("0"));
    EXPECT_EQ(input->latency(), 0);
    EXPECT_FALSE(input->correct());
    EXPECT_EQ(event->correctCalls, 0);
}

TEST_F(InputTest, ResetForgetsTheEventAndItsResponse)
{
    event->setMode(ResponseMode::Free);
    ASSERT_TRUE(input->prepare(event));
    ASSERT_TRUE(input->activate());
    ASSERT_TRUE(devices->insertKeyboardMessage(57));
    // Only 57 is taken by the poll below. This second key stays queued, so that the last check can
    // tell whether the devices were flushed.
    ASSERT_TRUE(devices->insertKeyboardMessage(58));
    ASSERT_TRUE(input->pollResponse(0));
    input->deactivate();
    input->reset();
    EXPECT_EQ(input->event(), nullptr);
    EXPECT_EQ(input->record().code, 0);
    EXPECT_TRUE(input->responseText().isEmpty());
    // After a reset the limit and the device kind are back at their unset values, so nothing of
    // the old event can leak into the next prepare.
    EXPECT_EQ(input->timeout(), Input::noTimeout);
    EXPECT_EQ(input->deviceSetting().kind, -1);
    // The event armed input with its frames: the devices were flushed with it.
    std::int32_t code = 0;
    EXPECT_FALSE(devices->pollKeyboard(0, code));
}
