// What a survey page records: the columns of the survey record, with their values cleaned, and the
// raw data records of a page that runs in a block.
#include "SurveyTestSupport.h"

#include "runtime/data/DataManager.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseValues.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

using vortelan::survey::SurveyPage;

// A carriage return with its line feed becomes one space, so the pair has to be handled before the
// single characters. Spaces are not merged: two line feeds in a row leave two.
TEST(SurveyRecords, ValuesLoseTheirLineBreaksAndTabs)
{
    const struct {
        const char* value;
        const char* cleaned;
    } rows[] = {
        {"a\tb\r\nc\rd", "a b c d"},
        {"one\n\ntwo", "one  two"},
        {"\r", " "},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(vortelan::survey::cleanDataValue(QString::fromLatin1(row.value)), QString::fromLatin1(row.cleaned))
            << row.value;
}

// buildColumns creates the columns, writeData fills them, and the two column functions put them
// into lines; each step needs the one before.
TEST(SurveyRecords, APageInASurveyFillsItsColumns)
{
    SurveyScene scene;
    PageInSurvey* page = scene.pageInSurvey(QStringLiteral("p1"), 1);
    ProbeItem* first = scene.item(QStringLiteral("q1"));
    ProbeItem* second = scene.item(QStringLiteral("q2"));
    scene.ask(page, {first, second});
    page->buildColumns();
    QStringList names;
    for (const vortelan::survey::SurveyColumn& column : qAsConst(page->surveyColumns))
        names << column.name;
    EXPECT_EQ(names, (QStringList{"q1_response", "q1_latency", "q2_response", "q2_latency"}));

    // The value goes in uncleaned, since a tab left in it would shift the later columns of the
    // line.
    first->values[0] = QStringLiteral("a\tb\r\nc\rd");
    // Latency belongs to the page, so each question gets the same 1234, even the unanswered q2.
    page->latency = 1234;
    ASSERT_TRUE(page->writeData());
    // Collects the pages already put into a line. It is cleared before the values are asked for,
    // because a page found in it gives an empty string, as the last check shows.
    QList<SurveyPage*> written;
    EXPECT_EQ(page->columnHeader(written), QStringLiteral("q1_response\tq1_latency\tq2_response\tq2_latency\t"));
    written.clear();
    EXPECT_EQ(page->columnValues(written), QStringLiteral("a b c d\t1234\t\t1234\t")) << "unanswered is empty";
    EXPECT_EQ(page->columnValues(written), QString()) << "a page goes into a line once";

    // A column the page does not have is not set.
    page->recordColumnValue(QStringLiteral("q9"), QStringLiteral("x"), 1);
    EXPECT_EQ(page->surveyColumns.size(), 4);
}

// In a block each response value gets a record of its own: one for q1 and three for q2, four in
// all.
TEST(SurveyRecords, APageInABlockWritesARecordPerColumn)
{
    SurveyScene scene(QStringLiteral("<data> /columns = (trialcode, response, correct) </data>\n"));
    SurveyPage* page = scene.page(QStringLiteral("page"));
    ProbeItem* text = scene.item(QStringLiteral("q1"));
    ProbeItem* boxes = scene.item(QStringLiteral("q2"), 20, 3);
    scene.ask(page, {text, boxes});
    text->values[0] = QStringLiteral("hello");
    boxes->values = {QStringLiteral("A"), QString(), QStringLiteral("C")};
    // Only q1 has a correct response, and "hello" is not it, so it scores 0. The three values of
    // q2 have nothing to be compared with and score 1, even the empty one.
    ASSERT_TRUE(vortelan::ResponseValues::parse(*text->correctResponses, QStringLiteral("goodbye"),
                                                vortelan::InputKind::SurveyPage, true));

    ASSERT_TRUE(page->writeData());
    // While the records are written trialcode holds the item's name; afterwards recordItem is null
    // again and the page answers with its own.
    EXPECT_EQ(page->recordItem, nullptr);
    EXPECT_EQ(page->trialCode(), QStringLiteral("page"));
    vortelan::DataManager* data = scene.world.script->_defaultDataManager;
    ASSERT_NE(data, nullptr);
    // The records reach the file through this call, so it comes before the folder is searched.
    data->storeRunData(nullptr);

    const QString folder = QFileInfo(scene.world.script->scriptPath).absolutePath();
    const QStringList files = QDir(folder).entryList({QStringLiteral("*raw*.vtdat")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.toStdString();
    const auto records = testsupport::readDataFile(QDir(folder).filePath(files.first())).records;
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialcode")),
              (QStringList{"q1", "q2option1", "q2option2", "q2option3"}));
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("response")), (QStringList{"hello", "A", "", "C"}));
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("correct")), (QStringList{"0", "1", "1", "1"}));
}
