// A text stimulus through the real binary: its items are drawn in sequence, one per trial, and each
// record of the raw data file names the item shown.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StimulusEndToEnd, ASequenceOfItemsIsRecordedTrialByTrial)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("s.vtx"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<text t>\n/items = (\"A\", \"B\", \"C\")\n/select = sequence\n</text>\n"
                   "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\" \")\n</trial>\n"
                   "<block b>\n/trials = [1-3 = tr]\n</block>\n");
    }
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("12"), QStringLiteral("-g"), QStringLiteral("3"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("s_raw.vtdat")));
    ASSERT_GE(data.columns.size(), 3);
    EXPECT_EQ(data.columns.mid(data.columns.size() - 3),
              (QStringList{QStringLiteral("stimulusnumber1"), QStringLiteral("stimulusitem1"), QStringLiteral("stimulusonset1")}));
    ASSERT_EQ(data.records.size(), 3);
    QStringList items;
    for (const auto& record : data.records)
        items << record.value(QStringLiteral("stimulusitem1"));
    EXPECT_EQ(items, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

// A trial's frame that chooses its stimulus without repeats never shows the same one on two trials in a
// row, also where the order of its three stimuli is used up and a new one is drawn (every third trial).
TEST(StimulusEndToEnd, ANoRepeatFrameNeverShowsTheSameStimulusTwiceInARow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* mode : {"noreplacenorepeat", "replacenorepeat"}) {
        SCOPED_TRACE(mode);
        const QString script = dir.filePath(QStringLiteral("%1.vtx").arg(QLatin1String(mode)));
        {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("<text sa>\n/items = (\"A\")\n</text>\n<text sb>\n/items = (\"B\")\n</text>\n"
                                  "<text sc>\n/items = (\"C\")\n</text>\n"
                                  "<trial tr>\n/stimulusframes = [1 = ")
                       + mode
                       + "(sa, sb, sc)]\n/validresponse = (\" \")\n/timeout = 1\n</trial>\n"
                         "<block b>\n/trials = [1-150 = tr]\n</block>\n"
                         "<data>\n/columns = (trialnum, stimulusitem)\n</data>\n");
        }
        const testsupport::ProcessResult run = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
             QStringLiteral("-m"), QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

        const testsupport::DataTable data =
            testsupport::readDataFile(dir.filePath(QStringLiteral("%1_raw.vtdat").arg(QLatin1String(mode))));
        ASSERT_EQ(data.records.size(), 150);
        QStringList shown;
        for (const auto& record : data.records)
            shown << record.value(QStringLiteral("stimulusitem1"));
        for (const char* item : {"A", "B", "C"})
            EXPECT_GT(shown.count(QLatin1String(item)), 20) << item;
        for (int i = 1; i < shown.size(); ++i)
            EXPECT_NE(shown.at(i), shown.at(i - 1)) << "trials " << i << " and " << i + 1;
    }
}

