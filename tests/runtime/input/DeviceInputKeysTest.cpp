// Device input's keys, joystick words and message polls: keys typed at the run window (offscreen,
// with native codes) read as scan codes, the ten-key buffer with its refills and its refusal, the
// joystick's words from a virtual stick and from the responder's joystick object, the on-screen
// response keyboard's keys, and the polls that read messages.
#include "RunWindowInputFixture.h"

#include "InputTestSupport.h"

#include "platform/input/Joystick.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/Joystick.h"
#include "runtime/display/RunWindow.h"

#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include <thread>

using namespace vortelan;
using platform::RunThreadQueue;

namespace {

class DeviceInputKeysTest : public RunWindowInputTest
{
protected:
    void SetUp() override
    {
        RunWindowInputTest::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(input->initialize());
        }
    }

    // A key as the X server would deliver it: the X key code is the evdev code + 8.
    void type(QEvent::Type type, int evdev, bool autoRepeat = false)
    {
        QKeyEvent event(type, 0, Qt::NoModifier, quint32(evdev + 8), 0, 0, QString(), autoRepeat);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
    }

    // Every code the keyboard gives now.
    QList<int> readKeys()
    {
        QList<int> codes;
        std::int32_t code = 0;
        while (input->pollKeyboard(0, code))
            codes << code;
        return codes;
    }

    // Waits until the stick's reader has seen a state, however busy the machine; whether it did.
    template <typename Condition>
    bool stickSeen(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition(input->joystickReader()->currentState()) && timer.elapsed() < 2000)
            QThread::usleep(200);
        return condition(input->joystickReader()->currentState());
    }

    QList<int> readJoystickWords()
    {
        QList<int> codes;
        std::int32_t code = 0;
        while (input->pollJoystickEvent(0, code))
            codes << code;
        return codes;
    }
};

QList<int> codesOf(std::initializer_list<const char*> words)
{
    QList<int> codes;
    for (const char* word : words) {
        for (int code = 0; code < joystickInputNameCount; ++code) {
            if (qstrcmp(joystickInputNames[code], word) == 0)
                codes << code;
        }
    }
    return codes;
}

} // namespace

TEST_F(DeviceInputKeysTest, KeysAtTheRunWindowAreScanCodesPressedAndReleasedOnce)
{
    type(QEvent::KeyPress, 57);
    type(QEvent::KeyRelease, 57);
    // Held: the repeats are dropped, marked ones as much as the presses alone that the server sends
    // with detectable auto-repeat.
    type(QEvent::KeyPress, 57);
    for (int i = 0; i < 20; ++i) {
        type(QEvent::KeyRelease, 57, true);
        type(QEvent::KeyPress, 57, true);
        type(QEvent::KeyPress, 57);
    }
    type(QEvent::KeyRelease, 57);
    type(QEvent::KeyPress, 103);
    EXPECT_EQ(readKeys(), (QList<int>{57, -57, 57, -57, 200}));
}

TEST_F(DeviceInputKeysTest, FifteenKeysBeforeTheFirstPollAreAllReadInOrder)
{
    testsupport::MessageRecorder recorder;
    QList<int> expected;
    for (int i = 0; i < 15; ++i) {
        const int evdev = 16 + i;
        type(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, evdev);
        expected << (i % 2 ? -evdev : evdev);
    }
    EXPECT_EQ(readKeys(), expected);
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DeviceInputKeysTest, TheEleventhInsertedKeyIsRefusedAndTheTenAreRead)
{
    testsupport::MessageRecorder recorder;
    QList<int> expected;
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(input->insertKeyboardMessage(i % 2 ? i : -i));
        expected << (i % 2 ? i : -i);
    }
    EXPECT_FALSE(input->insertKeyboardMessage(11));
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(
        QStringLiteral("Vortelan Error: keyboard buffer full: count 10, size 10, read position 0, Line ")))
        << recorder.texts().first().toStdString();
    EXPECT_EQ(readKeys(), expected);

    // Read to the end: the on-screen keyboard's key is the next code.
    ASSERT_TRUE(postKeyboardInsert(-30));
    EXPECT_EQ(readKeys(), QList<int>{-30});
}

