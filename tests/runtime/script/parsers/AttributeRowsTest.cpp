// The rows of tests/fixtures/parsers/attribute-rows.txt, each parsed through the one (type,
// attribute) -> parser table into recording elements: what was stored and every message, exactly.

#include "ParserWorld.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "support/ParserTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// One record of the fixture file: what to parse, the setup it needs, and the stored text, messages
// and result that are expected.
struct Row
{
    int line = 0;
    QString type;
    QString name;
    QString attribute;
    QString value;
    QString setup;
    QString stored;
    QStringList messages;
    // Tells an expected result of 0 apart from a row that gives no result line.
    bool hasResult = false;
    int result = 0;
};

// Turns \n and \t into a line break and a tab; any other character after a backslash stands for
// itself, so two backslashes give one. A lone backslash at the end is kept.
QString unescapeValue(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            out += next == QLatin1Char('n') ? QStringLiteral("\n") : next == QLatin1Char('t') ? QStringLiteral("\t") : QString(next);
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// The text after "key:", without the one blank that follows the colon.
QString fieldText(const QString& line, int keyLength)
{
    // keyLength is the colon's position, so one more steps over the colon. Only one blank is
    // dropped after it; further blanks belong to the value.
    QString text = line.mid(keyLength + 1);
    if (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

// Reads the file line by line, with open telling whether a row has begun. On a mistake it sets
// error and returns at once, so the caller must check error before using the rows.
std::vector<Row> readRows(QString& error)
{
    std::vector<Row> rows;
    QFile file(QStringLiteral(VORTELAN_FIXTURES "/parsers/attribute-rows.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + file.fileName();
        return rows;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    Row row;
    bool open = false;
    // Goes one step past the last line, where an empty line is supplied. This closes the last row
    // even if the file does not end with a blank line.
    for (int i = 0; i <= lines.size(); ++i) {
        const QString line = i < lines.size() ? lines.at(i) : QString();
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) {
            // A blank line stores the open row, while a comment line inside a row is passed over
            // and leaves it open.
            if (open && line.trimmed().isEmpty()) {
                rows.push_back(row);
                open = false;
            }
            continue;
        }
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString key = line.left(colon);
        if (key == QLatin1String("row")) {
            row = Row();
            // i counts from 0, but the number is reported as an editor shows it, from 1.
            row.line = i + 1;
            const QStringList words = fieldText(line, colon).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() != 3) {
                error = QStringLiteral("line %1: a row names type, name and attribute").arg(i + 1);
                return rows;
            }
            row.type = words.at(0);
            // The name must be written even when there is none, because a row needs three words; a
            // single dash stands for it.
            row.name = words.at(1) == QLatin1String("-") ? QString() : words.at(1);
            row.attribute = words.at(2);
            open = true;
        } else if (!open) {
            error = QStringLiteral("line %1: outside a row").arg(i + 1);
            return rows;
        } else if (key == QLatin1String("value")) {
            row.value = unescapeValue(fieldText(line, colon));
        } else if (key == QLatin1String("setup")) {
            row.setup = fieldText(line, colon);
        } else if (key == QLatin1String("stored")) {
            row.stored = fieldText(line, colon);
        } else if (key == QLatin1String("result")) {
            row.hasResult = true;
            row.result = fieldText(line, colon).toInt();
        } else if (key == QLatin1String("message")) {
            // The fixture shows a tab as the visible arrow U+21E5. Repeated message lines add up
            // in the order they are written.
            row.messages << fieldText(line, colon).replace(QChar(0x21E5), QLatin1Char('\t'));
        } else {
            // An unknown key is an error, so a misspelt one cannot silently drop an expectation.
            error = QStringLiteral("line %1: unknown key '%2'").arg(i + 1).arg(key);
            return rows;
        }
    }
    return rows;
}

// Makes tabs visible in a failure's output. Expected and actual messages both pass through here,
// so they stay comparable.
std::string show(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).replace(QLatin1Char('\t'), QStringLiteral(" | ")).toStdString();
}

// With realSelectors the counters and lists are the real classes: the same rows hold for them.
void runAllRows(bool realSelectors)
{
    QString error;
    const std::vector<Row> rows = readRows(error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Without this, a file with no rows would pass without testing anything.
    ASSERT_GT(rows.size(), 0u);
    for (const Row& row : rows) {
        // Names the row in each failure. The three texts go into one arg call, so a percent sign
        // with a digit inside one of them is not taken as a place for the next.
        SCOPED_TRACE(QStringLiteral("attribute-rows.txt:%1 %2 /%3 = %4")
                         .arg(row.line)
                         .arg(row.type, row.attribute, row.value)
                         .toStdString());
        // Each row gets a new world, so what one row sets up or stores does not reach the next.
        parsertest::ParserWorld world(realSelectors);
        parsertest::RealSelectorSubjects realSubjects;
        // The cast gives both branches a common type, so the reference binds to the chosen object
        // itself.
        vortelan::ParserSubjects& subjects =
            realSelectors ? static_cast<vortelan::ParserSubjects&>(realSubjects) : world.subjects;
        const QString setupError = world.setUp(row.setup);
        ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
        vortelan::Element* element = world.element(row.type, row.name);
        ASSERT_NE(element, nullptr);
        const int attribute = vortelan::findAttributeId(element->typeId(), row.attribute);
        ASSERT_GE(attribute, 0);
        // The type and attribute must have an entry in the table; checking here gives a clear
        // failure before the parser is run.
        ASSERT_NE(vortelan::findParserEntry(element->typeId(), attribute), nullptr);

        const vortelan::ParserOutcome outcome = vortelan::runTableParser(subjects, *element, attribute, row.value);
        EXPECT_EQ(outcome.stored.toStdString(), row.stored.toStdString());
        EXPECT_EQ(show(world.messages(element)), show(row.messages));
        // Only the errors fail a setting; a warning leaves it parsed.
        const bool failed = std::any_of(row.messages.begin(), row.messages.end(), [](const QString& message) {
            return message.startsWith(QLatin1String("ScriptError\t"));
        });
        // A stated result must match exactly. Without one, a row that expects no error must give 0
        // or more, and for a row that expects an error the result is left unchecked.
        if (row.hasResult) {
            EXPECT_EQ(outcome.result, row.result);
        } else if (!failed) {
            EXPECT_GE(outcome.result, 0);
        }
    }
}

} // namespace

TEST(AttributeRows, StoredValuesAndMessages)
{
    runAllRows(false);
}

TEST(AttributeRows, StoredValuesAndMessagesWithTheRealSelectors)
{
    runAllRows(true);
}

// Runs in a child whose whole environment is German (LC_ALL=de_DE.UTF-8): numbers that become
// expression text keep their decimal point.
TEST(AttributeRowsLocaleChild, GermanSystemLocale)
{
    // In an ordinary run of the whole program the locale is not set up, so the test skips itself
    // unless the parent has set this variable.
    if (qEnvironmentVariable("VORTELAN_PARSER_LOCALE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only inside AttributeRowsLocale.GermanSystemLocale";
    // Proves that the German locale really took effect; otherwise the rows could pass under a
    // decimal point and show nothing.
    ASSERT_EQ(QLocale::system().decimalPoint(), QLatin1Char(','));
    runAllRows(false);
    runAllRows(true);
}

// The locale is set through the environment of a new process, so this test starts its own program
// again with LC_ALL changed and judges it by exit code and output.
TEST(AttributeRowsLocale, GermanSystemLocale)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("VORTELAN_PARSER_LOCALE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names only the child suite, so the child does not run this test and start yet
    // another process.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AttributeRowsLocaleChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // An exit code of 0 is not enough, because a skipped test or a filter that matches nothing
    // also gives 0. This line appears only if the one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
