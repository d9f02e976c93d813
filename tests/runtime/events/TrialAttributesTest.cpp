// What a trial takes from its script text: frame lists and their functions, and the problems reported
// on the trial and its attributes when the script is loaded.
#include "TrialTestSupport.h"

#include "runtime/model/ExpressionError.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/selection/VTSet.h"

using vortelan::Script;
using vortelan::Trial;

namespace {

// Texts a and b are what the frame lists name. No list names x, so a frame that shows x can only
// have got it from a function call.
QString twoTexts()
{
    return QStringLiteral("<text a> /items = (\"A\") </text> <text b> /items = (\"B\") </text> "
                          "<text x> /items = (\"X\") </text>\n");
}

} // namespace

// The frame list is checked first as loaded and then as script functions change it. The steps on
// trial two build on each other, so their order matters.
TEST(TrialAttributes, FramePositionsFromTheFrameLists)
{
    TrialWorld world(twoTexts()
                         + QStringLiteral("<trial times> /stimulustimes = [0 = a; 1000 = b] </trial>\n"
                                          "<trial ten> /numframes = 10 /stimulusframes = [1 = a] </trial>\n"
                                          "<trial twelve> /beginresponseframe = 12 /stimulusframes = [1 = a] </trial>\n"
                                          "<trial both> /stimulusframes = [1 = a; 1 = b] </trial>\n"
                                          "<trial two> /stimulusframes = [1 = a; 2 = b] </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    // Times 0 and 1000 give 61 positions because 1000 ms falls on index 60 and index 0 counts as
    // well. In ten and twelve the single entry is padded up to /numframes and /beginresponseframe.
    // In both, two entries for frame 1 share one position.
    const struct {
        const char* trial;
        int positions;
    } counts[] = {{"times", 61}, {"ten", 10}, {"twelve", 12}, {"both", 1}, {"two", 2}};
    for (const auto& c : counts)
        EXPECT_EQ(world.trial(QLatin1String(c.trial))->frameCount(), c.positions) << c.trial;
    Trial* times = world.trial(QStringLiteral("times"));
    // A position without stimuli holds a null pointer, so this must be ruled out before the items
    // are read.
    ASSERT_NE(times->eventSets.at(60), nullptr);
    EXPECT_EQ(times->eventSets.at(60)->items.value(0)->name(), QStringLiteral("b"));
    // Two entries for one frame show both stimuli.
    EXPECT_EQ(world.trial(QStringLiteral("both"))->eventSets.at(0)->items.size(), 2);

    // insertstimulusframe beyond the end fills the list with empty frames.
    world.value(QStringLiteral("trial.two.insertstimulusframe(text.x, 5)"));
    Trial* two = world.trial(QStringLiteral("two"));
    // The list had two frames and x goes into frame 5, so indexes 2 and 3 are the filler and index
    // 4 holds x. The size is asserted because the at() calls below need those indexes to exist.
    ASSERT_EQ(two->frameCount(), 5);
    EXPECT_EQ(two->eventSets.at(2), nullptr);
    EXPECT_EQ(two->eventSets.at(3), nullptr);
    // Scripts count frames from 1 while eventSets counts from 0, so frame 5 is index 4.
    EXPECT_EQ(world.string(QStringLiteral("trial.two.stimulusframe(5)")), world.string(QStringLiteral("text.x")));
    // Reading a frame outside the list, below it or beyond it, yields a value with a null element.
    EXPECT_EQ(world.value(QStringLiteral("trial.two.stimulusframe(0)")).element(), nullptr);
    EXPECT_EQ(world.value(QStringLiteral("trial.two.stimulusframe(99)")).element(), nullptr);
    EXPECT_EQ(world.value(QStringLiteral("trial.two.stimulusframe(1)")).element(),
              world.script->stimulusMap.value(QStringLiteral("a")));

    // Frame 0 and negative times are out of range, and so is a frame beyond the position limit.
    vortelan::PropertyBag* x = world.script->stimulusMap.value(QStringLiteral("x"));
    // These calls bypass the script text so that the returned status itself can be compared. The
    // last number is the largest 32-bit int: it passes the lower limit, but filling the list up to
    // it would need over two billion positions.
    const struct {
        int function;
        qint64 number;
    } outOfRange[] = {{vortelan::FunctionId::insertstimulusframe, 0},
                      {vortelan::FunctionId::setstimulusframe, -3},
                      {vortelan::FunctionId::insertstimulustime, -1},
                      {vortelan::FunctionId::insertstimulusframe, 2147483647}};
    for (const auto& c : outOfRange) {
        vortelan::ExpressionValue result;
        // The arguments stand in the order a script writes them, the stimulus first and then the
        // frame or time.
        const QList<vortelan::ExpressionValue> arguments{vortelan::ExpressionValue(x),
                                                         vortelan::ExpressionValue().setInt64(c.number)};
        EXPECT_EQ(two->callFunction(c.function, arguments, result), vortelan::ExpressionOutOfRange) << c.number;
    }
    // A refused call must leave the list untouched, neither shortened nor padded.
    EXPECT_EQ(two->frameCount(), 5);

    // Setting replaces what the frame held: a is gone and x is its only item, where adding would
    // have left two.
    world.value(QStringLiteral("trial.two.setstimulusframe(text.x, 1)"));
    EXPECT_EQ(two->eventSets.at(0)->items.size(), 1);
    EXPECT_EQ(world.value(QStringLiteral("trial.two.stimulusframe(1)")).element(),
              world.script->stimulusMap.value(QStringLiteral("x")));
    world.value(QStringLiteral("trial.two.clearstimulusframes()"));
    EXPECT_EQ(two->frameCount(), 0);
    // Resetting returns to the two frames written in /stimulusframes. The x inserted at frame 5
    // does not come back, or the count would be 5.
    world.value(QStringLiteral("trial.two.resetstimulusframes()"));
    EXPECT_EQ(two->frameCount(), 2);
}

// Each case loads a script whose trial has one faulty group of settings and expects its message in
// exactly one recorded text, so a problem reported twice fails as surely as one not reported.
TEST(TrialAttributes, ProblemsAreReportedOnTheTrial)
{
    // Repeating a frame number is an error in the noreplace case, though [1 = a; 1 = b] is
    // accepted in the test above. In the last case the message names the frame list, although the
    // large number stands in /beginresponseframe.
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {"/stimulusframes = [1 = a] /stimulusframes = [1 = b]", "Stimulus sequence already defined."},
        {"/stimulusframes = [1 = a", "Missing ']'"},
        {"/stimulusframes = 1 = a]", "Missing '['"},
        {"/stimulusframes = 1 = a", "Missing '['"},
        {"/stimulusframes = [0 = a]", "Event number must be greater than 0"},
        {"/stimulusframes = [1 = noreplace(a, b); 1 = a]", "Redefinition of event 1."},
        {"/timeout = 100 /trialduration = 200", "Timeout and trialduration can not both be specified."},
        {"/timeout = 100 /responsemode = timeout", "Timeout and responsemode=timeout can not both be specified."},
        {"/trialduration = 100 /responsemode = timeout",
         "Trialduration and responsemode=timeout can not both be specified."},
        {"/validresponse = (noresponse)", "'No response' can not be specified unless the trial has a timeout."},
        {"/trialcode = abc", "Missing double quotes."},
        {"/numframes = 0", "0 is invalid. Value must greater than 1."},
        {"/numframes = 2147483647", "'2147483647' is not a valid setting."},
        {"/beginresponseframe = 2000000 /stimulusframes = [1 = a]", "'[1 = a]' is not a valid setting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Where the case sets its own valid responses, no others are added.
        const QString valid = QByteArray(c.settings).contains("validresponse") ? QString()
                                                                              : QStringLiteral("/validresponse = (\" \")");
        // Each case needs a world of its own: "Missing '['" is expected by two cases, and a count
        // of 1 holds only if earlier messages are not carried over.
        TrialWorld world(twoTexts()
                             + QStringLiteral("<trial t1> %1 %2 </trial>\n").arg(QLatin1String(c.settings), valid),
                         Script::RunModeHuman);
        EXPECT_EQ(world.recorder->texts().filter(QLatin1String(c.message)).size(), 1)
            << world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(TrialAttributes, TrialCodesSharedWithoutRegardToCaseAreWarnedAbout)
{
    TrialWorld world(QStringLiteral("<trial one> /trialcode = \"A\" /validresponse = (\" \") </trial>\n"
                                    "<trial two> /trialcode = \"a\" /validresponse = (\" \") </trial>\n"),
                     Script::RunModeHuman);
    // Both trials are warned, each about the other. The whole list is compared, so the order
    // counts too: the warning naming two comes first.
    EXPECT_EQ(world.recorder->texts().filter(QStringLiteral("This code is also used by trial")),
              (QStringList{QStringLiteral("This code is also used by trial 'two'."),
                           QStringLiteral("This code is also used by trial 'one'.")}));
    // Case is ignored for the comparison only; the code itself keeps its capital.
    EXPECT_EQ(world.trial(QStringLiteral("one"))->trialCode(), QStringLiteral("A"));
}

// The collector's questions for each candidate key: is it valid, is it correct.
TEST(TrialAttributes, ValidAndCorrectResponses)
{
    // The trials differ in one respect each: checked adds an /iscorrectresponse that is false, and
    // open lists no valid responses.
    TrialWorld world(QStringLiteral(
                         "<trial keys> /validresponse = (\" \", \"a\") /correctresponse = (\" \") /timeout = 10 </trial>\n"
                         "<trial checked> /validresponse = (\" \", \"a\") /correctresponse = (\" \") "
                         "/iscorrectresponse = [false] /timeout = 10 </trial>\n"
                         "<trial open> /timeout = 10 </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    // For keys, 57 is valid and correct and so matches the space, 30 is valid only and so matches
    // "a", and 31 matches neither. For checked, the false expression makes 57 incorrect although
    // /correctresponse lists it, while it stays valid. With no list at all, as in open, 31 is not
    // valid.
    const struct {
        const char* trial;
        int code;
        bool valid;
        bool correct;
    } cases[] = {
        {"keys", 57, true, true},     {"keys", 30, true, false},    {"keys", 31, false, false},
        {"checked", 57, true, false}, {"checked", 31, false, false}, {"open", 31, false, false},
    };
    for (const auto& c : cases) {
        Trial* trial = world.trial(QLatin1String(c.trial));
        ASSERT_NE(trial, nullptr);
        // The response values are prepared before the two questions and released after them in
        // every pass, since the same trial comes up again in later cases.
        ASSERT_TRUE(trial->prepareResponseValues());
        vortelan::ResponseRecord record;
        record.code = c.code;
        EXPECT_EQ(trial->isValidResponse(record), c.valid) << c.trial << " " << c.code;
        EXPECT_EQ(trial->isCorrectResponse(record), c.correct) << c.trial << " " << c.code;
        trial->releaseResponseValues();
    }
}
