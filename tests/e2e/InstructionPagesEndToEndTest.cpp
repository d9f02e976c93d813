// Instruction pages through the real binary: an expt's pages before and after its block, the block's
// feedback page, the screen captures of every page and trial, and a run without a participant whose
// pages time out. On a private X server: the key's label keeps its pixels on a desktop of any DPI.
#include "e2e/XvfbParticipantRun.h"
#include "support/GroupProcess.h"
#include "support/SerialPeers.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace instructionpages {

const QByteArray pagesScript = "<page p1>\nFirst line\nsecond line ^\nthird line\n</page>\n"
                               "<page p2>\nTwo\n</page>\n"
                               "<page p3>\nThree\n</page>\n"
                               "<text s>\n/items = (\"x\")\n</text>\n"
                               "<monkey>\n/latencydistribution = constant(50)\n/percentcorrect = 100\n</monkey>\n"
                               "<trial t>\n/stimulusframes = [1 = s]\n/validresponse = (\" \")\n"
                               "/correctresponse = (\" \")\n%TRIAL%</trial>\n"
                               "<block b>\n/trials = [1-3 = t]\n/blockfeedback = (correct, meanlatency)\n</block>\n"
                               "<expt x>\n/preinstructions = (p1, p2)\n/postinstructions = (p3)\n/blocks = [1 = b]\n</expt>\n"
                               "%INSTRUCT%";

class InstructionPagesEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QByteArray& trialExtra = {}, const QByteArray& instruct = {})
    {
        QByteArray text = pagesScript;
        text.replace("%TRIAL%", trialExtra);
        text.replace("%INSTRUCT%", instruct);
        const QString path = dir.filePath(QStringLiteral("e.vtx"));
        testsupport::writeFile(path, text);
        return path;
    }

    testsupport::ProcessResult run(const QString& script, const QString& mode)
    {
        return testsupport::runVortelan({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                         QStringLiteral("1"), QStringLiteral("-m"), mode},
                                        {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    }

    QTemporaryDir dir;
};

TEST_F(InstructionPagesEndToEnd, PagesAroundTheBlockAndItsFeedback)
{
    const testsupport::ProcessResult result = run(write(), QStringLiteral("monkey"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("e_raw.vtdat")));
    EXPECT_EQ(data.records.size(), 3);
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("57"), QStringLiteral("57"), QStringLiteral("57")}));
}

TEST_F(InstructionPagesEndToEnd, TheCaptureModeSavesEveryPageAndTrial)
{
    const testsupport::ProcessResult result = run(write(), QStringLiteral("monkeysceencapture"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QStringList files =
        QDir(dir.filePath(QStringLiteral("screencaptures"))).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    const auto count = [&files](const QString& ending) {
        int n = 0;
        for (const QString& file : files)
            n += file.endsWith(ending) ? 1 : 0;
        return n;
    };
    const QString all = files.join(QLatin1Char(' '));
    EXPECT_EQ(count(QStringLiteral("_page.p1.bmp")), 1) << all.toStdString();
    EXPECT_EQ(count(QStringLiteral("_page.p2.bmp")), 1) << all.toStdString();
    EXPECT_EQ(count(QStringLiteral("_page.p3.bmp")), 1) << all.toStdString();
    // The feedback page belongs to no list and is no named page.
    EXPECT_EQ(count(QStringLiteral("_instruct_instruct.bmp")), 1) << all.toStdString();
    // One a trial: block 1, trials 1 to 3.
    for (const char* trial : {"_1_1.bmp", "_1_2.bmp", "_1_3.bmp"})
        EXPECT_EQ(count(QLatin1String(trial)), 1) << trial << " in " << all.toStdString();
}

TEST_F(InstructionPagesEndToEnd, PagesThatTimeOutLetARunWithoutAParticipantEnd)
{
    const QString script = write("/timeout = 300\n", "<instruct>\n/timeout = 500\n</instruct>\n");
    // Every page ends by its limit: a page shown again for ever would keep the run from ending.
    const testsupport::ProcessResult result = run(script, QStringLiteral("human"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("e_raw.vtdat")));
    EXPECT_EQ(data.records.size(), 3);
}

// Timed pages in a row while the responder's answer is planned far off (the participant who never
// presses): each page ends at its time limit, plain and html pages alike, and the answer planned for
// one page is not waited for by the next. The trials, which time out as well, then run and are recorded.
const QByteArray farOffScript = "<page p1>\nOne\n</page>\n<page p2>\nTwo\n</page>\n<page p3>\nThree\n</page>\n"
                                "<htmlpage h1>\n/file = \"one.htm\"\n</htmlpage>\n<htmlpage h2>\n/file = \"two.htm\"\n</htmlpage>\n"
                                "<instruct>\n/timeout = 800\n</instruct>\n"
                                "<monkey>\n/latencydistribution = constant(999999999)\n</monkey>\n"
                                "<trial t>\n/validresponse = (57)\n/timeout = 300\n</trial>\n"
                                "<block b>\n/preinstructions = (%PAGES%)\n/trials = [1-2 = t]\n</block>\n";

// The far-off script in the test's folder with these pages before its block, and the html pages it names.
QString writeFarOffScript(const QTemporaryDir& dir, const char* pages)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("one.htm")), "<html><body><p>one</p></body></html>");
    testsupport::writeFile(dir.filePath(QStringLiteral("two.htm")), "<html><body><p>two</p></body></html>");
    const QString script = dir.filePath(QStringLiteral("far.vtx"));
    testsupport::writeFile(script, QByteArray(farOffScript).replace("%PAGES%", pages));
    return script;
}

