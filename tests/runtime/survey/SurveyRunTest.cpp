// Whole survey runs in this process: where the survey file goes and what it holds, the run's flow
// (skipped pages, a branch to a trial, Ctrl+Q), the page history under injected clicks, the checks of
// Next and Back, and the secrets of a survey.
#include "runtime/data/DataTestSupport.h"
#include "runtime/events/TrialTestSupport.h"
#include "runtime/script/ScriptRunTestSupport.h"

#include "platform/graphics/Surface.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/RunWindow.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/HotKeys.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/survey/NavigationButton.h"
#include "runtime/survey/Survey.h"
#include "runtime/survey/SurveyItem.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using scriptrun::InProcessRun;
using vortelan::Script;
using vortelan::survey::Survey;
using vortelan::survey::SurveyPage;

namespace {

// The pages have no questions, so a survey built from them records only the five fixed columns.
// The tests of file names and headers rely on that.
const QString kPages = QStringLiteral("<surveypage p1> /caption = \"One\" </surveypage>\n"
                                      "<surveypage p2> /caption = \"Two\" </surveypage>\n");

// surveyExtra goes inside the survey element and rest after it. Both are filled in by one arg
// call, so a percent sign with a digit in the first text is not taken for a place to fill.
QString surveyScript(const QString& surveyExtra, const QString& rest = QString())
{
    return kPages + QStringLiteral("<survey mysurvey> /pages = [1 = p1; 2 = p2] %1 </survey>\n%2").arg(surveyExtra, rest);
}

// Only files directly in the script's folder, sorted by name.
QStringList filesIn(const ScriptFolder& folder)
{
    return QDir(folder.root()).entryList(QDir::Files, QDir::Name);
}

// A failed evaluation is recorded against the test but does not stop it; the caller then gets a
// default value.
vortelan::ExpressionValue valueIn(Script& script, const QString& text)
{
    auto* expression = new vortelan::Expression(&script, text, -1); // the Script owns it
    vortelan::ExpressionValue value;
    EXPECT_TRUE(expression->evaluate(value)) << text.toStdString();
    return value;
}

// Types the answer into the text box the page shows.
void typeAnswer(const QString& text)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the step that typed
    // the answer carries on.
    ASSERT_NE(SurveyPage::nextButton, nullptr);
    QLineEdit* shown = nullptr;
    // The box is reached through the window of the Next button, because the test holds no pointer
    // to the page's controls. Hidden boxes are passed over, and with several visible the last one
    // wins, so use this on pages with one text box.
    for (QLineEdit* box : SurveyPage::nextButton->widget()->window()->findChildren<QLineEdit*>()) {
        if (box->isVisible())
            shown = box;
    }
    ASSERT_NE(shown, nullptr);
    shown->setText(text);
}

// Gives null when there is no script, when it has no survey, or when the first entry is of another
// type, so the driver can ask before a run has loaded its script.
Survey* surveyOf(const Script* script)
{
    return script && !script->surveys.isEmpty() ? dynamic_cast<Survey*>(script->surveys.first()) : nullptr;
}

// Acts on the page that waits for its navigation buttons, once per wait, in the order given; a refused
// Next leaves the page waiting and the next step acts on it after a pause.
class PageDriver
{
public:
    using Step = std::function<void(Survey& survey, SurveyPage& page)>;

    // The run takes place inside the InProcessRun constructor, so the driver has to be created
    // before it. Its timer then fires from the event loop while the run waits. The timer is a
    // member, so the connection that captures this ends with the driver.
    explicit PageDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(10);
    }

    // Any code other than SurveyBack clicks Next. The click goes through the widget, so it takes
    // the same path as a user's click.
    static void click(int code)
    {
        vortelan::survey::NavigationButton* button =
            code == vortelan::survey::SurveyBack ? SurveyPage::backButton : SurveyPage::nextButton;
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->widget(), nullptr);
        button->widget()->click();
    }

    // Counts the steps started, so a test can compare it with the number it gave and see whether
    // the run ended early.
    int done = 0;

