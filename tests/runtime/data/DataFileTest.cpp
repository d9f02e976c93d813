#include "runtime/data/DataFile.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/events/Event.h"

#include "DataTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

using vortelan::DataFile;
using vortelan::DataFileBase;
using vortelan::DiagnosticMessage;

const QString kHeader = QStringLiteral("date\tsubject\r\n");

QString record(int n)
{
    return QStringLiteral("030524\t7\t%1\r\n").arg(n);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file whose writes fail while told to: half of the block reaches the disk first, as when the disk
// fills up in the middle of a record.
class FailingDataFile : public DataFile
{
public:
    using DataFile::DataFile;
    bool failing = false;

    bool writeBlock(const QByteArray& bytes) override
    {
        if (!failing)
            return DataFile::writeBlock(bytes);
        DataFile::writeBlock(bytes.left(bytes.size() / 2));
        return false;
    }
};

bool anyMessageContains(const testsupport::MessageRecorder& recorder, const QString& part)
{
    for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
        if (message.text().contains(part))
            return true;
    }
    return false;
}

struct NamingCase
{
    const char* location; // relative locations are read against the script's folder ("{dir}" stands for it)
    const char* name;
    bool encrypt;
    bool separate;
    int kind;
    const char* fileName;
    const char* path;
};

TEST(DataFileNaming, FileNamesFollowTheLocationKind)
{
    DataScript scene(QStringLiteral("a/b:c"));
    const QString ts = DataScript::timeStamp();
    const NamingCase cases[] = {
        {"s_raw.vtdat", "s_raw", false, false, 1, "s_raw.vtdat", "{dir}/s_raw.vtdat"},
        {"s_raw.vtdat", "s_raw", false, true, 1, "s_raw_a_b_c_TS.vtdat", "{dir}/s_raw_a_b_c_TS.vtdat"},
        {"s_raw.vtdat", "s_raw", true, false, 1, "s_raw_a_b_c_TS.vtdatc", "{dir}/s_raw_a_b_c_TS.vtdatc"},
        {"//server/share/exp/x.vtdat", "x", false, false, 2, "x_a_b_c_TS.vtdat", "//server/share/exp/x_a_b_c_TS.vtdat"},
        {"ftp://u:pw@host/dir/x.vtdat", "x", false, false, 3, "x.TS.vtdat", "ftp://u:pw@host/dir/x.TS.vtdat"},
        // Named by the decoded name, which the URL carries encoded again; decoded, "/" is no separator.
        {"ftp://host/my%20dir/a%20b%23%2F.vtdat", "", false, false, 3, "a b#_.TS.vtdat", "ftp://host/my%20dir/a%20b%23_.TS.vtdat"},
        {"mailto:lab@example.org", "s_raw", false, false, 4, "s_raw.TS.vtdat", "mailto:lab@example.org"},
        {"https://data.example/upload", "s_raw", true, false, 6, "s_raw.TS.vtdatc", "https://data.example/upload"},
    };
    for (const NamingCase& c : cases) {
        DataFile file(nullptr, c.encrypt, QStringLiteral("pw"), c.separate, false);
        QString location = QString::fromLatin1(c.location);
        SCOPED_TRACE(c.location);
        EXPECT_TRUE(file.open(c.kind, location, QString::fromLatin1(c.name)));
        auto expand = [&](const char* text) {
            return QString::fromLatin1(text).replace(QStringLiteral("TS"), ts).replace(QStringLiteral("{dir}"), scene.folder());
        };
        EXPECT_EQ(file.locationKind(), c.kind);
        EXPECT_EQ(file.fileName(), expand(c.fileName));
        EXPECT_EQ(file.path(), expand(c.path));
    }
    // Testing a local folder leaves nothing behind.
    EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files), QStringList{QStringLiteral("s.vtx")});
}

TEST(DataFileNaming, LocationsAreShownWithoutUserInformation)
{
    EXPECT_EQ(vortelan::shownLocation(QStringLiteral("ftp://lab:secret@host/dir/x.vtdat")),
              QStringLiteral("ftp://host/dir/x.vtdat"));
    EXPECT_EQ(vortelan::shownLocation(QStringLiteral("https://u:p@h/up?x=1")), QStringLiteral("https://h/up?x=1"));
    EXPECT_EQ(vortelan::shownLocation(QStringLiteral("/data/x.vtdat")), QStringLiteral("/data/x.vtdat"));
    EXPECT_EQ(DataFileBase::fileNamePart(QStringLiteral("../x\\y:z\t")), QStringLiteral(".._x_y_z_"));
}