TEST_F(InstructionPagesEndToEnd, TimedPagesEndAtTheirLimitWhileTheRespondersAnswerIsFarOff)
{
    for (const char* pages : {"p1, p2", "h1, h2"}) {
        SCOPED_TRACE(pages);
        QFile::remove(dir.filePath(QStringLiteral("far_raw.vtdat")));
        const QString script = writeFarOffScript(dir, pages);
        // Without the page's own end the second page waited for the first page's answer for ever.
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
             QStringLiteral("-m"), QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, 120000);
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("far_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 2) << result.err.toStdString();
        for (const auto& record : data.records)
            EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("0"));
    }
}

// A stop signal while the second of such pages shows ends the run at once, as Ctrl+Q does.
TEST_F(InstructionPagesEndToEnd, ASignalOnTheSecondTimedPageEndsTheRun)
{
    QTemporaryDir xdg;
    ASSERT_TRUE(xdg.isValid());
    const QString script = writeFarOffScript(dir, "p1, p2, p3");
    testsupport::GroupProcess process;
    process.setProcessEnvironment(testsupport::runEnvironment(xdg.path()));
    process.setWorkingDirectory(dir.path());
    // The screen capture mode saves each page as it is shown: the second page's picture says when it is up.
    process.start(QStringLiteral(VORTELAN_BINARY), {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                                   QStringLiteral("1"), QStringLiteral("-m"),
                                                   QStringLiteral("monkeysceencapture")});
    ASSERT_TRUE(process.waitForStarted(10000));
    const auto secondPageShown = [this] {
        return !QDir(dir.filePath(QStringLiteral("screencaptures")))
                    .entryList({QStringLiteral("*_page.p2.bmp")}, QDir::Files)
                    .isEmpty();
    };
    for (int i = 0; i < 1200 && !secondPageShown() && !process.waitForFinished(50); ++i) {
    }
    ASSERT_TRUE(secondPageShown()) << process.readAllStandardError().toStdString();
    ASSERT_TRUE(process.signalChild(SIGTERM));
    // The answer planned for the first page held the run: the signal was taken and nothing ended.
    ASSERT_TRUE(process.waitForFinished(60000)) << "the run did not end after the signal";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Script had Experiment Quit."))) << log.toStdString();
}

