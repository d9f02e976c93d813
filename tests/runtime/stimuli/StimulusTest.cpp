// Items, their selection and the properties and functions every stimulus shares, through built scripts.
#include "runtime/script/BuildTestSupport.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/stimuli/Item.h"
#include "runtime/stimuli/Stimulus.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

namespace {

using vortelan::Element;
using vortelan::Expression;
using vortelan::ExpressionValue;
using vortelan::Item;
using vortelan::Stimulus;

// Builds a script from text in a folder of its own and lets a test evaluate expressions against
// the running elements. The tests change items through script expressions, then compare the
// expressions' results with the C++ state of the same Stimulus or Item. Expressions are evaluated
// in the context of "text.t", so a script used with eval has a text element named t. Preparation
// goes through the Stimulus base class, which draws an item without needing a display.
class Scripted
{
public:
    explicit Scripted(const QByteArray& text) : build(folder.write(QStringLiteral("s.vtx"), text)) {}

    Element* element(const QString& qualifiedName) const
    {
        // The name is lowered before the lookup, so a caller may write it in any case.
        return build.script->elementLookup.value(qualifiedName.toLower());
    }
    // Null when the name is unknown or belongs to an element that is not a stimulus, such as an
    // item element.
    Stimulus* stimulus(const QString& qualifiedName) const { return dynamic_cast<Stimulus*>(element(qualifiedName)); }

    // The expression's value; ok tells whether it evaluated.
    ExpressionValue eval(const QString& text, bool* ok = nullptr)
    {
        Expression expression(element(QStringLiteral("text.t")), text, -1);
        ExpressionValue value;
        // On failure the value is returned as evaluate left it; a test that expects an error must
        // look at ok.
        const bool done = expression.evaluate(value);
        if (ok)
            *ok = done;
        return value;
    }
    QString text(const QString& expression) { return eval(expression).toString(); }

    // The items the next preparations show.
    QStringList shown(Stimulus* s, int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            // Each preparation belongs to a trial of its own.
            ++build.script->trialNumber;
            // Ends the previous preparation, so that the next prepare draws again. On the first
            // pass there may be nothing to release.
            s->release();
            // The base preparation: drawing needs a display, drawing the items does not.
            EXPECT_TRUE(s->Stimulus::prepare());
            QString item;
            s->currentItem(item);
            texts << item;
        }
        return texts;
    }

    // Must stay declared before build: members are initialised in declaration order, and build's
    // initialiser writes the script through folder.
    ScriptFolder folder;
    Build build;
};

TEST(StimulusItems, InsertItemTakesPositionsOneToCountPlusOneAndChangesNothingOtherwise)
{
    Scripted s("<text t>\n/items = (\"A\", \"B\")\n</text>\n");
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->itemCount(), 2);

    // With two items, insertion accepts positions 1 to 3, so 0 and 4 fall just outside. Replacing
    // needs an existing item, so 3 is already too far for setitem.
    for (const char* call : {"text.t.insertitem(\"X\", 0)", "text.t.insertitem(\"X\", 4)", "text.t.item(99)",
                             "text.t.removeitem(0)", "text.t.setitem(\"X\", 3)"}) {
        SCOPED_TRACE(call);
        // A recorder for each call, so that the message of one call cannot satisfy the check of
        // the next.
        testsupport::MessageRecorder recorder;
        // Starts true, so a false can only come from the evaluation.
        bool ok = true;
        s.eval(QString::fromLatin1(call), &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(recorder.texts().join(QLatin1Char('\n')).contains(QStringLiteral("A parameter or result was out of range.")))
            << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(t->itemCount(), 2);
    }
    // Read as a property, a missing item is an empty text, whereas the function call item(99)
    // above is an error.
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.99")), QString());

    s.eval(QStringLiteral("text.t.insertitem(\"C\", 3)"));
    EXPECT_EQ(t->itemCount(), 3);
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.3")), QStringLiteral("C"));
    // Inserting at 1 shifts the rest up: A, B, C becomes Z, A, B, C, so item 2 is now A and the
    // count is 4.
    s.eval(QStringLiteral("text.t.insertitem(\"Z\", 1)"));
    EXPECT_EQ(s.text(QStringLiteral("text.t.item(1)")), QStringLiteral("Z"));
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.2")), QStringLiteral("A"));
    EXPECT_EQ(s.eval(QStringLiteral("text.t.itemcount")).toInt64(), 4);
}