TEST(DataFileNaming, AMissingFolderCannotBeOpened)
{
    DataScript scene;
    DataFile file(nullptr, false, QString(), false, false);
    EXPECT_FALSE(file.open(1, scene.path(QStringLiteral("missing/s_raw.vtdat")), QStringLiteral("s_raw")));
}

// The folder of a file that does not exist yet is tested with a name of the run's own: the file's own
// name, which another run may open meanwhile, is never made or removed, and nothing is left behind.
TEST(DataFileNaming, ANewFilesFolderIsTestedWithoutTheFilesName)
{
    DataScript scene;
    const QStringList before = QDir(scene.folder()).entryList(QDir::Files | QDir::Hidden);
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files | QDir::Hidden), before);

    // Where the folder takes no new file, the test says so (where a permission can stop this user).
    QFile::setPermissions(scene.folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool stopped = !QFileInfo(scene.folder()).isWritable();
    DataFile refused(nullptr, false, QString(), false, false);
    const bool opened = refused.open(1, QStringLiteral("t_raw.vtdat"), QStringLiteral("t_raw"));
    QFile::setPermissions(scene.folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (stopped) {
        EXPECT_FALSE(opened);
    }
    EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST(DataFileAppend, HeaderWaitsForTheFirstRecordAndEveryRecordIsOnDiskAtOnce)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    {
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
        EXPECT_EQ(file.fileSize(), 0);
        EXPECT_TRUE(file.append(kHeader, false));
        EXPECT_TRUE(file.save());
        EXPECT_FALSE(QFileInfo::exists(path)) << "no record, no file";
        EXPECT_FALSE(file.hasCommittedData());
    }
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    EXPECT_TRUE(file.append(record(1), true));
    // Before any save, as a killed process would leave it.
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
    EXPECT_TRUE(file.append(record(2), true));
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1) + record(2)).toUtf8());
    EXPECT_TRUE(file.save());
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::Data, path));
    EXPECT_TRUE(logText().contains(QStringLiteral("Data file: %1").arg(path)));
}

TEST(DataFileAppend, ASecondRunAppendsWithoutAHeader)
{
    DataScript scene;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    const QByteArray first = (kHeader + record(1)).toUtf8();
    writeBytes(path, first);

    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    EXPECT_EQ(file.fileSize(), first.size());
    file.append(record(2), true);
    EXPECT_TRUE(file.save());
    const QByteArray now = testsupport::readFile(path);
    EXPECT_TRUE(now.startsWith(first));
    EXPECT_EQ(now, first + record(2).toUtf8());
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Closed DataFile='%1'. Final FileSize=%2 bytes.").arg(path).arg(now.size())));
}

TEST(DataFileAppend, DamagedFilesAreSetAsideUnchanged)
{
    for (const QByteArray& old : {QByteArray("ab"), QByteArray("x\ty\n"), QByteArray("\r")}) {
        DataScript scene;
        testsupport::MessageRecorder recorder;
        const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
        const QString altered = scene.path(QStringLiteral("s_raw_%1.altered.vtdat").arg(DataScript::timeStamp()));
        writeBytes(path, old);

        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
        EXPECT_EQ(file.fileSize(), 0) << old.toStdString();
        file.append(kHeader, false);
        file.append(record(1), true);
        EXPECT_TRUE(file.save());
        EXPECT_EQ(testsupport::readFile(altered), old);
        EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
        const QString renamed = QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(path, altered);
        EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ScriptWarning, renamed));
        EXPECT_TRUE(logText().contains(renamed));
    }
}