// Pages turned by a port: the responder answers through each device kind the page loop reads.
TEST_F(InstructionPagesEndToEnd, PortsTurnThePages)
{
    testsupport::PtyPair com8(dir.path(), QStringLiteral("vtA"), QStringLiteral("vtB"));
    testsupport::PtyPair box7(dir.path(), QStringLiteral("vtC"), QStringLiteral("vtD"));
    ASSERT_TRUE(com8.isUp() && box7.isUp());
    testsupport::nameSerialPort(QStringLiteral("COM8"), com8.near);
    testsupport::nameSerialPort(QStringLiteral("COM7"), box7.near);
    testsupport::XidBox box(box7.far, dir.filePath(QStringLiteral("box.log")));
    ASSERT_TRUE(box.ready);
    testsupport::PtyPeer peer8(com8.far);
    for (const char* device : {"com8 /nextkey = (65)", "xid7 /nextkey = (33)", "lpt1 /nextkey = (120)",
                               "lptdata /nextkey = (4)"}) {
        SCOPED_TRACE(device);
        QFile::remove(dir.filePath(QStringLiteral("e_raw.vtdat")));
        const QString script = write({}, QByteArray("<instruct>\n/inputdevice = ") + device + "\n</instruct>\n");
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
             QStringLiteral("-m"), QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
             QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS=1:") + dir.filePath(QStringLiteral("lpt"))});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("e_raw.vtdat"))).records.size(), 3);
    }
    testsupport::clearSerialSettings();
}

// A window wider than any screen is kept to the screen: an html page in it shows from edge to edge
// with the button below, instead of taking the web engine down.
TEST_F(InstructionPagesEndToEnd, AnInstructionWindowWiderThanTheScreenIsFittedToIt)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("green.htm")),
                           "<html><head><style>html, body { margin: 0; background: rgb(0, 192, 0); }</style></head>"
                           "<body><p>page</p></body></html>");
    for (const char* width : {"999999999%", "1000000%"}) {
        SCOPED_TRACE(width);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QDir(dir.filePath(QStringLiteral("screencaptures"))).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("wide_raw.vtdat")));
        const QString script = dir.filePath(QStringLiteral("wide.vtx"));
        testsupport::writeFile(script, QByteArray("<instruct>\n/windowsize = (") + width + ", 80%)\n</instruct>\n"
                                       "<htmlpage intro>\n/file = \"green.htm\"\n</htmlpage>\n"
                                       "<text s>\n/items = (\"x\")\n</text>\n"
                                       "<trial t>\n/stimulusframes = [1 = s]\n/validresponse = (\" \")\n</trial>\n"
                                       "<block b>\n/preinstructions = (intro)\n/trials = [1 = t]\n</block>\n");
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
             QStringLiteral("-m"), QStringLiteral("monkeysceencapture")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("TMPDIR=") + temp.path()});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Vortelan-crash-*")}, QDir::AllEntries), QStringList());
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("wide_raw.vtdat"))).records.size(), 1);

        const QStringList pages = QDir(dir.filePath(QStringLiteral("screencaptures")))
                                      .entryList({QStringLiteral("*_htmlpage.intro.bmp")}, QDir::Files);
        ASSERT_EQ(pages.size(), 1);
        const QImage shot(dir.filePath(QStringLiteral("screencaptures/")) + pages.first());
        ASSERT_FALSE(shot.isNull());
        // The page inside the window's frame and margin, on both sides of the screen.
        const int middle = shot.height() / 2;
        for (const int x : {30, shot.width() - 30})
            EXPECT_EQ(QColor(shot.pixel(x, middle)), QColor(0, 192, 0)) << "at " << x;
    }
}

