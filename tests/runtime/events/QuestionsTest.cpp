// Rating scales, open-ended questions and naming trials on the offscreen 800 x 600 display: what
// their settings build, how the scale and the typing box are laid out, how keys select points and
// typing is filtered, and which answers are accepted.
#include "TrialTestSupport.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/Beep.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/events/Likert.h"
#include "runtime/events/NamingTrial.h"
#include "runtime/events/OpenEnded.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using vortelan::Likert;
using vortelan::OpenEnded;
using vortelan::Rect;
using platform::RunThreadQueue;

namespace {

QString rectText(const Rect& r)
{
    // Whole rectangles are compared as text in the order x, y, width, height, so a failed check
    // prints all four numbers at once.
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h);
}

Likert* likertOf(TrialWorld& world, const QString& name)
{
    // Null when the name is unknown or belongs to another kind of trial; the tests assert on it
    // before they go on.
    return dynamic_cast<Likert*>(world.trial(name));
}

OpenEnded* openEndedOf(TrialWorld& world, const QString& name)
{
    // The cast works as in likertOf: a trial of another type gives null rather than a wrong
    // pointer.
    return dynamic_cast<OpenEnded*>(world.trial(name));
}

// A key as the run window receives it, through its window so that the run thread's queue gets it too.
void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString())
{
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    // A failed assertion returns from this helper only and the calling test runs on, though it is
    // marked as failed.
    ASSERT_NE(window, nullptr);
    QKeyEvent event(type, key, modifiers, text);
    // sendEvent delivers the event before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

void tap(int key, const QString& text = QString())
{
    // Press and release go out as a pair, since a typed answer is sent on the release of Return
    // and only after a matching press.
    sendKey(QEvent::KeyPress, key, Qt::NoModifier, text);
    sendKey(QEvent::KeyRelease, key, Qt::NoModifier, text);
}

} // namespace

TEST(QuestionsTest, FivePointsLayOutInTheMiddleOfTheCanvas)
{
    TrialWorld world(QStringLiteral("<likert q> </likert>\n"));
    Likert* q = likertOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // The numbers below hold for this width alone, so the test stops at once on another canvas.
    ASSERT_EQ(vortelan::currentGraphics->canvasWidth(0), 800);
    // Five columns of 139 with four gaps of 24 take 791 pixels, and a margin of 8 at each end
    // makes the area 807. Centred on 800 it starts at -3, the first column at 5, and the first
    // button at 5 + (139 - 30) / 2 = 59. Each further button is 139 + 24 = 163 to the right.
    ASSERT_TRUE(q->layoutControls());
    QStringList xs;
    for (const Rect& r : q->buttonRects) {
        xs << QString::number(r.x);
        EXPECT_EQ(r.y, 288);
        EXPECT_EQ(r.w, 30);
        EXPECT_EQ(r.h, 30);
    }
    EXPECT_EQ(xs.join(QLatin1Char(' ')), QStringLiteral("59 222 385 548 711"));
    // The scale line runs between the outer buttons: from 59 + 30 = 89 to 711 it is 622 long. It
    // is 4 high and centred on the buttons, whose middle is at 288 + 15 = 303.
    EXPECT_EQ(rectText(q->scaleRect()), QStringLiteral("(89, 301, 622, 4)"));
    // The area may be wider than the canvas, hence the negative x. Its height of 48 is the
    // button's 30 and three spaces of 6, centred on 300.
    EXPECT_EQ(rectText(q->questionArea), QStringLiteral("(-3, 276, 807, 48)"));
}

