// A text stimulus through the real binary: its items are drawn in sequence, one per trial, and each
// record of the raw data file names the item shown.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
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
