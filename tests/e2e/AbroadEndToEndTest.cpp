// A lab abroad, through the real binary: runs under comma-decimal and Arabic locales write their data
// as everywhere else, the Excel converter reads a comma-decimal locale's numbers, scripts run under
// whatever names the file system gives them, a German keyboard gives the keys a script names by their
// characters, types answers in its locale's decimals and composes dead keys under a Latin-1 locale, a
// right-to-left screen records a click where the script placed what was clicked, and an 8-bit screen
// is refused.
#include "e2e/XvfbParticipantRun.h"
#include "support/BinaryRunTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace abroad {

using testsupport::generatedLocales;
using testsupport::localeEnvironment;

class AbroadEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        BinaryRunTest::SetUp();
        QString reason;
        locales = generatedLocales(reason);
        if (locales.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // The sheet and the shared strings of the workbook that the Excel converter makes of the data file
    // name.vtdat under locale; empty (the test failed) where the converter fails.
    QString convertedSheet(const QString& name, const QString& locale) const
    {
        const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
        const QString workbook = dir.filePath(name + QStringLiteral(".xlsx"));
        QFile::remove(workbook);
        const testsupport::RunOutcome converted =
            testsupport::runIn(dir.path(), {QStringLiteral("/s:%1.vtdat").arg(name), QStringLiteral("/x:%1.xlsx").arg(name)},
                               environment(localeEnvironment(locale, locales)), testsupport::kRunTimeoutMs, converter);
        EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
        if (converted.exitCode != 0)
            return QString();
        QProcess read;
        read.start(testsupport::pythonProgram(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                   "sys.stdout.write(z.read('xl/worksheets/sheet1.xml').decode())\n"
                                   "sys.stdout.write(z.read('xl/sharedStrings.xml').decode() if 'xl/sharedStrings.xml' in z.namelist() else '')\n"),
                    workbook});
        EXPECT_TRUE(read.waitForFinished(60000));
        return QString::fromUtf8(read.readAllStandardOutput());
    }

    QString locales;
};

// Two trials, x growing by 1.375 each, in a data file of their own in the format named.
QByteArray growingValues(const char* format)
{
    return QByteArrayLiteral("<values>\n/x = 0\n</values>\n"
                             "<trial t>\n/ontrialbegin = [values.x = values.x + 1.375]\n/validresponse = (57)\n</trial>\n"
                             "<block b>\n/trials = [1-2 = t]\n</block>\n"
                             "<data>\n/format = ")
        + format
        + QByteArrayLiteral("\n/separatefiles = true\n/columns = (subject, trialnum, date, time, values.x)\n</data>\n");
}

} // namespace abroad

using abroad::AbroadEndToEnd;

