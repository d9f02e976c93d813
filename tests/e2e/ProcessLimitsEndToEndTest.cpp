// Runs on a locked-down machine, through the real binary: a file-size limit that the data file or the
// log reaches, standard outputs closed by the launcher, too few descriptors for a run or for its web
// pages, and an address space too small for the windows at a run's end.
#include "support/BinaryRunTest.h"
#include "support/TestSupport.h"

#include "platform/graphics/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace processlimits {

using Records = QList<QHash<QString, QString>>;

// Runs the binary on a script in the test's folder through a shell, which first runs setup (a ulimit,
// a redirection) on itself.
class ProcessLimitsEndToEnd : public testsupport::BinaryRunTest
{
protected:
    testsupport::RunOutcome runUnder(const QString& setup, const QString& script, const QStringList& extra = {})
    {
        return runThrough(setup + QStringLiteral(" exec \"$0\" \"$@\""), script, extra);
    }

    // The same with the whole shell line, which runs the binary as "$0" "$@".
    testsupport::RunOutcome runThrough(const QString& line, const QString& script, const QStringList& extra = {})
    {
        return testsupport::runIn(dir.path(),
                                  {QStringLiteral("-c"), line,
                                   QStringLiteral(VORTELAN_BINARY), script, QStringLiteral("-s"), QStringLiteral("1"),
                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                                  environment(extra), testsupport::kRunTimeoutMs, QStringLiteral("/bin/sh"));
    }

    QString logPath() const { return xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"); }
};

// trials trials t, each recording its number and a text of some 200 characters.
QByteArray recordingScript(int trials)
{
    return "<values> /pad = \"" + QByteArray(200, 'p') + "\" </values>\n"
           "<text s> /items = (\"+\") </text>\n"
           "<trial t> /stimulusframes = [1 = s] /validresponse = (\" \") /timeout = 1 </trial>\n"
           "<block b> /trials = [1-" + QByteArray::number(trials) + " = t] </block>\n"
           "<data> /columns = (trialnum, values.pad) </data>\n";
}

// The records' trial numbers are 1, 2, 3 ...: none torn, none missing in between.
void expectNumberedFromOne(const Records& records)
{
    for (int i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].value(QStringLiteral("trialnum")), QString::number(i + 1)) << i;
}

} // namespace processlimits

using namespace processlimits;

// A data file that reaches the file-size limit keeps its last whole record: the run says that the file
// cannot grow and ends failed (exit code 0), as on a full disk.
TEST_F(ProcessLimitsEndToEnd, ADataFileAtTheFileSizeLimitKeepsItsLastWholeRecordAndFailsTheRun)
{
    write(QStringLiteral("big.vtx"), recordingScript(100));
    // 16 blocks of 512 bytes: room for some forty of the hundred records.
    const testsupport::RunOutcome outcome = runUnder(QStringLiteral("ulimit -f 16;"), QStringLiteral("big.vtx"));
    const QString data = dir.filePath(QStringLiteral("big_raw.vtdat"));
    const QByteArray bytes = testsupport::readFile(data);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_LE(bytes.size(), 16 * 512);
    EXPECT_TRUE(bytes.endsWith("\r\n")) << bytes.right(80).constData();
    const Records kept = records(QStringLiteral("big_raw.vtdat"));
    EXPECT_GT(kept.size(), 10);
    EXPECT_LT(kept.size(), 100);
    expectNumberedFromOne(kept);
    const QString said = log() + outcome.err;
    EXPECT_TRUE(said.contains(QStringLiteral("File error File too large")) && said.contains(data)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Script failed!"))) << said.toStdString();
}

// A log that the file-size limit stops, already past it at the start or reaching it during the run,
// cannot take another line: that is said, on standard error where the lines go from then on, the log
// keeps whole lines, and the run goes on to its end with every record.
TEST_F(ProcessLimitsEndToEnd, ALogThatCannotGrowIsSaidAndTheRunCompletes)
{
    write(QStringLiteral("small.vtx"), recordingScript(5));
    // The limit is 16384 bytes; a run's lines take some 3000.
    for (const int seeded : {20000, 15000}) {
        SCOPED_TRACE(seeded);
        QDir().mkpath(QFileInfo(logPath()).absolutePath());
        testsupport::writeFile(logPath(), QByteArray(seeded - 1, 'x') + "\n");
        QFile::remove(dir.filePath(QStringLiteral("small_raw.vtdat")));
        const testsupport::RunOutcome outcome = runUnder(QStringLiteral("ulimit -f 32;"), QStringLiteral("small.vtx"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const Records kept = records(QStringLiteral("small_raw.vtdat"));
        EXPECT_EQ(kept.size(), 5);
        expectNumberedFromOne(kept);
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("File error File too large")) && outcome.err.contains(logPath()))
            << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("Script completed successfully."))) << outcome.err.toStdString();
        const QByteArray logged = testsupport::readFile(logPath());
        EXPECT_TRUE(logged.endsWith('\n'));
        if (seeded > 16384) {
            EXPECT_EQ(logged.size(), seeded);
            // Said once, before the run's console could hear it.
            EXPECT_EQ(outcome.err.count(QStringLiteral("File error File too large")), 1) << outcome.err.toStdString();
        } else {
            EXPECT_TRUE(logged.size() > seeded && logged.size() <= 16384) << logged.size();
        }
    }
}