private:
    // Runs every 10 ms or so and does nothing until a survey has a current page with a Next button
    // on screen and steps are left.
    void tick()
    {
        Survey* survey = surveyOf(vortelan::currentScript);
        SurveyPage* page = survey ? survey->_currentPage : nullptr;
        if (!page || !SurveyPage::nextButton || !SurveyPage::nextButton->widget() || done >= m_steps.size())
            return;
        // The same buttons still up: the page refused the last step; give it a moment first.
        if (SurveyPage::nextButton == m_lastButton && page == m_lastPage && ++m_waited < 20)
            return;
        // Remembered before the step runs, so that a tick during the step already sees these
        // buttons as dealt with.
        m_lastButton = SurveyPage::nextButton;
        m_lastPage = page;
        m_waited = 0;
        // done goes up before the step is called, so a tick that arrives inside the step cannot
        // start the same one again.
        m_steps.at(done++)(*survey, *page);
    }

    QList<Step> m_steps;
    QTimer m_timer;
    // This pointer and the page's are only compared, not followed, since the button may be gone by
    // the next tick.
    vortelan::survey::NavigationButton* m_lastButton = nullptr;
    SurveyPage* m_lastPage = nullptr;
    // Ticks spent on buttons already acted on. The first 19 return and the twentieth acts, so a
    // refused Next is followed by the next step after about 200 ms. New buttons or a new page skip
    // the wait.
    int m_waited = 0;
};

} // namespace

// Each case runs the same two pages in a folder of its own and checks three things: the file's
// name, whether it has a header, and the fields of its one record.
TEST(SurveyRun, TheSurveyFileIsNamedPlacedAndHeadedAsSet)
{
    // The encrypted case sets no password of its own, so its file is deciphered with the default
    // one.
    const QString password = vortelan::defaultPassword();
    const struct
    {
        const char* name;
        QString surveyExtra;
        QString rest;
        QString subject;
        // A pattern, not a plain name, because the separate and the encrypted files carry digits
        // that differ from run to run. The encrypted case gets a file per subject without asking
        // for separate files.
        QString file;
        bool header;
    } cases[] = {
        {"default", QString(), QString(), QStringLiteral("1"), QStringLiteral("mysurvey_survey\\.vtdat"), true},
        {"file", QStringLiteral("/file = \"answers\""), QString(), QStringLiteral("1"), QStringLiteral("answers\\.vtdat"),
         true},
        {"separate", QStringLiteral("/separatefiles = true"), QString(), QStringLiteral("a/b"),
         QStringLiteral("mysurvey_survey_a_b_[0-9_-]+\\.vtdat"), true},
        {"encrypt", QStringLiteral("/encrypt = true"), QString(), QStringLiteral("1"),
         QStringLiteral("mysurvey_survey_1_[0-9_-]+\\.vtdatc"), true},
        {"labels", QString(), QStringLiteral("<data> /labels = false </data>\n"), QStringLiteral("1"),
         QStringLiteral("mysurvey_survey\\.vtdat"), false},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        const QString path = folder.write(QStringLiteral("sv.vtx"), surveyScript(c.surveyExtra, c.rest).toUtf8());
        const InProcessRun run(path, QStringLiteral("1"), c.subject);
        EXPECT_TRUE(run.result) << c.name << ": " << run.messages.join(QLatin1Char('|')).toStdString();
        // The survey writes its own file, and no trial writes the raw one.
        const QStringList files = filesIn(folder).filter(QRegularExpression(QStringLiteral("\\.vtdat")));
        // The later checks use files.first(), so a missing file has to end the test here.
        ASSERT_EQ(files.size(), 1) << c.name << ": " << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(c.file)).match(files.first()).hasMatch())
            << c.name << ": " << files.first().toStdString();

        QByteArray bytes = testsupport::readFile(folder.path(files.first()));
        if (files.first().endsWith(QLatin1String("c"))) {
            bytes = pythonDecipher(folder.path(files.first()), password);
            ASSERT_TRUE(bytes.endsWith('\0')) << c.name;
            // The deciphered text ends in a zero byte. Left in place, it would follow the last
            // line break and become the content of the final piece.
            bytes.chop(1);
        }
        const QList<QByteArray> lines = bytes.split('\n');
        // The text ends with a line break, so splitting leaves an empty last piece: header, record
        // and that piece make 3, and without a header it is 2.
        ASSERT_EQ(lines.size(), c.header ? 3 : 2) << c.name << ": " << bytes.constData();
        if (c.header) {
            // Each column name is followed by a tab, the last one too, and the split at the line
            // feed leaves the carriage return.
            EXPECT_EQ(lines.first(), QByteArray("date\ttime\tgroup\tsubject\tbuild\t\r")) << c.name;
        }
        // The last piece is empty, so the record is the one before it, with or without a header.
        const QList<QByteArray> record = lines.at(lines.size() - 2).split('\t');
        // Five values and the carriage return after the last tab.
        ASSERT_EQ(record.size(), 6) << c.name;
        // The subject is recorded as given: "a/b" keeps its slash here, while the file name has
        // "a_b".
        EXPECT_EQ(record.at(3), c.subject.toUtf8()) << c.name;
        EXPECT_EQ(record.at(4), QByteArray("5.0.14.0")) << c.name;
    }
}

