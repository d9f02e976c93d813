// The batch element as the build leaves it: its files, its folders' files, its properties and the
// order its selector draws the files in.

#include "runtime/script/BuildTestSupport.h"

#include "runtime/events/Batch.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/events/GroupAssignment.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vortelan;

namespace {

QString propertyText(Script& script, const QString& fullName)
{
    Property* property = script.findProperty(fullName.toLower(), nullptr);
    return property ? property->getValue().toString() : QStringLiteral("<none>");
}

// EXPECT_EQ does not stop the test, so value(0) is used: it gives a null pointer for an empty list
// where at(0) would be out of range.
Batch* onlyBatch(const Build& build)
{
    EXPECT_EQ(build.script->batches.size(), 1);
    return build.script->batches.value(0);
}

// Draws until the selector has nothing left and keeps the bare file names. The batch is used up
// afterwards, so a second call would give an empty list. There is no limit on the loop; a selector
// that never ended would hang the test.
QStringList drawAll(Batch* batch)
{
    QStringList drawn;
    while (std::optional<Batch::ScriptFile> file = batch->nextScriptFile())
        drawn << QFileInfo(file->path).fileName();
    return drawn;
}

} // namespace

TEST(Batch, FilesAreResolvedAgainstTheScriptFolderAndDrawnInOrderOnce)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch main>\n/file = \"one.vtx\"\n/file = \"sub/two.vtx\"\n"
                                      "/file = \"one.vtx\"\n</batch>\n");
    const Build build(path);
    ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    Batch* batch = onlyBatch(build);
    ASSERT_NE(batch, nullptr);
    // The test does not write one.vtx or sub/two.vtx, yet the build succeeds and keeps all three
    // entries, the repeated one included.
    ASSERT_EQ(batch->scriptFiles.size(), 3);
    EXPECT_EQ(batch->scriptFiles.at(1).path, folder.path(QStringLiteral("sub/two.vtx")));
    EXPECT_EQ(batch->scriptFiles.at(1).secondLocation, folder.path(QStringLiteral("sub/two.vtx")));

    // A file named twice runs twice: each entry is drawn once, in the order given.
    EXPECT_TRUE(batch->hasMoreScriptFiles());
    EXPECT_EQ(drawAll(batch), (QStringList{QStringLiteral("one.vtx"), QStringLiteral("two.vtx"),
                                           QStringLiteral("one.vtx")}));
    EXPECT_FALSE(batch->hasMoreScriptFiles());
    // Drawing past the end gives an empty optional; the selector does not start over.
    EXPECT_FALSE(batch->nextScriptFile().has_value());
}

TEST(Batch, RandomSelectionDrawsEveryFileOnce)
{
    ScriptFolder folder;
    QByteArray text = "<batch main>\n/selectionmode = random\n";
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        text += QStringLiteral("/file = \"f%1.vtx\"\n").arg(i).toUtf8();
        expected << QStringLiteral("f%1.vtx").arg(i);
    }
    const Build build(folder.write(QStringLiteral("batch.vtx"), text + "</batch>\n"));
    ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    // The order is random, so the names are sorted before comparing. Equal lists then mean that
    // none is missing and none came twice. The expected names run from f0 to f7 and are already in
    // sorted order.
    QStringList drawn = drawAll(onlyBatch(build));
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, expected);
}