// A launcher that closes both outputs, or whose reader of them is gone: what the program writes to
// them goes nowhere, nothing of it is taken for a signal, and the run completes.
TEST_F(ProcessLimitsEndToEnd, WithItsOutputsClosedOrUnreadTheRunCompletes)
{
    write(QStringLiteral("closed.vtx"), recordingScript(10));
    // The shell's exit code is the reader's in a pipe: the program's own is kept in a file.
    for (const char* line : {"exec >&- 2>&-; \"$0\" \"$@\"; echo $? > code.txt",
                             "(\"$0\" \"$@\"; echo $? > code.txt) 2>&1 | true"}) {
        SCOPED_TRACE(line);
        QFile::remove(logPath());
        QFile::remove(dir.filePath(QStringLiteral("closed_raw.vtdat")));
        runThrough(QString::fromLatin1(line), QStringLiteral("closed.vtx"));
        EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("code.txt"))), QByteArray("1\n"));
        const QString logged = log();
        EXPECT_FALSE(logged.contains(QStringLiteral("Signal"))) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("Script completed successfully."))) << logged.toStdString();
        const Records kept = records(QStringLiteral("closed_raw.vtdat"));
        EXPECT_EQ(kept.size(), 10);
        expectNumberedFromOne(kept);
    }
}

// Too few descriptors: for any run the program says so and starts none; for a run with web pages the
// trial of the page fails, and the run with it, for that reason, and the trials around it are recorded.
TEST_F(ProcessLimitsEndToEnd, TooFewDescriptorsAreSaidPlainly)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("page.htm")), "<html><body><p>Page</p></body></html>");
    write(QStringLiteral("pages.vtx"),
          "<text s> /items = (\"+\") </text>\n"
          "<html page> /items = (\"page.htm\") </html>\n"
          "<trial plain> /stimulusframes = [1 = s] /validresponse = (\" \") /timeout = 1 </trial>\n"
          "<trial paged> /stimulusframes = [1 = page] /validresponse = (\" \") /timeout = 1 </trial>\n"
          "<block b> /trials = [1 = plain; 2 = paged; 3 = plain] </block>\n"
          "<data> /columns = (trialnum, trialcode) </data>\n");

    const testsupport::RunOutcome noRun = runUnder(QStringLiteral("ulimit -n 20;"), QStringLiteral("pages.vtx"));
    EXPECT_EQ(noRun.exitCode, 0) << noRun.err.toStdString();
    const QString refused = QStringLiteral(
        "Vortelan cannot start: the limit of open files (ulimit -n) is 20, and a run needs at least 32.");
    EXPECT_TRUE(noRun.err.contains(refused)) << noRun.err.toStdString();
    EXPECT_TRUE(log().contains(refused)) << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pages_raw.vtdat"))));

    const testsupport::RunOutcome paged = runUnder(QStringLiteral("ulimit -n 40;"), QStringLiteral("pages.vtx"));
    EXPECT_EQ(paged.exitCode, 0) << paged.err.toStdString();
    const QString logged = log();
    EXPECT_EQ(logged.count(QStringLiteral("The renderer of the web pages cannot start: the limit of open files (ulimit -n) "
                                          "is 40, and a run with web pages needs at least 64.")),
              1)
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Script failed!"))) << logged.toStdString();
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("pages_raw.vtdat")), QStringLiteral("trialcode")),
              (QStringList{QStringLiteral("plain"), QStringLiteral("plain")}));
}

