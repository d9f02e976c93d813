// The examples of the help pages, taken from the language reference catalog as a newcomer would copy
// them into a script: each must pass the check and run through the real program without an error.
#include "support/BinaryRunTest.h"

#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"

#include <QRegularExpression>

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
