// The response element: its settings, the effective window centre, the window's adaptation from a
// block's statistics and the speech event a spoken answer arrives as.

#include "runtime/script/parsers/ParserWorld.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/Statistics.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// A world holds the script that a test's response element lives in. Tests make a new one per case,
// so settings, adjustments and messages of one case cannot reach the next.
struct ResponseWorld : parsertest::ParserWorld
{
    Response* parsed(const QString& body, const QString& name = QStringLiteral("r"))
    {
        auto* response = dynamic_cast<Response*>(element(ElementType::response, name));
        // EXPECT_ is used because gtest's ASSERT_ macros return without a value, which a function
        // returning a pointer cannot do.
        EXPECT_NE(response, nullptr);
        // The definition has to be set before parse(), which works on the stored text; the range 0
        // to size covers the whole body.
        response->setDefinition(body, 0, body.size());
        response->parse();
        return response;
    }

    static QStringList messages(const Element* element)
    {
        // One line per diagnostic as "attribute: text", in stored order, so that a test can
        // compare attribute, wording and order in one string.
        QStringList lines;
        for (const DiagnosticMessage& message : element->messages)
            lines << QStringLiteral("%1: %2").arg(message.attributeName(), message.text());
        return lines;
    }
};

// latency -> statistics with every trial at that latency; correct of trials counted correct.
Statistics statisticsOf(std::int64_t latency, int correct, int trials)
{
    Statistics statistics;
    // The first trials are the correct ones: statisticsOf(350, 6, 10) counts i = 0 to 5 as
    // correct, which gives 60 % at a latency of 350.
    for (int i = 0; i < trials; ++i)
        statistics.addTrial(latency, i < correct, true);
    return statistics;
}

} // namespace

TEST(ResponseElement, AnykeyIsStoredAsAnyresponseAndDefaultsHold)
{
    ResponseWorld world;
    Response* response = world.parsed(QStringLiteral("/mode = anykey"));
    EXPECT_EQ(response->mode, 1);
    EXPECT_EQ(response->speechSignal, 1);
    // Without a timeout setting the value is -1, which the property test further down reads as
    // well.
    EXPECT_EQ(response->timeoutValue(), -1);
    EXPECT_EQ(response->window->latencyMetric, -1);
    // The units are kept as expressions, so the default is checked by its text and not as a
    // number.
    EXPECT_EQ(response->window->incrementUnitExpression->text(), QStringLiteral("33"));
    EXPECT_EQ(response->window->decrementUnitExpression->text(), QStringLiteral("33"));
    // The number is in the order alpha, red, green, blue: opaque red.
    EXPECT_EQ(response->window->hitColor->toArgb(), 0xFFFF0000u);
    EXPECT_TRUE(ResponseWorld::messages(response).isEmpty()) << ResponseWorld::messages(response).join('\n').toStdString();
}

TEST(ResponseElement, TheCentreKeepsWithinItsBoundsWhileTheAdjustmentIsNeverClamped)
{
    // The centre is setting plus adjustment, then bounded. 500 - 600 = -100 becomes 0 without a
    // minimum and 200 with one; 500 is cut to 400 by the maximum. A maximum of 0 means no upper
    // bound, so 500 + 100 stays 600. The last row shows that the setting may be an expression: 250
    // + 250 + 33 = 533.
    const struct {
        const char* body;
        std::int64_t adjustment;
        std::int64_t center;
    } cases[] = {
        {"/mode = window /rwcenter = 500", -600, 0},
        {"/mode = window /rwcenter = 500 /rwmincenter = 200", -600, 200},
        {"/mode = window /rwcenter = 500 /rwmaxcenter = 400", 0, 400},
        {"/mode = window /rwcenter = 500 /rwmaxcenter = 0", 100, 600},
        {"/mode = window /rwcenter = 250 + 250", 33, 533},
    };
    for (const auto& c : cases) {
        ResponseWorld world;
        Response* response = world.parsed(QString::fromLatin1(c.body));
        response->window->adjustment = c.adjustment;
        EXPECT_EQ(response->window->center(), c.center) << c.body;
        // Reading the centre must not write the bounded value back. In the first row the
        // adjustment stays -600 although the centre came out as 0.
        EXPECT_EQ(response->window->adjustment, c.adjustment) << c.body;
    }
}

