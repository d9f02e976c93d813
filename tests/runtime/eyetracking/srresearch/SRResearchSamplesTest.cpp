// Samples and fixation updates from the simulated tracker's link to the run: one gaze record per eye
// state, at most one sample and one fixation update per poll, nothing when the tracker had nothing,
// and a poll pace held to absolute deadlines.
#include "EyeLinkPluginFixture.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

namespace eyelink = platform::eyelink;
using eyelinktest::EyeLinkPluginTest;
using eyelinktest::PostedRecord;

class EyeLinkSamplesTest : public EyeLinkPluginTest
{
};

std::vector<vortelan::EYETRACKERMSG> withFlags(const std::vector<PostedRecord>& posted, int flags)
{
    std::vector<vortelan::EYETRACKERMSG> found;
    for (const PostedRecord& p : posted) {
        if (p.record.flags == flags)
            found.push_back(p.record);
    }
    return found;
}

TEST_F(EyeLinkSamplesTest, EachEyeCountsByItsOwnGaze)
{
    start("");
    const float m = eyelink::kMissingData;
    const struct
    {
        const char* name;
        float leftX, leftY, rightX, rightY;
        bool posted;
        int leftValidity, rightValidity;
        double gazeX, gazeY;
    } cases[] = {
        {"both eyes", 100, 200, 300, 400, true, 0, 0, 200, 300},
        {"right eye only", m, m, 300, 400, true, 4, 0, 300, 400},
        {"left y missing", 100, m, 300, 400, true, 4, 0, 200, 400},
        {"no eye", m, m, m, m, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.records.clear();
        eyelink::FloatSample sample;
        sample.time = 5000;
        sample.gazeX[0] = c.leftX;
        sample.gazeY[0] = c.leftY;
        sample.gazeX[1] = c.rightX;
        sample.gazeY[1] = c.rightY;
        sample.pupil[0] = 700;
        sample.pupil[1] = 800;
        plugin->convertSample(sample);
        const std::vector<PostedRecord> posted = host.takeRecords();
        ASSERT_EQ(posted.empty(), !c.posted);
        if (!c.posted)
            continue;
        const vortelan::EYETRACKERMSG& r = posted.front().record;
        EXPECT_EQ(r.flags, 1);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.timestamp, 5000000);
        EXPECT_EQ(r.leftValidity, c.leftValidity);
        EXPECT_EQ(r.rightValidity, c.rightValidity);
        EXPECT_EQ(r.leftX, double(c.leftX));
        EXPECT_EQ(r.leftY, double(c.leftY));
        EXPECT_EQ(r.gazeX, c.gazeX);
        EXPECT_EQ(r.gazeY, c.gazeY);
        EXPECT_EQ(r.leftPupilHeight, 700.0f);
        EXPECT_EQ(r.rightPupilWidth, 800.0f);
    }
}

