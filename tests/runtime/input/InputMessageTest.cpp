/*
 * Checks the messages that carry input to the run thread and the small types that go with them.
 * The post functions put a number, a point or an owned payload into the one process-wide queue,
 * and the tests take the messages out again and read them through accessors such as messageText,
 * gazeSample and simulatedResponse. Much of the checking is about ownership: a payload must
 * outlive its source and must be freed once its last message is handled, flushed or refused. The
 * tests without the fixture cover message numbers, pointer codes, the response record and
 * millisecond rounding, and need no queue.
 */
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/InputMessage.h"

#include "runtime/base/CapturedMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace vortelan;
using platform::QueuedMessage;
using platform::RunThreadQueue;

namespace {

class InputMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The queue is shared by the whole process and a test may have closed it. A closed queue
        // refuses every post, so it is reopened before each test and then emptied of leftovers.
        RunThreadQueue::instance().reopen();
        RunThreadQueue::instance().clear();
    }
    void TearDown() override { RunThreadQueue::instance().clear(); }

    // Moves the oldest message out, so the caller owns its payload. An empty queue is recorded as
    // a failure and gives a default message, which lets the test go on without reading an empty
    // optional; an ASSERT cannot be used in a function that returns a value.
    static QueuedMessage take()
    {
        std::optional<QueuedMessage> record = RunThreadQueue::instance().takeFirst();
        EXPECT_TRUE(record.has_value());
        return record ? std::move(*record) : QueuedMessage();
    }
};

} // namespace

TEST(InputMessageNumbers, AreCountedFromWmUser)
{
    struct Case
    {
        std::uint32_t message;
        std::uint32_t number;
    };
    // WM_USER is 1024, so the first number is WM_USER + 100. The table goes from 1126 to 1128 with
    // no entry for 1127, so the numbers must not be taken as running without a gap.
    const Case cases[] = {
        {WM_SPEECH_RESULT, 1124},     {WM_LIKERT_BUTTON, 1125},     {WM_OPENENDED_TEXT, 1126},
        {WM_INSTRUCT_BUTTON, 1128},   {WM_NAVIGATION_BUTTON, 1129}, {WM_MONKEY_MOUSE, 1130},
        {WM_MONKEY_CONTROL, 1131},    {WM_EYETRACKER_SAMPLE, 1132}, {WM_DRAG_DROP, 1133},
        {WM_KEYBOARD_INSERT, 1134},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.number);
    EXPECT_EQ(firstInputMessage, 1124u);
    EXPECT_EQ(lastInputMessage, 1134u);
}

