// The built-in clear screens and the system beep's tone parameters.
#include "runtime/display/DrawingTestSupport.h"

#include "platform/audio/AudioOutput.h"
#include "runtime/stimuli/ClearScreen.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/SystemBeep.h"

#include "support/DiskAudio.h"
#include "support/MessageRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <vector>

using vortelan::ClearScreen;

// Fixture for the clear screens that createBuiltInElements makes: it adds typed pointers to the
// script and display the tests use from DrawingTest.
class ClearScreenTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the lines below already use script.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        // The count is checked before at(0) and at(1), which need both entries to exist; a failed
        // cast then stops the test at the null checks.
        ASSERT_EQ(script->clearScreens.size(), 2);
        first = dynamic_cast<ClearScreen*>(script->clearScreens.at(0));
        copy = dynamic_cast<ClearScreen*>(script->clearScreens.at(1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(copy, nullptr);
    }

    // Both point at entries of script->clearScreens; the fixture never deletes them.
    ClearScreen* first = nullptr;
    ClearScreen* copy = nullptr;
};

TEST_F(ClearScreenTest, StagingFillsExactlyTheMonitorsCanvas)
{
    EXPECT_EQ(first->name(), QStringLiteral("monitor1"));
    EXPECT_TRUE(copy->isCopy());
    // A square canvas on the 800 by 600 frame is 600 pixels wide and centred, so it covers columns
    // 100 to 699 and leaves 100 pixels at either side.
    display->setCanvasAspectRatio(1, 1);
    ASSERT_TRUE(display->initializeLayoutRects(0));
    // Black goes over the whole frame first, so the margins have a known colour to compare with.
    ASSERT_TRUE(display->fillScreen(rgba(0, 0, 0), 0));
    first->color().setBytes(0, 128, 255, 255);
    ASSERT_TRUE(first->prepare());
    ASSERT_TRUE(first->stage());
    // Erasing between stage and present shows that the staged colour survives it: the pixels
    // checked below must still have it.
    EXPECT_TRUE(first->erase()) << "a clear screen erases nothing";
    ASSERT_TRUE(display->present(0));
    const QImage shown = frame();
    const QRgb colour = qRgb(0, 128, 255);
    // Top, middle and bottom rows, each at the last pixel outside and the first inside both canvas
    // edges, catch a fill that is one pixel off.
    for (int y : {0, 300, 599}) {
        EXPECT_EQ(shown.pixel(99, y), qRgb(0, 0, 0));
        EXPECT_EQ(shown.pixel(100, y), colour);
        EXPECT_EQ(shown.pixel(699, y), colour);
        EXPECT_EQ(shown.pixel(700, y), qRgb(0, 0, 0));
    }
}

TEST_F(ClearScreenTest, TheUnnamedCopySharesTheColour)
{
    // The copy is the expression's context and the element is left unnamed, yet the value must
    // arrive in the first clear screen; the read below goes through the name monitor1.
    vortelan::Expression assign(copy, QStringLiteral("clearscreen.colorblue = 17"), -1);
    vortelan::ExpressionValue result;
    ASSERT_TRUE(assign.evaluate(result));
    EXPECT_EQ(first->color().blue(), 17);
    vortelan::Expression read(first, QStringLiteral("clearscreen.monitor1.colorblue"), -1);
    ASSERT_TRUE(read.evaluate(result));
    EXPECT_EQ(result.toInt64(), 17);
}

namespace {

// Sign changes of a channel's samples over [from, to) frames, zeros skipped.
int signChanges(const std::vector<qint16>& samples, int channels, int from, int to)
{
    // Only the first channel of the interleaved samples is looked at. Skipping zeros keeps the
    // last sign, so 5, 0, -5 counts as one change; the caller keeps the range within the samples.
    int changes = 0;
    int last = 0;
    for (int i = from; i < to; ++i) {
        const int value = samples[std::size_t(i) * std::size_t(channels)];
        if (value == 0)
            continue;
        const int sign = value > 0 ? 1 : -1;
        if (last != 0 && sign != last)
            ++changes;
        last = sign;
    }
    return changes;
}

} // namespace