TEST(DataFileAppend, AFailedRenameKeepsTheOldFileAndWritesTheRunBesideIt)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    // A name the file system takes, whose set-aside name (its stamp and ".altered" added) it does not,
    // while the run's own file (subject and stamp) still fits.
    const QString base = QStringLiteral("s").repeated(220);
    const QString path = scene.path(base + QStringLiteral(".vtdat"));
    const QString altered = scene.path(QStringLiteral("%1_%2.altered.vtdat").arg(base, DataScript::timeStamp()));
    writeBytes(path, "damaged");

    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, base + QStringLiteral(".vtdat"), base));
    EXPECT_EQ(file.fileSize(), 0);
    file.append(kHeader, false);
    file.append(record(1), true);
    file.append(record(2), true);
    EXPECT_TRUE(file.save());

    const QString runFile = scene.path(QStringLiteral("%1_7_%2.vtdat").arg(base, DataScript::timeStamp()));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("damaged"));
    EXPECT_EQ(testsupport::readFile(runFile), (kHeader + record(1) + record(2)).toUtf8());
    EXPECT_EQ(file.path(), runFile);
    EXPECT_FALSE(QFileInfo::exists(altered));
    // One message, in the program's words, says why and where the data went.
    const QString said = QStringLiteral("The data file '%1' holds other data and could not be set aside (file name too long): "
                                        "the data of this run are written to '%2'.")
                             .arg(path, runFile);
    EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ScriptWarning), QStringList{said});
    EXPECT_TRUE(recorder.textsOfType(DiagnosticMessage::ExecutionError).isEmpty());
}

// Files that one run sets aside under one stamp (two streams of the run met the same name) each keep
// their own name: the second takes a number after the stamp.
TEST(DataFileAppend, ASecondFileSetAsideUnderOneStampTakesANumber)
{
    DataScript scene;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    const QString first = scene.path(QStringLiteral("s_raw_%1.altered.vtdat").arg(DataScript::timeStamp()));
    const QString second = scene.path(QStringLiteral("s_raw_%1_1.altered.vtdat").arg(DataScript::timeStamp()));
    writeBytes(first, "set aside before");
    writeBytes(path, "other\theader\r\n1\t2\r\n");

    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    EXPECT_TRUE(file.append(record(1), true));
    EXPECT_TRUE(file.save());
    EXPECT_EQ(testsupport::readFile(first), QByteArray("set aside before"));
    EXPECT_EQ(testsupport::readFile(second), QByteArray("other\theader\r\n1\t2\r\n"));
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
    // The name holds this run's start; the log line says when the data set aside were written too.
    const QString lastWritten = QLocale::c().toString(QFileInfo(second).lastModified(), QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Renamed invalid data file '%1' to '%2'. Its name holds %3, the start of the "
                                                  "run that set it aside; its data were last written at %4.")
                                       .arg(path, second, DataScript::timeStamp(), lastWritten)))
        << logText().toStdString();
}

// What an earlier version or an editor left at the head of a file is this run's header still: a
// byte-order mark before it, blanks and tabs after it. Another header, or without one records of
// another number of cells, set the file aside.
TEST(DataFileAppend, TheFirstLineIsComparedAsAReaderSeesIt)
{
    const struct
    {
        const char* what;
        QByteArray existing;
        bool labels;
        bool appended;
    } cases[] = {
        {"the same header", "date\tsubject\r\n1\t2\r\n", true, true},
        {"a byte-order mark", "\xEF\xBB\xBF" "date\tsubject\r\n1\t2\r\n", true, true},
        {"a trailing tab", "date\tsubject\t\r\n1\t2\r\n", true, true},
        {"trailing blanks and tabs", "date\tsubject \t \r\n1\t2\r\n", true, true},
        {"another header", "date\tgroup\r\n1\t2\r\n", true, false},
        {"a longer header", "date\tsubject\tgroup\r\n1\t2\t3\r\n", true, false},
        {"no header, as many cells", "1\t2\t3\r\n", false, true},
        {"no header, fewer cells", "1\t2\r\n", false, false},
        {"no header, more cells", "1\t2\t3\t4\r\n", false, false},
        {"no header, a byte-order mark", "\xEF\xBB\xBF" "1\t2\t3\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataScript scene;
        const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
        const QString altered = scene.path(QStringLiteral("s_raw_%1.altered.vtdat").arg(DataScript::timeStamp()));
        writeBytes(path, c.existing);
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
        const QString header = c.labels ? kHeader : QString();
        const QString line = c.labels ? record(1) : QStringLiteral("7\t8\t9\r\n");
        if (c.labels)
            file.append(header, false);
        else
            file.setRecordLayout(3, QStringLiteral("\t"));
        EXPECT_TRUE(file.append(line, true));
        EXPECT_TRUE(file.save());
        if (c.appended) {
            EXPECT_EQ(testsupport::readFile(path), c.existing + line.toUtf8());
            EXPECT_FALSE(QFileInfo::exists(altered));
        } else {
            EXPECT_EQ(testsupport::readFile(altered), c.existing);
            EXPECT_EQ(testsupport::readFile(path), (header + line).toUtf8());
        }
    }
}

// Another program appends to the file while the run writes it, its last line without a line end:
// the run's next record begins a line of its own.
TEST(DataFileAppend, AnotherWritersUnendedLineIsEndedBeforeTheNextRecord)
{
    const struct
    {
        QByteArray others;
        QByteArray between;
    } cases[] = {
        {"partial-no-newline2", "\r\n"},
        {"partial with a CR\r", "\n"},
        {"a whole line\r\n", ""},
        {"a line ended by LF\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others.toStdString());
        DataScript scene;
        testsupport::MessageRecorder recorder;
        const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
        file.append(kHeader, false);
        EXPECT_TRUE(file.append(record(1), true));
        {
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append));
            other.write(c.others);
        }
        EXPECT_TRUE(file.append(record(2), true));
        EXPECT_TRUE(file.save());
        EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8() + c.others + c.between + record(2).toUtf8());
        EXPECT_FALSE(anyMessageContains(recorder, QStringLiteral("validation failure")));
    }
}