TEST(QuestionsTest, ManyPointsNarrowTheSpacingAndDropTheMargin)
{
    // 800 pixels: 3 pct is 24, 0.9 pct 7 and 0.5 pct 4; the columns are what is left, shared out.
    const struct {
        int points;
        int firstX;
        // The distance between the left edges of neighbouring buttons, so a column and a gap
        // together. For 9 points it is 82 + 7 = 89, for 20 points 36 + 4 = 40.
        int pitch;
        int areaX;
        // The columns and gaps without a margin: 9 * 82 + 8 * 7 = 794 and 20 * 36 + 19 * 4 = 796.
        // Centred on 800 these start at 3 and 2, and a button of 30 in the middle of its column
        // then starts at 3 + 26 = 29 or 2 + 3 = 5.
        int areaWidth;
    } rows[] = {
        {9, 29, 89, 3, 794},   // a column of 66 is below 10 pct: 0.9 pct apart, no margin
        {20, 5, 40, 2, 796},   // a column of 16 is below 7 pct: 0.5 pct apart, no margin
    };
    for (const auto& row : rows) {
        TrialWorld world(QStringLiteral("<likert q> /numpoints = %1 </likert>\n").arg(row.points));
        Likert* q = likertOf(world, QStringLiteral("q"));
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(q->layoutControls());
        // Asserted because the first two entries are read by index next.
        ASSERT_EQ(q->buttonRects.size(), row.points);
        EXPECT_EQ(q->buttonRects.at(0).x, row.firstX) << row.points;
        EXPECT_EQ(q->buttonRects.at(1).x - q->buttonRects.at(0).x, row.pitch) << row.points;
        EXPECT_EQ(q->questionArea.x, row.areaX) << row.points;
        EXPECT_EQ(q->questionArea.w, row.areaWidth) << row.points;
    }
}

TEST(QuestionsTest, ANarrowAnchorWidthWidensTheAreaAndNarrowsTheButtons)
{
    const QString label = QStringLiteral("a fairly long anchor label");
    TrialWorld world(QStringLiteral("<likert q> /anchors = [1 = \"%1\"] /anchorwidth = 20px </likert>\n").arg(label));
    Likert* q = likertOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->layoutControls());
    int tw = 139; // the column the anchor may wrap in
    int th = 0;
    // The width goes in as the limit for wrapping and comes back as the width the label really
    // takes; the height comes back in th.
    ASSERT_TRUE(vortelan::currentGraphics->measureText(label, q->font(), 0, &tw, &th, 0));
    // The label must be wider than its column, or there would be no overhang for the area to grow
    // by.
    ASSERT_GT(tw, 20);
    EXPECT_EQ(q->buttonRects.at(0).w, 20);
    // The anchor width replaces the shared-out column, so five columns of 20 and four gaps of 24
    // make 196.
    const int total = 5 * 20 + 4 * 24;
    // The first label is centred on its button and sticks out by half the difference. That
    // overhang is added to the margin of 8 at both ends, though only one end has a label. With a
    // tw of 120 the area would be 196 + 2 * (8 + 50) = 312.
    EXPECT_EQ(q->questionArea.w, total + 2 * (8 + (tw - 20) / 2));
    // This is the height of 48 of a scale without labels, with the height of the wrapped label
    // added.
    EXPECT_EQ(q->questionArea.h, 3 * 6 + 30 + th);
}