// The main data file of sv.vtx is sv_raw.vtdat, so a survey file named "sv_raw" would be the same
// file, and the run ends with an error.
TEST(SurveyRun, ASurveyFileThatIsTheMainDataFileIsRefused)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("sv.vtx"), surveyScript(QStringLiteral("/file = \"sv_raw\"")).toUtf8());
    const InProcessRun run(path);
    EXPECT_FALSE(run.result);
    // The message names the full path with its links resolved, so a temporary folder reached
    // through a link still has to match. The extension is added to the name given in the script.
    const QString expected = QStringLiteral("The survey data file name '%1.vtdat' conflicts with the master data file name.")
                                 .arg(QDir(folder.root()).canonicalPath() + QStringLiteral("/sv_raw"));
    EXPECT_TRUE(run.posted(expected)) << run.messages.join(QLatin1Char('|')).toStdString();
}

// Both runs use one folder and the same script, so the second finds the first one's file.
TEST(SurveyRun, ASecondRunAppendsItsRecordWithoutAHeader)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("sv.vtx"), surveyScript(QString()).toUtf8());
    for (int i = 0; i < 2; ++i) {
        const InProcessRun run(path);
        EXPECT_TRUE(run.result);
    }
    const testsupport::DataTable table = testsupport::readDataFile(folder.path(QStringLiteral("mysurvey_survey.vtdat")));
    // One record from each run; a header repeated by the second run would add another line after
    // the first.
    EXPECT_EQ(table.records.size(), 2);
}

