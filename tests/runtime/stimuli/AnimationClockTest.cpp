// Animations and clocks on the test clock: where a moving stimulus stands at each moment, and what a
// clock shows as its time base runs, pauses and restarts.
#include "runtime/display/DrawingTestSupport.h"

#include "platform/system/Clock.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/CircleAnimation.h"
#include "runtime/stimuli/Clock.h"
#include "runtime/stimuli/PathAnimation.h"

#include <QLocale>
#include <QRegularExpression>

using vortelan::AnimationBase;
using vortelan::CircleAnimation;
using vortelan::Clock;
using vortelan::ExpressionValue;
using vortelan::PathAnimation;
using vortelan::PointsAnimation;
using vortelan::VisualStimulus;
using vortelan::VTExtent;

namespace {

// Whole ticks in one millisecond. The integer division is exact only while the clock frequency is
// a multiple of 1000; otherwise the times passed to at() would drift.
constexpr std::int64_t kAnimationTicksPerMs = platform::kClockFrequency / 1000;

} // namespace

// Fixture that replaces real time with a settable clock. A test makes a stimulus or a clock
// element, starts or stages it, moves time with at(), and then reads the resulting position or
// text. Nothing advances between two at() calls, so exact values can be expected.
class AnimationClockTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the lines below already use its script.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        m_clock = std::make_unique<platform::TestClockScope>(0);
        // Puts the start of the run on the same zero as the test clock set just above.
        script->runTimer->startReading = 0;
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the test clock goes before the base fixture is torn down.
        m_clock.reset();
        DrawingTest::TearDown();
    }

    // Sets an absolute reading, not a step: at(500) followed by at(600) moves time on by 100 ms.
    void at(std::int64_t ms) { platform::setTestClock(ms * kAnimationTicksPerMs); }

    std::unique_ptr<VisualStimulus> stimulus()
    {
        auto made = std::make_unique<VisualStimulus>(QStringLiteral("moving"), QString(), vortelan::ElementType::text);
        made->applyDefaults();
        return made;
    }

    // Evaluates the position expressions the animation left in the stimulus. The unit is ignored
    // and the cast cuts off fractions, so any rounding seen in a test was done before this point.
    static QPoint positionOf(VisualStimulus& s)
    {
        ExpressionValue x;
        ExpressionValue y;
        s.hPosition->evaluate(x);
        s.vPosition->evaluate(y);
        return QPoint(int(x.toExtent().value), int(y.toExtent().value));
    }

    // Duration is in milliseconds. With loops 1 the animation ends after one pass, with -1 it
    // starts over. The returned pointer is the one appended to the stimulus, so tests can change
    // the animation after it has started.
    template <typename T>
    T* animate(VisualStimulus& s, int duration, int loops)
    {
        auto* animation = new T;
        animation->duration = ExpressionValue(duration);
        animation->loopCount = ExpressionValue(loops);
        s.animations.append(animation);
        return animation;
    }

    // Builds a clock ready for stage(). The mode is set after applyDefaults() so that the defaults
    // cannot replace it, and the timeout is in place before validate() and prepare() run.
    std::unique_ptr<Clock> clock(int mode, const QString& timeoutText = QString())
    {
        auto made = std::make_unique<Clock>(QStringLiteral("c%1").arg(++m_count), QString());
        made->applyDefaults();
        made->mode = mode;
        if (!timeoutText.isEmpty())
            made->timeout = new vortelan::Expression(made.get(), timeoutText, VTExtent::None);
        made->validate();
        EXPECT_TRUE(made->prepare());
        return made;
    }

    // Finds the property by its full name, such as clock.c1.remainingtime, then asks the clock
    // itself for the value. An unknown name fails the test but returns an empty value, so the
    // caller carries on without a null dereference.
    ExpressionValue property(Clock& c, const char* name)
    {
        ExpressionValue out;
        const vortelan::Property* found =
            script->findProperty(QStringLiteral("clock.%1.%2").arg(c.name(), QLatin1String(name)), nullptr);
        EXPECT_NE(found, nullptr) << name;
        if (found) {
            EXPECT_TRUE(c.getProperty(*found, out)) << name;
        }
        return out;
    }

    std::unique_ptr<platform::TestClockScope> m_clock;
    // Numbers the clocks c1, c2 and so on, so that a lookup by full name cannot meet two clocks
    // with one name.
    int m_count = 0;
};

