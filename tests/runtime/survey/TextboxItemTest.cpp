// Survey text boxes: typing held to the first mask and the character limit, the answer checks in
// their order, Escape, and the caption turning red when an invalid answer is left.
#include "SurveyItemWorld.h"
#include "support/TestSupport.h"

#include "platform/graphics/Surface.h"
#include "platform/system/Beep.h"
#include "runtime/display/RunWindow.h"
#include "runtime/survey/TextboxControl.h"
#include "runtime/survey/SurveyControls.h"
#include "runtime/survey/TextboxItem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using vortelan::survey::TextboxItem;

namespace {

// Gives null for a null box, a box with no control yet, and a control whose widget is not a
// QLineEdit, as with a multiline box. Callers have to test the result before they type into it.
QLineEdit* lineOf(TextboxItem* box)
{
    return box && box->control ? qobject_cast<QLineEdit*>(box->control->widget()) : nullptr;
}

// Fetches the text box that the world's script must name "t", shows it and makes its window the
// active one. Qt gives keyboard focus only inside the active window, so a later setFocus() depends
// on this.
TextboxItem* shownTextbox(ItemWorld& world)
{
    auto* box = world.item<TextboxItem>(QStringLiteral("t"));
    // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, so they do not
    // compile in a function that returns a pointer.
    EXPECT_NE(box, nullptr);
    EXPECT_TRUE(world.show(box));
    // A multiline box yields no line here, so its window stays as it was and the multiline tests
    // activate it themselves.
    if (QLineEdit* line = lineOf(box))
        QApplication::setActiveWindow(line->window());
    return box;
}

} // namespace

TEST(TextboxItemTest, TypingFollowsTheFirstMaskAndBeepsOnARefusedKey)
{
    ItemWorld world(QStringLiteral("<textbox t> /caption = \"Zip\" /mask = uszipcode /mask = ^[A-Z]+$ </textbox>\n"));
    TextboxItem* box = shownTextbox(world);
    QLineEdit* line = lineOf(box);
    ASSERT_NE(line, nullptr);
    line->setFocus();
    // Each prefix of a ZIP code can still become one.
    for (const QString& key : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                               QStringLiteral("5"), QStringLiteral("-")}) {
        // The beep count is a running total, so each key is judged by the difference from a
        // reading taken just before it.
        const int before = platform::beepCount();
        QTest::keyClicks(line, key);
        EXPECT_EQ(platform::beepCount(), before) << key.toStdString();
    }
    EXPECT_EQ(line->text(), QStringLiteral("12345-"));
    // The caret is noted as well as the text, because a refused key must leave both untouched:
    // still "12345-", with the caret where it was.
    const int caret = line->cursorPosition();
    const int before = platform::beepCount();
    QTest::keyClicks(line, QStringLiteral("A"));
    EXPECT_EQ(platform::beepCount() - before, 1);
    EXPECT_EQ(line->text(), QStringLiteral("12345-"));
    EXPECT_EQ(line->cursorPosition(), caret);

    // A finished answer may match either mask; the second one only checks.
    const struct {
        const char* answer;
        bool valid;
    } answers[] = {{"12345", true}, {"12345-6789", true}, {"ABC", true}, {"12345-", false}, {"abc", false}};
    for (const auto& row : answers) {
        // setResponse() puts the answer in without key events. "ABC" needs that, since typing is
        // held to the ZIP mask and would refuse the "A". "12345-" shows the other side: a
        // permitted prefix while typing, but a match for neither mask once finished.
        box->setResponse(0, QLatin1String(row.answer));
        EXPECT_EQ(box->validateResponse(), row.valid) << row.answer;
    }
}

TEST(TextboxItemTest, AnswersAreCheckedByRequiredRangeAndLength)
{
    // In the first row the answer breaks the mask, the range and the length limit at once and
    // still passes, because the question is not required. The range takes in its ends and compares
    // numbers, not text: "1" and "7.0" pass for (1, 7), "8" does not.
    const struct {
        const char* settings;
        const char* answer;
        bool valid;
    } rows[] = {
        {"/required = false /mask = integer /range = (1, 7) /maxchars = 2", "abcdef", true},
        {"/required = false", "", true},
        {"", "", false},
        {"/range = (1, 7)", "8", false},
        {"/range = (1, 7)", "abc", false},
        {"/range = (1, 7)", "7.0", true},
        {"/range = (1, 7)", "1", true},
        {"/minchars = 3", "ab", false},
        {"/minchars = 3", "abc", true},
        {"/maxchars = 5", "abcdef", false},
        {"/validresponse = (\"\", \"yes\")", "", true},
    };
    for (const auto& row : rows) {
        ItemWorld world(QStringLiteral("<textbox t> %1 </textbox>\n").arg(QLatin1String(row.settings)));
        TextboxItem* box = shownTextbox(world);
        // The length rows rely on the answer being stored uncut: "abcdef" has six characters
        // against a limit of five, and would pass if it were shortened to "abcde" here.
        box->setResponse(0, QLatin1String(row.answer));
        EXPECT_EQ(box->validateResponse(), row.valid) << row.settings << " / " << row.answer;
    }
}