TEST(QuestionsTest, NumPointsAfterButtonValuesRenumbersAndKeepsTheAnchors)
{
    // The count is parsed before the other settings, so the scale gets its values first.
    TrialWorld world(QStringLiteral("<likert q> /anchors = [1 = \"low\"; 2 = \"mid\"] "
                                    "/buttonvalues = [1 = \"a\"; 2 = \"b\"] </likert>\n"
                                    "<likert r> /buttonvalues = [1 = \"a\"] /numpoints = 3 </likert>\n"));
    Likert* q = likertOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // Only the points that were set are compared, since the list goes on with the rest of the
    // scale.
    EXPECT_EQ(q->buttonValues.mid(0, 2), (QStringList{"a", "b"}));
    world.value(QStringLiteral("likert.q.numpoints = 3"));
    EXPECT_EQ(q->numPoints, 3);
    // Changing the count afterwards writes the values anew as 1, 2, 3, so "a" and "b" are lost.
    // The anchors are labels and keep their places.
    EXPECT_EQ(q->buttonValues.mid(0, 3), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(q->anchors.mid(0, 2), (QStringList{"low", "mid"}));
    EXPECT_EQ(world.string(QStringLiteral("likert.q.anchorlabel.2")), QStringLiteral("mid"));
    // In r the count stands after the values in the script, and the value still survives. A later
    // write of the property, as in q, would have replaced it.
    EXPECT_EQ(world.string(QStringLiteral("likert.r.anchorvalue.1")), QStringLiteral("a"));
    EXPECT_EQ(q->scalePointCount(), 3);
    // A property write resizes the scale as the setting does, never past 256.
    world.value(QStringLiteral("likert.q.numpoints = 300"));
    EXPECT_EQ(q->numPoints, 256);
    // The list of buttons grows with the count, so both stop at the same limit.
    EXPECT_EQ(q->buttons.size(), 256);
}

TEST(QuestionsTest, BadSettingsAreReportedWithTheirTexts)
{
    const struct {
        const char* script;
        const char* message;
    } rows[] = {
        {"<likert q> /numpoints = 0 </likert>", "0 is invalid. Value must be an integer from 1 to 256."},
        {"<likert q> /numpoints = 257 </likert>", "257 is invalid. Value must be an integer from 1 to 256."},
        {"<likert q> /anchors = [6 = \"x\"] </likert>", "Illegal reference to selection 6. Likert has only 5 selections."},
        {"<likert q> /anchors = [2 = \"a\"; 2 = \"b\"] </likert>", "Illegal redefinition of selection 2."},
        {"<likert q> /anchors = [0 = \"x\"] </likert>", "A quote, number, or label is missing."},
        // Open-ended answers are texts: a key code is no answer.
        {"<openended q> /correctresponse = (57) </openended>", "Invalid setting."},
    };
    for (const auto& row : rows) {
        // One world for each row, so a message can be traced to the script that caused it.
        TrialWorld world(QString::fromUtf8(row.script) + QLatin1Char('\n'));
        EXPECT_TRUE(world.posted(QString::fromUtf8(row.message))) << row.script << "\n"
                                                                  << world.recorder->texts().join('\n').toStdString();
    }
    // An out-of-range count still builds a usable scale.
    TrialWorld zero(QStringLiteral("<likert q> /numpoints = 0 </likert>\n"));
    Likert* q = likertOf(zero, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // The refused 0 is raised to 1, the smallest scale, and layout then has to work with a single
    // button and no gaps.
    EXPECT_EQ(q->numPoints, 1);
    EXPECT_TRUE(q->layoutControls());
}

TEST(QuestionsTest, TheInputDeviceSettingDecidesWhetherTheScaleTakesTheMouse)
{
    TrialWorld world(QStringLiteral("<likert m> /inputdevice = mouse </likert>\n"
                                    "<likert k> /inputdevice = keyboard </likert>\n"));
    // The first pair spells out its type so that the type of the list can be deduced; the second
    // then needs only braces.
    for (const auto& [name, mouse] : {std::pair<const char*, bool>{"m", true}, {"k", false}}) {
        Likert* q = likertOf(world, QLatin1String(name));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->mouse, mouse) << name;
        // The kind of the device is Likert either way. The setting changes only the mouse flag,
        // which updateMouseCursor passes on to the run window.
        EXPECT_EQ(q->inputDevice.kind, vortelan::InputKind::Likert) << name;
        q->updateMouseCursor();
        EXPECT_EQ(vortelan::primaryRunWindow()->mouseInput, mouse) << name;
    }
}

TEST(QuestionRunRunSerial, KeysSelectAPointAndReturnRecordsIt)
{
    TrialWorld world(QStringLiteral("<likert q> /buttonvalues = [3 = \"three\"] </likert>\n"),
                     vortelan::Script::RunModeHuman);
    Likert* q = likertOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // The timer is set before the run because run returns only when the trial is over. It fires
    // from the event loop that turns meanwhile.
    QTimer::singleShot(200, [] {
        tap(Qt::Key_3, QStringLiteral("3"));
        tap(Qt::Key_Return, QStringLiteral("\r"));
    });
    ASSERT_TRUE(world.run(QStringLiteral("q")));
    // The third point answers with the value set for it, not with its number.
    EXPECT_EQ(world.string(QStringLiteral("likert.q.response")), QStringLiteral("three"));
    EXPECT_EQ(q->selectedButton, nullptr) << "Return clears the selection";

    // With nothing selected the middle point counts as selected: Right lands on the fourth.
    bool fourthPushed = false;
    bool focusLeft = false;
    // The run thread takes each key from its queue while it waits: each look comes a step later.
    QTimer::singleShot(200, [] { tap(Qt::Key_Right); });
    QTimer::singleShot(400, [&] {
        // Both signs are read before Escape is sent: the button is drawn as pushed and is also the
        // selected one.
        fourthPushed = q->buttons.at(3)->isDown() && q->selectedButton == q->buttons.at(3);
        tap(Qt::Key_Escape);
    });
    QTimer::singleShot(600, [&] {
        // Escape takes the focus off the button but keeps the selection, which is why the Return
        // that follows still records a response.
        focusLeft = vortelan::primaryRunWindow()->focusWidget() != q->buttons.at(3);
        tap(Qt::Key_Return, QStringLiteral("\r"));
    });
    // The locals captured by reference outlive this call, and the Return that ends the trial comes
    // from the last of the three timers.
    ASSERT_TRUE(world.run(QStringLiteral("q"), 2));
    EXPECT_TRUE(fourthPushed);
    EXPECT_TRUE(focusLeft);
    // The fourth point has no value of its own, so its number is the response.
    EXPECT_EQ(world.string(QStringLiteral("likert.q.response")), QStringLiteral("4"));
}

TEST(QuestionsTest, AnAbortClicksTheSelectedPoint)
{
    TrialWorld world(QStringLiteral("<likert q> </likert>\n"), vortelan::Script::RunModeHuman);
    Likert* q = likertOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // The buttons have to be prepared and shown before one of them can be selected.
    ASSERT_TRUE(q->prepare());
    ASSERT_TRUE(q->showControls());
    ASSERT_TRUE(q->selectButton(2));
    // The queue is shared, so messages left by the steps above are dropped. The click found later
    // can then come only from the abort.
    RunThreadQueue::instance().clear();
    world.script->abortFlags.abort = true;
    platform::QueuedMessage message;
    // WM_NULL carries no input, so the abort flag alone leads to the click. The handler answers
    // false and the click is left in the queue as a message.
    message.message = platform::WM_NULL;
    EXPECT_FALSE(q->handleWindowMessage(message));
    // Taken back before the key checks, which would otherwise run as part of an abort.
    world.script->abortFlags.abort = false;
    std::optional<platform::QueuedMessage> click =
        RunThreadQueue::instance().takeFirstInRange(vortelan::WM_LIKERT_BUTTON, vortelan::WM_LIKERT_BUTTON);
    ASSERT_TRUE(click.has_value());
    // The message carries the same number that was given to selectButton.
    EXPECT_EQ(click->wParam, 2u);
    // Digit 0 names no point; digits beyond the scale select nothing.
    for (int key : {0x30, 0x36}) {
        platform::QueuedMessage down;
        down.message = platform::WM_KEYDOWN;
        down.wParam = platform::MessageWParam(key);
        EXPECT_FALSE(q->handleWindowMessage(down)) << key;
    }
    EXPECT_TRUE(q->hideControls());
    // Hiding the controls destroys what was created for them on the window, while the button
    // objects stay in the list.
    EXPECT_FALSE(q->buttons.at(0)->isCreated());
}

TEST(QuestionsTest, TheTypingBoxAndButtonSitAroundTheCentre)
{
    TrialWorld world(QStringLiteral("<openended q> </openended>\n"));
    OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->layoutControls());
    vortelan::GraphicsBase* display = vortelan::currentGraphics;
    int sw = 0, sh = 0, bw = 0, bh = 0;
    // Sizes come from the font in use, so the test measures the same texts and computes with the
    // results instead of fixed pixels.
    ASSERT_TRUE(display->measureText(OpenEnded::sampleText, nullptr, 0, &sw, &sh, 0));
    ASSERT_TRUE(display->measureText(QStringLiteral("Continue"), nullptr, 0, &bw, &bh, 0));
    // The width of an average character: the sample's width divided by 82 and rounded. A sample of
    // 574 pixels would give 7.
    const int a = int(std::lround(sw / 82.0));
    // Twenty characters and 4 pixels more. With a character of 7 that is 144, so the box would
    // start at 400 - 72 = 328.
    const int width = a * 20 + 4;
    // The box ends 5 pixels above the middle of the display and the button starts 5 below it,
    // which leaves 10 between them.
    EXPECT_EQ(rectText(q->editRect), rectText(Rect{400 - width / 2, 300 - (sh + 1) - 5, width, sh + 1}));
    // The button is its label with 20 pixels added to the width and 10 to the height.
    EXPECT_EQ(rectText(q->buttonRect), rectText(Rect{400 - (bw + 20) / 2, 305, bw + 20, bh + 10}));

    // Explicit sizes below the line height or five characters grow; charlimit 3 allows four.
    const struct {
        QString size;
        QString extra;
        // The least width is one character more than the number that must fit: 6 * a for five, and
        // 4 * a when the limit is 3. A wider size is kept.
        int width;
        // A line takes sh + 1. A height below that becomes one line, and one only slightly above
        // it becomes two full lines, while 3 * sh is kept. With an sh of 16 the heights 10, 20 and
        // 48 become 17, 34 and 48.
        int height;
    } rows[] = {
        {QStringLiteral("(%1px, %2px)").arg(2 * a).arg(sh - 6), QString(), 6 * a, sh + 1},
        {QStringLiteral("(%1px, %2px)").arg(10 * a).arg(sh + 4), QString(), 10 * a, 2 * (sh + 1)},
        {QStringLiteral("(%1px, %2px)").arg(10 * a).arg(3 * sh), QString(), 10 * a, 3 * sh},
        {QStringLiteral("(%1px, %2px)").arg(2 * a).arg(3 * sh), QStringLiteral("/charlimit = 3"), 4 * a, 3 * sh},
    };
    for (const auto& row : rows) {
        TrialWorld sized(QStringLiteral("<openended q> /size = %1 %2 </openended>\n").arg(row.size, row.extra));
        OpenEnded* s = openEndedOf(sized, QStringLiteral("q"));
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->layoutControls());
        EXPECT_EQ(s->editRect.w, row.width) << row.size.toStdString();
        EXPECT_EQ(s->editRect.h, row.height) << row.size.toStdString();
    }
}