// Another run sets the file aside (renames it) after this run's first record: this run's records go on
// into it, the save succeeds and names where they are, and nothing is copied.
TEST(DataFileAppend, AFileSetAsideByAnotherRunKeepsThisRunsRecords)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    const QString aside = scene.path(QStringLiteral("s_raw_other.altered.vtdat"));
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    EXPECT_TRUE(file.append(record(1), true));
    ASSERT_TRUE(QFile::rename(path, aside));
    writeBytes(path, "other\theader\r\n");
    EXPECT_TRUE(file.append(record(2), true));
    EXPECT_TRUE(file.save());

    EXPECT_EQ(testsupport::readFile(aside), (kHeader + record(1) + record(2)).toUtf8());
    EXPECT_EQ(testsupport::readFile(path), QByteArray("other\theader\r\n"));
    EXPECT_EQ(file.path(), aside);
    EXPECT_EQ(scene.script->errorCount, 0);
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ScriptWarning,
                                QStringLiteral("Data of this run are written to '%1'.").arg(aside)));
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::Data, aside));
    EXPECT_FALSE(anyMessageContains(recorder, QStringLiteral("validation failure")));
    EXPECT_FALSE(anyMessageContains(recorder, QStringLiteral("saved locally")));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).filter(QStringLiteral("vtdat")).size(), 2);
}

// The check at the close is of this run's own bytes: a file that lost some of them (cut short by
// someone else) is reported, with the sizes.
TEST(DataFileAppend, BytesOfThisRunMissingAtTheCloseAreReported)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    EXPECT_TRUE(file.append(record(1), true));
    EXPECT_TRUE(file.append(record(2), true));
    const qint64 whole = QFileInfo(path).size();
    ASSERT_TRUE(QFile::resize(path, whole - 3));
    file.save();
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ScriptWarning,
                                QStringLiteral("Data file write validation failure! Expected %1 bytes but found %2 bytes in file '%3'")
                                    .arg(whole)
                                    .arg(whole - 3)
                                    .arg(path)));
}

TEST(DataFileAppend, RecordsThatFailToReachTheDiskAreKeptAndWrittenLater)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    FailingDataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    EXPECT_TRUE(file.append(record(1), true));
    file.failing = true;
    EXPECT_FALSE(file.append(record(2), true));
    EXPECT_FALSE(file.append(record(3), true));
    // No half record is left in the file.
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
    EXPECT_EQ(countMessages(recorder, DataFileBase::unableToSaveText().arg(path)), 1);
    file.failing = false;
    EXPECT_TRUE(file.append(record(4), true));
    EXPECT_TRUE(file.save());
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1) + record(2) + record(3) + record(4)).toUtf8());
    EXPECT_EQ(scene.script->errorCount, 0);
}

