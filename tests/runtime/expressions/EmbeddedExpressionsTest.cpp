#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

// A script-visible text, values.<name>, holding whatever a participant typed.
class TypedText : public PropertyBag
{
public:
    TypedText(const QString& name, const QString& text) : m_text(text) { registerCustomProperty(name, customPropertyId); }

    bool getProperty(const Property&, ExpressionValue& out) override
    {
        out.setQuotedString(m_text);
        return true;
    }
    bool setProperty(const Property&, const ExpressionValue&) override { return false; }
    const QString& name() const override { return typeName(); }
    const QString& qualifiedName() const override { return typeName(); }
    const QString& displayName() const override { return typeName(); }
    const QString& typeName() const override
    {
        static const QString values = QStringLiteral("values");
        return values;
    }
    int typeId() const override { return ElementType::values; }
    bool isNamed() const override { return false; }
    void registerProperties() override {}

private:
    QString m_text;
};

class EmbeddedExpressions : public ::testing::Test
{
protected:
    QString expand(const QString& text)
    {
        QString out = QStringLiteral("stale");
        const int length = Element::expandEmbeddedExpressions(owner, text, out, cache);
        EXPECT_EQ(length, out.size());
        return out;
    }

    std::unique_ptr<Script> script = std::make_unique<Script>();
    Element* owner = new Element(QStringLiteral("t"), QString(), ElementType::text);
    QHash<QString, Expression*> cache;
};

} // namespace

TEST_F(EmbeddedExpressions, InsertsValuesAsText)
{
    const struct
    {
        const char* text;
        const char* out;
    } cases[] = {
        {"<%2.5%>", "2.5"},
        {"<%3.0%>", "3"},
        {"<%10%>", "10"},
        {"<%1.0/3%>", "0.33"},
        {"<%2/3.0%>", "0.67"},
        {"x = <% 4 * 2 %>!", "x = 8!"},
        {"<%\"quoted\"%>", "quoted"},
        {"<%1%> and <%2%>", "1 and 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(QString::fromLatin1(c.text)), QString::fromLatin1(c.out)) << c.text;
    EXPECT_TRUE(owner->messages.isEmpty());
}

TEST_F(EmbeddedExpressions, TextWithoutACompleteExpressionIsUnchanged)
{
    const int expressionsBefore = script->expressionList.size();
    for (const char* text : {"plain", "no end <% here", "a %> b <% c", "", "<%>", "%><%"})
        EXPECT_EQ(expand(QString::fromLatin1(text)), QString::fromLatin1(text)) << text;
    EXPECT_EQ(script->expressionList.size(), expressionsBefore);
    EXPECT_TRUE(cache.isEmpty());
}

TEST_F(EmbeddedExpressions, EachExpressionTextIsMadeOnce)
{
    const int expressionsBefore = script->expressionList.size();
    EXPECT_EQ(expand(QStringLiteral("<%1+1%> <% 1+1 %>")), QStringLiteral("2 2"));
    EXPECT_EQ(expand(QStringLiteral("<%1+1%>")), QStringLiteral("2"));
    EXPECT_EQ(script->expressionList.size(), expressionsBefore + 1);
    ASSERT_EQ(cache.size(), 1);
    Expression* expression = cache.value(QStringLiteral("1+1"));
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->owner(), owner);
    EXPECT_TRUE(expression->isCompiled());
}

TEST_F(EmbeddedExpressions, InsertedTextIsNeverExpandedAgain)
{
    // What a participant typed, or a page downloaded, carries markers of its own: it is shown as it is,
    // never run, and the expansion ends.
    TypedText typed(QStringLiteral("typed"), QStringLiteral("<% script.abort() %>"));
    EXPECT_EQ(expand(QStringLiteral("<%values.typed%> then <%1%>")), QStringLiteral("<% script.abort() %> then 1"));
    EXPECT_FALSE(script->abortFlags.abort);

    // A value that holds its own expression would otherwise be expanded without end.
    TypedText echo(QStringLiteral("echo"), QStringLiteral("<%values.echo%>"));
    EXPECT_EQ(expand(QStringLiteral("[<%values.echo%>]")), QStringLiteral("[<%values.echo%>]"));
}

// A section that does not compile is reported once, as its compilation failed (it was once reported a
// second time, as a failed evaluation), and inserts nothing.
TEST_F(EmbeddedExpressions, FailedSectionIsReportedOnceAndInsertsNothing)
{
    EXPECT_EQ(expand(QStringLiteral("[<% nosuch.thing %>]")), QStringLiteral("[]"));
    ASSERT_EQ(owner->messages.size(), 1);
    EXPECT_TRUE(owner->messages.last().text().startsWith(QStringLiteral("Expression 'nosuch.thing' is invalid. ")))
        << owner->messages.last().text().toStdString();
}

// Each presentation of a page expands its text again. A section that fails is reported at the first;
// the later ones leave nothing behind: no message kept by the element or posted, no expression, no
// entry of the cache (an empty section once left an expression each time).
TEST_F(EmbeddedExpressions, ExpandingAFailedSectionAgainLeavesNothingBehind)
{
    testsupport::MessageRecorder recorder;
    const QString text = QStringLiteral("[<% nosuch.thing %>][<%%>][<% 1+1 %>]");
    EXPECT_EQ(expand(text), QStringLiteral("[][][2]"));
    const int kept = owner->messages.size();
    const std::size_t posted = recorder.messages().size();
    const int expressions = script->expressionList.size();
    const int cached = cache.size();
    EXPECT_GT(kept, 0);
    for (int presentation = 2; presentation <= 5; ++presentation)
        EXPECT_EQ(expand(text), QStringLiteral("[][][2]")) << presentation;
    EXPECT_EQ(owner->messages.size(), kept);
    EXPECT_EQ(recorder.messages().size(), posted);
    EXPECT_EQ(script->expressionList.size(), expressions);
    EXPECT_EQ(cache.size(), cached);
}

// Runs in a child process whose environment says German: reals are shown with the system's decimal comma.
TEST(EmbeddedExpressionsLocaleChild, SystemLocaleDecimalComma)
{
    if (qEnvironmentVariable("VORTELAN_EMBEDDED_LOCALE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only inside EmbeddedExpressionsLocale.GermanSystemLocale";
    ASSERT_EQ(QLocale::system().decimalPoint(), QLatin1Char(','));
    Script script;
    QHash<QString, Expression*> cache;
    QString out;
    Element::expandEmbeddedExpressions(nullptr, QStringLiteral("<%2.5%> <%1.0/3%> <%10%>"), out, cache);
    EXPECT_EQ(out, QStringLiteral("2,5 0,33 10"));
}

TEST(EmbeddedExpressionsLocale, GermanSystemLocale)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("VORTELAN_EMBEDDED_LOCALE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EmbeddedExpressionsLocaleChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