namespace {

// The question's controls shown as its input would show them, and its box.
QWidget* showBox(OpenEnded* q)
{
    // EXPECT is used because ASSERT can't stand in a function that returns a value. The null
    // returned without a box is what stops the caller.
    EXPECT_TRUE(q->prepare());
    EXPECT_TRUE(q->showControls());
    return q->editBox ? q->editBox->widget() : nullptr;
}

QString boxText(QWidget* box)
{
    // A single-line question uses a QLineEdit and a multi-line one a QPlainTextEdit, so both are
    // tried. Any other widget gives an empty text.
    if (auto* line = qobject_cast<QLineEdit*>(box))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        return plain->toPlainText();
    return QString();
}

// The answer the question sent last, taken from the run thread's queue.
std::optional<QString> sentAnswer()
{
    // Taking the message removes it, so a second call finds only an answer sent since. Both ends
    // of the range are the same number, which leaves other messages in the queue.
    std::optional<platform::QueuedMessage> message =
        RunThreadQueue::instance().takeFirstInRange(vortelan::WM_OPENENDED_TEXT, vortelan::WM_OPENENDED_TEXT);
    if (!message)
        return std::nullopt;
    const QString* text = message->payloadAs<QString>();
    // A message whose payload is no text counts as an empty answer, so that it differs from no
    // message at all.
    return text ? std::optional<QString>(*text) : std::optional<QString>(QString());
}

// Types text as a keyboard does: one key for each character, a character beyond the first plane
// (an emoji) with its surrogate pair as the key's text.
void typeCharacters(QWidget* box, const QString& text)
{
    // Going by code points keeps a surrogate pair together. Going through the QString would hand
    // the box two halves as two keys.
    for (const uint character : text.toUcs4()) {
        if (character < 0x80) {
            QTest::keyClick(box, char(character));
            continue;
        }
        const QString keyText = QString::fromUcs4(&character, 1);
        // The key code is 0 because no key stands for such a character; the box takes it from the
        // event's text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, keyText);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, keyText);
        QApplication::sendEvent(box, &release);
    }
}

} // namespace