TEST_F(DeviceInputKeysTest, AFullKeyQueueSaysSoOnceAndKeepsTheOldestKeys)
{
    testsupport::MessageRecorder recorder;
    // Pressed and released in turn.
    const auto code = [](int i) { return i % 2 ? -(2 + (i / 2) % 10) : 2 + (i / 2) % 10; };
    for (int i = 0; i < platform::KeyQueue::capacity + 5; ++i)
        type(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, std::abs(code(i)));
    const QList<int> keys = readKeys();
    ASSERT_EQ(keys.size(), platform::KeyQueue::capacity);
    for (int i = 0; i < keys.size(); ++i)
        ASSERT_EQ(keys.at(i), code(i)) << i;
    type(QEvent::KeyPress, 57);
    EXPECT_EQ(readKeys(), QList<int>{57});
    ASSERT_EQ(recorder.texts().size(), 1);
    const QString line = recorder.texts().first().section(QStringLiteral("Line "), 1).section(QLatin1Char(','), 0, 0);
    EXPECT_EQ(recorder.texts().first().toStdString(),
              QStringLiteral("DirectX Error DI_BUFFEROVERFLOW (1): The device buffer overflowed and some input was lost. "
                             " Line %1, File win\\DeviceInput")
                  .arg(line)
                  .toStdString());
}

// Messages keep their text on one line: the line break of the format becomes a space.
TEST_F(DeviceInputKeysTest, ResultCodesShowSigned)
{
    testsupport::MessageRecorder recorder;
    DeviceInput::reportDirectXError(DeviceInput::eFail, 42);
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_EQ(recorder.texts().first().toStdString(),
              "DirectX Error E_FAIL (-7fffbffb): An undetermined error occurred.  Line 42, File win\\DeviceInput");
}

TEST_F(DeviceInputKeysTest, CtrlQEndsAKeyboardWaitWithoutACode)
{
    ASSERT_NE(ctrlQHotKey(), 0);
    ASSERT_TRUE(RunThreadQueue::instance().post(platform::WM_HOTKEY, ctrlQHotKey(), 0x00510002));
    std::int32_t code = 77;
    EXPECT_TRUE(input->waitKeyboard(code));
    EXPECT_EQ(code, 77);
    EXPECT_TRUE(script->abortFlags.experimentQuit);
}

TEST_F(DeviceInputKeysTest, CtrlQInACollectorWaitIsTheResponseAndCorrect)
{
    Input collector;
    auto* event = new inputtest::CollectorEvent;
    event->setMode(ResponseMode::Free);
    event->correctVerdict = [](const ResponseRecord&) { return false; };
    ASSERT_TRUE(collector.prepare(event));
    ASSERT_TRUE(collector.activate());
    ASSERT_TRUE(RunThreadQueue::instance().post(platform::WM_HOTKEY, ctrlQHotKey(), 0x00510002));
    collector.waitForResponse();
    EXPECT_EQ(collector.responseText(), QStringLiteral("Ctrl+'Q'"));
    EXPECT_TRUE(collector.correct());
    EXPECT_EQ(event->correctCalls, 0);
    collector.reset();
    delete event;
}

