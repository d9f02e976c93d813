// The automatic responder on survey pages: how often it goes Back, when it never does, and the answers
// its control message gives every shown question.
#include "SurveyTestSupport.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/ResponseRecord.h"

using vortelan::RandomGenerator;
using vortelan::Script;
using vortelan::SimulatedInputEvent;

namespace {

// The factor is odd, so the products stay distinct when they wrap at 32 bits, and starting at 7
// keeps zero out.
QList<quint32> fixedSeeds()
{
    QList<quint32> seeds;
    for (quint32 i = 0; i < 2000; ++i)
        seeds << 0x9E3779B9u * (i + 7);
    return seeds;
}

// How many of n answers on the page are Back (5006); every answer is a navigation one.
int backAnswers(vortelan::Monkey* monkey, vortelan::Element* page, int n)
{
    int back = 0;
    for (int i = 0; i < n; ++i) {
        SimulatedInputEvent simulated;
        EXPECT_TRUE(monkey->chooseSurveyPageResponse(page, simulated));
        EXPECT_TRUE(simulated.parameter == 5005 || simulated.parameter == 5006) << simulated.parameter;
        back += simulated.parameter == 5006;
    }
    return back;
}

} // namespace

// One in ten of 500 answers is 50 expected, and the bounds allow 15 either way. The seeds are
// fixed, so the count does not vary from run to run.
TEST(SurveyResponder, BackComesOneTimeInTenOnlyWherePagesShowIt)
{
    // Declared before the scene, so the seeds are in force while it is built and until it is gone.
    RandomGenerator::TestSeedScope seeds(fixedSeeds());
    SurveyScene scene(QStringLiteral("<text filler> /items = (\"x\") </text>\n"), Script::RunModeMonkey);
    vortelan::Monkey* monkey = scene.world.script->monkey;
    ASSERT_NE(monkey, nullptr);
    PageInSurvey* second = scene.pageInSurvey(QStringLiteral("p2"), 2);
    PageInSurvey* first = scene.pageInSurvey(QStringLiteral("p1"), 1);
    ASSERT_TRUE(second->showsBackButton());
    ASSERT_FALSE(first->showsBackButton());

    const int back = backAnswers(monkey, second, 500);
    EXPECT_GE(back, 35);
    EXPECT_LE(back, 65);
    EXPECT_EQ(backAnswers(monkey, first, 200), 0);
    // The same page that gave Back answers above gives none in screen capture mode, so the mode
    // alone decides here.
    scene.world.script->monkeyMode = Script::RunModeScreenCapture;
    EXPECT_EQ(backAnswers(monkey, second, 200), 0);
    scene.world.script->monkeyMode = Script::RunModeMonkey;
}

// The response carries only the page and the code 5005; the answers appear once the posted message
// is handled.
TEST(SurveyResponder, TheControlMessageAnswersEveryShownQuestion)
{
    SurveyScene scene(QStringLiteral("<text filler> /items = (\"x\") </text>\n"), Script::RunModeMonkey);
    vortelan::survey::SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* a = scene.item(QStringLiteral("qa"));
    ProbeItem* b = scene.item(QStringLiteral("qb"));
    scene.ask(page, {a, b});
    ASSERT_TRUE(page->prepare());
    ASSERT_TRUE(page->showQuestionControls());
    // Showing the controls must not answer anything, or the checks at the end would prove nothing.
    EXPECT_TRUE(a->values[0].isEmpty());

    auto response = std::make_shared<vortelan::SimulatedResponse>();
    response->targetType = vortelan::SimulatedResponse::surveyPageType;
    response->target = page;
    response->event.code = 5005;
    ASSERT_TRUE(vortelan::postSimulatedResponse(response));
    // Posting only queues the message, so the test pumps until both values are there. The limit of
    // 20 messages ends the loop when an answer never comes.
    for (int i = 0; i < 20 && (a->values[0].isEmpty() || b->values[0].isEmpty()); ++i)
        vortelan::pumpOneMessage();
    EXPECT_EQ(a->values[0], QStringLiteral("monkey"));
    EXPECT_EQ(b->values[0], QStringLiteral("monkey"));
}