TEST(QuestionsTest, TypingIsFilteredByMaskAndLimitWhileAWideAnswerScrolls)
{
    const struct {
        const char* settings;
        const char* typed;
        const char* kept;
        // The least number of beeps, one for each refused key: "abcdef" under a limit of 3 loses
        // d, e and f. For 0 the count must not change at all.
        int beeps;
    } rows[] = {
        {"/mask = integer", "12a", "12", 1},
        {"/mask = integer", "-3", "-3", 0},        // "-" begins a match
        // A key beyond the limit is refused as one the mask refuses, as in a multi-line box.
        {"/charlimit = 3", "abcdef", "abc", 3},
        // A character that would straddle the limit is refused whole, never kept as half a pair.
        {"/charlimit = 3", "ab\xF0\x9F\x98\x80", "ab", 1},
        {"/charlimit = 3 /multiline = true", "ab\xF0\x9F\x98\x80", "ab", 1},
        {"/charlimit = 4", "ab\xF0\x9F\x98\x80z", "ab\xF0\x9F\x98\x80", 1},
        {"/charlimit = 4", "abc\xF0\x9F\x98\x80z", "abcz", 1},
        {"/charlimit = 0 /size = (600px, 20px)", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", 0},
        // Wider than the box: the line scrolls and keeps every letter, wide or narrow, in its order.
        {"/linelength = 3 /charlimit = 40", "mmmmmmmmmmmm", "mmmmmmmmmmmm", 0},
        {"/linelength = 3 /charlimit = 40", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", 0},
    };
    for (const auto& row : rows) {
        TrialWorld world(QStringLiteral("<openended q> %1 </openended>\n").arg(QLatin1String(row.settings)));
        OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
        ASSERT_NE(q, nullptr);
        QWidget* box = showBox(q);
        ASSERT_NE(box, nullptr) << row.settings;
        const int before = platform::beepCount();
        // The limit counts UTF-16 units, of which the emoji takes two. After "abc" with a limit of
        // 4 it would reach 5 and is refused, but the z after it still fits, which leaves "abcz".
        typeCharacters(box, QString::fromUtf8(row.typed));
        const QString kept = boxText(box);
        EXPECT_EQ(kept, QString::fromUtf8(row.kept)) << row.settings;
        // The counter runs on through the whole program, so only its growth since before the
        // typing is compared.
        EXPECT_GE(platform::beepCount() - before, row.beeps) << row.settings;
        if (row.beeps == 0) {
            EXPECT_EQ(platform::beepCount(), before) << row.settings;
        }
        q->hideControls();
    }
}

TEST(QuestionsTest, ARefusedKeyKeepsTheTextAndTheSelection)
{
    TrialWorld world(QStringLiteral("<openended q> /mask = integer </openended>\n"));
    OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    auto* box = qobject_cast<QLineEdit*>(showBox(q));
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, QStringLiteral("1234"));
    // Start 1 and length 2 select "23". An accepted key would replace them and give "1a4", which
    // the mask refuses; the digits must not have been removed by then.
    box->setSelection(1, 2);
    const int before = platform::beepCount();
    QTest::keyClicks(box, QStringLiteral("a"));
    // One refused key beeps exactly once.
    EXPECT_EQ(platform::beepCount() - before, 1);
    EXPECT_EQ(box->text(), QStringLiteral("1234"));
    // The selection has to survive as well, so that the next accepted key replaces the same two
    // digits.
    EXPECT_EQ(box->selectionStart(), 1);
    EXPECT_EQ(box->selectedText(), QStringLiteral("23"));
}

TEST(QuestionsTest, AnswersAreSentByReturnCtrlReturnTheButtonAndTheSubmitMessage)
{
    // A single-line box sends on Return, trimmed.
    {
        TrialWorld world(QStringLiteral("<openended q> </openended>\n"), vortelan::Script::RunModeHuman);
        OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
        QWidget* box = showBox(q);
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, QStringLiteral("hi"));
        // Emptied after the typing, so that an answer found below was sent by the steps that
        // follow.
        RunThreadQueue::instance().clear();
        platform::QueuedMessage up;
        up.message = platform::WM_KEYUP;
        up.wParam = platform::VirtualKey::Return;
        // The release of a Return pressed before the box showed (the one that ended the question
        // before) sends nothing.
        platform::QueuedMessage down;
        down.message = platform::WM_KEYDOWN;
        down.wParam = platform::VirtualKey::Return;
        // The press is dated back by clockFrequency ticks, so that it counts as older than the
        // box.
        down.inputTime = platform::clockTicks() - platform::clockFrequency();
        q->handleWindowMessage(down);
        EXPECT_FALSE(q->handleWindowMessage(up));
        EXPECT_FALSE(sentAnswer().has_value());
        // The same press with a time after the box was shown. Now the release sends the answer, so
        // the press decides and the release acts.
        down.inputTime = platform::clockTicks();
        q->handleWindowMessage(down);
        EXPECT_TRUE(q->handleWindowMessage(up));
        EXPECT_EQ(sentAnswer(), std::optional<QString>(QStringLiteral("hi")));
        // The private message 1127 sends the text as it stands.
        platform::QueuedMessage submit;
        submit.message = platform::WM_USER + 103;
        q->handleWindowMessage(submit);
        // Sending leaves the text in the box, so the same answer can be sent a second time.
        EXPECT_EQ(sentAnswer(), std::optional<QString>(QStringLiteral("hi")));
    }
    // Multi-line: Return adds a line, Ctrl+Return sends without it, the button sends it as typed.
    {
        TrialWorld world(QStringLiteral("<openended q> /multiline = true </openended>\n"),
                         vortelan::Script::RunModeHuman);
        OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
        auto* box = qobject_cast<QPlainTextEdit*>(showBox(q));
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, QStringLiteral("one"));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->toPlainText(), QStringLiteral("one\n"));
        RunThreadQueue::instance().clear();
        platform::QueuedMessage up;
        up.message = platform::WM_KEYUP;
        up.wParam = platform::VirtualKey::Return;
        // The key reached the box itself and added the line there. The release seen by the
        // question must neither send nor be taken as handled.
        EXPECT_FALSE(q->handleWindowMessage(up)) << "a plain Return stays a line break";
        EXPECT_FALSE(sentAnswer().has_value());
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(sentAnswer(), std::optional<QString>(QStringLiteral("one")));
        // The box still holds its line break. Ctrl+Return drops it only from the answer that is
        // sent, as the button's answer below shows by keeping it.
        EXPECT_EQ(box->toPlainText(), QStringLiteral("one\n"));
        ASSERT_NE(q->submitButton, nullptr);
        // The click goes to the button widget itself, so it takes the path of a real press rather
        // than calling the question directly.
        QTest::mouseClick(q->submitButton, Qt::LeftButton);
        EXPECT_EQ(sentAnswer(), std::optional<QString>(QStringLiteral("one\n")));
    }
}

