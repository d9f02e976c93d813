// The item functions on the lists and counters a script names, through the real binary: they read
// and change the element's own items (a counter, which has no functions of its own, is reset by
// reset), where a draw from it would have handed them one of its values.
#include "support/BinaryRunTest.h"

class ItemFunctionsEndToEndTest : public testsupport::BinaryRunTest
{
};

TEST_F(ItemFunctionsEndToEndTest, ListsAndCountersAreTheTargetsTheyName)
{
    write(QStringLiteral("items.vtx"),
          "<list l> /items = (\"a\", \"b\", \"c\") </list>\n"
          "<list l2> /items = (\"1\", \"2\", \"3\") </list>\n"
          "<counter cn> /items = (\"x\", \"y\", \"z\") /select = sequence /selectionrate = always </counter>\n"
          "<values> /first = \"\" /set = \"\" /appended = \"\" /removed = \"\" /cleared = \"\" /item = \"\" "
          "/draws = \"\" </values>\n"
          "<trial t> /ontrialbegin = [values.first = getitem(list.l, 1); setitem(list.l, \"q\", 1); "
          "values.set = getitem(list.l, 1); insert(list.l2, 5, 4); "
          "values.appended = concat(list.l2.itemcount, getitem(list.l2, 4)); remove(list.l, 1); "
          "values.removed = concat(list.l.itemcount, getitem(list.l, 1)); clear(list.l); reset(list.l); "
          "values.cleared = list.l.itemcount; values.item = getitem(counter.cn, 2); "
          "values.draws = concat(counter.cn, counter.cn); reset(counter.cn); "
          "values.draws = concat(values.draws, counter.cn)] "
          "/validresponse = (\" \") /timeout = 10 </trial>\n"
          "<block b> /trials = [1 = t] </block>\n"
          "<data> /columns = (values.first, values.set, values.appended, values.removed, values.cleared, values.item, "
          "values.draws) </data>\n");
    const testsupport::RunOutcome run = runHere({QStringLiteral("items.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                 QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                 QStringLiteral("monkey")});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("items_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1);
    const QHash<QString, QString> expected{
        {"values.first", "a"},    {"values.set", "q"},  {"values.appended", "45"}, {"values.removed", "2b"},
        {"values.cleared", "0"}, {"values.item", "y"}, {"values.draws", "xyx"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(rows.first().value(it.key()), it.value()) << it.key().toStdString();
}