TEST(StimulusItems, CurrentItemNumberZeroReadsTheFirstItemAndOnsetsReadMinusOneUntilRecorded)
{
    Scripted s("<text t>\n/items = (\"A\", \"B\", \"C\")\n/select = sequence\n</text>\n");
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    ASSERT_NE(t, nullptr);
    // No preparation has drawn an item yet, so the number is still 0, which currentitem reads as
    // item 1.
    EXPECT_EQ(t->currentItemNumber, 0);
    EXPECT_EQ(s.text(QStringLiteral("text.t.currentitem")), QStringLiteral("A"));
    EXPECT_EQ(s.eval(QStringLiteral("text.t.stimulusonset")).toInt64(), -1);

    t->addStimulusOnset(120);
    t->addStimulusOnset(137);
    // Without an index the property gives the first onset; the index counts from 1, so .2 is the
    // second one, 137.
    EXPECT_EQ(s.eval(QStringLiteral("text.t.stimulusonset")).toInt64(), 120);
    EXPECT_EQ(s.eval(QStringLiteral("text.t.stimulusonset.2")).toInt64(), 137);
    // The onsets belong to one preparation.
    t->release();
    ASSERT_TRUE(t->Stimulus::prepare());
    EXPECT_EQ(s.eval(QStringLiteral("text.t.stimulusonset.2")).toInt64(), -1);
}

TEST(StimulusItems, RemovingAnItemBeforeThePreparationsKeepsEveryDrawOnAText)
{
    Scripted s("<text t>\n/items = (\"A\", \"B\", \"C\")\n/select = sequence\n</text>\n");
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    ASSERT_NE(t, nullptr);
    // Removed before anything is drawn, so the selection has to run over the two remaining items
    // and start at B.
    s.eval(QStringLiteral("text.t.removeitem(1)"));
    EXPECT_EQ(s.shown(t, 2), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));

    // An empty current item takes that item out; the next preparation never shows an empty text.
    Scripted u("<text t>\n/items = (\"A\", \"B\", \"C\")\n/select = sequence\n</text>\n");
    Stimulus* v = u.stimulus(QStringLiteral("text.t"));
    // One preparation makes A the current item, which is what the assignment below acts on.
    EXPECT_EQ(u.shown(v, 1), QStringList{QStringLiteral("A")});
    u.eval(QStringLiteral("text.t.currentitem = \"\""));
    // A is gone and B has moved from position 2 to 1.
    EXPECT_EQ(v->itemCount(), 2);
    EXPECT_EQ(u.text(QStringLiteral("text.t.item.1")), QStringLiteral("B"));
}

TEST(StimulusItems, AnAssignmentToTheBareNameAppendsAndEmbeddedExpressionsAreExpanded)
{
    Scripted s("<text t>\n/items = (\"n=<% 1 + 2 %>\")\n</text>\n");
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    ASSERT_NE(t, nullptr);
    // The stored text holds the expression between its markers; reading the item gives its value,
    // 1 + 2, in that place.
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.1")), QStringLiteral("n=3"));
    s.eval(QStringLiteral("text.t = \"second\""));
    EXPECT_EQ(t->itemCount(), 2);
    // A bare index after the element's name reads the same list as .item.2 does.
    EXPECT_EQ(s.text(QStringLiteral("text.t.2")), QStringLiteral("second"));
}