TEST_F(DeviceInputKeysTest, TheResponseKeyboardShowsValidThenMissingCorrectKeys)
{
    // The keys go to the strip of a tablet's run window; without one there is nothing to show them.
    ResponseValues space;
    space.codeList = {57};
    ASSERT_TRUE(input->prepareDevice(InputKind::Keyboard, &space, nullptr));
    EXPECT_TRUE(input->responseKeys().isEmpty());
    delete window;
    display->reserveResponseView();
    window = new RunWindow(0);
    ASSERT_TRUE(window->create());
    ASSERT_NE(window->responseKeyboard(), nullptr);

    ResponseValues valid;
    ResponseValues correct;
    valid.codeList = {57, 28};
    correct.codeList = {28, 30};
    ASSERT_TRUE(input->prepareDevice(InputKind::Keyboard, &valid, &correct));
    QList<std::int64_t> codes;
    for (const ButtonCommand& key : input->responseKeys()) {
        codes << std::int64_t(key.wParam);
        EXPECT_EQ(key.message, qint32(WM_KEYBOARD_INSERT));
        EXPECT_EQ(key.lParam, 0);
    }
    EXPECT_EQ(codes, (QList<std::int64_t>{57, 28, 30}));
    EXPECT_EQ(input->responseKeys().at(0).label, QStringLiteral("Space"));

    // Any key and none listed: one "Any" key sending 255.
    ResponseValues any;
    any.anyResponse = true;
    ASSERT_TRUE(input->prepareDevice(InputKind::Keyboard, &any, nullptr));
    ASSERT_EQ(input->responseKeys().size(), 1);
    EXPECT_EQ(input->responseKeys().first().label, QStringLiteral("Any"));
    EXPECT_EQ(input->responseKeys().first().wParam, 255u);

    // Another device shows no keys.
    ASSERT_TRUE(input->prepareDevice(InputKind::Joystick, &valid, &correct));
    EXPECT_TRUE(input->responseKeys().isEmpty());

    // A key without a name: the warning, then an empty label.
    testsupport::MessageRecorder recorder;
    ResponseValues unnamed;
    unnamed.codeList = {85};
    ASSERT_TRUE(input->prepareDevice(InputKind::Keyboard, &unnamed, nullptr));
    ASSERT_EQ(input->responseKeys().size(), 1);
    EXPECT_TRUE(input->responseKeys().first().label.isEmpty());
    EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ScriptWarning),
              QStringList{QStringLiteral("No display string for scan code 85 (0x55)")});
}

TEST_F(DeviceInputKeysTest, MessagePollsTakeOnlyWhatTheyWaitFor)
{
    std::int32_t code = -1;
    EXPECT_FALSE(input->pollLpt(0, 1, 3, 0, code));
    EXPECT_EQ(code, -1);

    QString text = QStringLiteral("none");
    std::int64_t latency = -1;
    ASSERT_TRUE(postSpeechResult(speechHypothesisEvent, QStringLiteral("maybe"), 120));
    EXPECT_FALSE(input->pollSpeech(0, speechRecognitionEvent, text, latency));
    EXPECT_EQ(text, QStringLiteral("none"));
    EXPECT_EQ(latency, -1);
    ASSERT_TRUE(postSpeechResult(speechRecognitionEvent, QStringLiteral("yes"), 640));
    EXPECT_TRUE(input->pollSpeech(0, speechRecognitionEvent, text, latency));
    EXPECT_EQ(text, QStringLiteral("yes"));
    EXPECT_EQ(latency, 640);

    ASSERT_TRUE(postInputMessage(WM_NAVIGATION_BUTTON, 5006));
    EXPECT_TRUE(input->pollNavigationButton(0, code));
    EXPECT_EQ(code, 5006);
    EXPECT_FALSE(input->pollNavigationButton(0, code));
    // The process's last recognition goes back to what a run starts with.
    setLastRecognizedText(QStringLiteral("0"));
}

