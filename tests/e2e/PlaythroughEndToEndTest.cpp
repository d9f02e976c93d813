// Media that the trial plays through before it reads a response, through the real binary: the response
// time counts from the moment input is armed after the medium ended, so it never holds the medium's
// length, for a sound, a video and an animated GIF alike.
#include "support/BinaryRunTest.h"
#include "support/ClipWriter.h"
#include "support/DiskAudio.h"

#include "runtime/display/GifTestWriter.h"

#include <functional>

namespace playthroughe2e {

class PlaythroughEndToEndTest : public testsupport::BinaryRunTest
{
};

} // namespace playthroughe2e

using playthroughe2e::PlaythroughEndToEndTest;

TEST_F(PlaythroughEndToEndTest, TheResponseTimeCountsFromTheEndOfTheMedium)
{
    // The responder answers 50 ms after input is armed; each medium plays for a second and a half or
    // more first. The trial waits for the medium (its begin-to-end time holds it), while the latency
    // holds only the responder's 50 ms and what a busy machine adds to them.
    struct Case {
        const char* name;
        const char* element;
        const char* item;
        int lengthMs;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"sound", "sound", "tone.wav", 1500,
         [](const QString& path) {
             testsupport::writeFile(path, testsupport::toneWav(1500));
             return true;
         }},
        {"video", "video", "clip.mkv", 2000,
         [](const QString& path) {
             testsupport::ClipSpec spec;
             spec.frames = 60;
             return testsupport::writeTestClip(path, spec);
         }},
        {"gif", "video", "anim.gif", 2000,
         [](const QString& path) {
             QList<TestGifFrame> frames;
             for (int i = 0; i < 20; ++i)
                 frames << solidTestGifFrame(0, 0, 32, 32, i % 2, 10);
             testsupport::writeFile(path, writeTestGif(32, 32, {qRgb(255, 0, 0), qRgb(0, 0, 255)}, 0, frames));
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(dir.filePath(QLatin1String(c.item))));
        write(QStringLiteral("pt.vtx"),
              QByteArray("<") + c.element + " medium>\n/items = (\"" + c.item + "\")\n/playthrough = true\n</"
                  + c.element + ">\n"
                  "<values>\n/t0 = 0\n/t1 = 0\n</values>\n"
                  "<trial t>\n/stimulusframes = [1 = medium]\n/validresponse = (\" \")\n"
                  "/ontrialbegin = [values.t0 = script.elapsedtime]\n/ontrialend = [values.t1 = script.elapsedtime]\n"
                  "</trial>\n"
                  "<block b>\n/trials = [1-2 = t]\n</block>\n"
                  "<monkey>\n/latencydistribution = constant(50)\n</monkey>\n"
                  "<data>\n/columns = (trialnum, latency, values.t0, values.t1)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("pt_raw.vtdat")));
        const testsupport::RunOutcome outcome =
            runHere({QStringLiteral("pt.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                    testsupport::DiskAudio::pacedAsSound(QStringLiteral("/dev/null")));
        ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("pt_raw.vtdat"));
        ASSERT_EQ(rows.size(), 2) << outcome.err.toStdString();
        for (const QHash<QString, QString>& row : rows) {
            const qint64 took = row.value(QStringLiteral("values.t1")).toLongLong()
                - row.value(QStringLiteral("values.t0")).toLongLong();
            const qint64 latency = row.value(QStringLiteral("latency")).toLongLong();
            EXPECT_GE(took, c.lengthMs - 50) << "the trial waited for the medium";
            EXPECT_GE(latency, 50);
            // Far below the medium's length: the time it played is not in the latency.
            EXPECT_LT(latency, c.lengthMs / 2);
        }
    }
}