TEST(DataFileAppend, WhatNeverReachedTheFileGoesToALocalCopyOnce)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    const QString copy = scene.path(QStringLiteral("s_raw_1.vtdat"));
    FailingDataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    file.append(record(1), true);
    file.failing = true;
    file.append(record(2), true);
    file.append(record(3), true);

    EXPECT_FALSE(file.save()) << "a copy elsewhere is no successful save";
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
    EXPECT_EQ(testsupport::readFile(copy), (kHeader + record(2) + record(3)).toUtf8());
    // Both places of the data are named.
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                QStringLiteral("The data were saved locally to '%1'; the records written before it are in '%2'.")
                                    .arg(copy, path)));
    EXPECT_EQ(scene.script->errorCount, 1);

    // The save at shutdown tries again, but makes no second copy of the same data.
    EXPECT_FALSE(file.save());
    EXPECT_FALSE(QFileInfo::exists(scene.path(QStringLiteral("s_raw_2.vtdat"))));
    EXPECT_EQ(scene.script->errorCount, 1);
}

// A disk that refuses the very first record: the empty file the run made is not left behind (it would
// pass for a run without data), and the local copy takes its name.
TEST(DataFileAppend, AFileThatNeverTookARecordIsNotLeftBehind)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    FailingDataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdat"), QStringLiteral("s_raw")));
    file.failing = true;
    file.append(kHeader, false);
    EXPECT_FALSE(file.append(record(1), true));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(file.save());
    EXPECT_EQ(testsupport::readFile(path), (kHeader + record(1)).toUtf8());
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.vtdat")}), QStringList{QStringLiteral("s_raw.vtdat")});
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                QStringLiteral("The data were saved locally to '%1'.").arg(path)));
}

// The file is deleted, or another file takes its name (a save from elsewhere), while the run writes
// it: the records went into a file nobody can open. The save fails as on a full disk and the whole
// file, earlier runs' records included, goes to a local copy.
TEST(DataFileAppend, AFileLostWhileItIsWrittenFailsTheSaveAndIsCopiedWhole)
{
    const struct
    {
        const char* what;
        bool encrypt;
        bool replace;
        const char* copyName; // "{ts}" stands for the time stamp
    } cases[] = {
        {"deleted", false, false, "s_raw.vtdat"},
        {"replaced", false, true, "s_raw_1.vtdat"},
        {"encrypted and deleted", true, false, "s_raw_7_{ts}.vtdatc"},
    };
    for (const auto& c : cases) {
        DataScript scene;
        testsupport::MessageRecorder recorder;
        const QByteArray earlier = (kHeader + record(1)).toUtf8();
        if (!c.encrypt)
            writeBytes(scene.path(QStringLiteral("s_raw.vtdat")), earlier);
        DataFile file(nullptr, c.encrypt, QStringLiteral("pw"), false, false);
        ASSERT_TRUE(file.open(1, c.encrypt ? QStringLiteral("s_raw.vtdatc") : QStringLiteral("s_raw.vtdat"),
                              QStringLiteral("s_raw")));
        if (file.fileSize() == 0)
            file.append(kHeader, false);
        EXPECT_TRUE(file.append(record(2), true));
        const QString path = file.path();
        ASSERT_TRUE(QFile::remove(path)) << c.what;
        if (c.replace)
            writeBytes(path, "someone else's");
        EXPECT_TRUE(file.append(record(3), true)) << c.what;

        EXPECT_FALSE(file.save()) << c.what;
        const QString copy = scene.path(QString::fromLatin1(c.copyName).replace(QStringLiteral("{ts}"), DataScript::timeStamp()));
        if (c.encrypt) {
            EXPECT_EQ(pythonDecipher(copy, QStringLiteral("pw")), (kHeader + record(2) + record(3)).toUtf8() + QByteArray(1, '\0'))
                << c.what;
        } else {
            EXPECT_EQ(testsupport::readFile(copy), earlier + (record(2) + record(3)).toUtf8()) << c.what;
        }
        if (c.replace) {
            EXPECT_EQ(testsupport::readFile(path), QByteArray("someone else's"));
        }
        EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError, DataFileBase::unableToSaveText().arg(path)))
            << c.what;
        EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                    QStringLiteral("The data were saved locally to '%1'.").arg(copy)))
            << c.what;
        EXPECT_EQ(scene.script->errorCount, 1) << c.what;

        // Saved again at shutdown: still no success, and no second copy.
        EXPECT_FALSE(file.save()) << c.what;
        EXPECT_EQ(scene.script->errorCount, 1) << c.what;
    }
}