TEST_F(DeviceInputKeysTest, TheStickGivesItsWordsAndChangeAfterEveryMove)
{
    using platform::JoystickReader;
    const int device = JoystickReader::attachVirtual();
    if (device < 0)
        GTEST_SKIP() << "SDL gives no virtual joystick";
    ASSERT_TRUE(input->createJoystick());
    // Each move is waited for until the reader has seen it, however busy the machine.
    auto seen = [this](auto condition) { return stickSeen(condition); };
    auto axisAt = [&](int axis, std::int16_t value, std::int32_t scaled) {
        return JoystickReader::setVirtualAxis(device, axis, value)
            && seen([=](const platform::JoystickState& state) { return state.axes[axis] == scaled; });
    };
    auto hatAt = [&](int hat, std::uint8_t value, std::uint32_t pov) {
        return JoystickReader::setVirtualHat(device, hat, value)
            && seen([=](const platform::JoystickState& state) { return state.pov[hat] == pov; });
    };
    auto buttonAt = [&](int button, bool pressed) {
        return JoystickReader::setVirtualButton(device, button, pressed)
            && seen([=](const platform::JoystickState& state) { return bool(state.buttons[button] & 0x80) == pressed; });
    };

    ASSERT_TRUE(axisAt(0, 32767, 1000));
    ASSERT_TRUE(axisAt(0, 0, 0));
    ASSERT_TRUE(axisAt(0, 32767, 1000));
    EXPECT_EQ(readJoystickWords(), codesOf({"right", "change", "change", "right", "change"}));

    ASSERT_TRUE(axisAt(0, 0, 0));
    EXPECT_EQ(readJoystickWords(), codesOf({"change"}));
    ASSERT_TRUE(hatAt(0, 1, 0));
    EXPECT_EQ(readJoystickWords(), codesOf({"pov1forward", "change"}));

    // Held while input is armed: nothing for it until it is let go and pressed again.
    ASSERT_TRUE(hatAt(0, 0, platform::povCentred));
    ASSERT_TRUE(buttonAt(2, true));
    ASSERT_TRUE(input->pollJoystick());
    ASSERT_TRUE(axisAt(1, -32768, -1000));
    EXPECT_EQ(readJoystickWords(), codesOf({"change", "forward", "change"}));
    ASSERT_TRUE(buttonAt(2, false));
    ASSERT_TRUE(buttonAt(2, true));
    EXPECT_EQ(readJoystickWords(), codesOf({"change", "button3", "change"}));

    delete input;
    input = nullptr;
    JoystickReader::releaseVirtualHandles();
    JoystickReader::detachVirtual(device);
}

// Keys the X server stamps in whole milliseconds against the picture a response counts from, which
// has a fraction: a key in the picture's own millisecond may have come after it and is kept, whether
// it waits in the queue at the flush or the run thread gets to it later; one before that
// millisecond is dropped. Such keys used to be lost.
TEST_F(DeviceInputKeysTest, AKeyInThePicturesOwnMillisecondCountsAsAfterIt)
{
    constexpr std::int64_t ms = platform::kClockFrequency / 1000;
    constexpr std::int64_t base = 600'000 * ms;
    const std::int64_t picture = base + 1000 * ms + 4 * ms / 10;
    const struct
    {
        std::int64_t key;
        bool typedAfterTheFlush;
        bool kept;
    } rows[] = {{base + 1000 * ms, false, true},  {base + 1000 * ms, true, true},
                {picture + 1, true, true},         {base + 1000 * ms - 1, false, false},
                {base + 999 * ms, true, false}};
    platform::TestClockScope clock(base);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.key - picture) + (row.typedAfterTheFlush ? " read late" : " queued"));
        input->flush();
        if (!row.typedAfterTheFlush) {
            platform::setTestClock(row.key);
            type(QEvent::KeyPress, 57);
            type(QEvent::KeyRelease, 57);
        }
        input->flush(picture);
        if (row.typedAfterTheFlush) {
            platform::setTestClock(row.key);
            type(QEvent::KeyPress, 57);
            type(QEvent::KeyRelease, 57);
        }
        EXPECT_EQ(readKeys(), row.kept ? (QList<int>{57, -57}) : QList<int>());
    }
    input->flush();
}

// A move of the stick made before the picture the response counts from (armed with the picture still
// to come) is no answer, however late the run thread reads it: it only sets where the stick stands.
// Let go after the picture and moved again, it answers. The early move used to be the answer.
TEST_F(DeviceInputKeysTest, AStickMovedBeforeTheResponsesPictureIsNoAnswerHoweverLateItIsRead)
{
    using platform::JoystickReader;
    const int device = JoystickReader::attachVirtual();
    if (device < 0)
        GTEST_SKIP() << "SDL gives no virtual joystick";
    ASSERT_TRUE(input->createJoystick());
    auto axisAt = [&](std::int16_t value, std::int32_t scaled) {
        return JoystickReader::setVirtualAxis(device, 0, value)
            && stickSeen([=](const platform::JoystickState& state) { return state.axes[0] == scaled; });
    };
    constexpr std::int64_t ms = platform::kClockFrequency / 1000;
    platform::TestClockScope clock;
    const std::int64_t picture = platform::clockTicks() + 100 * ms;
    input->flush(picture);
    ASSERT_TRUE(input->pollJoystick());
    ASSERT_TRUE(axisAt(32767, 1000));
    EXPECT_EQ(readJoystickWords(), QList<int>());
    platform::advanceTestClock(200 * ms);
    ASSERT_TRUE(axisAt(0, 0));
    ASSERT_TRUE(axisAt(32767, 1000));
    EXPECT_EQ(readJoystickWords(), codesOf({"change", "right", "change"}));

    input->flush();
    delete input;
    input = nullptr;
    JoystickReader::releaseVirtualHandles();
    JoystickReader::detachVirtual(device);
}