TEST_F(AnimationClockTest, APathInterpolatesAndStopsAtItsLastPoint)
{
    auto s = stimulus();
    auto* path = animate<PathAnimation>(*s, 1000, 1);
    ASSERT_TRUE(path->addPoint(QStringLiteral("0px"), QStringLiteral("0px")));
    ASSERT_TRUE(path->addPoint(QStringLiteral("100px"), QStringLiteral("0px")));
    ASSERT_TRUE(s->prepare());
    ASSERT_TRUE(s->startAnimations(0));
    EXPECT_TRUE(path->started) << "a start at clock reading 0 counts";
    // The x runs from 0 to 100 over 1000 ms. At 999 the exact value is 99.9 and 100 is expected,
    // so the path rounds to the nearest pixel. Past the duration it holds the last point.
    for (const auto& [ms, x] : std::vector<std::pair<int, int>>{{0, 0}, {500, 50}, {999, 100}, {1000, 100}, {2500, 100}}) {
        at(ms);
        ASSERT_TRUE(path->animate(*s, false));
        EXPECT_EQ(positionOf(*s), QPoint(x, 0)) << ms;
    }
    EXPECT_FALSE(s->isAnimating());

    // A duration that became 0 through a property neither divides by it nor moves the stimulus.
    path->duration = ExpressionValue(0);
    at(3000);
    ASSERT_TRUE(path->animate(*s, false));
    EXPECT_EQ(positionOf(*s), QPoint(100, 0));
}

TEST_F(AnimationClockTest, PointsJumpAndFewerThanTwoPointsHoldStill)
{
    auto s = stimulus();
    auto* points = animate<PointsAnimation>(*s, 900, -1);
    points->addPoint(QStringLiteral("10px"), QStringLiteral("10px"));
    points->addPoint(QStringLiteral("20px"), QStringLiteral("20px"));
    points->addPoint(QStringLiteral("30px"), QStringLiteral("30px"));
    ASSERT_TRUE(s->startAnimations(0));
    // Three points share 900 ms, so each is held for 300 ms with no movement between them: 299
    // still gives the first and 300 the second. At 900 the endless loop is back at the first
    // point.
    for (const auto& [ms, p] : std::vector<std::pair<int, int>>{{0, 10}, {299, 10}, {300, 20}, {599, 20}, {600, 30}, {900, 10}}) {
        at(ms);
        ASSERT_TRUE(points->animate(*s, false));
        EXPECT_EQ(positionOf(*s), QPoint(p, p)) << ms;
    }

    auto still = stimulus();
    still->setPosition(7, 8, 0);
    // With no points there is nothing to move to, so the position set by hand must survive
    // animate().
    auto* none = animate<PathAnimation>(*still, 1000, -1);
    ASSERT_TRUE(none->animate(*still, false));
    EXPECT_EQ(positionOf(*still), QPoint(7, 8));
    // A single point has no partner to interpolate with; a quarter of the way through the duration
    // the stimulus stands exactly on it.
    none->addPoint(QStringLiteral("40px"), QStringLiteral("50px"));
    at(250);
    ASSERT_TRUE(none->animate(*still, false));
    EXPECT_EQ(positionOf(*still), QPoint(40, 50));
}

TEST_F(AnimationClockTest, ACircleStartsAtItsAngleTurnsItsWayAndStaysWhereItEnded)
{
    struct Case
    {
        int start;
        // The expected position at the start and after an eighth of a turn, which is 100 of the
        // 800 ms.
        QPoint first, eighth;
    };
    // Centre (400, 300), radius 100; y grows downwards.
    for (const Case& c : {Case{25, {400, 400}, {329, 371}}, Case{-25, {400, 200}, {329, 229}}}) {
        // The size of start is a percentage of a full turn and its sign gives the direction. For
        // 25 the angle is 90 degrees, straight below the centre; 45 degrees on, x is 400 - 70.7
        // and y is 300 + 70.7, rounded to (329, 371). For -25 the same happens mirrored above the
        // centre.
        auto s = stimulus();
        auto* circle = animate<CircleAnimation>(*s, 800, 1);
        circle->start = ExpressionValue(c.start);
        circle->centerX.parse(QStringLiteral("400px"));
        circle->centerY.parse(QStringLiteral("300px"));
        circle->radius.parse(QStringLiteral("100px"));
        EXPECT_EQ(circle->startPosition(0), c.first);
        at(0);
        ASSERT_TRUE(s->startAnimations(0));
        ASSERT_TRUE(circle->animate(*s, false));
        EXPECT_EQ(positionOf(*s), c.first) << c.start;
        at(100);
        ASSERT_TRUE(circle->animate(*s, false));
        EXPECT_EQ(positionOf(*s), c.eighth) << c.start;
        at(700);
        ASSERT_TRUE(circle->animate(*s, false));
        const QPoint last = positionOf(*s);
        // The single pass ended at 800, between two calls. The circle keeps the place it was given
        // at 700 and does not jump to the end of its turn.
        at(900);
        ASSERT_TRUE(circle->animate(*s, false));
        EXPECT_EQ(positionOf(*s), last) << "a finished circle stays put";
    }
}