TEST(TextboxItemTest, EverythingTypedIsKeptUpToMaxCharsAndTheLineScrollsToTheCaret)
{
    // Wider than a box of the default size (15 % of 800 pixels) or of 60 %: only /maxchars stops typing.
    const QString sentence = QStringLiteral("The task was too fast for me, but fine overall");
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    // The sentence has 46 characters, so a limit of 40 keeps it up to the "o" of "overall". A
    // limit of 0 counts as no limit, and the whole sentence stays.
    const struct {
        const char* settings;
        QString typed;
        QString kept;
    } rows[] = {
        {"", sentence, sentence},
        {"", alphabet, alphabet},
        {"/textboxsize = (60%, 10%)", sentence + QLatin1Char(' ') + sentence, sentence + QLatin1Char(' ') + sentence},
        {"/maxchars = 5", alphabet, QStringLiteral("abcde")},
        {"/maxchars = 40", sentence, sentence.left(40)},
        {"/maxchars = 0", sentence, sentence},
        {"/mask = alphabetic", alphabet + alphabet, alphabet + alphabet},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        ItemWorld world(QStringLiteral("<textbox t> %1 </textbox>\n").arg(QLatin1String(row.settings)));
        TextboxItem* box = shownTextbox(world);
        QLineEdit* line = lineOf(box);
        ASSERT_NE(line, nullptr);
        // Measures what is typed, not what is kept: with /maxchars = 5 the alphabet overflows the
        // box although the remaining "abcde" may not.
        ASSERT_GT(line->fontMetrics().horizontalAdvance(row.typed), line->contentsRect().width())
            << "the text fits the box: nothing to scroll";
        line->setFocus();
        QTest::keyClicks(line, row.typed);
        EXPECT_EQ(box->responseText(0), row.kept);
        // The end of the text, where the caret stands, shows inside the box once it is drawn.
        EXPECT_EQ(line->cursorPosition(), row.kept.size());
        // QLineEdit works out its scroll offset while painting, so the grab has to come before the
        // caret rectangle is asked for. The file number is the row's index, taken from its
        // address; that works only while the loop variable is a reference into the array.
        line->grab().save(testsupport::artifactsFolder() + QStringLiteral("/textbox-typed-%1.png").arg(&row - rows));
        const QPoint caret = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        EXPECT_TRUE(line->contentsRect().contains(caret)) << "caret at " << caret.x() << " in a box " << line->width() << " wide";
        if (row.kept == sentence) {
            // The participant's own corrections work on the scrolled line as anywhere.
            QTest::keyClick(line, Qt::Key_Home);
            QTest::keyClicks(line, QStringLiteral("> "));
            // The caret stands after the inserted "> ", so End is needed before Backspace; the key
            // then removes the last "l" of the sentence.
            QTest::keyClick(line, Qt::Key_End);
            QTest::keyClick(line, Qt::Key_Backspace);
            EXPECT_EQ(box->responseText(0), QStringLiteral("> ") + sentence.chopped(1));
        }
    }
}