TEST(PointerCodes, TranslateBothWaysWithTheSamePairs)
{
    struct Case
    {
        std::uint32_t message;
        std::int32_t code;
    };
    const Case pairs[] = {
        {platform::WM_LBUTTONDBLCLK, 0}, {platform::WM_LBUTTONDOWN, 1}, {platform::WM_LBUTTONUP, 2},
        {platform::WM_MBUTTONDBLCLK, 3}, {platform::WM_MBUTTONDOWN, 4}, {platform::WM_MBUTTONUP, 5},
        {platform::WM_MOUSEMOVE, 6},     {platform::WM_MOUSEWHEEL, 7},  {platform::WM_RBUTTONDBLCLK, 8},
        {platform::WM_RBUTTONDOWN, 9},   {platform::WM_RBUTTONUP, 10},  {WM_DRAG_DROP, 20},
    };
    // Each pair is checked in both directions. The codes also index mouseEventNames, as the two
    // name checks after the loop show, so changing a code means changing that table too.
    for (const Case& pair : pairs) {
        EXPECT_EQ(messageToPointerCode(pair.message), pair.code) << pair.message;
        EXPECT_EQ(pointerCodeToMessage(pair.code), pair.message) << pair.code;
    }
    EXPECT_EQ(QString::fromLatin1(mouseEventNames[messageToPointerCode(platform::WM_MOUSEWHEEL)]),
              QStringLiteral("mousewheel"));
    EXPECT_EQ(QString::fromLatin1(mouseEventNames[messageToPointerCode(WM_DRAG_DROP)]), QStringLiteral("dragdrop"));

    // Side buttons, the horizontal wheel, touch and keyboard messages have no pointer code. They
    // must give None and not 0, because 0 is the left double click.
    for (std::uint32_t message : {platform::WM_XBUTTONDOWN, platform::WM_XBUTTONUP, platform::WM_XBUTTONDBLCLK,
                                  platform::WM_MOUSEHWHEEL, platform::WM_POINTERDOWN, platform::WM_KEYDOWN,
                                  std::uint32_t(WM_KEYBOARD_INSERT), 0u})
        EXPECT_EQ(messageToPointerCode(message), PointerCode::None) << message;

    // The way back is not symmetric: None gives the left double click, while unused codes such as
    // 11 to 19, 21 and -2 give WM_NULL. Code that may hold None has to test for it before
    // translating.
    EXPECT_EQ(pointerCodeToMessage(PointerCode::None), platform::WM_LBUTTONDBLCLK);
    for (std::int32_t code = 11; code <= 19; ++code)
        EXPECT_EQ(pointerCodeToMessage(code), platform::WM_NULL) << code;
    EXPECT_EQ(pointerCodeToMessage(21), platform::WM_NULL);
    EXPECT_EQ(pointerCodeToMessage(-2), platform::WM_NULL);

    std::vector<std::int32_t> downCodes;
    for (std::int32_t code = -1; code <= 21; ++code) {
        if (isPointerDownCode(code))
            downCodes.push_back(code);
    }
    // 12, 15 and 18 count as down codes although pointerCodeToMessage gives WM_NULL for them, so a
    // down code does not guarantee a matching message.
    EXPECT_EQ(downCodes, (std::vector<std::int32_t>{1, 4, 9, 12, 15, 18}));
}

TEST(ResponseRecord, ConstructionAndClearingGiveNoPointerEventAndAnEmptyGazeSample)
{
    ResponseRecord record;
    record.code = -30;
    record.text = QStringLiteral("hello");
    record.pointer = {PointerCode::LButtonDown, 10, 20, 1};
    record.gaze.leftValidity = 0;
    record.gaze.gazeX = 3.5;
    record.gaze.valid = true;
    record.clear();

    // The cleared record and a new one go through the same checks, so clear must restore exactly
    // what construction gives, including the gaze fields set above.
    for (const ResponseRecord& r : {record, ResponseRecord()}) {
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.text.isEmpty());
        EXPECT_EQ(r.pointer.event, -1); // 0 would read as "lbuttondblclk"
        EXPECT_EQ(r.pointer.x, 0);
        EXPECT_EQ(r.pointer.y, 0);
        EXPECT_EQ(r.pointer.monitor, 0);

        // All 176 bytes zero except the two validities, which are 4.
        unsigned char expected[sizeof(EYETRACKERMSG)] = {};
        // Only the first byte of each validity is set, which is the low byte of the value on a
        // little-endian machine. The fixed offsets tie this check to the layout of EYETRACKERMSG:
        // moving a field breaks it.
        expected[88] = 4;
        expected[92] = 4;
        // Comparing bytes covers every field and any padding too, which a check of single fields
        // would miss.
        EXPECT_EQ(std::memcmp(&r.gaze, expected, sizeof expected), 0);
    }
}

