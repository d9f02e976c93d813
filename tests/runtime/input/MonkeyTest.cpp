// The automatic responder: its settings, the latencies and choices it draws, and the thread that
// waits each latency and hands the planned response to the run thread.

#include "runtime/script/parsers/ParserWorld.h"

#include "ResponseTestEvent.h"

#include "platform/input/KeyboardLayout.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/selection/List.h"
#include "runtime/input/Monkey.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/InputMessage.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace vortelan;

namespace {

// Multiplying by an odd constant modulo 2^32 maps distinct inputs to distinct results, so the
// 30000 seeds differ from each other and, because the count starts at 1, none of them is 0. The
// list is the same on each run, which keeps the statistical tolerances below repeatable.
QList<quint32> manySeeds()
{
    QList<quint32> seeds;
    for (quint32 i = 0; i < 30000; ++i)
        seeds << 0x9E3779B9u * (i + 1);
    return seeds;
}

// Sets the kind alone; the other fields keep whatever InputDeviceSetting gives them by default.
InputDeviceSetting deviceOf(int kind)
{
    InputDeviceSetting setting;
    setting.kind = kind;
    return setting;
}

// The keyboard layout and the run thread queue outlive a single test, so the constructor puts both
// into a known state and the destructor undoes it. Tests change the responder's fields directly
// where the parser is not what they check.
struct MonkeyWorld : parsertest::ParserWorld
{
    MonkeyWorld()
    {
        // The expected key codes depend on this layout: "a" is 30 and "b" is 48 in the tests
        // below.
        platform::setCurrentKeyboardLayout(platform::KeyboardLayout::fromNames(QStringLiteral("us")));
        platform::RunThreadQueue::instance().clear();
        monkey = new Monkey;
        trial = new responsetest::TestEvent(QStringLiteral("t"));
    }
    ~MonkeyWorld()
    {
        // Stop comes before the clear: a responder still waiting could otherwise post its record
        // into the queue after it had been emptied, and the next test would find it.
        monkey->stop();
        platform::RunThreadQueue::instance().clear();
        platform::setCurrentKeyboardLayout(nullptr);
    }

    // The definition spans the whole body, from 0 to its size. Errors do not stop the call; they
    // collect in the responder's messages, which the tests read afterwards.
    Monkey* parsed(const QString& body)
    {
        monkey->setDefinition(body, 0, body.size());
        monkey->parse();
        return monkey;
    }

    // Only the two specializations below have a body, so asking for another kind of set compiles
    // but fails to link. The third argument matters to the valid set alone.
    template <typename Set>
    Set* values(const QString& list, int device, ResponseValues* correct = nullptr);
    // The responder answers "a" on the keyboard after a constant latency.
    ValidResponseValues* keyboardAnswerAfter(int latencyMs);

    QStringList messages() const
    {
        QStringList lines;
        for (const DiagnosticMessage& message : monkey->messages)
            lines << message.text();
        return lines;
    }

    Monkey* monkey = nullptr;
    responsetest::TestEvent* trial = nullptr;
};

// The trial parses the list as it would its own setting, and refreshCodes then runs for the same
// device. The set is filled before the codes are refreshed, since the codes come from its entries.
template <>
CorrectResponseValues* MonkeyWorld::values<CorrectResponseValues>(const QString& list, int device, ResponseValues*)
{
    auto* set = new CorrectResponseValues(trial);
    trial->parseResponseValues(list, *set, device);
    set->refreshCodes(device);
    return set;
}

// Works like the specialization above, but ties the new set to the correct answers, if there are
// some. With the default null the valid set stands alone.
template <>
ValidResponseValues* MonkeyWorld::values<ValidResponseValues>(const QString& list, int device, ResponseValues* correct)
{
    auto* set = new ValidResponseValues(trial, correct);
    trial->parseResponseValues(list, *set, device);
    set->refreshCodes(device);
    return set;
}

// A constant latency and a single answer leave nothing to chance: the thread tests know both when
// the response is due and that its code is 30.
ValidResponseValues* MonkeyWorld::keyboardAnswerAfter(int latencyMs)
{
    monkey->latencyModel = MonkeyBase::Constant;
    monkey->meanLatency = latencyMs;
    return values<ValidResponseValues>(QStringLiteral("(\"a\")"), DevKeyboard);
}

struct Sample
{
    double mean = 0;
    double sd = 0;
    // The extremes start at the opposite ends of the int range, so the first draw replaces both.
    int minimum = INT_MAX;
    int maximum = INT_MIN;
};

// Calls draw count times and gathers sums and extremes in one pass, without keeping the values.
// The count must be at least 2, because the variance divides by count - 1.
template <typename Draw>
Sample sample(int count, Draw draw)
{
    Sample s;
    double sum = 0;
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const int value = draw();
        sum += value;
        // The conversion comes before the multiplication, as the square of an int above 46340
        // would overflow.
        squares += double(value) * value;
        s.minimum = std::min(s.minimum, value);
        s.maximum = std::max(s.maximum, value);
    }
    s.mean = sum / count;
    // Sample standard deviation from the running sums. For the draws 1 and 3 the sum is 4 and the
    // squares add to 10, so (10 - 16 / 2) / 1 = 2 and the result is about 1.41.
    s.sd = std::sqrt((squares - sum * sum / count) / (count - 1));
    return s;
}

} // namespace