TEST(QuestionsTest, TheAnswerCheckBeepsAtWhatItRefuses)
{
    TrialWorld world(QStringLiteral("<openended r> /range = (1, 7) </openended>\n"
                                    "<openended b> /required = true </openended>\n"
                                    "<openended m> /mask = integer </openended>\n"),
                     vortelan::Script::RunModeHuman);
    const struct {
        const char* question;
        const char* answer;
        bool valid;
    } rows[] = {
        {"r", "8", false}, {"r", "x", false}, {"r", "3.5", true}, {"b", "   ", false},
        {"b", "a", true},  {"m", "12", true}, {"m", "1a", false},
    };
    for (const auto& row : rows) {
        OpenEnded* q = openEndedOf(world, QLatin1String(row.question));
        ASSERT_NE(q, nullptr);
        vortelan::ResponseRecord record;
        record.text = QLatin1String(row.answer);
        const int before = platform::beepCount();
        EXPECT_EQ(q->isValidResponse(record), row.valid) << row.question << " " << row.answer;
        // The check itself beeps, exactly once for a refusal and not at all for an accepted
        // answer. Calling it twice for one answer would therefore be heard twice.
        EXPECT_EQ(platform::beepCount() - before, row.valid ? 0 : 1) << row.question << " " << row.answer;
    }
    // The automatic responder's answers are all taken.
    world.script->monkeyMode = vortelan::Script::RunModeMonkey;
    vortelan::ResponseRecord record;
    record.text = QStringLiteral("x");
    EXPECT_TRUE(openEndedOf(world, QStringLiteral("r"))->isValidResponse(record));
}