// An address space that a run has room in but the web engine's renderer has not (its script engine
// reserves 8 GiB at once): one line at the run's start names the limit and what pages need, and
// nothing more is said of it; no renderer dies again and again for each page, the trials without pages
// run, and the run fails.
TEST_F(ProcessLimitsEndToEnd, AnAddressSpaceTooSmallForWebPagesIsSaidAtTheStart)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("page.htm")), "<html><body><p>Page</p></body></html>");
    write(QStringLiteral("pages.vtx"),
          "<text s> /items = (\"+\") </text>\n"
          "<html page> /items = (\"page.htm\") </html>\n"
          "<html other> /items = (\"page.htm\") </html>\n"
          "<trial plain> /stimulusframes = [1 = s] /validresponse = (\" \") /timeout = 1 </trial>\n"
          "<trial paged> /stimulusframes = [1 = page; 2 = other] /validresponse = (\" \") /timeout = 1 </trial>\n"
          "<block b> /trials = [1 = plain; 2 = paged; 3 = plain; 4 = paged] </block>\n"
          "<data> /columns = (trialnum, trialcode) </data>\n");
    const testsupport::RunOutcome outcome = runUnder(QStringLiteral("ulimit -v 4194304;"), QStringLiteral("pages.vtx"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QString logged = log();
    const QString said = QStringLiteral("The renderer of the web pages cannot start: the limit of address space (ulimit -v) is "
                                        "4194304 kB, and a run with web pages needs at least 9437184 kB.");
    EXPECT_EQ(logged.count(said), 1) << logged.toStdString();
    EXPECT_EQ(outcome.err.count(said), 1) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("out of memory"))) << outcome.err.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("ended unexpectedly"))) << logged.toStdString();
    // The one line is all: the paged trials' failures once added internal lines ("Vortelan Error: ...").
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Vortelan Error"))) << outcome.err.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("Vortelan Error"))) << logged.toStdString();
    // Said once, before the run ends; the paged trials are not recorded, as with too few descriptors.
    EXPECT_LT(logged.indexOf(said), logged.indexOf(QStringLiteral("Script failed!"))) << logged.toStdString();
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("pages_raw.vtdat")), QStringLiteral("trialcode")),
              (QStringList{QStringLiteral("plain"), QStringLiteral("plain")}));
}

// An address space below what a run needs, on a display server: one line says so, before any window
// or OpenGL context is tried, and nothing runs.
TEST_F(ProcessLimitsEndToEnd, AnAddressSpaceTooSmallForARunIsSaidPlainly)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    write(QStringLiteral("space.vtx"), recordingScript(3));
    for (const int kb : {307200, 512000}) {
        SCOPED_TRACE(kb);
        QFile::remove(logPath());
        const testsupport::RunOutcome outcome =
            runUnder(QStringLiteral("ulimit -v %1;").arg(kb), QStringLiteral("space.vtx"),
                     {QStringLiteral("DISPLAY=") + server.display(), QStringLiteral("QT_QPA_PLATFORM=xcb")});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        const QString refused = QStringLiteral("Vortelan cannot start: the limit of address space (ulimit -v) is %1 kB, "
                                               "and a run needs at least 1048576 kB.")
                                    .arg(kb);
        EXPECT_EQ(outcome.err, QStringLiteral("vortelan: ") + refused + QLatin1Char('\n'));
        EXPECT_EQ(log().count(refused), 1) << log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("space_raw.vtdat"))));
    }
}