TEST(Monkey, SettingsAndTheirErrors)
{
    MonkeyWorld world;
    Monkey* monkey = world.parsed(QStringLiteral("/latencydistribution = normal(500, 100) /percentcorrect = 70"));
    EXPECT_EQ(monkey->latencyModel, MonkeyBase::Normal);
    EXPECT_EQ(monkey->meanLatency, 500);
    EXPECT_EQ(monkey->sdLatency, 100);
    EXPECT_EQ(monkey->percentCorrect, 70);
    EXPECT_TRUE(world.messages().isEmpty()) << world.messages().join('\n').toStdString();

    // A second world starts with an empty message list, so the exact comparison below sees only
    // the errors of this body.
    MonkeyWorld refused;
    Monkey* other = refused.parsed(QStringLiteral("/percentcorrect = abc /latencydistribution = poisson(3)"));
    // Text that is no number is reported as -1, not as it was written, while a bad distribution is
    // quoted in full. The messages follow the order of the settings.
    EXPECT_EQ(refused.messages(), (QStringList{QStringLiteral("-1 is invalid. Value must be an integer from 0 to 100."),
                                               QStringLiteral("'poisson(3)' is not a valid setting.")}));
    // The rejected setting still leaves its model behind, and a draw from it yields 1. This path
    // must also work without an event, as null is passed here.
    EXPECT_EQ(other->latencyModel, MonkeyBase::Poisson);
    EXPECT_EQ(other->drawLatency(nullptr), 1);
}