// Tab-separated data carry the decimal mark of the C library's locale, one ASCII byte, which that
// locale's spreadsheet and every C program read (and files of earlier versions hold); comma-separated
// data carry a point, so that each number keeps its own cell. Dates, times and file names are in ASCII
// digits whatever the locale writes digits with.
TEST_F(AbroadEndToEnd, DataFilesWriteTheLocalesDecimalsUnlessCommasSeparateTheCells)
{
    const struct {
        const char* locale;
        const char* tabDecimals[2];
    } cases[] = {{"C.UTF-8", {"1.375", "2.75"}},
                   {"de_DE.UTF-8", {"1,375", "2,75"}},
                   {"fr_FR.UTF-8", {"1,375", "2,75"}},
                   // The C library's Arabic decimal point is ".", never the Arabic decimal separator
                   // (U+066B) that no data reader takes as one.
                   {"ar_EG.UTF-8", {"1.375", "2.75"}}};
    const struct {
        const char* format;
        QChar separator;
    } formats[] = {{"comma", QLatin1Char(',')}, {"tab", QLatin1Char('\t')}};
    for (const auto& f : formats) {
        write(QStringLiteral("grow.vtx"), abroad::growingValues(f.format));
        for (const auto& l : cases) {
            SCOPED_TRACE(std::string(f.format) + " under " + l.locale);
            for (const QString& old : QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}))
                QFile::remove(dir.filePath(old));
            const testsupport::RunOutcome outcome =
                runHere({QStringLiteral("grow.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                         QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                        abroad::localeEnvironment(QLatin1String(l.locale), locales));
            EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
            const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.vtdat")});
            ASSERT_EQ(files.size(), 1) << outcome.err.toStdString();
            static const QRegularExpression asciiName(
                QStringLiteral("\\Agrow_raw_1_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.vtdat\\z"));
            EXPECT_TRUE(asciiName.match(files.first()).hasMatch()) << files.first().toStdString();

            const QStringList lines = QString::fromUtf8(testsupport::readFile(dir.filePath(files.first())))
                                          .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
            const QString sep = QRegularExpression::escape(QString(f.separator));
            const QRegularExpression record(QStringLiteral("\\A1%1(\\d)%1\\d{6}%1\\d\\d:\\d\\d:\\d\\d%1([^%1]*)\\z").arg(sep));
            for (int trial = 1; trial <= 2; ++trial) {
                const QRegularExpressionMatch match = record.match(lines.at(trial));
                ASSERT_TRUE(match.hasMatch()) << lines.at(trial).toStdString();
                EXPECT_EQ(match.captured(1).toInt(), trial);
                const QString expected = f.separator == QLatin1Char(',') ? QString::fromLatin1(trial == 1 ? "1.375" : "2.75")
                                                                         : QString::fromUtf8(l.tabDecimals[trial - 1]);
                EXPECT_EQ(match.captured(2), expected);
            }
        }
    }
}

// A data file's reals carry one mark, and the converter reads the file's own in every locale: a file
// written under a comma locale gives numbers under C too. Where the file holds both marks, the
// converter's locale says what a comma is.
TEST_F(AbroadEndToEnd, TheConverterReadsTheDecimalMarkOfTheFile)
{
    // The last column holds what earlier versions wrote under Arabic locales, the Arabic decimal
    // separator (U+066B): a number under every locale.
    write(QStringLiteral("comma.vtdat"), "subject\tlatency\tpair\tarabic\n7\t2,75\t1,2,3\t1\xD9\xAB" "375\n");
    write(QStringLiteral("both.vtdat"), "subject\tlatency\n7\t0.5\n8\t2,75\n");
    const struct {
        const char* file;
        const char* locale;
        bool number;
    } cases[] = {{"comma", "de_DE.UTF-8", true}, {"comma", "fr_FR.UTF-8", true}, {"comma", "C.UTF-8", true},
                 {"comma", "ar_EG.UTF-8", true},  {"both", "de_DE.UTF-8", true},   {"both", "C.UTF-8", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " under " + c.locale);
        const QString xml = convertedSheet(QLatin1String(c.file), QLatin1String(c.locale));
        EXPECT_EQ(xml.contains(QStringLiteral("<v>2.75</v></c>")), c.number) << xml.toStdString();
        EXPECT_EQ(xml.contains(QStringLiteral("<t>2,75</t>")), !c.number) << xml.toStdString();
        if (QLatin1String(c.file) == QLatin1String("comma")) {
            // Two commas are no decimal.
            EXPECT_TRUE(xml.contains(QStringLiteral("<t>1,2,3</t>"))) << xml.toStdString();
            EXPECT_TRUE(xml.contains(QStringLiteral("<v>1.375</v>"))) << xml.toStdString();
        } else {
            EXPECT_TRUE(xml.contains(QStringLiteral("<v>0.5</v>"))) << xml.toStdString();
        }
    }
}

// A questionnaire under a comma-decimal or an Arabic locale: the sizes and gaps its questions start
// with are read back as in every locale, so a page with a question of each kind is shown, answered by
// the responder and recorded.
TEST_F(AbroadEndToEnd, ASurveyOfEveryQuestionKindRunsUnderEveryLocale)
{
    write(QStringLiteral("q.vtx"),
          "<caption c>\n/caption = \"Thank you\"\n</caption>\n"
          "<radiobuttons r>\n/caption = \"Side\"\n/options = (\"left\", \"right\")\n</radiobuttons>\n"
          "<checkboxes k>\n/caption = \"Letters\"\n/options = (\"A\", \"B\")\n</checkboxes>\n"
          "<dropdown d>\n/caption = \"City\"\n/options = (\"Oslo\", \"Rome\")\n</dropdown>\n"
          "<slider s>\n/caption = \"Mood\"\n/range = (1, 7)\n</slider>\n"
          "<textbox t>\n/caption = \"Name\"\n</textbox>\n"
          "<surveypage p>\n/questions = [1 = c; 2 = r; 3 = k; 4 = d; 5 = s; 6 = t]\n</surveypage>\n"
          "<survey sv>\n/pages = [1 = p]\n</survey>\n");
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(locale);
        QFile::remove(dir.filePath(QStringLiteral("sv_survey.vtdat")));
        const testsupport::RunOutcome outcome =
            runHere({QStringLiteral("q.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                     QStringLiteral("-m"), QStringLiteral("monkey")},
                    abroad::localeEnvironment(QLatin1String(locale), locales));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const auto rows = records(QStringLiteral("sv_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << outcome.err.toStdString();
        const auto& row = rows.first();
        EXPECT_TRUE((QStringList{QStringLiteral("left"), QStringLiteral("right")}).contains(row.value(QStringLiteral("r_response"))));
        EXPECT_TRUE((QStringList{QStringLiteral("Oslo"), QStringLiteral("Rome")}).contains(row.value(QStringLiteral("d_response"))));
        const int mood = row.value(QStringLiteral("s_response")).toInt();
        EXPECT_TRUE(mood >= 1 && mood <= 7) << row.value(QStringLiteral("s_response")).toStdString();
        EXPECT_EQ(row.value(QStringLiteral("t_response")), QStringLiteral("monkey"));
        EXPECT_TRUE(row.contains(QStringLiteral("koption1_response")));
    }
}

// A lab's file begun by an earlier version (or a machine of another locale) with decimal points, and
// continued under de_DE: the records appended keep the file's point, raw and summary alike, so that a
// column holds one mark. Only the cells where the program writes its reals tell the file's mark: an
// item "3,5" (a text) in a file of points, or "3.5" in a file of commas, changes nothing and draws no
// line in the log. A file that holds both marks in its reals is continued with the locale's, and the
// log says so once.
TEST_F(AbroadEndToEnd, RecordsAppendedToAFileKeepItsDecimalMark)
{
    write(QStringLiteral("lab.vtx"),
          "<values>\n/x = 0.125\n/item = \"3,5\"\n</values>\n"
          "<trial t>\n/ontrialbegin = [values.x = values.x * 2]\n/validresponse = (57)\n</trial>\n"
          "<block b>\n/trials = [1-2 = t]\n</block>\n"
          "<data>\n/columns = (subject, trialnum, values.item, values.x)\n</data>\n"
          "<summarydata>\n/columns = (script.subjectid, values.x)\n</summarydata>\n");
    const QStringList runArguments = {QStringLiteral("lab.vtx"), QStringLiteral("-s"), QStringLiteral("2"), QStringLiteral("-g"),
                                      QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")};
    const auto column = [&](const QString& file, const QString& name) {
        QStringList cells;
        for (const auto& row : records(file))
            cells << row.value(name);
        return cells;
    };
    const QByteArray header = "subject\ttrialnum\tvalues.item\tvalues.x\r\n";
    const struct {
        QByteArray raw;
        const char* summary;
        QStringList rawCells;
        QStringList summaryCells;
        bool saidInLog;
    } cases[] = {
        {header + "1\t1\t3,5\t0.25\r\n1\t2\t0,5\t0.5\r\n", "script.subjectid\tvalues.x\r\n1\t0.5\r\n",
         {"0.25", "0.5", "0.25", "0.5"}, {"0.5", "0.5"}, false},
        {header + "1\t1\t3.5\t0,25\r\n", "script.subjectid\tvalues.x\r\n", {"0,25", "0,25", "0,5"}, {"0,5"}, false},
        // No reals yet: the locale's mark.
        {header + "1\t1\t3.5\t7\r\n", "script.subjectid\tvalues.x\r\n", {"7", "0,25", "0,5"}, {"0,5"}, false},
        {header + "1\t1\t3,5\t0.25\r\n1\t2\t3,5\t0,5\r\n", "script.subjectid\tvalues.x\r\n",
         {"0.25", "0,5", "0,25", "0,5"}, {"0,5"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.constData());
        write(QStringLiteral("lab_raw.vtdat"), c.raw);
        write(QStringLiteral("lab_summary.vtdat"), c.summary);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        const testsupport::RunOutcome outcome =
            runHere(runArguments, abroad::localeEnvironment(QStringLiteral("de_DE.UTF-8"), locales));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_EQ(column(QStringLiteral("lab_raw.vtdat"), QStringLiteral("values.x")), c.rawCells);
        EXPECT_EQ(column(QStringLiteral("lab_raw.vtdat"), QStringLiteral("values.item")).mid(c.rawCells.size() - 2),
                  (QStringList{QStringLiteral("3,5"), QStringLiteral("3,5")}));
        EXPECT_EQ(column(QStringLiteral("lab_summary.vtdat"), QStringLiteral("values.x")), c.summaryCells);
        EXPECT_EQ(log().count(QStringLiteral("as the decimal mark")), c.saidInLog ? 1 : 0) << log().toStdString();
    }
}

// A data file in the comma format, as a run writes it (a header of commas and no tab): its cells go
// into columns of their own, its decimals with their point numbers, in every locale.
TEST_F(AbroadEndToEnd, TheConverterSplitsCommaSeparatedFiles)
{
    write(QStringLiteral("commas.vtdat"), "subject,latency,response\r\n7,2.75,left\r\n8,-0.125,right\r\n");
    for (const char* locale : {"de_DE.UTF-8", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const QString xml = convertedSheet(QStringLiteral("commas"), QLatin1String(locale));
        for (const char* cell : {"<v>7</v>", "<v>2.75</v>", "<v>-0.125</v>", "<c r=\"C3\""})
            EXPECT_TRUE(xml.contains(QLatin1String(cell))) << cell << "\n" << xml.toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<t>latency</t>"))) << xml.toStdString();
        EXPECT_FALSE(xml.contains(QStringLiteral("subject,"))) << xml.toStdString();
    }
    // One column of a tab-separated file, whose commas are no separators: reals with decimal commas
    // and no header, as a run under de_DE writes them, and a header whose text holds a comma, over
    // records that hold none. A number a row, never split at a comma.
    const struct
    {
        const char* name;
        QByteArray text;
        QStringList cells;
    } columns[] = {
        {"column", "0,25\r\n1,5\r\n", {"<v>0.25</v>", "<v>1.5</v>"}},
        {"named", "rt, ms\r\n350\r\n412\r\n", {"<t>rt, ms</t>", "<v>350</v>", "<v>412</v>"}},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        write(name + QStringLiteral(".vtdat"), c.text);
        const QString xml = convertedSheet(name, QStringLiteral("de_DE.UTF-8"));
        for (const QString& cell : c.cells)
            EXPECT_TRUE(xml.contains(cell)) << cell.toStdString() << "\n" << xml.toStdString();
        EXPECT_FALSE(xml.contains(QStringLiteral("r=\"B1\""))) << xml.toStdString();
    }
}

namespace abroad {

// A participant at a German keyboard: the private server's layout is set to "de" before the run.
class GermanKeyboardXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    void SetUp() override
    {
        XvfbParticipantRun::SetUp();
        if (IsSkipped())
            return;
        QString reason;
        locales = generatedLocales(reason);
        if (locales.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        QProcess layout;
        layout.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), server->display(), QStringLiteral("-layout"),
                                                   QStringLiteral("de")});
        if (!layout.waitForFinished(30000) || layout.exitStatus() != QProcess::NormalExit || layout.exitCode() != 0)
            GTEST_SKIP() << "setxkbmap could not set a German layout: " << layout.readAllStandardError().constData();
    }

    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("de_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }

    QString locales;
};

} // namespace abroad

using abroad::GermanKeyboardXvfbTest;

// Under de_DE on a German layout: "2,5" is a number within the range, "@" is AltGr+Q and "^" the dead
// key left of 1 (X key code 49); the keys that type AltGr's and the dead keys' characters have scan codes.
TEST_F(GermanKeyboardXvfbTest, KeysAndDecimalsAreTheLayoutsAndTheLocales)
{
    write(QStringLiteral("de.vtx"),
          "<values>\n/at = 0\n/euro = 0\n/micro = 0\n/hat = 0\n/acute = 0\n</values>\n"
          "<openended num>\n/range = (0, 3)\n/timeout = 120000\n</openended>\n"
          "<trial at>\n/validresponse = (\"@\")\n/timeout = 120000\n</trial>\n"
          "<trial hat>\n/validresponse = (\"^\")\n/timeout = 120000\n</trial>\n"
          "<block b>\n/onblockbegin = [values.at = computer.chartoscancode(\"@\"); "
          "values.euro = computer.chartoscancode(\"\xe2\x82\xac\"); values.micro = computer.chartoscancode(\"\xc2\xb5\"); "
          "values.hat = computer.chartoscancode(\"^\"); values.acute = computer.chartoscancode(\"\xc2\xb4\")]\n"
          "/trials = [1 = num; 2 = at; 3 = hat]\n</block>\n"
          "<data>\n/columns = (trialnum, trialcode, response, values.at, values.euro, values.micro, values.hat, values.acute)\n</data>\n");
    ASSERT_TRUE(start(QStringLiteral("de.vtx"), QStringLiteral("human"), abroad::localeEnvironment(QStringLiteral("de_DE.UTF-8"), locales)))
        << logText().toStdString();
    // Each trial's keys are given again until its record is written: keys given before a trial
    // listens are lost, and those of one trial are no answer in the next. The answer is typed into an
    // emptied box each time.
    const QStringList keys[] = {
        {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"), QStringLiteral("2"), QStringLiteral("comma"),
         QStringLiteral("5"), QStringLiteral("Return")},
        {QStringLiteral("ISO_Level3_Shift+q")},
        // By its key code: the keysym is also on another key's AltGr level.
        {QStringLiteral("49")},
    };
    for (int trial = 0; trial < 3; ++trial) {
        for (int attempt = 0; attempt < 30 && recordsSoFar() <= trial && process.state() == QProcess::Running; ++attempt) {
            xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys[trial]);
            process.waitForFinished(1000);
        }
    }
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("de_raw.vtdat"));
    ASSERT_EQ(rows.size(), 3) << logText().toStdString();
    EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("response")),
              (QStringList{QStringLiteral("2,5"), QStringLiteral("16"), QStringLiteral("41")}));
    const QHash<QString, QString>& codes = rows.first();
    EXPECT_EQ(codes.value(QStringLiteral("values.at")), QStringLiteral("16"));
    EXPECT_EQ(codes.value(QStringLiteral("values.euro")), QStringLiteral("18"));
    EXPECT_EQ(codes.value(QStringLiteral("values.micro")), QStringLiteral("50"));
    EXPECT_EQ(codes.value(QStringLiteral("values.hat")), QStringLiteral("41"));
    EXPECT_EQ(codes.value(QStringLiteral("values.acute")), QStringLiteral("13"));
}

// Under a Latin-1 locale the dead keys compose: acute and e, circumflex and o give e and o with their accents.
TEST_F(GermanKeyboardXvfbTest, DeadKeysComposeUnderALatinOneLocale)
{
    write(QStringLiteral("de.vtx"), "<openended word>\n/timeout = 120000\n</openended>\n"
                                    "<block b>\n/trials = [1 = word]\n</block>\n"
                                    "<data>\n/columns = (trialcode, response)\n</data>\n");
    ASSERT_TRUE(start(QStringLiteral("de.vtx"), QStringLiteral("human"),
                      abroad::localeEnvironment(QStringLiteral("de_DE.ISO-8859-1"), locales)))
        << logText().toStdString();
    for (int attempt = 0; attempt < 30 && recordsSoFar() < 1 && process.state() == QProcess::Running; ++attempt) {
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("ctrl+a"),
                 QStringLiteral("BackSpace"), QStringLiteral("dead_acute"), QStringLiteral("e"),
                 QStringLiteral("dead_circumflex"), QStringLiteral("o"), QStringLiteral("Return")});
        process.waitForFinished(1000);
    }
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("de_raw.vtdat")), QStringLiteral("response")),
              QStringList{QString::fromUtf8("\xC3\xA9\xC3\xB4")})
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("failed to create compose table"))) << logText().toStdString();
}