TEST(QuestionRunRunSerial, TheFirstKeystrokeTimeStaysAndTheLastFollows)
{
    TrialWorld world(QStringLiteral("<openended q> </openended>\n"), vortelan::Script::RunModeHuman);
    OpenEnded* q = openEndedOf(world, QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    // The start value of -1 makes the check below fail if the timer never got as far as the
    // typing.
    qint64 firstAfterOne = -1;
    QTimer::singleShot(100, [&] {
        // The box exists only while the question is shown, so it is looked up when the timer fires
        // and not before the run.
        QWidget* box = q->editBox ? q->editBox->widget() : nullptr;
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, QStringLiteral("a"));
        // Kept at once, so that the value after the run can be compared with the one from the
        // first key.
        firstAfterOne = q->firstCharLatency;
        // The two waits of 50 ms keep events going and set the keys apart. They are the 100 ms by
        // which the last time must exceed the first.
        QTest::qWait(50);
        // The first letter is deleted again. Its time must stay even though the response is only
        // "b".
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::qWait(50);
        QTest::keyClicks(box, QStringLiteral("b"));
        tap(Qt::Key_Return, QStringLiteral("\r"));
    });
    ASSERT_TRUE(world.run(QStringLiteral("q")));
    EXPECT_EQ(world.string(QStringLiteral("openended.q.response")), QStringLiteral("b"));
    EXPECT_GT(firstAfterOne, 0);
    EXPECT_EQ(world.number(QStringLiteral("openended.q.firstcharlatency")), firstAfterOne);
    EXPECT_GE(world.number(QStringLiteral("openended.q.lastcharlatency")), firstAfterOne + 100);
    // Return comes after the last letter, so the response as a whole can't be earlier than it.
    EXPECT_LE(world.number(QStringLiteral("openended.q.lastcharlatency")), world.number(QStringLiteral("openended.q.latency")));
}