// Skipping does not cancel the survey: the block's begin expressions run once, the record is
// written, and the columns of a skipped page exist but stay empty.
TEST(SurveyRun, SkippedPagesLeaveTheRecordEmptyAndThePageNumberAtZero)
{
    ScriptFolder folder;
    const QString path = folder.write(
        QStringLiteral("sv.vtx"),
        QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                       "<surveypage p1> /questions = [1 = q1] /skip = [true] </surveypage>\n"
                       "<surveypage p2> /skip = [true] </surveypage>\n"
                       "<survey mysurvey> /pages = [1 = p1; 2 = p2] /onblockbegin = [values.begun += 1] </survey>\n"
                       "<values> /begun = 0 </values>\n")
            .toUtf8());
    // Both start at -1, a value the script does not produce, so a callback that was not called
    // cannot pass for a page number of 0.
    qint64 pageNumber = -1;
    qint64 begun = -1;
    // The callback reads the values from the script itself, which the test cannot reach by any
    // other way here.
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        pageNumber = valueIn(script, QStringLiteral("survey.mysurvey.currentpagenumber")).toInt64();
        begun = valueIn(script, QStringLiteral("values.begun")).toInt64();
    });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // The number counts pages that ran, so with both skipped it does not move from 0.
    EXPECT_EQ(pageNumber, 0);
    EXPECT_EQ(begun, 1);
    const testsupport::DataTable table = testsupport::readDataFile(folder.path(QStringLiteral("mysurvey_survey.vtdat")));
    ASSERT_EQ(table.records.size(), 1);
    // The first five columns are the fixed ones from date to build. The empty name at the end
    // comes from the tab after the last column.
    EXPECT_EQ(table.columns.mid(5), (QStringList{QStringLiteral("q1_response"), QStringLiteral("q1_latency"), QString()}));
    EXPECT_EQ(table.records.first().value(QStringLiteral("q1_response")), QString());
    // A page that did not run has no latency at all, which is not the same as a latency of 0.
    EXPECT_EQ(table.records.first().value(QStringLiteral("q1_latency")), QString());
}

// A refused branch does not end the survey. p1 names a trial, the error is posted, and the survey
// goes on with p2 as if there had been no branch.
TEST(SurveyRun, ABranchToATrialIsReportedAndTheNextPageRuns)
{
    ScriptFolder folder;
    const QString path = folder.write(
        QStringLiteral("sv.vtx"),
        QStringLiteral("<trial t1> /validresponse = (\" \") </trial>\n"
                       "<surveypage p1> /branch = [trial.t1] </surveypage>\n"
                       "<surveypage p2> /ontrialbegin = [values.reached = 1] </surveypage>\n"
                       "<survey mysurvey> /pages = [1 = p1; 2 = p2] </survey>\n"
                       "<values> /reached = 0 </values>\n")
            .toUtf8());
    qint64 reached = -1;
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"),
                           [&](Script& script) { reached = valueIn(script, QStringLiteral("values.reached")).toInt64(); });
    EXPECT_TRUE(run.posted(QStringLiteral("Error running trial 't1'. A trial can not be run from within a survey.")))
        << run.messages.join(QLatin1Char('|')).toStdString();
    // Only p2 sets this value, when it begins, so 1 proves that the page after the refused branch
    // ran.
    EXPECT_EQ(reached, 1);
}

TEST(SurveyRun, CtrlQOnTheSecondPageRecordsTheFirstPagesAnswers)
{
    ScriptFolder folder;
    const QString path = folder.write(
        QStringLiteral("sv.vtx"),
        QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                       "<textbox q2> /caption = \"Town\" </textbox>\n"
                       "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                       "<surveypage p2> /questions = [1 = q2] </surveypage>\n"
                       "<survey mysurvey> /pages = [1 = p1; 2 = p2] </survey>\n")
            .toUtf8());
    // p1 is answered; Ctrl+Q arrives as the hot key's record once p2 waits for its buttons.
    PageDriver driver({
        [](Survey&, SurveyPage&) {
            // The answer has to be typed before the click, since Next on an unanswered page is
            // refused.
            typeAnswer(QStringLiteral("Ada"));
            PageDriver::click(vortelan::survey::SurveyNext);
        },
        [](Survey&, SurveyPage&) {
            // A WM_HOTKEY message carries the hot key's id in wParam, and the modifiers and the
            // key in the low and high words of lParam; 2 is the Ctrl modifier.
            platform::RunThreadQueue::instance().post(platform::WM_HOTKEY, vortelan::ctrlQHotKey(),
                                                      platform::makeLParam(2, 'Q'));
        },
    });
    // In the "human" mode the answers come from the driver. Without it the run answers by itself,
    // as the test that finds "monkey" in its record shows.
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("human"));
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // Quitting is reported as an event of its own, and the script still counts as completed.
    EXPECT_EQ(run.outcome(), (QStringList{scriptrun::starting, QStringLiteral("Script had Experiment Quit."),
                                          QStringLiteral("Script completed successfully.")}));
    const testsupport::DataTable table = testsupport::readDataFile(folder.path(QStringLiteral("mysurvey_survey.vtdat")));
    ASSERT_EQ(table.records.size(), 1);
    EXPECT_EQ(table.records.first().value(QStringLiteral("q1_response")), QStringLiteral("Ada"));
    // p2 was on screen but not left with Next, so its column is empty, while p1's answer was
    // already recorded.
    EXPECT_EQ(table.records.first().value(QStringLiteral("q2_response")), QString());
}