// A small stack: where it holds a run, every expression records the value the script gave it (a
// constant, a time-out), and one nested as deeply as the language allows either records its value or is
// said to nest too deeply, never a crash; where the stack does not hold a run, one line says so and
// nothing runs. An unlimited stack under a limit of address space counts as bounded: a chain far longer
// than it holds says that it nests too deeply instead of crashing.
TEST_F(ProcessLimitsEndToEnd, ASmallStackRecordsTheScriptsValuesOrIsSaidPlainly)
{
    write(QStringLiteral("stack.vtx"), "<values> /v = 0 </values>\n"
                                       "<trial t> /ontrialbegin = [values.v = 200] /timeout = 200 /validresponse = (57) "
                                       "</trial>\n<block b> /trials = [1-2 = t] </block>\n"
                                       "<data> /columns = (trialnum, trialtimeout, values.v) </data>\n");
    const QByteArray deep = QByteArray(480, '(') + "1" + QByteArray("+1)").repeated(480);
    write(QStringLiteral("deep.vtx"), "<values> /d = 0 </values>\n"
                                      "<trial t> /ontrialend = [values.d = " + deep + "] /timeout = 1 /validresponse = (57) "
                                      "</trial>\n<block b> /trials = [1-2 = t] </block>\n"
                                      "<data> /columns = (trialnum, values.d) </data>\n");
    const QString data = dir.filePath(QStringLiteral("stack_raw.vtdat"));
    for (const int kb : {256, 512, 8192}) {
        SCOPED_TRACE(kb);
        QFile::remove(data);
        const QString limit = QStringLiteral("ulimit -s %1;").arg(kb);
        const testsupport::RunOutcome outcome = runUnder(limit, QStringLiteral("stack.vtx"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("nests too deeply"))) << outcome.err.toStdString();
        const Records rows = records(QStringLiteral("stack_raw.vtdat"));
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("trialtimeout")), (QStringList{"200", "200"}));
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("values.v")), (QStringList{"200", "200"}));

        QFile::remove(dir.filePath(QStringLiteral("deep_raw.vtdat")));
        const testsupport::RunOutcome deepRun = runUnder(limit, QStringLiteral("deep.vtx"));
        const bool cut = deepRun.err.contains(QStringLiteral("The expression nests too deeply."));
        ASSERT_TRUE(deepRun.exitCode == 0 || deepRun.exitCode == 1) << deepRun.exitCode << deepRun.err.toStdString();
        if (QFileInfo::exists(dir.filePath(QStringLiteral("deep_raw.vtdat")))) {
            EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("deep_raw.vtdat")), QStringLiteral("values.d")),
                      cut ? (QStringList{"0", "0"}) : (QStringList{"481", "481"}))
                << deepRun.err.toStdString();
        } else {
            EXPECT_TRUE(cut) << deepRun.err.toStdString();
        }
        if (kb == 8192) {
            EXPECT_FALSE(cut) << deepRun.err.toStdString();
        }
    }

    QFile::remove(data);
    QFile::remove(logPath());
    const testsupport::RunOutcome refused = runUnder(QStringLiteral("ulimit -s 128;"), QStringLiteral("stack.vtx"));
    EXPECT_EQ(refused.exitCode, 0) << refused.err.toStdString();
    const QString line = QStringLiteral("Vortelan cannot start: the limit of stack (ulimit -s) is 128 kB, and a run needs "
                                        "at least 256 kB.");
    EXPECT_EQ(refused.err, QStringLiteral("vortelan: ") + line + QLatin1Char('\n'));
    EXPECT_EQ(log().count(line), 1) << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(data));

    QByteArray chain = "<expressions>\n/e0 = 0\n";
    for (int k = 1; k < 100000; ++k)
        chain += "/e" + QByteArray::number(k) + " = expressions.e" + QByteArray::number(k - 1) + " + 1\n";
    write(QStringLiteral("chain.vtx"), chain + "</expressions>\n"
                                       "<trial t> /timeout = 1 /validresponse = (57) </trial>\n"
                                       "<block b> /trials = [1 = t] </block>\n"
                                       "<data> /columns = (trialnum, expressions.e99999) </data>\n");
    const testsupport::RunOutcome unlimited =
        runUnder(QStringLiteral("ulimit -s unlimited; ulimit -v 2097152;"), QStringLiteral("chain.vtx"));
    EXPECT_EQ(unlimited.exitCode, 1) << unlimited.err.toStdString();
    EXPECT_TRUE(unlimited.err.contains(QStringLiteral("The expression nests too deeply."))) << unlimited.err.toStdString();
    const Records chained = records(QStringLiteral("chain_raw.vtdat"));
    ASSERT_EQ(chained.size(), 1);
    EXPECT_EQ(chained.first().value(QStringLiteral("expressions.e99999")), QString());
}

