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