TEST(Monkey, PropertiesAreWrittenWithoutRangeChecks)
{
    MonkeyWorld world;
    // The property is a yes/no view of the script's run mode: true in fast mode and false in human
    // mode. The same Property object is read again after the change, so it has to look up the mode
    // at each call.
    world.script->monkeyMode = Script::RunModeFast;
    Property* mode = world.script->findProperty(QStringLiteral("monkey.monkeymode"), nullptr);
    Property* percent = world.script->findProperty(QStringLiteral("monkey.percentcorrect"), nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(percent, nullptr);
    EXPECT_TRUE(mode->getValue().toBool());
    // The parser limits this setting to 0 to 100, but a write through the property stores 250
    // unchanged.
    percent->setValue(ExpressionValue(250));
    EXPECT_EQ(world.monkey->percentCorrect, 250);
    world.script->monkeyMode = Script::RunModeHuman;
    EXPECT_FALSE(mode->getValue().toBool());
}

TEST(Monkey, LatencyModels)
{
    RandomGenerator::TestSeedScope seeds(manySeeds());
    MonkeyWorld world;
    Monkey* monkey = world.monkey;
    // The meaning of a and b depends on the model: mean and deviation for normal, lower and upper
    // bound for uniform, and a alone for constant. The bounds are written for every model, so the
    // normal case also shows that its draws ignore them: there they are 500 and 100.
    const auto latencies = [&](int model, int a, int b) {
        monkey->latencyModel = model;
        monkey->meanLatency = model == MonkeyBase::Uniform ? 0 : a;
        monkey->sdLatency = model == MonkeyBase::Normal ? b : 0;
        monkey->minLatency = a;
        monkey->maxLatency = b;
        return sample(10000, [&] { return monkey->drawLatency(world.trial); });
    };

    Sample constant = latencies(MonkeyBase::Constant, 300, 0);
    EXPECT_EQ(constant.minimum, 300);
    EXPECT_EQ(constant.maximum, 300);
    // A latency of 0 is raised to 1, the smallest value a draw gives in these tests.
    EXPECT_EQ(latencies(MonkeyBase::Constant, 0, 0).maximum, 1);

    Sample normal = latencies(MonkeyBase::Normal, 500, 100);
    // Cutting a draw to a whole number loses half a millisecond on average, which fits 499.5 for a
    // mean of 500. With 10000 draws of deviation 100 the standard error of the mean is 100 / 100 =
    // 1, so the tolerance is three standard errors.
    EXPECT_NEAR(normal.mean, 499.5, 3);
    EXPECT_NEAR(normal.sd, 100, 3);

    // Reversed bounds must give the same range as ordered ones.
    for (auto bounds : {std::pair<int, int>{200, 800}, std::pair<int, int>{800, 200}}) {
        Sample uniform = latencies(MonkeyBase::Uniform, bounds.first, bounds.second);
        // Both ends are included. There are 601 possible values, so each one is expected about 16
        // times in 10000 draws and missing an end is very unlikely.
        EXPECT_EQ(uniform.minimum, 200) << bounds.first;
        EXPECT_EQ(uniform.maximum, 800) << bounds.first;
        EXPECT_NEAR(uniform.mean, 500, 6) << bounds.first;
    }
}

TEST(Monkey, TheDefaultModelFollowsTheEventsResponse)
{
    RandomGenerator::TestSeedScope seeds(manySeeds());
    MonkeyWorld world;
    Monkey* monkey = world.monkey;
    Response* response = world.trial->ownResponse;
    // The latency model is never set in this test. Each call draws anew from the trial's present
    // response, so the changes below need no parsing or other refresh in between.
    const auto draws = [&] { return sample(10000, [&] { return monkey->drawLatency(world.trial); }); };

    response->mode = 3; // free, no time-out
    EXPECT_NEAR(draws().mean, 40, 0.3);

    response->timeout = new Expression(response, QStringLiteral("2000"), -1);
    // With a time-out of 2000 the mean moves to 1900, so the typical answer falls shortly before
    // the time runs out.
    EXPECT_NEAR(draws().mean, 1900, 3);

    // The time-out stays set, yet the window now decides: its centre of 300 becomes the mean and
    // half its width, 200 / 2 = 100, the deviation.
    response->mode = 6;
    response->window->centerExpression->setText(QStringLiteral("300"));
    response->window->widthExpression->setText(QStringLiteral("200"));
    Sample window = draws();
    EXPECT_NEAR(window.mean, 300, 3);
    EXPECT_NEAR(window.sd, 100, 3);

    response->mode = 0; // anykey set by a property
    Sample anykey = draws();
    // Minimum and maximum both being 1 means each of the 10000 draws was 1, although the time-out
    // and the window are still in place.
    EXPECT_EQ(anykey.minimum, 1);
    EXPECT_EQ(anykey.maximum, 1);
}

TEST(Monkey, CorrectAnswersFollowPercentCorrect)
{
    RandomGenerator::TestSeedScope seeds(manySeeds());
    MonkeyWorld world;
    Monkey* monkey = world.monkey;
    for (auto c : {std::pair<int, double>{70, 0.70}, {0, 0.0}, {100, 1.0}}) {
        monkey->percentCorrect = c.first;
        int correct = 0;
        for (int i = 0; i < 10000; ++i)
            correct += monkey->isCorrect() ? 1 : 0;
        // At 0 and 100 percent the result must be exact, so the tolerance is 0. At 70 the standard
        // error is sqrt(0.7 * 0.3 / 10000), about 0.0046, and 0.015 allows a little over three of
        // them.
        EXPECT_NEAR(correct / 10000.0, c.second, c.first % 100 == 0 ? 0.0 : 0.015) << c.first;
    }

    // Through the choice: the correct set is used when the draw says so.
    world.trial->correct = world.values<CorrectResponseValues>(QStringLiteral("(\"a\")"), DevKeyboard);
    // The two sets share no key, so the code alone tells which one an answer came from.
    auto* valid = world.values<ValidResponseValues>(QStringLiteral("(\"b\", \"c\")"), DevKeyboard, world.trial->correct);
    const InputDeviceSetting keyboard = deviceOf(DevKeyboard);
    for (auto c : {std::pair<int, bool>{100, true}, {0, false}}) {
        monkey->percentCorrect = c.first;
        for (int i = 0; i < 200; ++i) {
            SimulatedInputEvent simulated;
            ASSERT_TRUE(monkey->chooseResponse(valid, keyboard, world.trial, simulated));
            // Code 30 is "a", found only in the correct set. At 100 percent every answer must have
            // it; at 0 percent none may, which leaves "b" or "c".
            EXPECT_EQ(simulated.code == 30, c.second) << c.first << " " << simulated.code;
        }
    }
}

TEST(Monkey, AValidSetThatAllowsNoResponseGivesNoneInAThirdOfCalls)
{
    RandomGenerator::TestSeedScope seeds(manySeeds());
    MonkeyWorld world;
    // The noresponse entry weighs as much as a key: one of three equal choices, for which
    // chooseResponse returns false.
    auto* valid = world.values<ValidResponseValues>(QStringLiteral("(\"a\", \"b\", noresponse)"), DevKeyboard);
    const InputDeviceSetting keyboard = deviceOf(DevKeyboard);
    int none = 0;
    QSet<int> codes;
    for (int i = 0; i < 10000; ++i) {
        SimulatedInputEvent simulated;
        if (!world.monkey->chooseResponse(valid, keyboard, world.trial, simulated))
            ++none;
        else
            codes << simulated.code;
    }
    EXPECT_NEAR(none / 10000.0, 1.0 / 3, 0.015);
    // Equality checks both directions: each key was drawn at least once, and no other code ever
    // appeared.
    EXPECT_EQ(codes, (QSet<int>{30, 48}));
}

TEST(Monkey, ASpeechAnswerArrivesAsTheEventKindItsResponseExpects)
{
    MonkeyWorld world;
    world.trial->ownResponse->speechSignal = 2; // phrase
    auto* valid = world.values<ValidResponseValues>(QStringLiteral("(\"yes\")"), DevSpeech);
    const InputDeviceSetting speech = deviceOf(DevSpeech);
    SimulatedInputEvent simulated;
    ASSERT_TRUE(world.monkey->chooseResponse(valid, speech, world.trial, simulated));
    // The parameter follows the speechSignal set on the trial's own response, while the spoken
    // word travels in the text field.
    EXPECT_EQ(simulated.parameter, 39);
    EXPECT_EQ(simulated.text, QStringLiteral("yes"));
}

TEST(MonkeyThread, ADeliveredRecordReachesTheQueueAndIsFreedOnce)
{
    MonkeyWorld world;
    auto* valid = world.keyboardAnswerAfter(20);
    const InputDeviceSetting keyboard = deviceOf(DevKeyboard);

    QElapsedTimer timer;
    // Started before respond, so the measured time covers the whole latency.
    timer.start();
    world.monkey->respond(world.trial, keyboard, valid);
    // The record counts as live from the moment respond returns, whether the thread still waits or
    // has already posted it.
    EXPECT_EQ(Monkey::liveRecordCount(), 1);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // The loop only looks and takes nothing. The limit of 5000 ms keeps a lost message from
    // hanging the test; the take below then comes back empty and the assertion fails.
    while (!queue.containsRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE) && timer.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One millisecond less than the latency, as elapsed() reports whole milliseconds.
    EXPECT_GE(timer.elapsed(), 19);
    std::optional<platform::QueuedMessage> message = queue.takeFirstInRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE);
    ASSERT_TRUE(message);
    std::shared_ptr<SimulatedResponse> response = simulatedResponse(*message);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->event.code, 30);
    EXPECT_EQ(response->target, world.trial);
    EXPECT_EQ(response->device.kind, DevKeyboard);
    // The record is shared, so it lives as long as any holder does. Both local holders are
    // released before the count is read.
    response.reset();
    message.reset();
    world.monkey->waitForResponder();
    EXPECT_FALSE(world.monkey->hasResponder());
    EXPECT_EQ(Monkey::liveRecordCount(), 0);
}