TEST(ResponseClock, TruncatesToWholeMilliseconds)
{
    struct Case
    {
        std::int64_t ticks;
        std::int64_t ms;
    };
    // One millisecond is 10,000 ticks and the remainder is dropped: 19,999 ticks give 1, not 2,
    // and 600,000,000 give 60,000.
    const Case cases[] = {{0, 0}, {9'999, 0}, {10'000, 1}, {19'999, 1}, {20'000, 2}, {600'000'000, 60'000}};
    // The start is 1,000,000 and not 0, so a result taken from the end time alone would fail.
    for (const Case& c : cases)
        EXPECT_EQ(elapsedWholeMs(1'000'000, 1'000'000 + c.ticks), c.ms) << c.ticks;

    // While this scope lives, clockTicks reads a clock that the test moves by hand, so the elapsed
    // time is exact and needs no waiting.
    platform::TestClockScope clock(50'000'000);
    const std::int64_t armed = platform::clockTicks();
    platform::advanceTestClock(19'999); // 1.9999 ms
    EXPECT_EQ(elapsedWholeMs(armed, platform::clockTicks()), 1);
}

TEST_F(InputMessageTest, KeyboardInsertCarriesTheSignedScanCode)
{
    ASSERT_TRUE(postKeyboardInsert(30));
    ASSERT_TRUE(postKeyboardInsert(-30));
    // 200 does not fit in a signed byte, so this case shows that neither the code nor its
    // direction is lost on the way through wParam.
    ASSERT_TRUE(postKeyboardInsert(-200));

    const struct
    {
        int scanCode;
        bool down;
    } expected[] = {{30, true}, {30, false}, {200, false}};
    for (const auto& e : expected) {
        QueuedMessage message = take();
        EXPECT_EQ(message.message, std::uint32_t(WM_KEYBOARD_INSERT));
        EXPECT_EQ(message.window, QueuedMessage::noWindow);
        const InsertedKey key = insertedKey(message.wParam);
        EXPECT_EQ(key.scanCode, e.scanCode);
        EXPECT_EQ(key.down, e.down);
    }
}

TEST_F(InputMessageTest, SpeechResultsKeepTheirOwnTextAndSetTheLastRecognizedText)
{
    // The text is shared by the whole process and starts as "0", so this check holds only while
    // nothing earlier in the same process has set it.
    EXPECT_EQ(lastRecognizedText(), QStringLiteral("0"));
    ASSERT_TRUE(postSpeechResult(speechHypothesisEvent, QStringLiteral("blue")));
    ASSERT_TRUE(postSpeechResult(speechRecognitionEvent, QStringLiteral("green")));
    EXPECT_EQ(lastRecognizedText(), QStringLiteral("green"));

    QueuedMessage first = take();
    QueuedMessage second = take();
    EXPECT_EQ(first.message, std::uint32_t(WM_SPEECH_RESULT));
    // A hypothesis travels as 39 and a final recognition as 38. Both kinds update the last
    // recognized text, so after the two posts it is the later one, "green".
    EXPECT_EQ(first.wParam, 39u);
    EXPECT_EQ(second.wParam, 38u);
    EXPECT_EQ(first.window, primaryRunWindowId);
    ASSERT_NE(messageText(first), nullptr);
    ASSERT_NE(messageText(second), nullptr);
    EXPECT_EQ(*messageText(first), QStringLiteral("blue")); // not overwritten by the second recognition
    EXPECT_EQ(*messageText(second), QStringLiteral("green"));

    // The recogniser's thread writes while the run thread reads.
    std::thread writer([] {
        for (int i = 0; i < 20000; ++i)
            setLastRecognizedText(i % 2 ? QStringLiteral("left") : QStringLiteral("right"));
    });
    // "green" is also accepted because the reader may run before the writer's first change. The
    // result is gathered in a flag and checked after the join, so a torn text is reported once and
    // not up to 20,000 times.
    bool onlyWholeTexts = true;
    for (int i = 0; i < 20000; ++i) {
        const QString text = lastRecognizedText();
        onlyWholeTexts = onlyWholeTexts
                         && (text == QLatin1String("left") || text == QLatin1String("right") || text == QLatin1String("green"));
    }
    writer.join();
    EXPECT_TRUE(onlyWholeTexts);
}

TEST_F(InputMessageTest, OpenEndedTextOutlivesTheQuestionsString)
{
    // The answer is changed and then destroyed after posting. A message that only pointed to it
    // would show the longer text or read freed memory; the message must hold its own copy.
    auto answer = std::make_unique<QString>(QStringLiteral("my answer"));
    ASSERT_TRUE(postOpenEndedText(*answer));
    answer->append(QStringLiteral(" and more"));
    answer.reset();

    QueuedMessage message = take();
    EXPECT_EQ(message.message, std::uint32_t(WM_OPENENDED_TEXT));
    EXPECT_EQ(message.wParam, 6000u);
    ASSERT_NE(messageText(message), nullptr);
    EXPECT_EQ(*messageText(message), QStringLiteral("my answer"));
}

TEST_F(InputMessageTest, GazeSamplesAreCopiesFreedWithTheirMessage)
{
    EYETRACKERMSG sample;
    sample.flags = 3;
    sample.monitor = 1;
    sample.gazeX = 640.0;
    sample.gazeY = 480.0;
    ASSERT_TRUE(postGazeSample(sample));
    // Changing the original after the post must not reach the queued sample, which still reads 640
    // below.
    sample.gazeX = -1.0;

    QueuedMessage message = take();
    EXPECT_EQ(message.message, std::uint32_t(WM_EYETRACKER_SAMPLE));
    EXPECT_EQ(message.wParam, 0u);
    ASSERT_NE(gazeSample(message), nullptr);
    EXPECT_EQ(gazeSample(message)->gazeX, 640.0);
    EXPECT_EQ(gazeSample(message)->monitor, 1);
    // An accessor for another kind of payload returns null, so callers can test the pointer and
    // never read a gaze sample as text or as a simulated response.
    EXPECT_EQ(simulatedResponse(message), nullptr);
    EXPECT_EQ(messageText(message), nullptr);
}

TEST_F(InputMessageTest, DragDropTargetsTheRunWindowOfItsMonitor)
{
    // This address is never read. The message only carries the pointer, so any recognisable value
    // will do for the comparison.
    auto* target = reinterpret_cast<Stimulus*>(std::uintptr_t(0x1000));
    ASSERT_TRUE(postDragDrop(target, 1919, 1079, 1));
    // A drop on no stimulus is posted as well and arrives with a null target, so the receiver must
    // check for null.
    ASSERT_TRUE(postDragDrop(nullptr, 5, 6, 0));

    QueuedMessage first = take();
    EXPECT_EQ(first.message, std::uint32_t(WM_DRAG_DROP));
    EXPECT_EQ(first.window, 1);
    EXPECT_EQ(dropTarget(first), target);
    EXPECT_EQ(platform::pointX(first.lParam), 1919);
    EXPECT_EQ(platform::pointY(first.lParam), 1079);
    EXPECT_EQ(messageToPointerCode(first.message), PointerCode::DragDrop);

    QueuedMessage second = take();
    EXPECT_EQ(dropTarget(second), nullptr);
    EXPECT_EQ(second.window, 0);
}

TEST_F(InputMessageTest, SimulatedResponsesAreSharedByControlAndMouseAndAlwaysFreed)
{
    CapturedMessages captured;
    std::weak_ptr<SimulatedResponse> watched;
    {
        auto response = std::make_shared<SimulatedResponse>();
        response->targetType = SimulatedResponse::surveyPageType;
        response->device.kind = 14; // surveyitem
        response->event.parameter = 5005;
        response->event.code = WM_NAVIGATION_BUTTON;
        // The weak pointer watches the response without owning it. With the shared pointer moved
        // into the call, the queued messages are the only owners left.
        watched = response;
        ASSERT_TRUE(postSimulatedResponse(std::move(response)));
    }
    ASSERT_FALSE(watched.expired());

    // A response for a survey page is posted twice, first as the control message and then as the
    // mouse message, and both share one object.
    QueuedMessage control = take();
    QueuedMessage mouse = take();
    EXPECT_EQ(control.message, std::uint32_t(WM_MONKEY_CONTROL));
    EXPECT_EQ(mouse.message, std::uint32_t(WM_MONKEY_MOUSE));
    EXPECT_EQ(simulatedResponse(control), simulatedResponse(mouse));

    control = QueuedMessage(); // handled first; the response lives on in the mouse message
    ASSERT_FALSE(watched.expired());

    // Without the run's device layer, applying fails loudly; the response is still freed with its message.
    {
        // This local pointer is an owner too. The braces end its life before the last message is
        // dropped; otherwise the response would not be expired below.
        std::shared_ptr<SimulatedResponse> response = simulatedResponse(mouse);
        ASSERT_TRUE(response);
        EXPECT_FALSE(applySimulatedInput(*response, 0));
    }
    const QStringList errors = captured.textsOfType(DiagnosticMessage::ExecutionError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Vortelan Error: applySimulatedInput failed, Line ")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral(", File win/InputMessage.")));
    // Assigning an empty message releases the last share, so the response goes even though
    // applying it failed.
    mouse = QueuedMessage();
    EXPECT_TRUE(watched.expired());

    // A response that is not for a survey page goes as WM_MONKEY_MOUSE alone.
    {
        auto response = std::make_shared<SimulatedResponse>();
        response->targetType = 47; // trial
        response->event.gaze = std::make_unique<EYETRACKERMSG>();
        watched = response;
        ASSERT_TRUE(postSimulatedResponse(response));
    }
    EXPECT_EQ(RunThreadQueue::instance().size(), 1);
    // The message returned by take is a temporary that dies at the end of this statement, and the
    // response goes with it. That is why the next line can already expect it to be freed.
    EXPECT_EQ(take().message, std::uint32_t(WM_MONKEY_MOUSE));
    EXPECT_TRUE(watched.expired());
}

TEST_F(InputMessageTest, PayloadsOfFlushedOrRefusedMessagesAreFreed)
{
    std::weak_ptr<SimulatedResponse> flushed;
    {
        auto response = std::make_shared<SimulatedResponse>();
        response->targetType = SimulatedResponse::surveyPageType;
        flushed = response;
        ASSERT_TRUE(postSimulatedResponse(response));
    }
    ASSERT_TRUE(postOpenEndedText(QStringLiteral("x")));
    // Both ends of the range count: 1130 and 1131 are removed, and the open-ended text at 1126
    // stays. Removing the two messages drops both shares of the response.
    EXPECT_EQ(RunThreadQueue::instance().removeRange(WM_MONKEY_MOUSE, WM_MONKEY_CONTROL), 2);
    EXPECT_TRUE(flushed.expired());
    EXPECT_EQ(RunThreadQueue::instance().size(), 1);

    // From here each post must return false and leave nothing in the queue. The refused response
    // is freed as soon as the test's own pointer goes out of scope.
    RunThreadQueue::instance().close();
    std::weak_ptr<SimulatedResponse> refused;
    {
        auto response = std::make_shared<SimulatedResponse>();
        refused = response;
        EXPECT_FALSE(postSimulatedResponse(response));
    }
    EXPECT_TRUE(refused.expired());
    EXPECT_FALSE(postSpeechResult(speechRecognitionEvent, QStringLiteral("late")));
    EXPECT_FALSE(postInputMessage(WM_LIKERT_BUTTON, 3));
    EXPECT_TRUE(RunThreadQueue::instance().isEmpty());
    // SetUp reopens the queue only for tests of this fixture, so it is opened again here for any
    // other test in the process.
    RunThreadQueue::instance().reopen();
}

TEST_F(InputMessageTest, ButtonMessagesCarryTheirCodeInWParam)
{
    // Button messages are plain numbers: the code sits in wParam, lParam stays 0 and there is no
    // payload to free.
    ASSERT_TRUE(postInputMessage(WM_LIKERT_BUTTON, 3));
    ASSERT_TRUE(postInputMessage(WM_NAVIGATION_BUTTON, 5006));
    QueuedMessage likert = take();
    QueuedMessage navigation = take();
    EXPECT_EQ(likert.message, 1125u);
    EXPECT_EQ(likert.wParam, 3u);
    EXPECT_EQ(likert.lParam, 0);
    EXPECT_EQ(likert.payload, nullptr);
    EXPECT_EQ(navigation.message, 1129u);
    EXPECT_EQ(navigation.wParam, 5006u);
}