TEST_F(EyeLinkSamplesTest, OnlyTheLastFixationUpdateOfAPollIsPosted)
{
    // Three updates that all wait for the second poll, 17 ms after recording starts.
    start("[gaze]\nsamples = off\n[fixations]\nupdate = 5 0 1 100 110\nupdate = 6 1 2 200 210\nupdate = 7 1 3 300 310\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    ASSERT_TRUE(waitFor([this] { return !host.takeRecords().empty(); }));
    QThread::msleep(100);
    ASSERT_TRUE(plugin->deactivate());

    const std::vector<vortelan::EYETRACKERMSG> fixations = withFlags(host.takeRecords(), 2);
    ASSERT_EQ(fixations.size(), 1u);
    const vortelan::EYETRACKERMSG& r = fixations.front();
    EXPECT_TRUE(r.rightHasFixation);
    EXPECT_FALSE(r.leftHasFixation);
    EXPECT_TRUE(r.hasFixation);
    EXPECT_EQ(r.rightFixationX, 300);
    EXPECT_EQ(r.fixationY, 310);
    EXPECT_EQ(r.fixationStart - r.timestamp, (3 - 7) * 1000);
    EXPECT_EQ(r.leftValidity, 4);
}

TEST_F(EyeLinkSamplesTest, APollWithoutASamplePostsNothing)
{
    start("[gaze]\nsamples = off\n[fixations]\ninterval = 0\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    QThread::msleep(300);
    ASSERT_TRUE(plugin->deactivate());
    EXPECT_TRUE(host.takeRecords().empty());
}

class EyeLinkPollingRunSerial : public EyeLinkPluginTest
{
protected:
    // The distinct samples of the recording, as the run keeps them.
    std::vector<std::uint32_t> sampleTimes()
    {
        std::set<std::int64_t> seen;
        std::vector<std::uint32_t> times;
        for (const vortelan::EYETRACKERMSG& r : withFlags(host.takeRecords(), 1)) {
            if (seen.insert(r.timestamp).second)
                times.push_back(std::uint32_t(r.timestamp / 1000));
        }
        return times;
    }
};

TEST_F(EyeLinkPollingRunSerial, ARecordingBringsSixtySamplesASecond)
{
    start("[tracker]\nsampling_rate = 500\n[fixations]\ninterval = 0\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    EXPECT_TRUE(waitFor([this] { return withFlags(host.takeRecords(), 1).size() >= 60; }));
    ASSERT_TRUE(plugin->deactivate());
    // The samples' own times tell the pace, however late a busy machine ran the polls or this sleep:
    // polled at the display's 60 Hz, not at the tracker's 500, they lie about 16.7 ms apart, not 2.
    const std::vector<std::uint32_t> times = sampleTimes();
    ASSERT_GE(times.size(), 12u);
    std::vector<std::uint32_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps.at(gaps.size() / 2), 14u);
    EXPECT_LE(gaps.at(gaps.size() / 2), 167u);
}

TEST_F(EyeLinkPollingRunSerial, AStallDoesNotShiftLaterDeadlines)
{
    // One poll 100 ms into the recording takes 40 ms longer: 2.4 periods. Polls after it still fall on
    // the first poll's grid of 1000/60 ms, where a pace restarted from the late poll would sit 6.7 ms
    // off it.
    start("[tracker]\nsampling_rate = 1000\n[gaze]\nstall = 100 40\n[fixations]\ninterval = 0\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    // Until 40 polls past the stall have answered.
    EXPECT_TRUE(waitFor([this] { return withFlags(host.takeRecords(), 1).size() >= 60; }));
    ASSERT_TRUE(plugin->deactivate());
    const std::vector<std::uint32_t> times = sampleTimes();
    ASSERT_GT(times.size(), 30u);
    const double period = 1000.0 / 60.0;
    std::vector<double> offsets;
    for (std::uint32_t t : times) {
        const double elapsed = double(t - times.front());
        if (elapsed < 300)
            continue;
        double phase = std::fmod(elapsed, period);
        if (phase > period / 2)
            phase -= period;
        offsets.push_back(std::fabs(phase));
    }
    // A busy machine wakes the polls late, which only adds to their offsets: the polls it woke on time
    // (a tenth of them) still show the grid, where a restarted pace has none on it.
    ASSERT_FALSE(offsets.empty());
    std::sort(offsets.begin(), offsets.end());
    EXPECT_LT(offsets.at(offsets.size() / 10), 3.5);
}

TEST_F(EyeLinkPollingRunSerial, AStopDuringTheSleepEndsThePollingAfterIt)
{
    start("[fixations]\ninterval = 0\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    ASSERT_TRUE(waitFor([this] { return !host.takeRecords().empty(); }));
    ASSERT_TRUE(plugin->deactivate());
    const std::size_t stopped = host.takeRecords().size();
    EXPECT_GT(stopped, 0u);
    QThread::msleep(100);
    EXPECT_EQ(host.takeRecords().size(), stopped);
    // The same thread runs the next trial.
    ASSERT_TRUE(plugin->activate("b", "tr", 2));
    EXPECT_TRUE(waitFor([this, stopped] { return host.takeRecords().size() > stopped; }));
    ASSERT_TRUE(plugin->deactivate());
}

} // namespace

namespace {

// A link call that hangs past the stop's bound: the trial ends without waiting for it (the thread is
// only told), the recording still stops; the next trial waits for the thread up to the bound, then
// cannot start (a trial recorded without gaze would pass for one nobody looked at) and the user is
// told; the thread is left alone (never terminated) and no trial starts it again until the call has
// returned; it then posts nothing of the trial that is over.
TEST_F(EyeLinkSamplesTest, APollingThreadThatWillNotStopIsLeftAloneUntilItsCallReturns)
{
    start("[gaze]\nstall = 0 6000\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    QThread::msleep(100); // inside the hanging call
    EXPECT_TRUE(plugin->deactivate());
    EXPECT_TRUE(host.takeMessages().isEmpty());
    EXPECT_EQ(calls().filter(QStringLiteral("stopRecording()")).size(), 2); // rate detection and this trial
    EXPECT_FALSE(plugin->activate("b", "tr", 2));
    EXPECT_TRUE(host.takeMessages().contains(QStringLiteral("5 Eyelink thread didn't exit in a timely fashion.")));
    EXPECT_EQ(calls().filter(QStringLiteral("start_recording(")).size(), 2); // rate detection and the first trial
    plugin->deactivate();
    QThread::msleep(3000);
    EXPECT_TRUE(withFlags(host.takeRecords(), 1).empty());
    // The call has returned and the thread has ended: the next trial records with it again, once the
    // tracker's stall of that recording is over.
    ASSERT_TRUE(plugin->activate("b", "tr", 3));
    EXPECT_TRUE(waitFor([this] { return !withFlags(host.takeRecords(), 1).empty(); }));
    plugin->deactivate();
}

} // namespace
