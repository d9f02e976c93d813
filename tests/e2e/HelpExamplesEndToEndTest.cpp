// The examples of the help pages, taken from the language reference catalog as a newcomer would copy
// them into a script: each must pass the check and run through the real program without an error.
#include "support/BinaryRunTest.h"

#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"

#include <QDir>
#include <QRegularExpression>

#include <map>
#include <set>

namespace helpexamples {

using namespace vortelan::catalog;

QString latin1(QLatin1String text)
{
    return QString(text);
}

// The call of the function's own name that its help text shows.
QString exampleCall(const FunctionDescriptor& function)
{
    const QString name = latin1(function.name);
    const QRegularExpression call(QStringLiteral("\\b%1\\([^()]*\\)").arg(QRegularExpression::escape(name)));
    return call.match(latin1(function.help)).captured(0);
}

class HelpExamplesTest : public testsupport::BinaryRunTest
{
};

// The call a function's help page shows, as the page writes it ("substring(s1, start, length)").
QString pageCall(const QString& name)
{
    const QString page = QString::fromUtf8(
        testsupport::readFile(QStringLiteral(VORTELAN_HELP_PAGES "/language/functions/%1.htm").arg(name)));
    const QRegularExpression code(QStringLiteral("<h2>Parameters</h2><p><code>([^<]*)</code>"));
    return code.match(page).captured(1).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

// What a newcomer would put for each parameter a page names. The elements named here are those of the
// script the test writes; an optional parameter is given too.
const std::map<QString, QString> sampleArguments = {
    {"abortbatch", "false"}, {"alphabetic", "true"}, {"argument", "0.5"}, {"argument1", "0.5"},
    {"argument2", "0.25"}, {"ascending", "true"}, {"base", "2"}, {"char", "\"a\""}, {"condition", "true"},
    {"else", "2"}, {"event1", "trial.tr"}, {"event2", "trial.other"}, {"format", "\"%d\""}, {"frame", "1"},
    {"high", "3"}, {"index", "1"}, {"length", "1"}, {"low", "1"}, {"max", "2"}, {"mean", "0"}, {"min", "1"},
    {"monitor", "1"}, {"negative", "1"}, {"percent", "10"}, {"pixels", "10"}, {"position", "1"},
    {"positive", "3"}, {"probability", "0.5"}, {"s1", "\"abc\""}, {"s2", "\"b\""}, {"s3", "\"x\""},
    {"scancode", "30"}, {"sd", "1"}, {"start", "1"}, {"stimulus", "text.t"}, {"target", "list.l%1"},
    {"text", "\"trace\""}, {"then", "1"}, {"time", "0"}, {"value", "1"}, {"value1", "1"}, {"value2", "2"},
    {"x", "1"}, {"y", "1"}, {"z score", "1"}, {"zero", "2"}};

// The page's call with each parameter replaced by its sample; empty (and the name said) where the page
// names a parameter the table does not know.
QString filledCall(const QString& call, QString* unknown)
{
    const int open = call.indexOf(QLatin1Char('('));
    if (open < 0 || !call.endsWith(QLatin1Char(')')))
        return *unknown = call, QString();
    QStringList arguments;
    for (QString parameter : call.mid(open + 1, call.size() - open - 2).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        parameter.remove(QStringLiteral(" (optional)"));
        if (parameter == QLatin1String("..."))
            continue;
        const auto sample = sampleArguments.find(parameter);
        if (sample == sampleArguments.end())
            return *unknown = parameter, QString();
        arguments << sample->second;
    }
    return call.left(open + 1) + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace helpexamples

using helpexamples::HelpExamplesTest;

// Every statistics function (a global function named after a statistic that every trial keeps) shows a
// call over events; a script that uses each as its page writes it validates, and its run computes them
// all on the events t1 and t2 with no error.
TEST_F(HelpExamplesTest, EveryStatisticsFunctionPageShowsACallThatValidatesAndRuns)
{
    namespace catalog = vortelan::catalog;
    const catalog::ElementDescriptor& trial = catalog::elementDescriptor(vortelan::ElementType::trial);
    QSet<QString> statistics;
    for (int i = 0; i < trial.propertyCount; ++i)
        statistics.insert(helpexamples::latin1(trial.properties[i]->name));

    QByteArray values = "<values>\n";
    QByteArray assignments;
    QByteArray columns = "trialnum";
    QStringList names;
    for (const catalog::FunctionDescriptor* function : catalog::globalFunctions) {
        const QString name = helpexamples::latin1(function->name);
        if (!statistics.contains(name))
            continue;
        const QString example = helpexamples::exampleCall(*function);
        EXPECT_FALSE(example.isEmpty()) << name.toStdString() << ": " << helpexamples::latin1(function->help).toStdString();
        if (example.isEmpty())
            continue;
        names.append(name);
        values += "/" + name.toLatin1() + " = 0\n";
        assignments += "values." + name.toLatin1() + " = " + example.toLatin1() + "; ";
        columns += ", values." + name.toLatin1();
    }
    ASSERT_EQ(names.size(), 37) << names.join(QLatin1Char(' ')).toStdString();

    write(QStringLiteral("stats.vtx"),
          values + "</values>\n<trial t1>\n/validresponse = (57)\n/correctresponse = (57)\n/ontrialbegin = ["
              + assignments + "]\n</trial>\n<trial t2>\n/validresponse = (57)\n/correctresponse = (57)\n</trial>\n"
              + "<block b>\n/trials = [1 = t1; 2 = t2; 3 = t1]\n</block>\n<data>\n/columns = (" + columns
              + ")\n</data>\n");

    const testsupport::ElementMessages check =
        testsupport::elementMessages(dir.filePath(QStringLiteral("stats.vtx")), {QStringLiteral("--validate")});
    EXPECT_EQ(check.exitCode, 0) << check.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(check.lines.filter(QStringLiteral("Error")).isEmpty()) << check.lines.join(QLatin1Char('|')).toStdString();

    const testsupport::RunOutcome run = runHere({QStringLiteral("stats.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                 QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                 QStringLiteral("monkey")});
    EXPECT_FALSE(run.err.contains(QStringLiteral("Error"))) << run.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("stats_raw.vtdat"));
    ASSERT_EQ(rows.size(), 3) << run.err.toStdString();
    // By the third trial t1 and t2 have each run and been answered.
    const QHash<QString, QString>& third = rows.at(2);
    for (const QString& name : qAsConst(names)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(third.contains(QStringLiteral("values.") + name));
    }
    EXPECT_GE(third.value(QStringLiteral("values.trialcount")).toInt(), 2);
    EXPECT_GT(third.value(QStringLiteral("values.meanlatency")).toDouble(), 0.0);
}

// Every function's page shows a call the language takes: each call, its parameters filled in as a
// newcomer would, runs in a script of its own expression (on an element of a kind that has it, for
// the members of element types) with no error, and the check says nothing of it either.
TEST_F(HelpExamplesTest, EveryFunctionPageShowsACallTheLanguageTakes)
{
    namespace catalog = vortelan::catalog;
    std::set<int> global;
    for (const catalog::FunctionDescriptor* function : catalog::globalFunctions)
        global.insert(function->id);
    // The element of the test's script on which a member function is called.
    const std::map<QString, QString> owners = {{"list", "list.l%1."},  {"trial", "trial.spare."},
                                               {"clock", "clock.c."},  {"computer", "computer."},
                                               {"display", "display."}, {"script", ""}};
    QByteArray lists;
    QByteArray calls;
    QStringList names;
    for (int id = 0; id < catalog::functionDescriptorCount; ++id) {
        const QString name = helpexamples::latin1(catalog::functionDescriptors[id].name);
        SCOPED_TRACE(name.toStdString());
        // Stopping the run and opening the debugger are no calls to make in a test's run.
        if (name == QLatin1String("abort") || name == QLatin1String("debugbreak"))
            continue;
        const QString call = helpexamples::pageCall(name);
        ASSERT_FALSE(call.isEmpty()) << "no call on the page";
        QString unknown;
        const QString filled = helpexamples::filledCall(call, &unknown);
        ASSERT_TRUE(unknown.isEmpty()) << "the page's call " << call.toStdString() << " names " << unknown.toStdString();
        QString prefix;
        if (!global.count(id) && id != vortelan::FunctionId::clip && id != vortelan::FunctionId::random) {
            for (const catalog::ElementDescriptor& row : catalog::elementDescriptors) {
                const auto owner = owners.find(helpexamples::latin1(row.name));
                if (owner == owners.end())
                    continue;
                for (int i = 0; i < row.functionCount && prefix.isNull(); ++i)
                    if (row.functions[i]->id == id)
                        prefix = owner->second;
            }
            ASSERT_FALSE(prefix.isNull()) << "a member of no element the test makes";
        }
        // Each call on a list gets a list of its own, so that none empties another's.
        QString whole = prefix + filled;
        if (whole.contains(QLatin1String("%1"))) {
            whole = whole.arg(names.size());
            lists += "<list l" + QByteArray::number(names.size()) + ">\n/items = (1, 2, 3)\n</list>\n";
        }
        names << name;
        calls += "/ontrialbegin = [values.r = " + whole.toUtf8() + "]\n";
    }

    write(QStringLiteral("calls.vtx"),
          "<values>\n/r = 0\n</values>\n" + lists
              + "<text t>\n/items = (\"a\", \"b\")\n</text>\n<clock c>\n/timeout = 3000\n</clock>\n"
              + "<trial spare>\n/stimulusframes = [1 = t]\n/validresponse = (57)\n</trial>\n"
              + "<trial other>\n/validresponse = (57)\n</trial>\n"
              + "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (57)\n" + calls + "</trial>\n"
              + "<block b>\n/trials = [1 = tr]\n</block>\n");

    const testsupport::ElementMessages check =
        testsupport::elementMessages(dir.filePath(QStringLiteral("calls.vtx")), {QStringLiteral("--validate")});
    EXPECT_EQ(check.exitCode, 0) << check.lines.join(QLatin1Char('|')).toStdString();
    const testsupport::RunOutcome run = runHere({QStringLiteral("calls.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                 QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                 QStringLiteral("monkey")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // correctstreak and errorstreak are names of no statistic that combines over events: they say so
    // (an unknown function), whatever they are given.
    for (const QString& text : {check.lines.join(QLatin1Char('\n')), run.err}) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("correctstreak")) || line.contains(QLatin1String("errorstreak")))
                continue;
            EXPECT_FALSE(line.contains(QLatin1String("wrong number of arguments")) || line.contains(QLatin1String("Error")))
                << line.toStdString();
        }
    }
    EXPECT_GE(names.size(), 130) << names.join(QLatin1Char(' ')).toStdString();
}