TEST(MonkeyThread, AnAnswerKeepsItsLatencyHoweverLateItsThreadPostsIt)
{
    MonkeyWorld world;
    auto* valid = world.keyboardAnswerAfter(20);
    constexpr std::int64_t ticksPerMillisecond = platform::kClockFrequency / 1000;
    // From here the run's clock is under the test's control, so the time of asking can be compared
    // exactly.
    platform::TestClockScope clock;
    const std::int64_t asked = platform::clockTicks();
    world.monkey->respond(world.trial, deviceOf(DevKeyboard), valid);
    // The run's clock is a second on when the thread posts, as if the thread had woken that late.
    platform::advanceTestClock(1000 * ticksPerMillisecond);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // QElapsedTimer reads real time, so the jump of the test clock does not shorten this wait.
    QElapsedTimer timer;
    timer.start();
    while (!queue.containsRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE) && timer.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::optional<platform::QueuedMessage> message = queue.takeFirstInRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE);
    ASSERT_TRUE(message);
    std::shared_ptr<SimulatedResponse> response = simulatedResponse(*message);
    ASSERT_TRUE(response);
    // The answer time is the moment of asking plus the latency. Taking the clock at posting would
    // give at least 1000 ms after asking instead of 20.
    EXPECT_EQ(response->answeredAt, asked + 20 * ticksPerMillisecond)
        << "asked at " << asked << ", the message posted at " << message->time;
    response.reset();
    message.reset();
    world.monkey->waitForResponder();
}