namespace abroad {

class RightToLeftClickXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    QString screenSize() const override { return QStringLiteral("1024x768x24"); }

    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("rtl_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }
};

} // namespace abroad

using abroad::RightToLeftClickXvfbTest;

// A circle placed at x = 256 shows mirrored at 768 on a 1024-pixel screen; the click there answers
// with it, and the response position is where the script placed it, as the mouse's is.
TEST_F(RightToLeftClickXvfbTest, AClickOnAMirroredScreenIsRecordedWhereTheScriptPlacedItsTarget)
{
    write(QStringLiteral("rtl.vtx"),
          "<defaults>\n/bidirectional = true\n</defaults>\n"
          "<shape c>\n/shape = circle\n/size = (200px, 200px)\n/position = (256px, 384px)\n/color = blue\n</shape>\n"
          "<values>\n/x = 0\n/y = 0\n/mx = 0\n</values>\n"
          "<trial t>\n/stimulusframes = [1 = c]\n/inputdevice = mouse\n/validresponse = (c)\n"
          "/ontrialend = [values.x = trial.t.responsex; values.y = trial.t.responsey; values.mx = mouse.x]\n</trial>\n"
          "<block b>\n/trials = [1 = t]\n</block>\n"
          "<data>\n/columns = (response, values.x, values.y, values.mx)\n</data>\n");
    ASSERT_TRUE(start(QStringLiteral("rtl.vtx"))) << logText().toStdString();
    for (int attempt = 0; attempt < 30 && recordsSoFar() < 1 && process.state() == QProcess::Running; ++attempt) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("768"), QStringLiteral("384"), QStringLiteral("click"),
                 QStringLiteral("1")});
        process.waitForFinished(1000);
    }
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("rtl_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("response")), QStringLiteral("c"));
    EXPECT_EQ(rows.first().value(QStringLiteral("values.x")), QStringLiteral("256"));
    EXPECT_EQ(rows.first().value(QStringLiteral("values.y")), QStringLiteral("384"));
    EXPECT_EQ(rows.first().value(QStringLiteral("values.mx")), QStringLiteral("256"));
}

