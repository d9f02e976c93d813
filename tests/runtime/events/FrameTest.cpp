// Stimulus frames: which stimuli a frame stages, presents, erases and time-stamps, with a stimulus that
// records what it is asked to do.
#include "runtime/selection/SelectorTestSupport.h"

#include "runtime/events/Frame.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/Stimulus.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Stands in for a real stimulus and writes "<name> <call>" to a log shared by the whole world. The
// order of calls across two stimuli can then be compared as one list.
class RecordingStimulus : public Stimulus
{
public:
    // The log is kept by reference, so it must outlive the stimulus.
    RecordingStimulus(const QString& name, int type, QStringList& log) : Stimulus(name, QString(), type), m_log(log) {}

    bool startAnimations(std::int64_t) override { return note("start"); }
    bool stage() override { return note("stage"); }
    bool present() override { return note("present"); }
    bool erase() override { return note("erase"); }
    bool isPlaying() override { return playing; }
    void addStimulusOnset(std::int64_t timeMs) override { m_log << name() + QStringLiteral(" onset %1").arg(timeMs); }

    // Reported by isPlaying(). A frame erased under trial interrupt leaves such a stimulus alone.
    bool playing = false;
    // Name of the call that is to fail, spelled as in the log, for example "start" or "erase".
    QString failing;

private:
    // Logs before it decides the result, so a failing call still shows up and a test can see where
    // the frame gave up.
    bool note(const char* call)
    {
        m_log << name() + QLatin1Char(' ') + QLatin1String(call);
        return failing != QLatin1String(call);
    }

    QStringList& m_log;
};

// One text and one sound stimulus, so that a frame has one visual and one non-visual item to tell
// apart.
struct FrameWorld : SelectorWorld
{
    FrameWorld()
    {
        text = new RecordingStimulus(QStringLiteral("text1"), ElementType::text, log);
        sound = new RecordingStimulus(QStringLiteral("sound1"), ElementType::sound, log);
    }

    // Builds a frame over the two shared stimuli, text first. The mode is set before addUse(),
    // which sets up the selection from the items and the mode.
    Frame* frame(int mode)
    {
        auto* made = new Frame;
        made->selectionMode = mode;
        made->appendItem(text);
        made->appendItem(sound);
        made->addUse();
        return made;
    }

    QStringList log;
    RecordingStimulus* text = nullptr;
    RecordingStimulus* sound = nullptr;
};

} // namespace

// [1 = text1, sound1]: two elements without a keyword are a sequence.
TEST(Frame, PresentsBothStimuliAndTheVisualOnesAlone)
{
    FrameWorld world;
    // next() is not called first: in sequence mode present() goes through both items by itself, in
    // the order they were appended.
    Frame* frame = world.frame(Counter::ModeSequence);
    EXPECT_EQ(frame->useCount, 0);
    EXPECT_TRUE(frame->present(true, false));
    EXPECT_EQ(world.log, (QStringList{"text1 present", "sound1 present"}));
    world.log.clear();
    frame->presentVisual();
    EXPECT_EQ(world.log, QStringList{"text1 present"});
    world.log.clear();
    frame->presentNonVisual();
    EXPECT_EQ(world.log, QStringList{"sound1 present"});
}

// next() selects the text, and stage() then handles it and everything after it, starting each
// stimulus before staging it. At the end no item is current, and the last stimulus is the sound.
TEST(Frame, StagingWalksTheRestOfTheSequence)
{
    FrameWorld world;
    Frame* frame = world.frame(Counter::ModeSequence);
    Element* element = nullptr;
    frame->next(element);
    EXPECT_EQ(frame->lastStimulus, world.text);
    EXPECT_TRUE(frame->stage(true, false));
    EXPECT_EQ(world.log, (QStringList{"text1 start", "text1 stage", "sound1 start", "sound1 stage"}));
    EXPECT_EQ(frame->currentItem, nullptr);
    EXPECT_EQ(frame->lastStimulus, world.sound);

    world.log.clear();
    // The sequence was used up, so this begins again at the text. stageNonVisual() passes over it
    // and stages the sound.
    frame->next(element);
    frame->stageNonVisual();
    EXPECT_EQ(world.log, (QStringList{"sound1 start", "sound1 stage"}));

    // The first failure ends the staging.
    world.log.clear();
    // Back at the text, whose start now fails. Neither its own stage nor the sound may be reached,
    // so the log ends after one entry.
    frame->next(element);
    world.text->failing = QStringLiteral("start");
    EXPECT_FALSE(frame->stage(true, false));
    EXPECT_EQ(world.log, QStringList{"text1 start"});
}

// Which stimulus is drawn is left to chance, so the expected log is built from the name of the
// element that next() returned.
TEST(Frame, RandomFramesWorkOnTheCurrentStimulusOnly)
{
    FrameWorld world;
    Frame* frame = world.frame(Counter::ModeReplace);
    Element* element = nullptr;
    frame->next(element);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(frame->present(true, false));
    EXPECT_TRUE(frame->erase(0));
    frame->recordStimulusOnset(120);
    EXPECT_EQ(world.log, (QStringList{element->name() + " present", element->name() + " erase",
                                      element->name() + " onset 120"}));
    // A frame does not count the positions it stands at, so its order is as long as its items.
    EXPECT_EQ(frame->useCount, 2);
}

// The argument of erase() decides about playing stimuli: InterruptTrial spares the sound, while 1
// erases it as well.
TEST(Frame, ErasingLeavesPlayingStimuliUnderTrialInterrupt)
{
    FrameWorld world;
    Frame* frame = world.frame(Counter::ModeSequence);
    world.sound->playing = true;
    EXPECT_TRUE(frame->erase(Frame::InterruptTrial));
    EXPECT_EQ(world.log, QStringList{"text1 erase"});
    world.log.clear();
    EXPECT_TRUE(frame->erase(1));
    EXPECT_EQ(world.log, (QStringList{"text1 erase", "sound1 erase"}));

    world.log.clear();
    // The text comes first, so its failure makes erase() return false before the sound is asked.
    world.text->failing = QStringLiteral("erase");
    EXPECT_FALSE(frame->erase(0));
    EXPECT_EQ(world.log, QStringList{"text1 erase"});

    // Other modes erase nothing.
    world.log.clear();
    // A second frame over the same stimuli. The text is still set to fail, so the true result also
    // shows that it was not called.
    EXPECT_TRUE(world.frame(Counter::ModeCurrent)->erase(0));
    EXPECT_TRUE(world.log.isEmpty());
}

TEST(Frame, OnsetsGoToEveryStimulusOfASequence)
{
    // No item has been selected. The onset still goes to both stimuli, whereas in replace mode it
    // goes to the drawn one.
    FrameWorld world;
    Frame* frame = world.frame(Counter::ModeSequence);
    frame->recordStimulusOnset(16);
    EXPECT_EQ(world.log, (QStringList{"text1 onset 16", "sound1 onset 16"}));
}