TEST(MonkeyThread, StopCancelsAPendingAnswerAndFreesItsRecord)
{
    MonkeyWorld world;
    auto* valid = world.keyboardAnswerAfter(10000);
    const InputDeviceSetting keyboard = deviceOf(DevKeyboard);
    QElapsedTimer timer;
    timer.start();
    world.monkey->respond(world.trial, keyboard, valid);
    ASSERT_TRUE(world.monkey->hasResponder());
    world.monkey->stop();
    // Far below the latency of 10000 ms, so stop must have woken the thread and not waited it out.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(world.monkey->hasResponder());
    EXPECT_EQ(Monkey::liveRecordCount(), 0);
    // Gives a message posted late by mistake the time to show up before the queue is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(platform::RunThreadQueue::instance().containsRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE));

    // The responder can be used again after a stop.
    world.monkey->meanLatency = 5;
    world.monkey->respond(world.trial, keyboard, valid);
    world.monkey->waitForResponder();
    // Delivered: a record still queued when the run ends is freed by the queue.
    platform::RunThreadQueue::instance().clear();
    EXPECT_EQ(Monkey::liveRecordCount(), 0);
}

TEST(MonkeyThread, OneResponderAtATimeWhileTheRunThreadKeepsPumping)
{
    MonkeyWorld world;
    auto* valid = world.keyboardAnswerAfter(100);
    const InputDeviceSetting keyboard = deviceOf(DevKeyboard);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();

    world.monkey->respond(world.trial, keyboard, valid);
    // Posted while the next respond waits for the first responder: the pump handles it.
    ASSERT_TRUE(postInputMessage(WM_KEYBOARD_INSERT, 30));
    QElapsedTimer timer;
    timer.start();
    world.monkey->respond(world.trial, keyboard, valid); // waits for the first, never cancels it
    // The timer starts after the first responder is already under way, so a little of its 100 ms
    // has passed; 80 leaves room for that.
    EXPECT_GE(timer.elapsed(), 80);
    // Nothing in this test takes the keyboard message, so its absence shows that respond handled
    // the queue while it waited.
    EXPECT_FALSE(queue.containsRange(WM_KEYBOARD_INSERT, WM_KEYBOARD_INSERT));
    EXPECT_TRUE(world.monkey->hasResponder());
    world.monkey->waitForResponder();
    queue.clear();
    EXPECT_EQ(Monkey::liveRecordCount(), 0);
}

// Two texts shown side by side, "card" (at 10, 10) a drop target and "other" (at 200, 10) not.
struct DropWorld : MonkeyWorld
{
    DropWorld()
    {
        card = static_cast<VisualStimulus*>(element(ElementType::text, QStringLiteral("card")));
        other = static_cast<VisualStimulus*>(element(ElementType::text, QStringLiteral("other")));
        // The rectangle gives left, top, width and height: "card" covers x from 10 to 49 and
        // "other" covers x from 200 to 239, so a position tells which one was hit.
        trial->show(card, Rect{10, 10, 40, 40});
        trial->show(other, Rect{200, 10, 40, 40});
        trial->dropTargets.insert(card);
    }
    VisualStimulus* card = nullptr;
    VisualStimulus* other = nullptr;
};