namespace abroad {

// The text for printf(1) that makes these bytes, whatever they are.
QString printfBytes(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\'' && c != '\\' && c != '%')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\%1").arg(byte, 3, 8, QLatin1Char('0'));
    }
    return text;
}

QByteArray readBytesAt(const QByteArray& path)
{
    QByteArray bytes;
    if (std::FILE* file = std::fopen(path.constData(), "rb")) {
        char block[4096];
        for (size_t read; (read = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.append(block, int(read));
        std::fclose(file);
    }
    return bytes;
}

class FileNamesEndToEnd : public testsupport::BinaryRunTest
{
};

} // namespace abroad

using abroad::FileNamesEndToEnd;

// Names as the file system has them: one that begins like a URL, one that is not UTF-8 (Latin-1, or
// bytes that are no text at all), one with a backslash. Each script runs, started from its folder or
// by its full path from another, and its data file is beside it.
TEST_F(FileNamesEndToEnd, ScriptsRunUnderTheNamesTheFileSystemGivesThem)
{
    const QByteArray script = "<trial t>\n/validresponse = (57)\n</trial>\n<block b>\n/trials = [1-2 = t]\n</block>\n";
    const QByteArray here = QFile::encodeName(dir.path()) + '/';
    const QByteArray elsewhere = QFile::encodeName(xdg.path());
    const struct {
        const char* what;
        QByteArray folder;  // below dir, made when not empty
        QByteArray name;
        bool byFullPath;    // started from another folder
        QByteArray data;    // the data file, below dir
    } cases[] = {
        {"a scheme-like name, from its folder", "", "ab:x.vtx", false, "ab:x_raw.vtdat"},
        {"a scheme-like name, by its full path", "", "pilot2:stroop.vtx", true, "pilot2:stroop_raw.vtdat"},
        {"a Latin-1 folder", "M\xfcller", "exp.vtx", true, "M\xfcller/exp_raw.vtdat"},
        {"a folder of bytes that are no text", "\xff\xfe", "exp.vtx", true, "\xff\xfe/exp_raw.vtdat"},
        {"a backslash in the name", "", "back\\slash.vtx", false, "back_slash_raw.vtdat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray folder = c.folder.isEmpty() ? here : here + c.folder + '/';
        if (!c.folder.isEmpty()) {
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << std::strerror(errno);
        }
        {
            std::FILE* file = std::fopen((folder + c.name).constData(), "wb");
            ASSERT_TRUE(file);
            std::fwrite(script.constData(), 1, size_t(script.size()), file);
            std::fclose(file);
        }
        const QByteArray start = c.byFullPath ? elsewhere : folder;
        const QByteArray argument = c.byFullPath ? folder + c.name : c.name;
        const QString command = QStringLiteral("cd \"$(printf '%1')\" && exec \"$0\" \"$(printf '%2')\" -s 1 -g 1 -m monkey")
                                    .arg(abroad::printfBytes(start), abroad::printfBytes(argument));
        const testsupport::RunOutcome outcome =
            testsupport::runIn(dir.path(), {QStringLiteral("-c"), command, QStringLiteral(VORTELAN_BINARY)}, environment(),
                               testsupport::kRunTimeoutMs, QStringLiteral("/bin/sh"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QByteArray data = abroad::readBytesAt(here + c.data);
        EXPECT_EQ(data.count('\n'), 3) << data.constData() << outcome.err.toStdString();
        EXPECT_TRUE(QDir(xdg.path()).entryList({QStringLiteral("*.vtdat")}).isEmpty());
    }
}

namespace abroad {

class PaletteScreenXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    QString screenSize() const override { return QStringLiteral("800x600x8"); }
};

} // namespace abroad

using abroad::PaletteScreenXvfbTest;

// A screen of 8-bit palette colours would show none of the stimuli: the run says so and fails.
TEST_F(PaletteScreenXvfbTest, ARunOnAnEightBitScreenSaysItCannotUseItAndFails)
{
    write(QStringLiteral("eight.vtx"), "<text a>\n/items = (\"A\")\n</text>\n"
                                       "<trial t>\n/stimulusframes = [1 = a]\n/validresponse = (57)\n</trial>\n"
                                       "<block b>\n/trials = [1 = t]\n</block>\n");
    const testsupport::RunOutcome outcome = testsupport::runIn(
        dir.path(),
        {QStringLiteral("eight.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
         QStringLiteral("-m"), QStringLiteral("monkey")},
        environment({QStringLiteral("DISPLAY=") + server->display(), QStringLiteral("QT_QPA_PLATFORM=xcb")}));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QString said = QStringLiteral("The screen's colour depth of 8 bits cannot be used. Set the display to 16 bits or more.");
    EXPECT_TRUE(outcome.err.contains(said)) << outcome.err.toStdString();
    EXPECT_TRUE(logText().contains(said)) << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("Script completed successfully"))) << logText().toStdString();
}