TEST_F(DeviceInputKeysTest, DirectionsReArmOnlyWhenCentred)
{
    // The responder's run modes read the script's joystick object in place of the device.
    Joystick stick;
    input->setJoystickObject(&stick);
    script->monkeyMode = Script::RunModeMonkey;
    ASSERT_TRUE(input->pollJoystick());
    const struct {
        std::uint32_t pov;
        QList<int> words;
    } steps[] = {
        {1000, codesOf({"pov1forward", "change"})},  {65535, codesOf({"change"})},
        {31000, codesOf({"pov1forward", "change"})}, {0xFFFFFFFFu, codesOf({"change"})},
        {2251, codesOf({"pov1right", "change"})},    {9000, codesOf({"change"})},
        {36001, codesOf({"change"})},                {65535, codesOf({"change"})},
        {20250, codesOf({"pov1back", "change"})},
    };
    for (const auto& step : steps) {
        stick.state.pov[0] = step.pov;
        EXPECT_EQ(readJoystickWords(), step.words) << step.pov;
    }
    EXPECT_EQ(input->lastJoystickState().pov[0], 20250u);

    // A simulated "up" is read as "up", then "change".
    input->simulateJoystick(JoystickCode::Up);
    EXPECT_EQ(readJoystickWords(), codesOf({"up", "change"}));
    EXPECT_LT(stick.state.axes[2], 0);
    input->setJoystickObject(nullptr);
}

TEST_F(DeviceInputKeysTest, TheRespondersKeysCountFromWhenItGaveThem)
{
    script->monkeyMode = Script::RunModeMonkey;
    SimulatedResponse response;
    response.device.kind = InputKind::Keyboard;
    response.event.code = 57;
    ASSERT_TRUE(input->applySimulatedInput(response, 12345));
    // Keys typed at the window are not read in the responder's modes.
    type(QEvent::KeyPress, 30);
    std::int32_t code = 0;
    ASSERT_TRUE(input->pollKeyboard(0, code));
    EXPECT_EQ(code, 57);
    EXPECT_EQ(input->takenEventStamp(), 12345);
    EXPECT_FALSE(input->pollKeyboard(0, code));

    // An answer that names its own moment counts from it, however much later its message came.
    response.answeredAt = 2345;
    ASSERT_TRUE(input->applySimulatedInput(response, 12345));
    ASSERT_TRUE(input->pollKeyboard(0, code));
    EXPECT_EQ(input->takenEventStamp(), 2345);
    SimulatedResponse trigger;
    trigger.device.kind = InputKind::VoiceKey;
    trigger.answeredAt = 2345;
    ASSERT_TRUE(input->applySimulatedInput(trigger, 12345));
    std::optional<platform::QueuedMessage> message =
        platform::RunThreadQueue::instance().takeFirstInRange(platform::MM_WIM_DATA, platform::MM_WIM_DATA);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->wParam, 0u);
    EXPECT_EQ(message->lParam, platform::MessageLParam(2345));
}

