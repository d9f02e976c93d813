// Radio buttons, check boxes, drop-down lists and list boxes: their options and display order, the
// answers read from their controls with their columns, checks, stored answers and the automatic
// responder's answers, and the list area on the page.
#include "SurveyItemWorld.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Property.h"
#include "runtime/survey/CheckboxItem.h"
#include "runtime/survey/DropdownControl.h"
#include "runtime/survey/DropdownItem.h"
#include "runtime/survey/ListItem.h"
#include "runtime/survey/ListboxControl.h"
#include "runtime/survey/OptionControl.h"
#include "runtime/survey/RadioButtonItem.h"
#include "runtime/survey/TextboxControl.h"
#include "runtime/survey/TextboxItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using vortelan::ExpressionValue;
using vortelan::Property;
using vortelan::survey::CheckboxItem;
using vortelan::survey::DropdownItem;
using vortelan::survey::ListItem;
using vortelan::survey::OptionItem;
using vortelan::survey::RadioButtonItem;

namespace {

// Gives null for a missing item, a position outside the controls or a slot without a control, so
// callers can check one pointer. The position counts from 0 in _controls.
QAbstractButton* buttonAt(OptionItem* item, int position)
{
    if (!item || position < 0 || position >= item->_controls.size() || !item->_controls.at(position))
        return nullptr;
    return item->_controls.at(position)->widget();
}

// Clicks an option as a user would. The assertion leaves only this helper, so after a missing
// button the test goes on and its later checks fail as well.
void clickOption(OptionItem* item, int position)
{
    QAbstractButton* button = buttonAt(item, position);
    ASSERT_NE(button, nullptr) << position;
    // Keyboard focus needs an active window; the test of the "other" box relies on this when it
    // checks hasFocus().
    QApplication::setActiveWindow(button->window());
    // The click goes near the left edge at half height, where the indicator is. The centre of a
    // wide button may lie beyond its label, where radio buttons and check boxes take no clicks.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

// A property of the item read as the script reads it; false when the read fails.
bool readProperty(vortelan::PropertyBag* owner, int id, int index, ExpressionValue& out)
{
    // An index of -1 asks for the property as a whole; options are otherwise counted from 1.
    Property property(owner, id, true, index);
    return owner->getProperty(property, out);
}

// Reads a property without an index as text. A failed read is reported but does not stop the test;
// the caller then gets the text of an empty value.
QString propertyText(vortelan::PropertyBag* owner, int id)
{
    ExpressionValue value;
    EXPECT_TRUE(readProperty(owner, id, -1, value));
    return value.toString();
}

// Collects the texts by display position, so a shuffled item gives its shuffled order and not the
// order of the script.
QStringList shownOrder(OptionItem* item)
{
    QStringList texts;
    for (int p = 0; p < item->_options.size(); ++p) {
        QString text;
        item->optionTextAt(p, text);
        texts << text;
    }
    return texts;
}

} // namespace

TEST(OptionItemsTest, OptionsOtherEntryAndValueCount)
{
    // The three items cover an empty option text, a number of values that does not match, and an
    // empty "other" label.
    ItemWorld world(QStringLiteral("<radiobuttons r> /options = (\"\", \"b\", \"c\") /other = \"Else:\" </radiobuttons>\n"
                                   "<radiobuttons v> /options = (\"a\", \"b\", \"c\") /other = \"Else:\" "
                                   "/optionvalues = (\"1\", \"2\", \"3\") </radiobuttons>\n"
                                   "<checkboxes e> /options = (\"a\", \"b\") /other = \"\" </checkboxes>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    ASSERT_NE(r, nullptr);
    // The empty text is replaced by a blank and the "other" label joins the list as the last
    // option, at index 3 after the three given ones.
    EXPECT_EQ(r->_options, (QStringList{" ", "b", "c", "Else:"}));
    EXPECT_EQ(r->_otherIndex, 3);
    // Caused by the second item: its "other" entry counts as a fourth option, so three values are
    // one too few.
    EXPECT_TRUE(world.reported(QStringLiteral("The number of option values must be equal to the number of options.")));
    // An empty "other" label is one character wide in the averages; it lays out like any other.
    auto* e = world.item<CheckboxItem>(QStringLiteral("e"));
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(world.show(e));
    EXPECT_GT(e->_otherRect.w, 0);
    ASSERT_TRUE(world.show(r));
    // The replacement blank reaches the button as well; trimming it shows that no visible text was
    // put in its place.
    EXPECT_EQ(buttonAt(r, 0)->text().trimmed(), QString());
}

TEST(OptionItemsTest, RandomOrderIsAPermutationKeptForTheRun)
{
    // Fixed seeds make the shuffle repeatable. The object has to live as long as the items draw
    // random numbers, so it stands before the world and lasts for the whole test.
    vortelan::RandomGenerator::TestSeedScope seeds({11u, 12u, 13u});
    ItemWorld world(QStringLiteral("<radiobuttons r> /options = (\"a\", \"b\", \"c\", \"d\") /other = \"e\" "
                                   "/order = random </radiobuttons>\n"
                                   "<radiobuttons s> /options = (\"a\", \"b\", \"c\", \"d\") /order = sequence "
                                   "</radiobuttons>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    auto* s = world.item<RadioButtonItem>(QStringLiteral("s"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(world.show(r));
    const QStringList first = shownOrder(r);
    QStringList sorted = first;
    sorted.sort();
    // Sorting shows that every option, the "other" entry included, appears exactly once.
    EXPECT_EQ(sorted, (QStringList{"a", "b", "c", "d", "e"}));
    // One of the 120 orders of five options is the sorted one; this check holds because of the
    // seeds above, and other seeds might need another look.
    EXPECT_NE(first, sorted);
    // Releasing and showing again must not shuffle anew, or a participant who returns to a page
    // would find the options moved.
    r->release();
    ASSERT_TRUE(world.show(r));
    EXPECT_EQ(shownOrder(r), first);
    ASSERT_TRUE(world.show(s));
    EXPECT_EQ(shownOrder(s), (QStringList{"a", "b", "c", "d"}));
}

TEST(OptionItemsTest, IndexedPropertiesAndExpandedOptions)
{
    // The second option refers to a property of the values element, so its text is known only when
    // the item is shown.
    ItemWorld world(QStringLiteral("<values> /colour = \"blue\" </values>\n"
                                   "<radiobuttons r> /options = (\"red\", \"<% values.colour %>\") </radiobuttons>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(world.show(r));
    ExpressionValue value;
    // Valid indexes for two options are 1 and 2, so both 0 and 3 must fail instead of giving an
    // empty value.
    EXPECT_FALSE(readProperty(r, vortelan::PropertyId::selected, 0, value));
    EXPECT_FALSE(readProperty(r, vortelan::PropertyId::selected, 3, value));
    // Without an index the read succeeds even before an answer; it just gives an empty value,
    // unlike the failing reads above.
    ASSERT_TRUE(readProperty(r, vortelan::PropertyId::selected, -1, value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_EQ(buttonAt(r, 1)->text().trimmed(), QStringLiteral("blue"));
    clickOption(r, 1);
    EXPECT_EQ(r->responseText(0), QStringLiteral("blue"));
    // The button at position 1 is option 2 for the script: controls count from 0, indexed
    // properties from 1.
    ASSERT_TRUE(readProperty(r, vortelan::PropertyId::selected, 2, value));
    EXPECT_EQ(value.toInt64(), 1);
}

TEST(OptionItemsTest, RadioAnswersAndTheirCaption)
{
    ItemWorld world(QStringLiteral("<radiobuttons r> /options = (\"yes\", \"no\") /optionvalues = (\"1\", \"2\") "
                                   "</radiobuttons>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(world.show(r));
    clickOption(r, 1);
    // With option values set, the answer is the value and not the caption. The caption has a
    // property of its own, so "no" and "2" can both be read after one click.
    EXPECT_EQ(r->responseText(0), QStringLiteral("2"));
    EXPECT_EQ(propertyText(r, vortelan::PropertyId::selectedcaption), QStringLiteral("no"));
    EXPECT_EQ(propertyText(r, vortelan::PropertyId::selectedvalue), QStringLiteral("2"));
}

TEST(OptionItemsTest, CheckBoxAnswersColumnsAndCounts)
{
    // The first item is for answers and columns, the second for the number of checks allowed, the
    // third for an empty answer that is explicitly valid.
    ItemWorld world(QStringLiteral("<checkboxes c> /options = (\"A\", \"B\", \"C\") </checkboxes>\n"
                                   "<checkboxes n> /options = (\"A\", \"B\", \"C\") /range = (1, 2) </checkboxes>\n"
                                   "<checkboxes v> /options = (\"A\", \"B\") /validresponse = (\"\", \"A\") "
                                   "</checkboxes>\n"));
    auto* c = world.item<CheckboxItem>(QStringLiteral("c"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(world.show(c));
    clickOption(c, 0);
    clickOption(c, 2);
    // The index -1 joins all checked options with " & "; the indexes from 0 give one option each.
    EXPECT_EQ(c->responseText(-1), QStringLiteral("A & C"));
    EXPECT_EQ(c->columnCount(), 3);
    QStringList names;
    QStringList cells;
    for (int i = 0; i < c->columnCount(); ++i) {
        names << c->columnName(i, world.page.get());
        cells << c->responseText(i);
    }
    // Column names are the element's name, "option" and a number from 1. An unchecked option keeps
    // its column with an empty cell, so the number of columns does not depend on the answers.
    EXPECT_EQ(names, (QStringList{"coption1", "coption2", "coption3"}));
    EXPECT_EQ(cells, (QStringList{"A", "", "C"}));

    auto* n = world.item<CheckboxItem>(QStringLiteral("n"));
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(world.show(n));
    const struct {
        QList<int> checked;
        bool valid;
    } counts[] = {{{}, false}, {{0}, true}, {{0, 1}, true}, {{0, 1, 2}, false}};
    // The range (1, 2) limits how many boxes are checked: none is too few, one and two pass, three
    // are too many.
    for (const auto& row : counts) {
        // Every box is set in each round, also to unchecked, so nothing is left over from the
        // previous row.
        for (int p = 0; p < 3; ++p)
            n->_controls.at(p)->setChecked(row.checked.contains(p));
        EXPECT_EQ(n->validateResponse(), row.valid) << row.checked.size();
    }

    auto* v = world.item<CheckboxItem>(QStringLiteral("v"));
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(world.show(v));
    // Nothing is checked, and that passes because the empty string is listed among the valid
    // responses.
    EXPECT_TRUE(v->validateResponse());
}

TEST(OptionItemsTest, TheOtherBoxFollowsItsOption)
{
    ItemWorld world(QStringLiteral("<radiobuttons r> /options = (\"a\", \"b\") /other = \"Other:\" </radiobuttons>\n"
                                   "<checkboxes c> /options = (\"a\") /other = \"Other:\" </checkboxes>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(world.show(r));
    // Position 2 is the "other" entry, after "a" and "b".
    clickOption(r, 2);
    auto* other = qobject_cast<QLineEdit*>(r->_otherTextbox->control->widget());
    ASSERT_NE(other, nullptr);
    QTest::keyClicks(other, QStringLiteral("mine"));
    // The radio item gives the chosen option at index 0 and the typed text at index 1.
    EXPECT_EQ(r->responseText(1), QStringLiteral("mine"));
    clickOption(r, 0);
    EXPECT_EQ(r->responseText(0), QStringLiteral("a"));
    // The text typed before no longer counts once another option is chosen, so no answer is stored
    // for an option that was left.
    EXPECT_EQ(r->responseText(1), QString());

    auto* c = world.item<CheckboxItem>(QStringLiteral("c"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(world.show(c));
    auto* box = qobject_cast<QLineEdit*>(c->_otherTextbox->control->widget());
    ASSERT_NE(box, nullptr);
    // Checking the entry both enables its box and moves the focus there, so that typing can start
    // at once.
    clickOption(c, 1);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->hasFocus());
    // The second click on the same check box unchecks it, and the text box follows.
    clickOption(c, 1);
    EXPECT_FALSE(box->isEnabled());
}

TEST(OptionItemsTest, TheResponderChoosesNamedOrFirstOptions)
{
    // The first item names a response that is not among its options, the second names two that
    // are.
    ItemWorld world(QStringLiteral("<radiobuttons r> /options = (\"left\", \"right\") /monkeyresponse = (\"up\") "
                                   "</radiobuttons>\n"
                                   "<checkboxes c> /options = (\"A\", \"B\", \"C\") /monkeyresponse = (\"A\", \"C\") "
                                   "</checkboxes>\n"));
    auto* r = world.item<RadioButtonItem>(QStringLiteral("r"));
    auto* c = world.item<CheckboxItem>(QStringLiteral("c"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(world.show(r));
    ASSERT_TRUE(world.show(c));
    r->makeMonkeyResponse();
    // "up" matches no option, so the responder falls back to the first one and the item is still
    // answered.
    EXPECT_EQ(r->responseText(0), QStringLiteral("left"));
    c->makeMonkeyResponse();
    // Each named option is checked, not just the first match, and "B" stays unchecked.
    EXPECT_EQ(c->responseText(-1), QStringLiteral("A & C"));
}

TEST(OptionItemsTest, ListAreasOnThePage)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("\"option %1\"").arg(i);
    // Ten options make the list of the dropdown much higher than its closed box. The two list
    // boxes differ only in whether the size is written with percent signs.
    ItemWorld world(QStringLiteral("<dropdown d> /options = (%1) </dropdown>\n"
                                   "<listbox l> /options = (\"a\", \"b\") /listsize = (30%, 20%) </listbox>\n"
                                   "<listbox o> /options = (\"a\", \"b\") /listsize = (30, 20) </listbox>\n")
                        .arg(ten.join(QStringLiteral(", "))));
    auto* d = world.item<DropdownItem>(QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(world.show(d));
    const int row = d->rowHeight();
    ASSERT_GT(row, 1);
    // Ten stacked rows, 1 pixel apart; the closed box and the page keep one row and its margins.
    int stacked = 0;
    for (const vortelan::Rect& r : d->_optionRects)
        stacked += r.h;
    // Nine gaps lie between ten rows, hence the 9.
    EXPECT_EQ(d->_optionsArea.h, stacked + 9);
    // The item ends below the closed box, so the opened list takes up no room on the page. The 8
    // pixels are the margins around the single row.
    EXPECT_EQ(d->itemRect.y + d->itemRect.h, d->_optionsArea.y + row + 8);
    ASSERT_NE(d->control->widget(), nullptr);
    EXPECT_EQ(d->control->widget()->height(), row + 8);
    // A combo box would normally select its first entry; -1 shows that no answer is given in
    // advance.
    EXPECT_EQ(d->control->widget()->currentIndex(), -1);

    for (const QString& name : {QStringLiteral("l"), QStringLiteral("o")}) {
        auto* l = world.item<ListItem>(name);
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(world.show(l));
        // A bare number means percent too: 30 and 30% both give 240 of 800 pixels, and 20 and 20%
        // give 120 of 600.
        EXPECT_EQ(l->_optionsArea.w, 240) << name.toStdString();
        EXPECT_EQ(l->_optionsArea.h, 120) << name.toStdString();
        ASSERT_NE(l->control->widget(), nullptr);
        EXPECT_EQ(l->control->widget()->size(), QSize(240, 120)) << name.toStdString();
    }
}

TEST(OptionItemsTest, AListBesideALongCaption)
{
    const QString caption = QStringLiteral("A caption long enough to fill the whole width between the margins of "
                                           "the page, and then some more words so that it wraps");
    // Horizontal orientation puts the list to the right of its caption, so a caption that would
    // fill the whole width has to give way.
    ItemWorld world(QStringLiteral("<listbox l> /caption = \"%1\" /options = (\"one\", \"two\", \"three\") "
                                   "/orientation = horizontal </listbox>\n")
                        .arg(caption));
    auto* l = world.item<ListItem>(QStringLiteral("l"));
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(world.show(l));
    // A copy, because the second layout below writes to _optionsArea and the first result is
    // needed for comparison.
    const vortelan::Rect list = l->_optionsArea;
    EXPECT_GE(list.x, l->captionRect.x + l->captionRect.w);
    // The caption may use what is left of the width after the list and a gap of one font height.
    EXPECT_LE(l->captionRect.w, l->layoutBounds.w - list.w - l->fontHeight());
    int stacked = 0;
    for (const vortelan::Rect& r : l->_optionRects)
        stacked += r.h + 1;
    // Each row was counted with one pixel after it; the last row has none, so three rows have two
    // gaps.
    EXPECT_EQ(list.h, stacked - 1);
    // Laid out again, the list does not grow.
    l->release();
    ASSERT_TRUE(world.show(l));
    // Releasing and showing again repeats the whole layout. Height and position must come out the
    // same, which they would not if the layout added to its earlier result.
    EXPECT_EQ(l->_optionsArea.h, list.h);
    EXPECT_EQ(l->_optionsArea.x, list.x);
}

TEST(OptionItemsTest, ListAnswersStoredAndSimulated)
{
    vortelan::RandomGenerator::TestSeedScope seeds({21u, 22u});
    // The shuffled list makes sure that answers are matched by value and not by row.
    ItemWorld world(QStringLiteral("<listbox l> /options = (\"red\", \"green\", \"blue\") "
                                   "/optionvalues = (\"r\", \"g\", \"b\") /order = random </listbox>\n"
                                   "<dropdown d> /options = (\"Paris\", \"Rome\") /monkeyresponse = (\"Rome\") "
                                   "</dropdown>\n"));
    auto* l = world.item<ListItem>(QStringLiteral("l"));
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(world.show(l));
    // Before a choice both the answer and its caption are empty and reading them is no error.
    EXPECT_EQ(l->responseText(0), QString());
    EXPECT_EQ(propertyText(l, vortelan::PropertyId::selectedcaption), QString());
    // A stored answer is given as the option value. "g" has to find the row that shows "green",
    // wherever the shuffle put it.
    l->setResponse(0, QStringLiteral("g"));
    QListWidget* list = l->control->widget();
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    // Exactly one row may be selected, and the next line takes the first entry, which needs at
    // least one.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->text(), QStringLiteral("green"));
    EXPECT_EQ(l->responseText(0), QStringLiteral("g"));
    EXPECT_EQ(propertyText(l, vortelan::PropertyId::selectedcaption), QStringLiteral("green"));

    auto* d = world.item<DropdownItem>(QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(world.show(d));
    EXPECT_EQ(d->responseText(0), QString());
    d->makeMonkeyResponse();
    // The named option is chosen although it is not the first, so this is not the responder's
    // fallback.
    EXPECT_EQ(d->responseText(0), QStringLiteral("Rome"));
}

TEST(OptionItemsTest, SettingsTheListsRefuse)
{
    // One faulty setting for each element, all in one script, so the test also shows that an error
    // in one does not keep the others from being checked.
    ItemWorld world(QStringLiteral("<dropdown d> /options = (\"a\") /orientation = horizontalequal </dropdown>\n"
                                   "<listbox l> /options = (a, b) </listbox>\n"
                                   "<radiobuttons r> /options = (\"a\") /other = nothere </radiobuttons>\n"
                                   "<radiobuttons n> /other = \"x\" </radiobuttons>\n"
                                   "<slider notbox> </slider>\n"
                                   "<checkboxes c> /options = (\"a\") /other = notbox </checkboxes>\n"
                                   "<textbox t> /mask = \"[a-\" </textbox>\n"));
    EXPECT_TRUE(world.reported(QStringLiteral("'horizontalequal' is not a valid setting.")));
    // Only the beginning is compared, as the rest of the message depends on the place in the
    // script.
    EXPECT_FALSE(world.build->linesStartingWith(QStringLiteral("Missing double quotes before")).isEmpty());
    EXPECT_TRUE(world.reported(QStringLiteral("Could not locate element 'nothere'.")));
    // An "other" entry does not replace the options: the element that has nothing else still lacks
    // a mandatory attribute.
    EXPECT_TRUE(world.reported(QStringLiteral("Mandatory attribute is not defined.")));
    // The element exists here but is a slider, so the message speaks of a textbox, unlike the one
    // for a name that is not found at all.
    EXPECT_TRUE(world.reported(QStringLiteral("Could not locate textbox 'notbox'.")));
    // The bracket in the mask is never closed. What follows the colon is left out of the
    // comparison, so the check does not depend on how the error is worded.
    EXPECT_FALSE(world.build->linesStartingWith(QStringLiteral("Invalid regular expression: ")).isEmpty());
}