TEST(ResponseElement, AdaptationWithoutConditionLists)
{
    // The rows sit on both sides of each limit: at 50 % the latency does not matter, at 60 % it
    // must exceed centre + 100 to grow, at 80 % it may be at most centre + 100 to shrink, and 70 %
    // lies between the two rules.
    const struct {
        int correct; // of 10 trials, or -1 for no counted trial
        std::int64_t latencyAboveCentre;
        std::int64_t adjustment;
    } cases[] = {
        {6, 100, 0},   // 60 %: stays at exactly centre + 100
        {6, 101, 20},  // grows above it
        {5, 0, 20},    // 50 %: grows whatever the latency
        {8, 100, -7},  // 80 %, centre + 100: shrinks by the decrement unit
        {8, 101, 0},
        {7, 0, 0},     // 70 %: nothing
        {-1, 0, 20},   // no counted trial: 0 % grows
    };
    for (const auto& c : cases) {
        ResponseWorld world;
        // The two units differ, so the resulting adjustment tells which rule ran: 20 for growing,
        // -7 for shrinking. A new world per row makes the adjustment start from 0.
        Response* response = world.parsed(QStringLiteral("/mode = window /rwcenter = 300 /rwincunit = 20 /rwdecunit = 7"));
        // A row with -1 passes statistics without any trial, which is not the same as ten wrong
        // trials, though both count as 0 % correct.
        const Statistics statistics = c.correct < 0 ? Statistics() : statisticsOf(300 + c.latencyAboveCentre, c.correct, 10);
        response->window->adapt(statistics);
        EXPECT_EQ(response->window->adjustment, c.adjustment) << c.correct << " " << c.latencyAboveCentre;
    }
}

TEST(ResponseElement, ConditionListsCompareWithTheCentreSettingAlone)
{
    ResponseWorld world;
    // In the script a pair is the percentage first and the distance from the centre second. The
    // window grows at 70 % or less from 300 + 50 on, and shrinks at 90 % or more up to 300 - 20.
    Response* response = world.parsed(
        QStringLiteral("/mode = window /rwcenter = 300 /rwinccondition = [(70, 50)] /rwdeccondition = [(90, -20)]"));
    ResponseWindow* window = response->window;
    ASSERT_EQ(window->incrementConditions.size(), 1);
    // 60 % at 350: increase (350 >= 300 + 50).
    window->adapt(statisticsOf(350, 6, 10));
    EXPECT_EQ(window->adjustment, 33);
    // The effective centre is 333 now, but the condition still compares with 300.
    window->adapt(statisticsOf(350, 6, 10));
    EXPECT_EQ(window->adjustment, 66);
    // 100 % at 280: decrease only.
    window->adapt(statisticsOf(280, 10, 10));
    EXPECT_EQ(window->adjustment, 33);
    // Both in one step: 100 % is not <= 70, so only the decrease; a 100 % increase condition adds both.
    window->incrementConditions.append({-100, 100});
    window->adapt(statisticsOf(200, 10, 10));
    EXPECT_EQ(window->adjustment, 33);
}

TEST(ResponseElement, TheLatencyMetricChoosesTheLatency)
{
    Statistics statistics;
    statistics.addTrial(100, true, true);
    statistics.addTrial(401, true, true);
    statistics.addTrial(500, false, true); // 66 %, mean 333.67 -> 334, median 401
    // The increase limit is 300 + 101 = 401, and 66 % is always within the 100 % of the condition,
    // so the chosen latency alone decides. The maximum 500 and the median, exactly 401, reach it;
    // the minimum 100 and the mean 334 do not.
    const struct {
        const char* metric;
        std::int64_t adjustment;
    } cases[] = {
        {"max", 33}, {"median", 33}, {"min", 0}, {"mean", 0},
    };
    for (const auto& c : cases) {
        ResponseWorld world;
        // 56-65 % would grow above centre + 100; 66 % grows nothing, so use a condition list instead.
        Response* response = world.parsed(QStringLiteral("/mode = window /rwcenter = 300 /rwlatencymetric = %1 "
                                                         "/rwinccondition = [(100, 101)]")
                                              .arg(QLatin1String(c.metric)));
        response->window->adapt(statistics);
        EXPECT_EQ(response->window->adjustment, c.adjustment) << c.metric;
    }
}

TEST(ResponseElement, RecognizerIdBySpeechSignal)
{
    // Four signals besides "utterance" share id 39. An unknown word ends up with the same id as
    // "identify", so it still selects a recognizer.
    const struct {
        const char* signal;
        int id;
    } cases[] = {
        {"hypothesis", 39}, {"phrase", 39}, {"sound", 39}, {"speech", 39},
        {"utterance", 39},  {"identify", 38}, {"bogus", 38},
    };
    for (const auto& c : cases) {
        ResponseWorld world;
        Response* response = world.parsed(QStringLiteral("/mode = free /srsignal = %1").arg(QLatin1String(c.signal)));
        EXPECT_EQ(response->recognizerId(), c.id) << c.signal;
    }
}