TEST(DataFileEncrypted, RecordsAreEncipheredAsTheyComeAndReadBackWhole)
{
    DataScript scene;
    const QString path = scene.path(QStringLiteral("s_raw_7_%1.vtdatc").arg(DataScript::timeStamp()));
    DataFile file(nullptr, true, QStringLiteral("pw"), false, false);
    ASSERT_TRUE(file.open(1, QStringLiteral("s_raw.vtdatc"), QStringLiteral("s_raw")));
    EXPECT_EQ(file.fileSize(), 0);
    file.append(kHeader, false);
    file.append(record(1), true);
    file.append(record(2), true);

    // A run killed now leaves whole records behind, and the NUL that proves the password after them.
    const QByteArray killed = pythonDecipher(path, QStringLiteral("pw"));
    EXPECT_EQ(killed, (kHeader + record(1) + record(2)).toUtf8() + QByteArray(1, '\0'));

    file.append(record(3), true);
    EXPECT_TRUE(file.save());
    const QByteArray plain = (kHeader + record(1) + record(2) + record(3)).toUtf8() + QByteArray(1, '\0');
    EXPECT_EQ(pythonDecipher(path, QStringLiteral("pw")), plain);
    // Byte for byte what enciphering the whole text at once gives.
    QByteArray whole;
    ASSERT_TRUE(vortelan::encryptData(plain, "pw", whole));
    EXPECT_EQ(testsupport::readFile(path), whole);
}

TEST(DataFileSave, AMailLocationKeepsALocalCopyAndFails)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(4, QStringLiteral("mailto:lab@example.org"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    file.append(record(1), true);
    file.append(record(2), true);
    EXPECT_FALSE(file.save());

    const QString copy = scene.path(QStringLiteral("s_raw.%1.vtdat").arg(DataScript::timeStamp()));
    EXPECT_EQ(testsupport::readFile(copy), (kHeader + record(1) + record(2)).toUtf8());
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                DataFileBase::unableToSaveText().arg(QStringLiteral("mailto:lab@example.org"))));
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                QStringLiteral("The data were saved locally to '%1'.").arg(copy)));
    EXPECT_EQ(scene.script->errorCount, 1);
}

// A file that leaves the computer at the save (ftp, mail, web) has each record in its local copy as
// soon as the record comes, enciphered as the copy is kept: a crash keeps what was recorded. A record
// that cannot be written there is written with the next one, and fails nothing: the data are sent whole.
TEST(DataFileSave, EachRecordOfAFileThatLeavesTheComputerIsInItsLocalCopyAtOnce)
{
    const struct
    {
        const char* name;
        int kind;
        const char* location;
        bool encrypt;
    } cases[] = {
        {"http", 5, "http://127.0.0.1:1/up", false},
        {"https, enciphered", 6, "https://127.0.0.1:1/up", true},
        {"ftp", 3, "ftp://127.0.0.1:1/up/", false},
        {"mail, enciphered", 4, "mailto:lab@example.org", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataScript scene;
        testsupport::MessageRecorder recorder;
        FailingDataFile file(nullptr, c.encrypt, QStringLiteral("pw"), false, false);
        ASSERT_TRUE(file.open(c.kind, QString::fromLatin1(c.location), QStringLiteral("s_raw")));
        const QString copy = scene.path(file.fileName());
        const auto copied = [&] {
            const QByteArray bytes = testsupport::readFile(copy);
            QByteArray plain;
            if (!c.encrypt)
                return bytes;
            EXPECT_TRUE(vortelan::decryptData(bytes, "pw", plain));
            // The copy ends with the NUL that proves the password at every moment.
            EXPECT_TRUE(plain.endsWith('\0'));
            plain.chop(1);
            return plain;
        };
        file.append(kHeader, false);
        EXPECT_FALSE(QFileInfo::exists(copy)) << "a header alone makes no file";
        file.append(record(1), true);
        EXPECT_EQ(copied(), (kHeader + record(1)).toUtf8());
        file.failing = true;
        file.append(record(2), true);
        EXPECT_EQ(copied(), (kHeader + record(1)).toUtf8());
        file.failing = false;
        file.append(record(3), true);
        EXPECT_EQ(copied(), (kHeader + record(1) + record(2) + record(3)).toUtf8());
        EXPECT_TRUE(recorder.messages().empty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files), QStringList({QStringLiteral("s.vtx"), file.fileName()}));
    }
}