TEST(SurveyRun, SecretsOfASurveyAreMaskedAndNeverLogged)
{
    ScriptFolder folder;
    // The two secrets are short texts that appear nowhere else in the script, so finding either in
    // the output means it came from these settings.
    const QString path = folder.write(QStringLiteral("sv.vtx"),
                                      surveyScript(QStringLiteral("/password = \"pw1\" /encrypt = true(\"key9\")")).toUtf8());
    // Set before the run, which then writes the properties file read below, and unset after it so
    // that later tests in this process run without it.
    qputenv("VTDIAGNOSTICS", "1");
    QString password;
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        password = valueIn(script, QStringLiteral("survey.mysurvey.password")).toString();
    });
    qunsetenv("VTDIAGNOSTICS");
    // Expressions still read it.
    EXPECT_EQ(password, QStringLiteral("pw1"));
    // The loop looks for the bare secrets, so it also catches one that is part of a longer line.
    for (const QString& line : run.log)
        EXPECT_FALSE(line.contains(QLatin1String("pw1")) || line.contains(QLatin1String("key9"))) << line.toStdString();
    const QString dump = QString::fromUtf8(testsupport::readFile(folder.path(QStringLiteral("sv_properties.txt"))));
    // Has to stop the test, because a missing file would read as empty and the two searches for
    // the secrets would then pass with nothing checked.
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_FALSE(dump.contains(QLatin1String("pw1")));
    EXPECT_FALSE(dump.contains(QLatin1String("key9")));
    // The mask has eight characters for the password of three and for the key of four alike, so it
    // does not give away their length.
    EXPECT_TRUE(dump.contains(QStringLiteral("survey\tmysurvey\tpassword\t********\t")));
    EXPECT_TRUE(dump.contains(QStringLiteral("survey\tmysurvey\tencryptionkey\t********\t")));
}