TEST(SystemBeep, ToneParametersAreReadAtPresentAndCheckedLikeTheSystem)
{
    testsupport::DiskAudio audio;
    vortelan::Script script;
    script.createBuiltInElements();
    auto* beep = dynamic_cast<vortelan::SystemBeep*>(script.placeholderObjects.value(vortelan::ElementType::systembeep));
    ASSERT_NE(beep, nullptr);
    std::uint32_t hz = 0;
    std::uint32_t ms = 0;
    ASSERT_TRUE(beep->toneParameters(hz, ms));
    EXPECT_EQ(hz, 750u);
    EXPECT_EQ(ms, 250u);

    // Taken as an unsigned 32-bit number, -5 would be 4294967291 ms, about seven weeks.
    vortelan::Expression change(beep, QStringLiteral("systembeep.duration = -5"), -1);
    vortelan::ExpressionValue result;
    ASSERT_TRUE(change.evaluate(result));
    ASSERT_TRUE(beep->toneParameters(hz, ms));
    EXPECT_EQ(ms, 0u) << "a negative duration is no tone, not weeks of one";

    // One below and one above the 37 to 32767 Hz that the Windows Beep function accepts, whose
    // error for an invalid parameter is 87.
    for (const char* frequency : {"systembeep.frequency = 36", "systembeep.frequency = 32768"}) {
        vortelan::Expression set(beep, QString::fromLatin1(frequency), -1);
        ASSERT_TRUE(set.evaluate(result));
        // A new recorder for each frequency, so the count of one covers this call alone.
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(beep->toneParameters(hz, ms));
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(recorder.texts().first().contains(QStringLiteral("System error 87: ")))
            << recorder.texts().first().toStdString();
        EXPECT_TRUE(recorder.texts().first().contains(QStringLiteral("File SystemBeep")));
    }

    // A valid frequency again sounds without a message.
    vortelan::Expression ok(beep, QStringLiteral("systembeep.frequency = 1500"), -1);
    ASSERT_TRUE(ok.evaluate(result));
    testsupport::MessageRecorder recorder;
    ASSERT_TRUE(beep->prepare());
    EXPECT_TRUE(beep->present());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST(SystemBeep, TwoPresentsPlayTwoTonesInARow)
{
    testsupport::DiskAudio audio;
    vortelan::Script script;
    script.createBuiltInElements();
    auto* beep = dynamic_cast<vortelan::SystemBeep*>(script.placeholderObjects.value(vortelan::ElementType::systembeep));
    ASSERT_NE(beep, nullptr);
    testsupport::MessageRecorder recorder;
    ASSERT_TRUE(beep->prepare());
    const int rate = platform::AudioOutput::instance().sampleRate();
    const int channels = platform::AudioOutput::instance().channels();
    // Both must be positive before the polling below: with no channels its loop would step by zero
    // bytes and never end.
    ASSERT_GT(rate, 0);
    ASSERT_GT(channels, 0);

    EXPECT_TRUE(beep->present());
    // The second present comes 50 ms into the first tone of 250 ms, so the two would overlap if
    // the second did not wait its turn.
    QThread::msleep(50);
    vortelan::Expression higher(beep, QStringLiteral("systembeep.frequency = 1500"), -1);
    vortelan::ExpressionValue result;
    ASSERT_TRUE(higher.evaluate(result));
    EXPECT_TRUE(beep->present());
    // The disk device writes at the pace of real playback, which a busy machine slows: wait until it
    // has written both tones and a tenth of a second after them.
    const qint64 frameBytes = qint64(channels) * qint64(sizeof(qint16));
    // Rereads the whole file at each poll and measures from the first sample that is not silent,
    // so silence before the tones does not count. At 48000 Hz it asks for 24000 + 4800 frames.
    auto playedEnough = [&] {
        QFile played(audio.path());
        if (!played.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = played.readAll();
        for (qint64 i = 0; i + frameBytes <= bytes.size(); i += frameBytes) {
            qint16 value = 0;
            std::memcpy(&value, bytes.constData() + i, sizeof value);
            if (value != 0)
                return bytes.size() - i >= (2 * qint64(rate) / 4 + qint64(rate) / 10) * frameBytes;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    // After 30 s the wait gives up and the checks below decide on what was written.
    while (!playedEnough() && waited.elapsed() < 30000)
        QThread::msleep(20);
    // The device is closed before the final read, so that the samples checked are not still being
    // added to.
    platform::AudioOutput::instance().close();
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();

    QFile file(audio.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<qint16> samples(std::size_t(bytes.size()) / sizeof(qint16));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(qint16));
    const int frames = int(samples.size()) / channels;
    int first = -1;
    int last = -1;
    int loudest = 0;
    for (int i = 0; i < frames; ++i) {
        const int value = samples[std::size_t(i) * std::size_t(channels)];
        if (value != 0) {
            if (first < 0)
                first = i;
            last = i;
        }
        loudest = std::max(loudest, std::abs(value));
    }
    ASSERT_GE(first, 0) << "no tone reached the device";
    // Frames in one tone at the default 250 ms, a quarter of a second.
    const int tone = rate / 4;
    // Tones mixed from 50 ms apart would span only about 300 ms instead of 500.
    EXPECT_NEAR(last - first + 1, 2 * tone, 512) << "one tone after the other";
    // A tone changes sign twice a cycle: 750 Hz for 0.25 s gives 375 changes, and 1500 Hz gives
    // 750. The first tone must keep its pitch although the frequency was changed while it played.
    EXPECT_NEAR(signChanges(samples, channels, first, first + tone), 375, 6);
    EXPECT_NEAR(signChanges(samples, channels, first + tone, first + 2 * tone), 750, 6);
    // Half of the 16-bit range; two tones added together could go beyond it.
    EXPECT_LE(loudest, 16384) << "never louder than one tone";
}