TEST(DataFileSave, AnUploadWithoutAnAccountSaysWhyOnceAndIsCopiedLocally)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    FastRetryClock clock;
    DataFile file(nullptr, true, QStringLiteral("pw"), false, false);
    ASSERT_TRUE(file.open(6, QStringLiteral("https://u:secret@data.example/upload"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    file.append(record(1), true);
    EXPECT_FALSE(file.save());
    // Without an account no attempt can reach the server, now or after a pause: one says why.
    EXPECT_EQ(file.attempts(), 1);
    EXPECT_EQ(countMessages(recorder, QStringLiteral("Must specify /userid for data location 'https://data.example/upload'.")), 1);
    EXPECT_EQ(countMessages(recorder, DataFileBase::unableToSaveText().arg(file.fileName())), 1);
    for (const vortelan::DiagnosticMessage& message : recorder.messages())
        EXPECT_FALSE(message.text().startsWith(QStringLiteral("System error"))) << message.text().toStdString();

    const QString copy = scene.path(QStringLiteral("s_raw.%1.vtdatc").arg(DataScript::timeStamp()));
    EXPECT_EQ(pythonDecipher(copy, QStringLiteral("pw")), (kHeader + record(1)).toUtf8() + QByteArray(1, '\0'));
    for (const vortelan::DiagnosticMessage& message : recorder.messages())
        EXPECT_FALSE(message.text().contains(QStringLiteral("secret"))) << message.text().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("secret")));
}

TEST(DataFileSave, AShareThatCannotBeReachedEndsInTheUsersDataFolder)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    // The script's own folder is gone, so the copy goes to the user's data folder.
    scene.setScriptPath(scene.path(QStringLiteral("gone/s.vtx")));
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(2, QStringLiteral("//nowhere-server/share/s_raw.vtdat"), QStringLiteral("s_raw")));
    file.append(kHeader, false);
    file.append(record(1), true);
    EXPECT_FALSE(file.save());
    EXPECT_EQ(file.attempts(), 1);

    const QString folder = testsupport::processRoot();
    QString copy;
    for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
        if (message.text().startsWith(QStringLiteral("The data were saved locally to '")))
            copy = message.text().section(QLatin1Char('\''), 1, 1);
    }
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/Vortelan/Data/s_raw_7_%1.vtdat").arg(DataScript::timeStamp())))
        << copy.toStdString();
    EXPECT_EQ(testsupport::readFile(copy), (kHeader + record(1)).toUtf8());
    EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    QFile::remove(copy);
}

// A file on a share is written whole and replaces one of the same name; it takes any name the share's file
// system takes, and a longer one fails with the system's reason.
TEST(DataFileSave, AShareTakesAnyNameItsFileSystemTakes)
{
    const struct
    {
        int nameBytes; // the length of the data file's name, subject and time stamp included
        const char* reason;
    } cases[] = {{255, nullptr}, {256, "File name too long"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameBytes);
        DataScript scene;
        testsupport::MessageRecorder recorder;
        const QString stem(c.nameBytes - int(qstrlen("_7_.vtdat")) - DataScript::timeStamp().size(), QLatin1Char('n'));
        // "//" and a local folder: a share name that this system reads as that folder.
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(2, QLatin1Char('/') + scene.path(stem + QStringLiteral(".vtdat")), stem));
        ASSERT_EQ(QFileInfo(file.fileName()).fileName().toUtf8().size(), c.nameBytes);
        file.append(kHeader, false);
        file.append(record(1), true);
        const QString written = scene.path(QFileInfo(file.fileName()).fileName());
        if (!c.reason)
            testsupport::writeFile(written, "an earlier run");
        const bool saved = file.save();
        if (!c.reason) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(testsupport::readFile(written), (kHeader + record(1)).toUtf8());
            EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files | QDir::Hidden),
                      QStringList({QFileInfo(written).fileName(), QStringLiteral("s.vtx")}));
            EXPECT_EQ(scene.script->errorCount, 0);
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                    DataFileBase::unableToSaveText().arg(file.fileName())));
        QStringList reports;
        for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
            if (message.text().startsWith(QStringLiteral("File error ")))
                reports << message.text();
        }
        ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(reports.first().startsWith(QStringLiteral("File error %1 ").arg(QLatin1String(c.reason))))
            << reports.first().toStdString();
    }
}