// A small address space on a display server: the run's windows, its window icon among them, either are
// made or are left out, and the run ends in order, its data file closed and its end in the log.
TEST_F(ProcessLimitsEndToEnd, UnderASmallAddressSpaceTheRunEndsInOrder)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    write(QStringLiteral("space.vtx"), recordingScript(10));
    const testsupport::RunOutcome outcome =
        runUnder(QStringLiteral("ulimit -v 1048576;"), QStringLiteral("space.vtx"),
                 {QStringLiteral("DISPLAY=") + server.display(), QStringLiteral("QT_QPA_PLATFORM=xcb")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QString logged = log();
    const QString data = dir.filePath(QStringLiteral("space_raw.vtdat"));
    EXPECT_TRUE(logged.contains(QStringLiteral("Closed DataFile='%1'.").arg(data))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Script completed successfully."))) << logged.toStdString();
    const Records kept = records(QStringLiteral("space_raw.vtdat"));
    EXPECT_EQ(kept.size(), 10);
    expectNumberedFromOne(kept);
}

// Pictures too many for the address space, each of them sound: those that find no room are said to
// have run out of memory, never to hold bad data, and none of them is shown in part.
TEST_F(ProcessLimitsEndToEnd, PicturesWithoutRoomInTheAddressSpaceAreSaidToHaveRunOutOfMemory)
{
    // 256 MB each once decoded: six of them hold more than the limit of 1.5 GiB.
    constexpr int pictures = 6;
    QImage picture(8000, 8000, QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    picture.fill(qRgb(40, 120, 200));
    const QString first = dir.filePath(QStringLiteral("p1.jpg"));
    ASSERT_TRUE(picture.save(first, "JPEG"));
    picture = QImage();
    QByteArray items;
    for (int n = 1; n <= pictures; ++n) {
        const QString name = QStringLiteral("p%1.jpg").arg(n);
        if (n > 1) {
            ASSERT_TRUE(QFile::copy(first, dir.filePath(name)));
        }
        items += QByteArray(n > 1 ? ", " : "") + "\"" + name.toUtf8() + "\"";
    }
    write(QStringLiteral("pictures.vtx"), "<picture p> /items = (" + items + ") /select = sequence </picture>\n"
                                          "<trial t> /stimulusframes = [1 = p] /validresponse = (\" \") /timeout = 1 "
                                          "</trial>\n<block b> /trials = [1-" + QByteArray::number(pictures) + " = t] </block>\n");
    const testsupport::RunOutcome outcome = runUnder(QStringLiteral("ulimit -v 1572864;"), QStringLiteral("pictures.vtx"));
    const QString said = log() + outcome.err;
    EXPECT_FALSE(said.contains(QStringLiteral("Unable to read image data"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("0x88982f60"))) << said.toStdString();
    const QString outOfMemory =
        QStringLiteral("WIC Error: 0x8007000e Not enough memory resources are available to complete this operation.");
    const int unloaded = log().count(QStringLiteral("Unable to load the picture '"));
    EXPECT_GE(unloaded, 1) << said.toStdString();
    EXPECT_LT(unloaded, pictures) << said.toStdString();
    EXPECT_EQ(log().count(outOfMemory), unloaded) << said.toStdString();
}

// A run on a machine whose temporary folder is missing or mounted read-only (after a first run made
// its lock folder there), and one whose data folder holds a log folder that cannot be written: the
// read-only mounts are made in a mount namespace of the run's own.
class LockedDownFoldersEndToEnd : public ProcessLimitsEndToEnd
{
protected:
    void SetUp() override
    {
        ProcessLimitsEndToEnd::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
            || testsupport::runIn(dir.path(), {QStringLiteral("-rm"), QStringLiteral("true")},
                                  QProcessEnvironment::systemEnvironment(), 10000, QStringLiteral("unshare"))
                       .exitCode
                   != 0)
            GTEST_SKIP() << "no mount namespace can be made here";
    }

    // The run with the folder named by READ_ONLY (one of extra's settings) mounted read-only.
    testsupport::RunOutcome runWithReadOnly(const QString& script, const QStringList& extra)
    {
        return runThrough(QStringLiteral("exec unshare -rm /bin/sh -c "
                                         "'mount --bind -o ro \"$READ_ONLY\" \"$READ_ONLY\" && exec \"$0\" \"$@\"' \"$0\" \"$@\""),
                          script, extra);
    }
};

TEST_F(LockedDownFoldersEndToEnd, AnUnusableTemporaryFolderLeavesTheLockInTheDataFolder)
{
    write(QStringLiteral("lock.vtx"), recordingScript(3));
    const QString temporary = xdg.path() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QString own = xdg.path() + QStringLiteral("/data/Vortelan/Runtime");
    const QString fallback = QStringLiteral("Runtime folder unavailable; using '%1'").arg(own);
    const QStringList common{QStringLiteral("XDG_RUNTIME_DIR=")};
    const QStringList usable = common + QStringList{QStringLiteral("TMPDIR=") + temporary};

    // The first run makes its lock folder in the temporary folder.
    const testsupport::RunOutcome first = runThrough(QStringLiteral("exec \"$0\" \"$@\""), QStringLiteral("lock.vtx"), usable);
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    EXPECT_TRUE(QFileInfo(temporary + QStringLiteral("/vortelan-runtime-%1").arg(::geteuid())).isDir());
    EXPECT_FALSE(log().contains(fallback)) << log().toStdString();

    const struct {
        const char* what;
        QStringList extra;
        bool readOnly;
    } cases[] = {
        {"read-only temporary folder", usable + QStringList{QStringLiteral("READ_ONLY=") + temporary}, true},
        {"missing temporary folder", common + QStringList{QStringLiteral("TMPDIR=") + temporary + QStringLiteral("/gone")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(logPath());
        QFile::remove(dir.filePath(QStringLiteral("lock_raw.vtdat")));
        const testsupport::RunOutcome outcome =
            c.readOnly ? runWithReadOnly(QStringLiteral("lock.vtx"), c.extra)
                       : runThrough(QStringLiteral("exec \"$0\" \"$@\""), QStringLiteral("lock.vtx"), c.extra);
        const QString said = log() + outcome.err;
        EXPECT_EQ(outcome.exitCode, 1) << said.toStdString();
        EXPECT_EQ(log().count(fallback), 1) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("System error"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("'/vortelan-runtime"))) << said.toStdString();
        EXPECT_EQ(records(QStringLiteral("lock_raw.vtdat")).size(), 3);
    }
}

// A runtime folder with no room for the lock's file (a full file system), and one that others may
// enter: the run takes its lock in the data folder, and the log says why in either case.
TEST_F(LockedDownFoldersEndToEnd, AFullOrSharedRuntimeFolderLeavesTheLockInTheDataFolderAndSaysWhy)
{
    write(QStringLiteral("full.vtx"), recordingScript(2));
    const QString runtime = xdg.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString own = xdg.path() + QStringLiteral("/data/Vortelan/Runtime");

    // A file system of a few files, every one of them taken before the run.
    const testsupport::RunOutcome full = runThrough(
        QStringLiteral("exec unshare -rm /bin/sh -c 'mount -t tmpfs -o size=64k,nr_inodes=4,mode=700 tmpfs \"$FULL\" "
                       "&& i=0; while true > \"$FULL/f$i\"; do i=$((i+1)); done 2>/dev/null; exec \"$0\" \"$@\"' \"$0\" \"$@\""),
        QStringLiteral("full.vtx"), {QStringLiteral("FULL=") + runtime, QStringLiteral("XDG_RUNTIME_DIR=") + runtime});
    const QString fullSaid = log() + full.err;
    EXPECT_EQ(full.exitCode, 1) << fullSaid.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Runtime folder cannot take the run's lock (No space left on device); using '%1/")
                                   .arg(own)))
        << fullSaid.toStdString();
    EXPECT_FALSE(fullSaid.contains(QStringLiteral("System error"))) << fullSaid.toStdString();
    EXPECT_EQ(records(QStringLiteral("full_raw.vtdat")).size(), 2);

    QFile::remove(logPath());
    QFile::remove(dir.filePath(QStringLiteral("full_raw.vtdat")));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const testsupport::RunOutcome shared = runThrough(QStringLiteral("exec \"$0\" \"$@\""), QStringLiteral("full.vtx"),
                                                      {QStringLiteral("XDG_RUNTIME_DIR=") + runtime});
    EXPECT_EQ(shared.exitCode, 1) << shared.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Runtime folder '%1' is not one that only this user may use; using '").arg(runtime)))
        << log().toStdString();
    EXPECT_EQ(records(QStringLiteral("full_raw.vtdat")).size(), 2);
}

// A home that cannot be written: the log's folder is there, and the run says that it cannot be written
// and why, not that it cannot be entered.
TEST_F(LockedDownFoldersEndToEnd, ALogFolderThatCannotBeWrittenIsSaidSo)
{
    write(QStringLiteral("home.vtx"), recordingScript(2));
    const QString logs = QFileInfo(logPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(logs));
    const testsupport::RunOutcome outcome =
        runWithReadOnly(QStringLiteral("home.vtx"), {QStringLiteral("READ_ONLY=") + xdg.path() + QStringLiteral("/data")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(
        QStringLiteral("Failed to write into log directory: '%1': Read-only file system").arg(logs)))
        << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Failed to cd into log directory"))) << outcome.err.toStdString();
    EXPECT_EQ(records(QStringLiteral("home_raw.vtdat")).size(), 2);
}