// A page whose text, in the instructions' font, is taller than the window is set smaller until every
// line shows inside the window, above the key's label.
TEST_F(InstructionPagesEndToEnd, APageTallerThanItsWindowShowsEveryLine)
{
    const QString script = dir.filePath(QStringLiteral("tall.vtx"));
    testsupport::writeFile(script, "<instruct>\n/fontstyle = (\"Arial\", 8%)\n</instruct>\n"
                                   "<page tall>\nA^B^C^D^E^F^G^H^I^K^L^M\n</page>\n"
                                   "<trial t>\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/preinstructions = (tall)\n/trials = [1 = t]\n</block>\n");
    const testsupport::ProcessResult result = run(script, QStringLiteral("monkeysceencapture"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QStringList pages = QDir(dir.filePath(QStringLiteral("screencaptures")))
                                  .entryList({QStringLiteral("*_page.tall.bmp")}, QDir::Files);
    ASSERT_EQ(pages.size(), 1);
    const QImage shot = QImage(dir.filePath(QStringLiteral("screencaptures/")) + pages.first())
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    // The lines of text down the window's left part (80% of the screen, centred), inside its edge:
    // bands of rows with dark pixels, apart from one another.
    const QRect area(shot.width() / 10 + 5, shot.height() / 10 + 5, shot.width() * 3 / 10, shot.height() * 8 / 10 - 10);
    int lines = 0;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool dark = false;
        for (int x = area.left(); x <= area.right() && !dark; ++x)
            dark = qGray(shot.pixel(x, y)) < 128;
        lines += dark && !inLine ? 1 : 0;
        inLine = dark;
    }
    EXPECT_GE(lines, 12) << pages.first().toStdString();
}

class InstructionPagesXvfb : public xvfbrun::XvfbParticipantRun
{
protected:
    // What shows in the lower half of the 400x300 instruction window in the middle of the 800x600
    // screen, inside its frame: the key's label.
    static QRect labelBox(const QImage& shot)
    {
        QRect box;
        for (int y = 300; y < 448; ++y) {
            for (int x = 202; x < 598; ++x) {
                if (qGray(shot.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }
};

// The label under a page ("Press [Space] to continue") is set in the pixels it has at 96 DPI, as the
// page's text is, whatever DPI the desktop gives: at 192 it grew to twice its size, past the window.
TEST_F(InstructionPagesXvfb, TheKeysLabelKeepsItsPixelsWhateverTheDesktopsDpi)
{
    write(QStringLiteral("dpi.vtx"), "<page p>\nPage text\n</page>\n<instruct>\n/windowsize = (400px, 300px)\n</instruct>\n"
                                     "<trial t>\n/validresponse = (\" \")\n</trial>\n"
                                     "<block b>\n/preinstructions = (p)\n/trials = [1 = t]\n</block>\n");
    QList<QRect> labels;
    for (const char* dpi : {"96", "192"}) {
        SCOPED_TRACE(dpi);
        write(QStringLiteral("dpi.xrdb"), QByteArray("Xft.dpi: ") + dpi + "\n");
        ASSERT_TRUE(xrdb({QStringLiteral("-nocpp"), QStringLiteral("-merge"), dir.filePath(QStringLiteral("dpi.xrdb"))}));
        ASSERT_TRUE(start(QStringLiteral("dpi.vtx"))) << logText().toStdString();
        QRect label;
        for (int attempt = 0; attempt < 120 && label.isEmpty() && process.state() == QProcess::Running; ++attempt) {
            const QImage shot = screenshot(QStringLiteral("instruct-label-%1dpi.png").arg(QLatin1String(dpi)));
            if (!shot.isNull())
                label = labelBox(shot);
            if (label.isEmpty())
                QThread::msleep(250);
        }
        ASSERT_FALSE(label.isEmpty()) << logText().toStdString();
        labels << label;
        // The page, then the trial.
        for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
            xdotool({QStringLiteral("key"), QStringLiteral("space")});
            process.waitForFinished(1000);
        }
        ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    }
    const auto shown = [](const QRect& box) {
        return QStringLiteral("%1x%2 at %3,%4").arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y()).toStdString();
    };
    EXPECT_EQ(labels.at(1), labels.at(0)) << "192 DPI: " << shown(labels.at(1)) << "; 96 DPI: " << shown(labels.at(0));
    // One line of the label's text, as a 96 DPI desktop shows it.
    EXPECT_LT(labels.at(0).height(), 20);
}

} // namespace instructionpages