// Drives three pages by hand. The order of pages seen tells a refused Next, which shows p1 twice,
// from a Back that leaves p2 without an answer.
TEST(SurveyRun, NextWaitsForARequiredAnswerAndBackLeavesAtOnce)
{
    ScriptFolder folder;
    const QString path = folder.write(
        QStringLiteral("sv.vtx"),
        QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                       "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                       "<textbox q2> /caption = \"Town\" </textbox>\n"
                       "<surveypage p2> /questions = [1 = q2] </surveypage>\n"
                       "<surveypage empty> /caption = \"Thanks\" </surveypage>\n"
                       "<survey mysurvey> /pages = [1 = p1; 2 = p2; 3 = empty] </survey>\n"
                       "<defaults> /screencolor = white /txcolor = black </defaults>\n")
            .toUtf8());
    // Stays at -1 when the second step is not reached, or when the page has no question or no
    // surface to look at.
    int redPixels = -1;
    QStringList seen;
    // Counts red pixels in the caption of the page's first question, read from the page's own
    // surface. The script's white screen and black text make sure that none are there before the
    // refusal.
    const auto redInCaption = [](SurveyPage& page) {
        if (page._selectedQuestions.isEmpty() || !page.surface)
            return -1;
        const vortelan::Rect area = page._selectedQuestions.first()->captionRect;
        const QImage image = page.surface->image();
        int count = 0;
        for (int y = area.y; y < area.y + area.h; ++y) {
            for (int x = area.x; x < area.x + area.w; ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Only nearly pure red counts. A pixel at the edge of a letter, half red and half
                // white at 255, 128, 128, is left out.
                count += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        }
        return count;
    };
    const auto note = [&seen](SurveyPage& page) { seen << page.name(); };
    // Six steps for four page changes and an end: p1 refused, p1 answered, p2 left by Back, p1
    // again, p2 answered, then the last page. On its third visit p1 still holds "Ada", so Next is
    // accepted without typing.
    PageDriver driver({
        // p1: Next with the answer missing is refused, and the caption turns red.
        [&](Survey&, SurveyPage& page) { note(page), PageDriver::click(vortelan::survey::SurveyNext); },
        [&](Survey&, SurveyPage& page) {
            note(page);
            // Taken on the second step, after the refusal and before the answer is typed, while
            // the caption still shows the missing answer.
            redPixels = redInCaption(page);
            typeAnswer(QStringLiteral("Ada"));
            PageDriver::click(vortelan::survey::SurveyNext);
        },
        // p2: Back with the answer missing leaves at once.
        [&](Survey&, SurveyPage& page) {
            // Nothing is typed before Back here, which is the point of the step: the check for
            // required answers applies to Next alone.
            note(page);
            PageDriver::click(vortelan::survey::SurveyBack);
        },
        [&](Survey&, SurveyPage& page) { note(page), PageDriver::click(vortelan::survey::SurveyNext); },
        [&](Survey&, SurveyPage& page) {
            note(page);
            typeAnswer(QStringLiteral("Oslo"));
            PageDriver::click(vortelan::survey::SurveyNext);
        },
        // A page without questions ends on the first Next.
        [&](Survey&, SurveyPage& page) { note(page), PageDriver::click(vortelan::survey::SurveyNext); },
    });
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("human"));
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(redPixels, 0);
    // p1 comes twice at the start because the refused Next left it waiting, and the driver acted
    // on it again after its pause.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("p1"), QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p1"),
                                 QStringLiteral("p2"), QStringLiteral("empty")}));
    // Fewer than six would mean that the run ended while steps were still waiting.
    EXPECT_EQ(driver.done, 6);
}