TEST(Batch, DirectoriesAddTheirScriptFilesInPathOrderWithoutCase)
{
    ScriptFolder folder;
    // The names cover what the folder search must decide: extensions in either case, a subfolder,
    // and two files to be passed over, c.txt and g.vtx.bak, whose last extension is not a
    // script's.
    for (const char* name : {"s/b.VTXC", "s/a.vtx", "s/c.txt", "s/sub/d.vtx", "s/E.exp", "s/f.vrt", "s/g.vtx.bak"})
        folder.write(QString::fromLatin1(name), "x");
    folder.write(QStringLiteral("t/z.vtx"), "x");
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch main>\n/file = \"first.vtx\"\n/directory = \"s\"\n"
                                      "/directory = \"t\"\n</batch>\n");
    const Build build(path);
    ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    Batch* batch = onlyBatch(build);
    QStringList names;
    for (const Batch::ScriptFile& file : qAsConst(batch->scriptFiles)) {
        names << QDir(folder.root()).relativeFilePath(file.path);
        // Files found in a folder have the same path in both fields, like the named files in the
        // first test.
        EXPECT_EQ(file.secondLocation, file.path);
    }
    // E.exp stands between b.VTXC and f.vrt because case is ignored; a plain comparison would put
    // the capital E before a. The file in s/sub sorts by its whole path, after s/f.vrt.
    EXPECT_EQ(names, (QStringList{QStringLiteral("first.vtx"), QStringLiteral("s/a.vtx"), QStringLiteral("s/b.VTXC"),
                                  QStringLiteral("s/E.exp"), QStringLiteral("s/f.vrt"), QStringLiteral("s/sub/d.vtx"),
                                  QStringLiteral("t/z.vtx")}));
}

TEST(Batch, PropertiesNameTheFilesFoldersAndGroups)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("s/x.vtx"), "x");
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch main>\n/file = \"one.vtx\"\n/file = \"two.vtx\"\n/directory = \"s\"\n"
                                      "/subjects = (1, 3 of 4)\n/groupassignment = groupnumber\n</batch>\n");
    testsupport::MessageRecorder recorder;
    // The script is built by hand here, not through Build, because the group id has to be set
    // before build() chooses the batches.
    Script script;
    QString text;
    ASSERT_TRUE(readScriptFile(text, path, QString(), QString(), QString()));
    script.createBuiltInElements();
    // Group id 7 with 4 groups falls into group 3 (7 = 4 + 3). The batch lists groups 1 and 3, so
    // it enters the run list.
    script.groupId = QStringLiteral("7");
    ASSERT_TRUE(script.build(path, path, text)) << recorder.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(script.runList.size(), 1);

    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.file.2")), folder.path(QStringLiteral("two.vtx")));
    // Numbers start at 1 and go on through the files that folders add: two named files, then
    // s/x.vtx as the third.
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.file.3")), folder.path(QStringLiteral("s/x.vtx")));
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.directory.1")), folder.path(QStringLiteral("s")));
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.groupcount")), QStringLiteral("4"));
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.currentgroupnumber")), QStringLiteral("3"));
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.currentscript")), QString());

    // file.n is read-only; directory.n takes a new folder (without collecting its files again).
    Property* file = script.findProperty(QStringLiteral("batch.main.file.1"), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isReadOnly());
    // The count is taken before the write, so the check below shows that the refused write itself
    // caused a message.
    const int before = recorder.texts().size();
    file->setValue(ExpressionValue(QStringLiteral("\"other.vtx\"")));
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.file.1")), folder.path(QStringLiteral("one.vtx")));
    EXPECT_GT(recorder.texts().size(), before);

    Property* directory = script.findProperty(QStringLiteral("batch.main.directory.1"), nullptr);
    ASSERT_NE(directory, nullptr);
    EXPECT_FALSE(directory->isReadOnly());
    directory->setValue(ExpressionValue(QStringLiteral("\"elsewhere\"")));
    // The new value comes back as it was given, not resolved against the script's folder as the
    // folder from the build was.
    EXPECT_EQ(propertyText(script, QStringLiteral("batch.main.directory.1")), QStringLiteral("elsewhere"));
    EXPECT_EQ(script.batches.first()->scriptFiles.size(), 3);
}