TEST_F(DeviceInputKeysTest, TheRespondersEventsCarryWhatTheRunThreadApplies)
{
    SimulatedInputEvent pointer;
    input->makeMouseEventEx(nullptr, 300, 200, 1, PointerCode::LButtonDown, nullptr, nullptr, pointer);
    EXPECT_EQ(pointer.position, 300 | (200 << 16));
    EXPECT_EQ(pointer.monitor, 1);
    EXPECT_EQ(pointer.code, PointerCode::LButtonDown);

    SimulatedInputEvent button;
    input->makeNavigationEvent(nullptr, 5005, button);
    EXPECT_EQ(button.parameter, 5005);
    EXPECT_EQ(button.code, std::int32_t(WM_NAVIGATION_BUTTON));

    SimulatedInputEvent gaze;
    input->makeGazeEvent(nullptr, 40, 50, 1, gaze);
    ASSERT_NE(gaze.gaze, nullptr);
    EXPECT_EQ(gaze.code, std::int32_t(WM_EYETRACKER_SAMPLE));
    EXPECT_EQ(gaze.gaze->flags, 3);
    EXPECT_EQ(gaze.gaze->monitor, 1);
    EXPECT_EQ(gaze.gaze->fixationX, 40.0);
    EXPECT_EQ(gaze.gaze->rightFixationY, 50.0);
    EXPECT_EQ(gaze.gaze->leftPupilHeight, 1.0f);
    EXPECT_EQ(gaze.gaze->leftValidity, 0);
    EXPECT_TRUE(gaze.gaze->hasFixation);
    EXPECT_FALSE(gaze.gaze->valid);

    for (std::uint32_t message : {platform::WM_LBUTTONDOWN, platform::WM_RBUTTONDBLCLK, platform::WM_MBUTTONDOWN,
                                  platform::WM_POINTERDOWN, std::uint32_t(WM_EYETRACKER_SAMPLE)})
        EXPECT_TRUE(input->isResponseMessage(message)) << message;
    for (std::uint32_t message : {platform::WM_LBUTTONUP, platform::WM_MOUSEMOVE, platform::WM_XBUTTONDOWN,
                                  std::uint32_t(WM_DRAG_DROP)})
        EXPECT_FALSE(input->isResponseMessage(message)) << message;
}

TEST_F(DeviceInputKeysTest, TheRespondersPostedInputReachesThePolls)
{
    script->monkeyMode = Script::RunModeMonkey;
    auto keyResponse = std::make_shared<SimulatedResponse>();
    keyResponse->device.kind = InputKind::Keyboard;
    keyResponse->event.code = 57;
    const std::int64_t before = platform::clockTicks();
    ASSERT_TRUE(postSimulatedResponse(keyResponse));
    const std::int64_t posted = platform::clockTicks();
    keyResponse.reset();
    QThread::msleep(30);
    std::int32_t code = 0;
    ASSERT_TRUE(input->pollKeyboard(0, code));
    EXPECT_EQ(code, 57);
    // Stamped when it was posted, not when it was read.
    EXPECT_GE(input->takenEventStamp(), before);
    EXPECT_LE(input->takenEventStamp(), posted);

    // Without a joystick object of the Script's, device input's own moves.
    auto stickResponse = std::make_shared<SimulatedResponse>();
    stickResponse->device.kind = InputKind::Joystick;
    stickResponse->event.code = JoystickCode::Up;
    ASSERT_TRUE(input->pollJoystick());
    ASSERT_TRUE(postSimulatedResponse(stickResponse));
    stickResponse.reset();
    EXPECT_EQ(readJoystickWords(), codesOf({"up", "change"}));
}

TEST_F(DeviceInputKeysTest, TheRespondersKeyArrivingDuringAFramesWaitIsRead)
{
    script->monkeyMode = Script::RunModeMonkey;
    testsupport::MessageRecorder recorder;
    std::thread responder([] {
        QThread::msleep(5);
        auto response = std::make_shared<SimulatedResponse>();
        response->device.kind = InputKind::Keyboard;
        response->event.code = 57;
        postSimulatedResponse(std::move(response));
    });
    std::int32_t code = 0;
    QElapsedTimer timer;
    timer.start();
    bool taken = false;
    while (!taken && timer.elapsed() < 2000)
        taken = input->pollKeyboard(16, code);
    responder.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(code, 57);
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}