// Goes p1, p2, p3, back to p2 and on to p3 again, noting at each stop what the page shows before
// anything is typed.
TEST(SurveyRun, BackAndNextWalkThePageHistoryAndTheRecordKeepsTheLastAnswers)
{
    ScriptFolder folder;
    const QString path = folder.write(
        QStringLiteral("sv.vtx"),
        QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                       "<textbox q2> /caption = \"Town\" </textbox>\n"
                       "<textbox q3a> /caption = \"Colour\" </textbox>\n"
                       "<textbox q3b> /caption = \"Food\" </textbox>\n"
                       "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                       "<surveypage p2> /questions = [1 = q2] </surveypage>\n"
                       "<surveypage p3> /questions = [1 = noreplace(q3a, q3b)] </surveypage>\n"
                       "<survey mysurvey> /pages = [1 = p1; 2 = p2; 3 = p3] </survey>\n")
            .toUtf8());
    // What one stop looked like on arrival. shownAnswer is the text in the question before the
    // step types its own.
    struct Visit
    {
        QString page;
        int pageNumber;
        int firstQuestion;
        QString question;
        QString shownAnswer;
    };
    QList<Visit> visits;
    const auto note = [&visits](Survey& survey, SurveyPage& page) {
        // value(0) gives null for a page without questions, which the next lines turn into empty
        // texts.
        vortelan::survey::SurveyItem* question = page._selectedQuestions.value(0);
        visits.append({page.name(), survey._currentPageNumber, page.firstQuestionNumber,
                       question ? question->name() : QString(), question ? question->responseText(0) : QString()});
    };
    // Makes a step from an answer and a button. text and code are captured by value, because they
    // are parameters that are gone when the step runs later; the notes are reached by reference.
    const auto answer = [&](const QString& text, int code) {
        return [&, text, code](Survey& survey, SurveyPage& page) {
            // The note comes first, or it would hold the new text instead of the one the page came
            // up with.
            note(survey, page);
            typeAnswer(text);
            PageDriver::click(code);
        };
    };
    // The letter stands for the page and the digit for the visit, so b2 in the record is p2's
    // second answer and c1 is the one left behind by Back.
    PageDriver driver({answer(QStringLiteral("a1"), vortelan::survey::SurveyNext),
                       answer(QStringLiteral("b1"), vortelan::survey::SurveyNext),
                       answer(QStringLiteral("c1"), vortelan::survey::SurveyBack),
                       answer(QStringLiteral("b2"), vortelan::survey::SurveyNext),
                       answer(QStringLiteral("c2"), vortelan::survey::SurveyNext)});
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("human"));
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // The checks below use fixed positions up to 4, so fewer visits have to end the test here.
    ASSERT_EQ(visits.size(), 5);
    QStringList pages;
    QList<int> numbers;
    for (const Visit& visit : visits) {
        pages << visit.page;
        numbers << visit.pageNumber;
    }
    EXPECT_EQ(pages, (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p2"),
                                  QStringLiteral("p3")}));
    // Back takes the number from 3 to 2, and Next counts on from there, not from the number of
    // pages visited.
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3, 2, 3}));
    // Back to p2: its recorded answer, and its questions numbered as before.
    EXPECT_EQ(visits.at(3).shownAnswer, QStringLiteral("b1"));
    EXPECT_EQ(visits.at(3).firstQuestion, visits.at(1).firstQuestion);
    // p3 draws its question anew: without replacement, the other one.
    EXPECT_NE(visits.at(4).question, visits.at(2).question);

    const testsupport::DataTable table = testsupport::readDataFile(folder.path(QStringLiteral("mysurvey_survey.vtdat")));
    // Going back and forth adds no records: the five visits end in one.
    ASSERT_EQ(table.records.size(), 1);
    const QHash<QString, QString>& record = table.records.first();
    EXPECT_EQ(record.value(QStringLiteral("q1_response")), QStringLiteral("a1"));
    // The second answer replaces "b1", which was recorded when p2 was first left.
    EXPECT_EQ(record.value(QStringLiteral("q2_response")), QStringLiteral("b2"));
    // Which of q3a and q3b is drawn first is random, so the column is looked up by the question
    // that was shown. Its answer was kept although the page was left by Back.
    EXPECT_EQ(record.value(visits.at(2).question + QStringLiteral("_response")), QStringLiteral("c1"));
    EXPECT_EQ(record.value(visits.at(4).question + QStringLiteral("_response")), QStringLiteral("c2"));
}

// The columns come from the page and not from its places in the survey, so the second place adds
// none and both visits fill the same ones.
TEST(SurveyRun, APageNamedTwiceInThePagesHasOneSetOfColumns)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("sv.vtx"),
                                      QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                                                     "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                                     "<survey mysurvey> /pages = [1 = p1; 2 = p1] </survey>\n")
                                          .toUtf8());
    // No mode is given, so the run answers by itself with "monkey".
    const InProcessRun run(path);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    const testsupport::DataTable table = testsupport::readDataFile(folder.path(QStringLiteral("mysurvey_survey.vtdat")));
    EXPECT_EQ(table.columns.mid(5), (QStringList{QStringLiteral("q1_response"), QStringLiteral("q1_latency"), QString()}));
    ASSERT_EQ(table.records.size(), 1);
    EXPECT_EQ(table.records.first().value(QStringLiteral("q1_response")), QStringLiteral("monkey"));
}