TEST(CaptureFilePath, NamesTheTrialInAFolderBesideTheData)
{
    DataScript scene(QStringLiteral("12"), QStringLiteral("exp.vtx"));
    scene.data->parse();
    ASSERT_EQ(scene.data->dataFilePath(), scene.path(QStringLiteral("exp_raw.vtdat")));
    ValueElement trial(QStringLiteral("t"), vortelan::ElementType::trial, {});
    scene.script->currentTrial = &trial;
    scene.data->blockNumber = 1;
    scene.data->trialNumber = 3;

    QString path;
    ASSERT_TRUE(vortelan::makeCaptureFilePath(path, QStringLiteral("screencaptures"), QStringLiteral("bmp")));
    EXPECT_EQ(path, scene.path(QStringLiteral("screencaptures/expraw_12_030524_140709_1_3.bmp")));
    EXPECT_TRUE(QFileInfo(scene.path(QStringLiteral("screencaptures"))).isDir());

    // Runs of one id that start in the same second in one folder (machines of a lab) each take a name
    // of their own: the name is taken when it is given, before any capture is written there.
    QString first;
    QString second;
    ASSERT_TRUE(vortelan::makeCaptureFilePath(first, QStringLiteral("screencaptures"), QStringLiteral("bmp"), true));
    ASSERT_TRUE(vortelan::makeCaptureFilePath(second, QStringLiteral("screencaptures"), QStringLiteral("bmp"), true));
    EXPECT_EQ(first, path);
    EXPECT_EQ(second, scene.path(QStringLiteral("screencaptures/expraw_12_030524_140709_1_3_1.bmp")));
    EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));

    scene.script->subjectId = QStringLiteral("../x");
    ASSERT_TRUE(vortelan::makeCaptureFilePath(path, QStringLiteral("screencaptures"), QStringLiteral("bmp")));
    EXPECT_EQ(QFileInfo(path).absolutePath(), scene.path(QStringLiteral("screencaptures")));

    testsupport::MessageRecorder recorder;
    writeBytes(scene.path(QStringLiteral("soundcaptures")), "not a folder");
    EXPECT_FALSE(vortelan::makeCaptureFilePath(path, QStringLiteral("soundcaptures"), QStringLiteral("wav")));
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                QStringLiteral("Output directory is not a directory: '%1'")
                                    .arg(scene.path(QStringLiteral("soundcaptures")))));
    scene.script->currentTrial = nullptr;
}

TEST(CaptureFilePath, AFailedScreenCaptureLeavesNoEmptyFileBehind)
{
    DataScript scene(QStringLiteral("12"), QStringLiteral("exp.vtx"));
    scene.data->parse();
    ValueElement trial(QStringLiteral("t"), vortelan::ElementType::trial, {});
    scene.script->currentTrial = &trial;
    scene.data->blockNumber = 1;
    scene.data->trialNumber = 3;
    auto* capturing = dynamic_cast<vortelan::Event*>(scene.script->createElement(vortelan::ElementType::trial, QStringLiteral("c")));
    ASSERT_NE(capturing, nullptr);
    capturing->screenCaptureSetting = 1;
    // Another run's capture holds the first name: the failed capture of this one takes the next name,
    // and removes that file alone.
    const QString taken = scene.path(QStringLiteral("screencaptures/expraw_12_030524_140709_1_3.bmp"));
    ASSERT_TRUE(QDir().mkpath(scene.path(QStringLiteral("screencaptures"))));
    writeBytes(taken, "BM");

    // No display to capture (a run without a screen).
    vortelan::GraphicsBase* const display = vortelan::currentGraphics;
    vortelan::currentGraphics = nullptr;
    EXPECT_FALSE(capturing->captureScreen());
    vortelan::currentGraphics = display;
    EXPECT_EQ(QDir(scene.path(QStringLiteral("screencaptures"))).entryList(QDir::Files), QStringList{QFileInfo(taken).fileName()});
    scene.script->currentTrial = nullptr;
}

} // namespace