TEST(ItemElement, SettingsAreItemsInTheirOrderAndResetRestoresThem)
{
    Scripted s("<item words>\n/1 = \"first\"\n/3 = \"third\"\n</item>\n"
               "<text t>\n/items = words\n/select = sequence\n</text>\n");
    auto* words = dynamic_cast<Item*>(s.element(QStringLiteral("item.words")));
    ASSERT_NE(words, nullptr);
    // The setting numbers give the order, not the position: /1 and /3 become items 1 and 2, with
    // no gap for the missing 2.
    EXPECT_EQ(words->texts, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->itemCount(), 2);

    s.eval(QStringLiteral("item.words.setitem(\"changed\", 1)"));
    s.eval(QStringLiteral("item.words.appenditem(\"more\")"));
    EXPECT_TRUE(words->changedAtRunTime);
    // The text names the item element as its source, so the append there raises the text's count
    // from 2 to 3 as well.
    EXPECT_EQ(t->itemCount(), 3);
    s.eval(QStringLiteral("item.words.reset()"));
    EXPECT_FALSE(words->changedAtRunTime);
    EXPECT_EQ(words->texts, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_EQ(s.text(QStringLiteral("item.words.item.1")), QStringLiteral("first"));
    // Read through the text, position 2 is again the setting /3, and the appended item is gone.
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.2")), QStringLiteral("third"));
}

TEST(ItemElement, TheObsoleteItemsSettingIsWarnedAboutAndNoItemIsRead)
{
    Scripted s("<item words>\n/items = (\"a\", \"b\")\n/1 = \"x\"\n</item>\n");
    auto* words = dynamic_cast<Item*>(s.element(QStringLiteral("item.words")));
    ASSERT_NE(words, nullptr);
    // The numbered setting /1 is not read either once the obsolete one is present.
    EXPECT_TRUE(words->texts.isEmpty());
    EXPECT_TRUE(s.build.lines.contains(
        QStringLiteral("ScriptWarning\titem.words\titems\tThis command is obsolete and will be ignored.")))
        << s.build.lines.join(QLatin1Char('\n')).toStdString();
    // The warning is to be the only complaint: the ignored list must not be reported as invalid
    // text too.
    for (const QString& line : s.build.lines)
        EXPECT_FALSE(line.contains(QLatin1String("Setting has invalid text"))) << line.toStdString();
}

TEST(StimulusItems, TheGlobalItemFunctionsReachStimuliAndItemElements)
{
    Scripted s("<item words>\n/1 = \"one\"\n/2 = \"two\"\n</item>\n"
               "<text t>\n/items = (\"A\", \"B\")\n</text>\n");
    Stimulus* t = s.stimulus(QStringLiteral("text.t"));
    auto* words = dynamic_cast<Item*>(s.element(QStringLiteral("item.words")));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(words, nullptr);
    // The global functions take the element as their first argument and count positions from 1,
    // like the element's own functions.
    EXPECT_EQ(s.text(QStringLiteral("getitem(text.t, 2)")), QStringLiteral("B"));
    s.eval(QStringLiteral("insert(text.t, \"C\", 3)"));
    s.eval(QStringLiteral("setitem(text.t, \"a\", 1)"));
    EXPECT_EQ(t->itemCount(), 3);
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.1")), QStringLiteral("a"));
    bool ok = true;
    // Three items are present, so 4 is the last position insertion accepts and 5 fails without
    // changing the list.
    s.eval(QStringLiteral("insert(text.t, \"D\", 5)"), &ok);
    EXPECT_FALSE(ok);
    // The list goes from a, B, C to a, C, which brings C to position 2.
    s.eval(QStringLiteral("remove(text.t, 2)"));
    EXPECT_EQ(s.text(QStringLiteral("text.t.item.2")), QStringLiteral("C"));

    s.eval(QStringLiteral("remove(item.words, 1)"));
    EXPECT_EQ(words->texts, QStringList{QStringLiteral("two")});
    // Reset brings back the items of the script, so the removed "one" returns to its place before
    // "two".
    s.eval(QStringLiteral("reset(item.words)"));
    EXPECT_EQ(words->texts, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    s.eval(QStringLiteral("clear(item.words)"));
    EXPECT_TRUE(words->texts.isEmpty());
}

TEST(StimulusSettings, BadValuesAreScriptErrorsNamingTheAttribute)
{
    // A case gives one setting line, the attribute the error is filed under, and the exact
    // message. The two monitor cases show that a number too small and one beyond the 32-bit
    // integer limit of 2147483647 get different messages.
    const struct {
        const char* setting;
        const char* attribute;
        const char* message;
    } cases[] = {
        {"/items = nosuch", "items", "Could not locate item 'nosuch'."},
        {"/items = (\"A\", \"B\"", "items", "Missing ')'"},
        {"/selectionrate = weekly", "selectionrate", "'weekly' is not a valid setting."},
        {"/resetinterval = -1", "resetinterval", "-1 is invalid. Value must greater than 0."},
        {"/monitor = 0", "monitor", "0 is invalid. Value must greater than 1."},
        {"/monitor = 99999999999", "monitor", "99999999999 is invalid. Value must be an integer from 1 to 2147483647."},
        {"/dropposition = (top, center)", "dropposition", "'top' is not a valid setting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Scripted s(QByteArray("<text t>\n") + c.setting + "\n</text>\n");
        const QString expected =
            QStringLiteral("ScriptError\ttext.t\t%1\t%2").arg(QLatin1String(c.attribute), QLatin1String(c.message));
        // Compares whole lines, so the kind, the element, the attribute and the message must all
        // match, not just part of the text.
        EXPECT_TRUE(s.build.lines.contains(expected)) << s.build.lines.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