// Build only loads a script, so these errors are found without running anything. Each case fails
// the build and names the attribute and the reason.
TEST(SurveyRun, BadSettingsAreScriptErrorsAtLoad)
{
    // The gap in a survey's pages is reported under "trials" and as a trial, because the survey's
    // pages pass through the same check as a block's trials.
    const struct
    {
        QString text;
        QString attribute;
        QString message;
    } cases[] = {
        {QStringLiteral("<textbox a> </textbox>\n<textbox b> </textbox>\n"
                        "<surveypage p1> /questions = [1 = a; 3 = b] </surveypage>\n"),
         QStringLiteral("questions"), QStringLiteral("question 2 is unassigned.")},
        {QStringLiteral("<surveypage p1> /pretrialpause = 100 </surveypage>\n"), QStringLiteral("pretrialpause"),
         QStringLiteral("is not a valid attribute.")},
        {QStringLiteral("<surveypage p1> /orientation = horizontalequal </surveypage>\n"), QStringLiteral("orientation"),
         QStringLiteral("'horizontalequal' is not a valid setting.")},
        {kPages + QStringLiteral("<survey s> /pages = [1 = p1] /correcttarget = 90 </survey>\n"),
         QStringLiteral("correcttarget"), QStringLiteral("is not a valid attribute.")},
        {kPages + QStringLiteral("<survey s> /pages = [1 = p1; 3 = p2] </survey>\n"), QStringLiteral("trials"),
         QStringLiteral("trial 2 is unassigned.")},
        {kPages + QStringLiteral("<survey s> /pages = [1 = p1] /file = \"/nonexistent/folder/answers.vtdat\" </survey>\n"),
         QStringLiteral(""),
         QStringLiteral("Unable to access the data file at \"/nonexistent/folder/answers.vtdat\". Verify the path is valid, "
                        "the directory exists, and you have permissions to access it.")},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        // Every case has its own folder, and the ones with a full survey reuse the two pages of
        // kPages so that only the setting under test is wrong.
        const Build build(folder.write(QStringLiteral("sv.vtx"), c.text.toUtf8()));
        EXPECT_FALSE(build.result) << c.message.toStdString();
        bool found = false;
        for (const QString& line : build.lines) {
            // A line of the build has its kind in field 0, the attribute in field 2 and the
            // message in field 3; value() gives an empty text when a line is too short.
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Keeps an earlier match, so other messages may stand before or after the expected
            // one. The attribute is compared only when the case names one.
            found = found
                || (fields.value(0) == QLatin1String("ScriptError") && fields.value(3) == c.message
                    && (c.attribute.isEmpty() || fields.value(2) == c.attribute));
        }
        // Prints the whole build output, since the message found instead is usually what tells why
        // the case failed.
        EXPECT_TRUE(found) << c.message.toStdString() << "\n" << build.lines.join(QLatin1Char('\n')).toStdString();
    }
}

// The script's scroll height has to suit its tallest page, so p1 asks one question and p2 the same
// kind of question three times in sequence.
TEST(SurveyRun, TheTallestPageOfASurveySetsTheScrollableHeight)
{
    TrialWorld world(QStringLiteral("<textbox q1> /caption = \"One\" </textbox>\n"
                                    "<textbox q2> /caption = \"Two\" </textbox>\n"
                                    "<textbox q3> /caption = \"Three\" </textbox>\n"
                                    "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                    "<surveypage p2> /questions = [1 = sequence(q1, q2, q3)] </surveypage>\n"
                                    "<survey s> /pages = [1 = p1; 2 = p2] </survey>\n"));
    Survey* survey = surveyOf(world.script);
    // Survey pages are kept among the script's trials, so they are found in trialMap and cast to
    // their type.
    auto* p1 = dynamic_cast<SurveyPage*>(world.script->trialMap.value(QStringLiteral("p1")));
    auto* p2 = dynamic_cast<SurveyPage*>(world.script->trialMap.value(QStringLiteral("p2")));
    ASSERT_TRUE(survey && p1 && p2);
    // Asked of the built script without a run, so the height is known before any page is shown.
    const int tallest = p2->layoutPage(survey);
    // Has to be strictly greater: with equal heights the last check would not show which page the
    // maximum came from.
    EXPECT_GT(tallest, p1->layoutPage(survey));
    EXPECT_EQ(world.script->maxSurveyPageHeight(), tallest);
}
