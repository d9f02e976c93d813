// Layout, hit tests, drop positions, erasing and the animation bookkeeping of visual stimuli.
#include "runtime/display/DrawingTestSupport.h"

#include "runtime/stimuli/AnimationBase.h"
#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/VisualStimulus.h"

using vortelan::VisualStimulus;
using vortelan::VTExtent;

namespace {

// An animation that only keeps time: active for its duration, moving nothing.
class StillAnimation : public vortelan::AnimationBase
{
public:
    StillAnimation() : AnimationBase(Points)
    {
        // One loop of 100 means that an animation started at 1000 still runs at 1050 and is over
        // at 1100, the times the staging test steps through.
        duration = vortelan::ExpressionValue(100);
        loopCount = vortelan::ExpressionValue(1);
    }
    // Returns true on every call and leaves the stimulus alone, so in these tests an animation
    // ends through duration and loopCount and not through its own result.
    bool animate(VisualStimulus&, bool) override
    {
        ++frames;
        return true;
    }
    QPoint startPosition(int) const override { return QPoint(); }
    void updatePosition(VisualStimulus&) override {}
    int frames = 0;
};

} // namespace

// Fixture that adds the built-in elements to the script of the drawing fixture, so a stimulus made
// in a test can take its defaults from a complete script.
class VisualStimulusTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base goes first: script belongs to DrawingTest and is dereferenced on the next line.
        DrawingTest::SetUp();
        script->createBuiltInElements();
    }

    // Hands the caller a text stimulus that has its defaults but is not yet prepared or laid out.
    // Tests therefore either write its rectangle by hand or call the layout themselves.
    std::unique_ptr<VisualStimulus> stimulus(const QString& name)
    {
        auto made = std::make_unique<VisualStimulus>(name, QString(), vortelan::ElementType::text);
        made->applyDefaults();
        return made;
    }
};

TEST_F(VisualStimulusTest, AnOddWidthCentresByTruncationAndContainsItsEdges)
{
    auto s = stimulus(QStringLiteral("five"));
    s->hPosition->setText(QStringLiteral("100px"));
    s->vPosition->setText(QStringLiteral("50px"));
    // The defaults centre the stimulus on its position. Integer halves give 5 / 2 = 2 and 3 / 2 =
    // 1, hence left 100 - 2 = 98 and top 50 - 1 = 49.
    s->layoutRectangle(5, 3);
    EXPECT_EQ(s->left, 98);
    EXPECT_EQ(s->top, 49);
    EXPECT_TRUE(s->contains(98, 49, 0));
    EXPECT_TRUE(s->contains(98 + 5, 49 + 3, 0)) << "right and bottom edges are inside";
    // With both edges inside, a width of 5 covers the columns 98 to 103, so 104 is the first one
    // outside.
    EXPECT_FALSE(s->contains(98 + 6, 49, 0));
    EXPECT_FALSE(s->contains(100, 50, 1)) << "never on another monitor";

    s->halign = 2; // right
    s->valign = 0; // bottom
    // Changing the alignment does not move anything until the layout runs again. The right edge on
    // 100 gives 100 - 5 = 95, the bottom edge on 50 gives 50 - 3 = 47.
    s->layoutRectangle(5, 3);
    EXPECT_EQ(s->left, 95);
    EXPECT_EQ(s->top, 47);
}

TEST_F(VisualStimulusTest, ADropPositionNeedsBothValuesAndAnywhereFollowsThePointer)
{
    auto target = stimulus(QStringLiteral("target"));
    target->left = 200;
    target->top = 100;
    target->width = 80;
    target->height = 40;
    target->dropXMode = 0; // anywhere
    target->dropY = new vortelan::ExpressionValue(VTExtent(100, VTExtent::Px));
    VTExtent x;
    VTExtent y;
    // The mode for x decides alone: x takes the pointer's 333, while y ignores both the pointer's
    // 444 and the 100 px set above, and becomes 100 + 40 / 2 = 120.
    target->dropPosition(333, 444, x, y);
    EXPECT_EQ(x.value, 333);
    EXPECT_EQ(y.value, 120) << "the y value alone is not used: the target's vertical centre";
    EXPECT_EQ(y.unit, VTExtent::Px);

    auto dragged = stimulus(QStringLiteral("dragged"));
    // The 10 by 10 square at (210, 110) lies wholly inside the target, which spans 200 to 280 and
    // 100 to 140, so only the drop mode can make the two answers below differ.
    dragged->left = 210;
    dragged->top = 110;
    dragged->width = 10;
    dragged->height = 10;
    EXPECT_FALSE(dragged->isOver(target.get())) << "a target that takes drops anywhere is never under one";
    target->dropXMode = -1;
    EXPECT_TRUE(dragged->isOver(target.get()));
    // A stimulus counts as over itself; a caller that loops over all stimuli has to leave out the
    // dragged one if it must not match.
    EXPECT_TRUE(target->isOver(target.get()));
}