TEST_F(AnimationClockTest, APointGivenAsAPropertyIsReadEachTimeItIsUsed)
{
    // The values element is parsed with the building flag set, as in a script build, so that
    // values.px exists before a point refers to it.
    script->isBuilding = true;
    vortelan::Element* values = script->createElement(vortelan::ElementType::values, QString());
    ASSERT_NE(values, nullptr);
    const QString definition = QStringLiteral("/px = 10");
    values->setDefinition(definition, 0, definition.size());
    values->parse();
    script->isBuilding = false;

    auto s = stimulus();
    auto* points = animate<PointsAnimation>(*s, 1000, -1);
    // The property holds a bare number, taken as a percentage: 10 of a width of 800 gives 80. The
    // y values carry px and are used as they are.
    ASSERT_TRUE(points->addPoint(QStringLiteral("values.px"), QStringLiteral("10px")));
    ASSERT_TRUE(points->addPoint(QStringLiteral("values.px"), QStringLiteral("20px")));
    ASSERT_TRUE(s->prepare());
    at(0);
    ASSERT_TRUE(s->startAnimations(0));
    ASSERT_TRUE(points->animate(*s, false));
    // Percent of the 800x600 canvas.
    EXPECT_EQ(positionOf(*s), QPoint(80, 10));

    ExpressionValue assigned;
    ASSERT_TRUE((new vortelan::Expression(nullptr, QStringLiteral("values.px = 60"), -1))->evaluate(assigned));
    // Two points share 1000 ms, so 100 is still within the first one. Only x changes, to 60
    // percent of 800, which shows that the point kept the expression and not its first result.
    at(100);
    ASSERT_TRUE(points->animate(*s, false));
    EXPECT_EQ(positionOf(*s), QPoint(480, 10)) << "the same point, read again after the value changed";
    at(600);
    ASSERT_TRUE(points->animate(*s, false));
    EXPECT_EQ(positionOf(*s), QPoint(480, 20));
}

TEST_F(AnimationClockTest, ATimerRoundsUpToWholeSecondsAndShowsZeroOnlyAtTheEnd)
{
    at(0);
    auto c = clock(Clock::Timer, QStringLiteral("10000"));
    ASSERT_TRUE(c->stage());
    // The shown second changes one millisecond after the full second: 9000 ms left still reads
    // 00:10, 8999 left reads 00:09. One millisecond before the end shows 00:01, and past the
    // timeout the text stays at 00:00.
    for (const auto& [ms, text] : std::vector<std::pair<int, const char*>>{
             {0, "00:10"}, {1000, "00:10"}, {1001, "00:09"}, {9999, "00:01"}, {10000, "00:00"}, {20000, "00:00"}}) {
        at(ms);
        EXPECT_EQ(c->timeText(), QLatin1String(text)) << ms;
    }
}

