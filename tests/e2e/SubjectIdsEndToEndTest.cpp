// Subject ids as a research assistant types them, through the real binary: an id with a blank keeps
// every cell of a free-format file in its column, a long id is cut in the names of the files it names
// and kept whole in the data, a dotted id keeps its dots in the names of the captures, and captures of
// runs in the same second are all kept.
#include "support/BinaryRunTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace subjectids {

// One trial a run with a screen capture, its data in one file for every run.
const QByteArray capturedTrial = "<text x>\n/items = (\"X\")\n</text>\n"
                                 "<trial t>\n/stimulusframes = [1 = x]\n/validresponse = (57)\n/screencapture = true\n</trial>\n"
                                 "<block b>\n/trials = [1 = t]\n</block>\n";
// The same, its data in a file of their own per run, named by the subject id and the run's start.
const QByteArray capturedTrialOwnFile =
    capturedTrial + "<data>\n/separatefiles = true\n/columns = (subject, trialnum, response)\n</data>\n";

class SubjectIdsEndToEnd : public testsupport::BinaryRunTest
{
protected:
    testsupport::RunOutcome runAs(const QString& script, const QString& subject)
    {
        return runHere({script, QStringLiteral("-s"), subject, QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                        QStringLiteral("monkey")});
    }
    QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*")) const
    {
        return QDir(dir.filePath(folder)).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // The lines of a data file, without their ends.
    QStringList lines(const QString& name) const
    {
        return QString::fromUtf8(testsupport::readFile(dir.filePath(name))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

} // namespace subjectids

using subjectids::SubjectIdsEndToEnd;

// Free format parts its cells at white space: a blank or a tab of an id would make a cell of its own,
// and every later cell of the record would stand under the wrong column.
TEST_F(SubjectIdsEndToEnd, AnIdWithBlanksAddsNoCellInFreeFormat)
{
    write(QStringLiteral("free.vtx"), "<trial t>\n/validresponse = (57)\n</trial>\n<block b>\n/trials = [1-2 = t]\n</block>\n"
                                      "<data>\n/format = free\n</data>\n");
    const testsupport::RunOutcome outcome = runAs(QStringLiteral("free.vtx"), QStringLiteral("P 12\tb"));
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList written = lines(QStringLiteral("free_raw.vtdat"));
    ASSERT_EQ(written.size(), 3) << written.join('\n').toStdString();
    const int columns = written.first().split(QLatin1Char(' ')).size();
    const int subject = written.first().split(QLatin1Char(' ')).indexOf(QStringLiteral("subject"));
    ASSERT_GE(subject, 0) << written.first().toStdString();
    for (const QString& record : written.mid(1)) {
        const QStringList cells = record.split(QLatin1Char(' '));
        EXPECT_EQ(cells.size(), columns) << record.toStdString();
        EXPECT_EQ(cells.value(subject), QStringLiteral("P_12_b")) << record.toStdString();
    }
}

// An id too long for a file name (300 characters, or 150 emoji of 4 bytes each): the run writes its
// data file and captures under names cut to what the file system takes, the data hold the id whole,
// and the run completes.
TEST_F(SubjectIdsEndToEnd, ALongIdIsCutInFileNamesAndKeptWholeInTheData)
{
    write(QStringLiteral("cap.vtx"), subjectids::capturedTrialOwnFile);
    QString emoji;
    for (int i = 0; i < 150; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    for (const QString& id : {QString(300, QLatin1Char('p')), emoji}) {
        SCOPED_TRACE(id.left(8).toStdString());
        for (const QString& old : QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}, QDir::Files))
            QFile::remove(dir.filePath(old));
        QDir(dir.filePath(QStringLiteral("screencaptures"))).removeRecursively();
        const testsupport::RunOutcome outcome = runAs(QStringLiteral("cap.vtx"), id);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("Verify the path"))) << outcome.err.toStdString();
        const QStringList data = QDir(dir.path()).entryList({QStringLiteral("cap_raw_*.vtdat")}, QDir::Files);
        ASSERT_EQ(data.size(), 1) << outcome.err.toStdString();
        EXPECT_LE(QFile::encodeName(data.first()).size(), 255);
        EXPECT_TRUE(data.first().endsWith(QStringLiteral(".vtdat")));
        const QList<QHash<QString, QString>> rows = records(data.first());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value(QStringLiteral("subject")), id);
        const QStringList captures = filesIn(QStringLiteral("screencaptures"));
        ASSERT_EQ(captures.size(), 1) << outcome.err.toStdString();
        EXPECT_LE(QFile::encodeName(captures.first()).size(), 255);
        EXPECT_TRUE(captures.first().endsWith(QStringLiteral("_1_1.bmp"))) << captures.first().toStdString();
        EXPECT_FALSE(log().contains(QStringLiteral("File name too long"))) << log().toStdString();
    }
}

// A name that no file system takes (a script named with 250 characters, whose data file adds "_raw"
// and the extension) is said to be too long, not a matter of folders or permissions.
TEST_F(SubjectIdsEndToEnd, ADataFileNameTooLongForTheFileSystemIsSaidToBeSo)
{
    const QString name = QString(250, QLatin1Char('s')) + QStringLiteral(".vtx");
    write(name, "<trial t>\n/validresponse = (57)\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n"
                "<data>\n/columns = (subject, trialnum)\n</data>\n");
    const testsupport::RunOutcome outcome = runAs(name, QStringLiteral("1"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Its name is too long for the file system."))) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Verify the path"))) << outcome.err.toStdString();
}

// A batch runs one script three times within a second or two: each run's capture is kept beside the
// others ("_1", "_2" where the name was taken). With a data file per run, a dotted id is whole in the
// capture's name (it once ended at the id's first dot).
TEST_F(SubjectIdsEndToEnd, CapturesOfRunsInTheSameSecondAreAllKeptAndKeepTheIdsDots)
{
    write(QStringLiteral("cap.vtx"), subjectids::capturedTrial);
    write(QStringLiteral("batch.vtx"), "<batch main>\n/file = \"cap.vtx\"\n/file = \"cap.vtx\"\n/file = \"cap.vtx\"\n</batch>\n");
    const testsupport::RunOutcome outcome = runAs(QStringLiteral("batch.vtx"), QStringLiteral("P.12.a"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList captures = filesIn(QStringLiteral("screencaptures"));
    EXPECT_EQ(captures.size(), 3) << captures.join(' ').toStdString();
    EXPECT_EQ(log().count(QStringLiteral("Wrote ScreenFile='")), 3) << log().toStdString();
    for (const QString& capture : captures)
        EXPECT_TRUE(capture.startsWith(QStringLiteral("capraw_P.12.a_"))) << capture.toStdString();

    QDir(dir.filePath(QStringLiteral("screencaptures"))).removeRecursively();
    write(QStringLiteral("own.vtx"), subjectids::capturedTrialOwnFile);
    const testsupport::RunOutcome own = runAs(QStringLiteral("own.vtx"), QStringLiteral("P.12.a"));
    EXPECT_EQ(own.exitCode, 1) << own.err.toStdString();
    const QStringList ownCaptures = filesIn(QStringLiteral("screencaptures"));
    ASSERT_EQ(ownCaptures.size(), 1);
    EXPECT_TRUE(ownCaptures.first().startsWith(QStringLiteral("ownrawP.12.a2"))) << ownCaptures.first().toStdString();
}