// The trial's own set draws only drops the trial can take: a target with no source left to drag onto
// it is no answer, and without any other there is none, and nothing to report.
TEST(Monkey, ADropTargetWithoutADragSourceIsNoAnswer)
{
    DropWorld world;
    VisualStimulus* card = world.card;
    VisualStimulus* other = world.other;
    const InputDeviceSetting dragdrop = deviceOf(DevDragdrop);

    world.recorder.clear();
    auto* onlyTarget = world.values<ValidResponseValues>(QStringLiteral("(card)"), DevDragdrop);
    SimulatedInputEvent none;
    // A false return with no message: having no possible answer is a normal outcome here, not an
    // error.
    EXPECT_FALSE(world.monkey->chooseResponse(onlyTarget, dragdrop, world.trial, none));
    EXPECT_TRUE(world.messages().isEmpty()) << world.messages().join(QLatin1Char('\n')).toStdString();

    // Beside it, an answer the trial can take is always the one drawn.
    auto* both = world.values<ValidResponseValues>(QStringLiteral("(card, other)"), DevDragdrop);
    // If the target were drawn as often as "other", eight draws would all miss it only once in 256
    // runs.
    for (int i = 0; i < 8; ++i) {
        SimulatedInputEvent press;
        ASSERT_TRUE(world.monkey->chooseResponse(both, dragdrop, world.trial, press));
        EXPECT_EQ(press.code, PointerCode::LButtonDown);
        // The low 16 bits of a position hold x, and the next 16 hold y.
        const int x = int(press.position & 0xFFFF);
        EXPECT_TRUE(x >= 200 && x < 240) << x;
    }

    // With a source to drag, the same set that gave nothing above now answers, and the answer is a
    // finished drop that names both stimuli, not a press.
    world.trial->dragSource = other;
    SimulatedInputEvent dropped;
    ASSERT_TRUE(world.monkey->chooseResponse(onlyTarget, dragdrop, world.trial, dropped));
    EXPECT_EQ(dropped.code, PointerCode::DragDrop);
    EXPECT_EQ(dropped.dragged, other);
    EXPECT_EQ(dropped.target, card);
    EXPECT_TRUE(world.messages().isEmpty()) << world.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(Monkey, AListOfDropTargetsWithoutADragSourceGivesUpAtDepthFour)
{
    DropWorld world;
    VisualStimulus* card = world.card;
    VisualStimulus* other = world.other;
    // As /monkeyresponse makes it: drawn with replacement at every call.
    auto* list = new List(world.trial, QStringLiteral("monkeyResponse"));
    list->setSelectionMode(12);
    list->setSelectionRate(0);
    list->appendItem(ExpressionValue(QStringLiteral("card")));
    // The trial's list is asked before its valid set. Its one item is the drop target, so each new
    // selection meets the same dead end until the limit is reached.
    world.trial->monkeyList = list;
    auto* valid = world.values<ValidResponseValues>(QStringLiteral("(other)"), DevDragdrop);
    const InputDeviceSetting dragdrop = deviceOf(DevDragdrop);

    world.recorder.clear();
    SimulatedInputEvent simulated;
    // Giving up on the list is reported, but the call still succeeds through the valid set.
    ASSERT_TRUE(world.monkey->chooseResponse(valid, dragdrop, world.trial, simulated));
    EXPECT_EQ(world.messages(),
              QStringList{QStringLiteral("Failed to find monkey response from list list.monkeyResponse after reentering "
                                         "selection 4 times.")
                              .replace(QStringLiteral("list.monkeyResponse"), list->qualifiedName())});
    // Then from the trial's own set: a left press inside "other".
    EXPECT_EQ(simulated.code, PointerCode::LButtonDown);
    const int x = int(simulated.position & 0xFFFF);
    const int y = int((simulated.position >> 16) & 0xFFFF);
    EXPECT_TRUE(x >= 200 && x < 240 && y >= 10 && y < 50) << x << "," << y;

    // With a stimulus that may be dragged onto the target, the list answers with its drop there.
    world.trial->dragSource = other;
    SimulatedInputEvent dropped;
    ASSERT_TRUE(world.monkey->chooseResponse(valid, dragdrop, world.trial, dropped));
    EXPECT_EQ(dropped.code, PointerCode::DragDrop);
    EXPECT_EQ(dropped.dragged, other);
    EXPECT_EQ(dropped.target, card);
    // The drop lands in the middle of "card": 10 + 40 / 2 = 30 on both axes, packed with y above
    // x.
    EXPECT_EQ(dropped.position, (std::int64_t(30) << 16) | 30);
}