TEST(ResponseElement, BadSettingsAreReportedOnTheElement)
{
    // Messages are joined with '|', so a row also fixes their number and order. The window row
    // sets just the centre and expects the three missing attributes in the order width, stimulus,
    // hit stimulus.
    const struct {
        const char* body;
        const char* messages;
    } cases[] = {
        {"/mode = sometimes", "mode: 'sometimes' is not a valid setting."},
        {"/mode = free /rwinccondition = (50, 10)", "rwinccondition: Missing '['"},
        {"/mode = window /rwcenter = 300",
         "rwwidth: Mandatory attribute is not defined.|rwstimulus: Mandatory attribute is not defined.|"
         "rwhitstimulus: Mandatory attribute is not defined."},
        {"/mode = free /srtimeout = 3", "srtimeout: This command is obsolete and will be ignored."},
        {"/mode = free /rwstimulus = nothere", "rwstimulus: Could not locate stimulus 'nothere'."},
    };
    for (const auto& c : cases) {
        ResponseWorld world;
        Response* response = world.parsed(QString::fromLatin1(c.body));
        EXPECT_EQ(ResponseWorld::messages(response).join(QLatin1Char('|')).toStdString(), c.messages) << c.body;
    }
    ResponseWorld world;
    Response* response = world.parsed(QStringLiteral("/mode = sometimes"));
    // A refused mode leaves -1, which differs from the 1 stored for anykey, so the two can be told
    // apart.
    EXPECT_EQ(response->mode, -1);
}

TEST(ResponseElement, AWindowWithWidthZeroReportsItEvenWithTheRestSet)
{
    ResponseWorld world;
    // Both stimuli must exist before the response is parsed, because names are looked up then; an
    // unknown one would add a "Could not locate stimulus" message.
    world.element(ElementType::text, QStringLiteral("w"));
    world.element(ElementType::text, QStringLiteral("h"));
    Response* response = world.parsed(
        QStringLiteral("/mode = window /rwcenter = 300 /rwwidth = 0 /rwstimulus = w /rwhitstimulus = h"));
    // A width of 0 counts as not set, so writing it out does not satisfy the mandatory attribute.
    EXPECT_EQ(ResponseWorld::messages(response).join(QLatin1Char('|')),
              QStringLiteral("rwwidth: Mandatory attribute is not defined."));
    EXPECT_EQ(response->window->windowStimulus->name(), QStringLiteral("w"));
}

TEST(ResponseElement, PropertiesReadAndWriteTheSettings)
{
    ResponseWorld world;
    Response* response = world.parsed(QStringLiteral("/mode = window /rwcenter = 500 /rwwidth = 200"));
    // Set directly, without adapt(), so that the centre property has something to add: it reads
    // 500 - 100 = 400.
    response->window->adjustment = -100;
    const auto read = [&](const char* name) {
        // The path uses "r", the default element name in parsed().
        Property* property = world.script->findProperty(QStringLiteral("response.r.%1").arg(QLatin1String(name)), nullptr);
        EXPECT_NE(property, nullptr) << name;
        // -999 is no value a check here expects, so a missing property fails the comparison and is
        // not dereferenced.
        return property ? property->getValue().toInt64() : -999;
    };
    const auto write = [&](const char* name, int value) {
        Property* property = world.script->findProperty(QStringLiteral("response.r.%1").arg(QLatin1String(name)), nullptr);
        // ASSERT_ is possible here because this lambda returns nothing; it keeps a missing
        // property from being written to.
        ASSERT_NE(property, nullptr) << name;
        property->setValue(ExpressionValue(value));
    };
    EXPECT_EQ(read("windowcenter"), 400);
    EXPECT_EQ(read("windowwidth"), 200);
    EXPECT_EQ(read("windowincunit"), 33);
    EXPECT_EQ(read("timeout"), -1);
    // The write replaces the setting and not the effective centre, so reading back gives 600 - 100
    // = 500 and not the 600 just written.
    write("windowcenter", 600);
    EXPECT_EQ(read("windowcenter"), 500); // the adjustment stays
    write("windowincthreshold", 7);
    EXPECT_EQ(read("windowincthreshold"), 7);
    write("timeout", 1500); // makes the expression
    // Read from the element itself, to show that the property changed the response and not a copy
    // of its own.
    EXPECT_EQ(response->timeoutValue(), 1500);
}