// A stimulus's onset property reads -1 in a trial that does not show it, not the onset of the last trial
// that did; this holds for the timed frames and for the numbered ones, and for the first onset named
// by its number before the stimulus was ever shown.
TEST(StimulusEndToEnd, AnOnsetReadsMinusOneInATrialThatDoesNotShowTheStimulus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        const char* framesOfA;
        const char* framesOfB;
        qint64 earliestA;
    };
    for (const Case& c : {Case{"times", "/stimulustimes = [100 = a]", "/stimulustimes = [0 = b]", 100},
                          Case{"frames", "/stimulusframes = [3 = a]", "/stimulusframes = [1 = b]", 1}}) {
        SCOPED_TRACE(c.name);
        const QString script = dir.filePath(QStringLiteral("%1.vtx").arg(QLatin1String(c.name)));
        {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("<text a>\n/items = (\"A\")\n</text>\n<text b>\n/items = (\"B\")\n</text>\n"
                                  "<trial ta>\n")
                       + c.framesOfA
                       + "\n/validresponse = (noresponse)\n/timeout = 300\n</trial>\n<trial tb>\n" + c.framesOfB
                       + "\n/validresponse = (noresponse)\n/timeout = 300\n</trial>\n"
                         "<block b>\n/trials = [1 = ta; 2 = tb; 3 = tb; 4 = ta]\n</block>\n"
                         "<data>\n/columns = (trialnum, trialcode, text.a.stimulusonset, text.b.stimulusonset, "
                         "text.b.stimulusonset.1)\n</data>\n");
        }
        const testsupport::ProcessResult run = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
             QStringLiteral("-m"), QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("Invalid expression")) << run.err.toStdString();

        const testsupport::DataTable data =
            testsupport::readDataFile(dir.filePath(QStringLiteral("%1_raw.vtdat").arg(QLatin1String(c.name))));
        ASSERT_EQ(data.records.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const auto& record = data.records.at(i);
            const bool showsA = record.value(QStringLiteral("trialcode")) == QLatin1String("ta");
            const qint64 onsetA = record.value(QStringLiteral("text.a.stimulusonset")).toLongLong();
            const qint64 onsetB = record.value(QStringLiteral("text.b.stimulusonset")).toLongLong();
            SCOPED_TRACE(testing::Message() << "trial " << i + 1 << ": a " << onsetA << ", b " << onsetB);
            EXPECT_EQ(showsA, i == 0 || i == 3);
            EXPECT_EQ(onsetA >= 0, showsA);
            EXPECT_EQ(onsetB >= 0, !showsA);
            EXPECT_EQ(record.value(QStringLiteral("text.b.stimulusonset.1")), QString::number(onsetB));
            EXPECT_TRUE(onsetA == -1 || onsetA >= c.earliestA);
        }
    }
}

// Where the system's font configuration finds no font, a text cannot be shown: the run fails at the
// first text with one line that says why, and records no trial whose text nobody saw. A run with a web
// page fails the same way at its start, before the web engine starts: the engine ended the whole
// program there, without a word or a record.
TEST(StimulusEndToEnd, ATextOrAPageWithNoFontToShowItInFailsTheRunWithOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("fonts.conf")),
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("text.htm")), "<html><body><p>Hello</p></body></html>");
    testsupport::writeFile(dir.filePath(QStringLiteral("green.htm")), "<html><body style=\"background: #0f0\"></body></html>");
    const struct {
        const char* name;
        const char* stimulus;
        const char* family;  // null: whichever the program's own font is
    } cases[] = {
        {"hello", "<text s>\n/items = (\"HELLO WORLD\")\n</text>\n", "Arial"},
        {"textpage", "<html s>\n/items = (\"text.htm\")\n</html>\n", nullptr},
        {"greenpage", "<html s>\n/items = (\"green.htm\")\n</html>\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = dir.filePath(QLatin1String(c.name) + QStringLiteral(".vtx"));
        testsupport::writeFile(script, QByteArray(c.stimulus)
                                           + "<trial t>\n/stimulusframes = [1 = s]\n/validresponse = (\" \")\n/timeout = 100\n</trial>\n"
                                             "<block b>\n/trials = [1-3 = t]\n</block>\n"
                                             "<data>\n/columns = (trialnum, stimulusonset)\n</data>\n");
        const testsupport::ProcessResult run = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
             QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("FONTCONFIG_FILE=") + dir.filePath(QStringLiteral("fonts.conf"))});
        const QString err = QString::fromUtf8(run.err);
        EXPECT_EQ(run.exitCode, 0) << err.toStdString();
        const QRegularExpression said(
            QStringLiteral("No font could be loaded to show text in '([^']*)': the system's font configuration \\(fontconfig\\) "
                           "offers none\\."));
        EXPECT_EQ(err.count(said), 1) << err.toStdString();
        if (c.family) {
            EXPECT_EQ(said.match(err).captured(1), QLatin1String(c.family));
        }
        EXPECT_FALSE(err.contains(QStringLiteral("Script completed successfully"))) << err.toStdString();
        const QString data = dir.filePath(QLatin1String(c.name) + QStringLiteral("_raw.vtdat"));
        if (QFileInfo::exists(data)) {
            EXPECT_TRUE(testsupport::readDataFile(data).records.isEmpty());
        }
    }
}