TEST(TextboxItemTest, AMultilineBoxWrapsALongAnswerAndKeepsItWhole)
{
    const QString sentence = QStringLiteral("The task was too fast for me, but fine overall");
    ItemWorld world(QStringLiteral("<textbox t> /multiline = true </textbox>\n"));
    TextboxItem* box = shownTextbox(world);
    ASSERT_NE(box->control, nullptr);
    auto* plain = qobject_cast<QPlainTextEdit*>(box->control->widget());
    ASSERT_NE(plain, nullptr);
    QApplication::setActiveWindow(plain->window());
    plain->setFocus();
    const QString typed = sentence + QLatin1Char(' ') + sentence;
    // No Return is typed, so the 93 characters form a single block, and the line count of the
    // first block covers the whole answer.
    QTest::keyClicks(plain, typed);
    EXPECT_EQ(box->responseText(0), typed);
    // Wrapped onto more lines than the box shows, and scrolled down to the caret.
    EXPECT_GT(plain->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_GT(plain->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(plain->viewport()->rect().contains(plain->cursorRect().center()));
}

TEST(TextboxItemTest, AMultilineBoxKeepsReturnAndItsLimit)
{
    ItemWorld world(QStringLiteral("<textbox t> /multiline = true /maxchars = 4 </textbox>\n"));
    TextboxItem* box = shownTextbox(world);
    ASSERT_NE(box->control, nullptr);
    auto* plain = qobject_cast<QPlainTextEdit*>(box->control->widget());
    ASSERT_NE(plain, nullptr);
    QApplication::setActiveWindow(plain->window());
    plain->setFocus();
    QTest::keyClicks(plain, QStringLiteral("a"));
    QTest::keyClick(plain, Qt::Key_Return);
    QTest::keyClicks(plain, QStringLiteral("bcd"));
    // The line break counts as one character towards the limit of 4: "a", the break, "b" and "c"
    // fill it, and "d" is dropped.
    EXPECT_EQ(box->responseText(0), QStringLiteral("a\nbc"));
}

TEST(TextboxItemTest, EscapeMovesTheFocusToTheRunWindow)
{
    ItemWorld world(QStringLiteral("<textbox t> </textbox>\n"));
    QLineEdit* line = lineOf(shownTextbox(world));
    ASSERT_NE(line, nullptr);
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    ASSERT_NE(window, nullptr);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("ab"));
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_FALSE(line->hasFocus());
    EXPECT_EQ(line->text(), QStringLiteral("ab"));
}

TEST(TextboxItemTest, TheResponderAnswersMonkeyOrItsList)
{
    // "monkey" is expected even under an integer mask, so the responder's default text is not held
    // to the mask. The list has one entry, which makes the pick certain.
    const struct {
        const char* settings;
        const char* answer;
    } rows[] = {
        {"/mask = integer", "monkey"},
        {"/monkeyresponse = (\"42\")", "42"},
    };
    for (const auto& row : rows) {
        ItemWorld world(QStringLiteral("<textbox t> %1 </textbox>\n").arg(QLatin1String(row.settings)));
        TextboxItem* box = shownTextbox(world);
        box->makeMonkeyResponse();
        EXPECT_EQ(box->responseText(0), QLatin1String(row.answer)) << row.settings;
    }
}

TEST(TextboxItemTest, LeavingAnInvalidAnswerTurnsTheCaptionRed)
{
    ItemWorld world(QStringLiteral("<textbox t> /caption = \"Age\" /range = (1, 7) </textbox>\n"),
                    vortelan::Script::RunModeHuman);
    TextboxItem* box = world.item<TextboxItem>(QStringLiteral("t"));
    ASSERT_NE(box, nullptr);
    // The page is prepared before the box is shown and drawn, which is why this test fetches the
    // item itself instead of calling shownTextbox().
    ASSERT_TRUE(world.page->prepare()) << world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(world.show(box));
    ASSERT_TRUE(box->draw());
    QLineEdit* line = lineOf(box);
    ASSERT_NE(line, nullptr);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("9"));
    // Losing the focus is what triggers the check of "9" against (1, 7), so the surface is read
    // only after this.
    line->clearFocus();
    ASSERT_NE(world.page->surface, nullptr);
    const QImage surface = world.page->surface->image();
    bool red = false;
    for (int y = box->captionRect.y; y < box->captionRect.y + box->captionRect.h && !red; ++y) {
        for (int x = box->captionRect.x; x < box->captionRect.x + box->captionRect.w && !red; ++x) {
            const QColor pixel = surface.pixelColor(x, y);
            // One strongly red pixel is enough and ends both loops. White fails on green and blue,
            // black on red, and the margins leave room for smoothed letter edges.
            red = pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
        }
    }
    EXPECT_TRUE(red);
}

TEST(TextboxItemTest, AControlWhoseWindowWentIsReportedWhenPlacedAgain)
{
    ItemWorld world(QStringLiteral("<textbox t> </textbox>\n<slider s> </slider>\n"
                                   "<dropdown d> /options = (\"a\") </dropdown>\n<listbox l> /options = (\"a\") </listbox>\n"));
    const struct {
        const char* name;
        const char* module;
    } rows[] = {
        {"t", "survey\\win\\TextboxControl"},
        {"s", "survey\\win\\SliderControl"},
        {"d", "survey\\win\\DropdownControl"},
        {"l", "survey\\win\\ListboxControl"},
    };
    for (const auto& row : rows) {
        auto* question = world.item<vortelan::survey::SurveyItem>(QLatin1String(row.name));
        ASSERT_NE(question, nullptr) << row.name;
        ASSERT_TRUE(world.show(question)) << row.name;
        ASSERT_TRUE(question->hasControl()) << row.name;
        // The run window's controls layer takes its children with it.
        const QList<QWidget*> children = vortelan::survey::controlParent()->findChildren<QWidget*>(
            QString(), Qt::FindDirectChildrenOnly);
        // The list holds direct children only: deleting a widget deletes its descendants, and a
        // deeper list would leave dangling pointers. A child without the presenterCanvas property
        // reads as false and is deleted.
        for (QWidget* child : children) {
            if (!child->property("presenterCanvas").toBool())
                delete child;
        }
        EXPECT_FALSE(question->hasControl()) << row.name;
        // The return value is left aside; what counts is the message posted under the module name
        // of that kind of control.
        question->showControls();
        EXPECT_TRUE(world.posted(QLatin1String(row.module))) << row.name;
    }
}