TEST(QuestionsTest, ANamingTrialTakesSpeechAndItsCorrectWordsAreValid)
{
    // Built only: its run needs speech recognition.
    ScriptFolder folder;
    Build build(folder.write(QStringLiteral("naming.vtx"),
                             "<namingtrial n> /correctresponse = (\"apple\") </namingtrial>\n"));
    auto* n = dynamic_cast<vortelan::NamingTrial*>(build.script->trialMap.value(QStringLiteral("n")));
    ASSERT_NE(n, nullptr);
    // The kind is Speech without any device setting in the script.
    EXPECT_EQ(n->inputDevice.kind, vortelan::InputKind::Speech);
    vortelan::ResponseRecord record;
    record.text = QStringLiteral("apple");
    // The script sets only the correct word, yet it is accepted as a valid response too. A word
    // that isn't listed, such as "pear", is not.
    EXPECT_TRUE(n->validValues->matches(n, record, n->inputDevice.kind));
    EXPECT_TRUE(n->correctValues->matches(n, record, n->inputDevice.kind));
    record.text = QStringLiteral("pear");
    EXPECT_FALSE(n->validValues->matches(n, record, n->inputDevice.kind));

    // Its device and valid responses are its own; settings for them are refused and change nothing.
    for (const auto& [id, name] : {std::pair<int, const char*>{vortelan::AttributeId::validresponse, "validresponse"},
                                   {vortelan::AttributeId::inputdevice, "inputdevice"}}) {
        vortelan::AttributeSetting setting;
        setting.id = id;
        setting.name = QLatin1String(name);
        setting.value = QStringLiteral(" keyboard");
        // Emptied for each setting, so the last message can only come from the call that follows.
        n->messages.clear();
        // A negative result means that the setting was refused.
        EXPECT_LT(n->parseGuarded(setting), 0);
        // Asserted because last() may not be called on an empty list.
        ASSERT_FALSE(n->messages.isEmpty()) << name;
        EXPECT_EQ(n->messages.last().text(), QStringLiteral("/%1 is not a valid attribute.").arg(QLatin1String(name)));
    }
    // Checked after both refusals: the value "keyboard" given to inputdevice has left the kind as
    // it was.
    EXPECT_EQ(n->inputDevice.kind, vortelan::InputKind::Speech);
}