TEST_F(AnimationClockTest, TheTimeOfDayHasAnAmOrPmMarkerInEveryLocale)
{
    const QLocale before;
    // The default locale and the wall clock are shared by the whole process. Both are put back
    // before the text is checked, and no ASSERT stands in between, since a failing one would
    // return early and leave them changed for later tests.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    Clock::setWallClock([] { return QTime(13, 5, 7); });
    // Starts as a timer so that parsing the mode attribute has to switch both the mode and the
    // format.
    auto c = clock(Clock::Timer, QStringLiteral("1"));
    vortelan::AttributeSetting mode;
    mode.id = vortelan::AttributeId::mode;
    mode.name = QStringLiteral("mode");
    mode.value = QStringLiteral("clock");
    EXPECT_GE(c->parseAttribute(mode), 0);
    EXPECT_EQ(c->format, QStringLiteral("h:mm:ss A"));
    const QString shown = c->timeText();
    Clock::setWallClock(nullptr);
    QLocale::setDefault(before);
    EXPECT_EQ(shown, QStringLiteral("1:05:07 PM"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d (AM|PM)$")).match(shown).hasMatch());
}

TEST_F(AnimationClockTest, AStopwatchPausedTwiceShowsTheRunningTimeAtThePause)
{
    at(0);
    auto c = clock(Clock::StopwatchMode);
    ASSERT_TRUE(c->stage());
    ExpressionValue ignored;
    at(1000);
    c->callFunction(vortelan::FunctionId::pause, {}, ignored);
    at(1500);
    EXPECT_EQ(c->elapsed(), 1000);
    // Running time adds up across pauses: 1000 ms before the first, then 1500 to 2500, makes 2000.
    // The 500 ms spent paused do not count.
    c->callFunction(vortelan::FunctionId::start, {}, ignored);
    at(2500);
    c->callFunction(vortelan::FunctionId::pause, {}, ignored);
    at(4000);
    EXPECT_EQ(c->elapsed(), 2000);
    EXPECT_EQ(c->timeText(), QStringLiteral("00:02"));
    c->callFunction(vortelan::FunctionId::start, {}, ignored);
    at(4500);
    EXPECT_EQ(c->elapsed(), 2500);
    EXPECT_EQ(property(*c, "remainingtime").toInt64(), -1) << "no timeout";
    // A function that clocks do not offer is reported by its return code.
    EXPECT_EQ(c->callFunction(vortelan::FunctionId::abs, {}, ignored), vortelan::ExpressionItemNotFound);
}

TEST_F(AnimationClockTest, TheTimeBaseRestartsAtItsRateOrOnRequest)
{
    at(0);
    auto c = clock(Clock::StopwatchMode);
    ASSERT_TRUE(c->stage());
    at(2000);
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 2000) << "staged again in the same trial";
    // Staging compares the script's counters: a changed trial number restarts the time base at
    // 2000, while the second staging in the same trial left it running.
    ++script->trialNumber;
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 0) << "a new trial";

    // From now on only a new block restarts it.
    c->resetRate = Clock::Block;
    // The base is still the restart at 2000, hence 1000 elapsed although the trial number has
    // moved on.
    at(3000);
    ++script->trialNumber;
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 1000) << "a new trial in the same block";
    ++script->blockNumber;
    at(4000);
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 0) << "a new block";

    at(5000);
    ExpressionValue ignored;
    // The request is only noted here. Elapsed time keeps counting from 4000 until stage() carries
    // out the restart.
    c->callFunction(vortelan::FunctionId::resettime, {}, ignored);
    EXPECT_EQ(c->elapsed(), 1000) << "resettime acts at the next stage";
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 0);

    at(6000);
    const vortelan::Property* timeout =
        script->findProperty(QStringLiteral("clock.%1.timeout").arg(c->name()), nullptr);
    ASSERT_NE(timeout, nullptr);
    // Writing the timeout through the property also asks for a restart, even in a stopwatch and
    // within the same block.
    ASSERT_TRUE(c->setProperty(*timeout, ExpressionValue(5000)));
    EXPECT_EQ(c->elapsed(), 1000);
    ASSERT_TRUE(c->stage());
    EXPECT_EQ(c->elapsed(), 0) << "a timeout written restarts at the next stage";
}

TEST_F(AnimationClockTest, TheDefaultFormatRedrawsOncePerShownSecond)
{
    at(0);
    auto c = clock(Clock::StopwatchMode);
    ASSERT_TRUE(c->stage());
    int redraws = 0;
    // 31 updates at 100 ms intervals. The text changes at 1000, 2000 and 3000; the first update at
    // 0 finds the 00:00 state unchanged since staging and asks for no redraw.
    for (int ms = 0; ms <= 3000; ms += 100) {
        at(ms);
        redraws += c->update() ? 1 : 0;
    }
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(property(*c, "currenttime").toString(), QStringLiteral("00:03"));
    c->release();
}