TEST_F(VisualStimulusTest, EraseFillsWithTheScreenColourUnlessItHasItsOwn)
{
    script->defaults->screenColor.setBytes(0, 0, 255, 255);
    // Black differs from both erase colours, so a pixel that is still black at the end was not
    // erased.
    display->fillScreen(rgba(0, 0, 0), 0);
    auto s = stimulus(QStringLiteral("erased"));
    s->left = 10;
    s->top = 10;
    s->width = 20;
    s->height = 20;
    // The erase setting is left at its default here, which takes the script's screen colour.
    ASSERT_TRUE(s->erase());
    auto own = stimulus(QStringLiteral("own"));
    own->left = 50;
    own->top = 10;
    own->width = 20;
    own->height = 20;
    own->eraseSetting = 1;
    own->eraseColor.setBytes(0, 255, 0, 255);
    ASSERT_TRUE(own->erase());
    auto none = stimulus(QStringLiteral("none"));
    none->left = 90;
    none->width = none->height = 20;
    none->eraseSetting = 0;
    // With the setting 0 erasing still succeeds; it just draws nothing, so a false result is kept
    // for real failures.
    ASSERT_TRUE(none->erase());
    ASSERT_TRUE(display->present(0));
    const QImage shown = frame();
    // Each sample lies 5 pixels inside the left edge of its square: 10, 50 and 90 plus 5.
    EXPECT_EQ(shown.pixel(15, 15), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(55, 15), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(95, 15), qRgb(0, 0, 0));
}

TEST_F(VisualStimulusTest, AnAnimatedStimulusIsStagedEveryFrameUntilItsAnimationsEnd)
{
    auto s = stimulus(QStringLiteral("moving"));
    EXPECT_EQ(s->spriteKind(), 0);
    s->setDropSource(true);
    EXPECT_EQ(s->spriteKind(), 2);
    auto* animation = new StillAnimation;
    s->animations.append(animation);
    // An animation outranks the drop source: the kind goes from 2 to 1 although the stimulus can
    // still be dragged.
    EXPECT_EQ(s->spriteKind(), 1);

    ASSERT_TRUE(s->prepare());
    ASSERT_TRUE(s->startAnimations(1000));
    EXPECT_EQ(animation->startTime, 1000);
    ASSERT_TRUE(s->stage());
    EXPECT_TRUE(display->isActiveAnimation(s.get()));
    // The two lists exclude each other: an animated stimulus is kept with the active animations
    // and not also among the sprites.
    EXPECT_FALSE(display->_spriteList.contains(s.get()));
    // Still running: it stays in the list.
    ASSERT_TRUE(s->startAnimations(1050));
    EXPECT_TRUE(display->isActiveAnimation(s.get()));
    // Past its repetitions it leaves the list where it stopped.
    ASSERT_TRUE(s->startAnimations(1100));
    // 1100 - 1000 reaches the duration of 100 times one loop. The call still returns true, since
    // an animation that has ended is no failure.
    EXPECT_FALSE(display->isActiveAnimation(s.get()));

    ASSERT_TRUE(s->stage());
    s->release();
    EXPECT_FALSE(display->isActiveAnimation(s.get()));
    EXPECT_FALSE(s->isStaged());
}

TEST_F(VisualStimulusTest, ADraggableStimulusIsASpriteUntilReleased)
{
    auto s = stimulus(QStringLiteral("sprite"));
    s->setDropSource(true);
    ASSERT_TRUE(s->prepare());
    ASSERT_TRUE(s->stage());
    EXPECT_TRUE(display->_spriteList.contains(s.get()));
    // Release undoes the staging and also clears the drop source mark, so the mark must be set
    // again before the stimulus is staged as a sprite once more.
    s->release();
    EXPECT_FALSE(display->_spriteList.contains(s.get()));
    EXPECT_FALSE(s->isDropSource()) << "the trial marks its drop sources anew";
}