// Three batches all ask for the second of two groups, that is, even numbers, and differ only in
// which id they read. The one without a setting must behave like the one set to subjectnumber.
TEST(Batch, GroupAssignmentWithoutASettingReadsTheSubjectId)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch even>\n/subjects = (2 of 2)\n</batch>\n"
                                      "<batch bysubject>\n/subjects = (2 of 2)\n/groupassignment = subjectnumber\n</batch>\n"
                                      "<batch bygroup>\n/subjects = (2 of 2)\n/groupassignment = groupnumber\n</batch>\n");
    // Each row gives the two ids and the batches expected to run. With group 2 and subject 3 the
    // subject is odd, so only bygroup is chosen; with group 1 and subject 4 it is the other way
    // round; with 2 and 4 all three are.
    const struct
    {
        const char* group;
        const char* subject;
        QStringList selected;
    } cases[] = {
        {"2", "3", {QStringLiteral("bygroup")}},
        {"1", "4", {QStringLiteral("even"), QStringLiteral("bysubject")}},
        {"2", "4", {QStringLiteral("even"), QStringLiteral("bysubject"), QStringLiteral("bygroup")}},
    };
    for (const auto& c : cases) {
        testsupport::MessageRecorder recorder;
        // A fresh script for each row, since the batches are chosen during build() from the ids
        // set just before it.
        Script script;
        QString text;
        ASSERT_TRUE(readScriptFile(text, path, QString(), QString(), QString()));
        script.createBuiltInElements();
        script.groupId = QString::fromLatin1(c.group);
        script.subjectId = QString::fromLatin1(c.subject);
        ASSERT_TRUE(script.build(path, path, text));
        QStringList selected;
        for (const Batch* batch : qAsConst(script.runList))
            selected << batch->name();
        // The run list keeps the order of the batches in the script text.
        EXPECT_EQ(selected, c.selected) << c.group << " " << c.subject;
    }
}

// Each bad setting must make the build fail and be reported exactly once. File and folder names
// need double quotes, even when they hold no spaces.
TEST(Batch, SettingsThatDoNotParseAreReported)
{
    ScriptFolder folder;
    const struct
    {
        QByteArray setting;
        QString message;
    } cases[] = {
        {"/groupassignment = bysize", QStringLiteral("'bysize' is not a valid setting.")},
        {"/file = one.vtx", QStringLiteral("Missing double quotes.")},
        {"/directory = s", QStringLiteral("Missing double quotes.")},
    };
    for (const auto& c : cases) {
        // Every row writes batch.vtx again in the same folder, so each build sees just its own
        // setting.
        const Build build(folder.write(QStringLiteral("batch.vtx"), "<batch main>\n" + c.setting + "\n</batch>\n"));
        EXPECT_FALSE(build.result) << c.setting.constData();
        EXPECT_TRUE(build.linesStartingWith(c.message).size() == 1)
            << c.setting.constData() << ": " << build.lines.join(QLatin1Char('\n')).toStdString();
    }
}

// The selection mode is an expression, values.k, whose value 2 picks the second file at each draw.
// Nothing gets used up that way, so the number of files sets the end: two files, two draws, both
// of them two.vtx.
TEST(Batch, AnIndexSelectionStillEndsAfterAsManyDrawsAsFiles)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch main>\n/file = \"one.vtx\"\n/file = \"two.vtx\"\n/selectionmode = values.k\n"
                                      "</batch>\n<values>\n/k = 2\n</values>\n");
    const Build build(path);
    ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    Batch* batch = onlyBatch(build);
    QStringList drawn;
    // The limit of 10 keeps a batch that never ends from hanging the test; drawAll has no such
    // limit.
    for (int i = 0; i < 10 && batch->hasMoreScriptFiles(); ++i) {
        std::optional<Batch::ScriptFile> file = batch->nextScriptFile();
        // An empty draw is recorded as "none", so it would show up in the comparison below instead
        // of being lost.
        drawn << (file ? QFileInfo(file->path).fileName() : QStringLiteral("none"));
    }
    EXPECT_EQ(drawn, (QStringList{QStringLiteral("two.vtx"), QStringLiteral("two.vtx")}));
}
