// Run-window buttons: placement under scrolling, flat and raised, press and release notifications
// from mouse and touch, and the instruction page's button.
#include "DrawingTestSupport.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/input/InputMessage.h"
#include "runtime/display/InstructButton.h"
#include "runtime/display/VTButton.h"
#include "runtime/display/VTFont.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/Script.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QMouseEvent>
#include <QTouchDevice>

#include <utility>

using vortelan::Rect;
using vortelan::VTButton;

namespace {

// One device is created on first use and shared by all touches, so the presses and releases of a
// sequence come from the same screen.
QTouchDevice* touchScreen()
{
    static QTouchDevice* device = QTest::createTouchDevice();
    return device;
}

using Notes = QList<QPair<int, int>>;

// Reduces each recorded signal to its two numbers, the button's id and the notification code, so
// whole sequences can be compared in order.
Notes notesOf(const QSignalSpy& spy)
{
    Notes notes;
    for (const QList<QVariant>& call : spy)
        notes.append({call.at(0).toInt(), call.at(1).toInt()});
    return notes;
}

} // namespace

// The queue belongs to the process, not to a test. It is emptied on both sides so that a click
// posted in one test cannot be taken for one of the next.
class ButtonTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        platform::RunThreadQueue::instance().clear();
    }
    void TearDown() override
    {
        platform::RunThreadQueue::instance().clear();
        DrawingTest::TearDown();
    }
};

TEST_F(ButtonTest, PlacedAtTheScrolledPositionWhileItsRectStaysInContent)
{
    // With the content scrolled by 100, a button at content y 300 appears at 300 - 100 = 200,
    // while rect() goes on answering 300.
    window->offset = 100;
    VTButton button;
    ASSERT_TRUE(button.create(QStringLiteral("Next"), Rect{50, 300, 120, 40}, 7, nullptr, false));
    EXPECT_TRUE(button.isCreated());
    EXPECT_EQ(button.parentWidget(), window.get());
    EXPECT_EQ(button.geometry(), QRect(50, 200, 120, 40));
    EXPECT_EQ(button.rect().toString(), Rect({50, 300, 120, 40}).toString());
    EXPECT_TRUE(button.isFlat());
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.text(), QStringLiteral("Next"));
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button.layoutDirection(), Qt::LeftToRight);

    VTButton raised;
    ASSERT_TRUE(raised.create(QStringLiteral("Back"), Rect{0, 0, 60, 20}, 8, nullptr, true));
    EXPECT_FALSE(raised.isFlat());
    QWidget otherParent;
    VTButton push;
    vortelan::VTFont font(nullptr, 0);
    font.weight = 700;
    ASSERT_TRUE(push.createPush(QStringLiteral("A"), Rect{10, 110, 30, 30}, 9, &otherParent, &font));
    EXPECT_FALSE(push.isFlat()) << "never flat";
    EXPECT_EQ(push.parentWidget(), &otherParent);
    // The scroll offset is taken off under another parent too: 110 - 100 = 10.
    EXPECT_EQ(push.geometry(), QRect(10, 10, 30, 30));
    EXPECT_EQ(push.font().pixelSize(), 21);
    // The weight of 700 must arrive as Qt's own bold value, not as the bare number.
    EXPECT_EQ(push.font().weight(), int(QFont::Bold));

    push.hide();
    EXPECT_FALSE(push.isVisible());
    // Hidden just before, so the answer is false even though the call shows it.
    EXPECT_FALSE(push.show()) << "answers whether it was shown before";
    EXPECT_TRUE(push.redraw());

    // Without a run window there is nowhere to put it.
    vortelan::unregisterRunWindowHost(window.get());
    VTButton orphan;
    EXPECT_FALSE(orphan.create(QStringLiteral("x"), Rect{0, 0, 10, 10}, 1, nullptr, true));
    EXPECT_FALSE(orphan.isCreated());
    EXPECT_FALSE(orphan.redraw());
    // Registers the host again, so the fixture's tear-down finds it as it was before this check.
    vortelan::registerRunWindowHost(window.get());
}

TEST_F(ButtonTest, MouseClicksNotifyPressAndReleaseAndStillClick)
{
    VTButton button;
    ASSERT_TRUE(button.createPush(QStringLiteral("B"), Rect{20, 20, 80, 40}, 42, nullptr, nullptr));
    QSignalSpy notes(&button, &VTButton::buttonNotify);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The code is 2 for the press and 3 for the release, each sent with the button's id 42, and
    // the press comes first.
    EXPECT_EQ(notesOf(notes), (Notes{{42, 2}, {42, 3}}));
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(notes.count(), 2) << "the left button only";

    // A button made with create tells nobody.
    VTButton quiet;
    // Parent and mouse click are as before; the difference that silences it is create in place of
    // createPush.
    ASSERT_TRUE(quiet.create(QStringLiteral("Q"), Rect{200, 20, 80, 40}, 43, nullptr, true));
    QSignalSpy quietNotes(&quiet, &VTButton::buttonNotify);
    QTest::mouseClick(&quiet, Qt::LeftButton);
    EXPECT_EQ(quietNotes.count(), 0);
}

TEST_F(ButtonTest, ATouchTapNotifiesOnceEachAndItsMouseEventsNothing)
{
    VTButton button;
    ASSERT_TRUE(button.createPush(QStringLiteral("T"), Rect{20, 20, 80, 40}, 5, nullptr, nullptr));
    QSignalSpy notes(&button, &VTButton::buttonNotify);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // A touch sequence is sent when its temporary object dies at the end of the statement, so
    // press and release arrive as two separate events.
    QTest::touchEvent(&button, touchScreen()).press(0, QPoint(30, 20), &button);
    QTest::touchEvent(&button, touchScreen()).release(0, QPoint(30, 20), &button);
    QApplication::processEvents();
    EXPECT_EQ(notesOf(notes), (Notes{{5, 2}, {5, 3}}));
    EXPECT_EQ(clicks.count(), 1) << "the tap still clicks";

    // Mouse events the system makes from a touch are left to the touch.
    notes.clear();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent fromTouch(type, QPointF(30, 20), QPointF(30, 20), QPointF(30, 20), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                              Qt::MouseEventSynthesizedBySystem);
        QApplication::sendEvent(&button, &fromTouch);
    }
    EXPECT_EQ(notes.count(), 0);
    // The count was not cleared and goes from 1 to 2: such mouse events still work the button as
    // usual and only the notifications are held back.
    EXPECT_EQ(clicks.count(), 2);

    // A second finger while the first holds the button, and its release, change nothing.
    notes.clear();
    QTest::touchEvent(&button, touchScreen()).press(1, QPoint(10, 10), &button);
    // stationary(1) keeps the first finger in the event; without it the event would not describe a
    // second finger joining one already down.
    QTest::touchEvent(&button, touchScreen()).stationary(1).press(2, QPoint(50, 20), &button);
    QTest::touchEvent(&button, touchScreen()).stationary(1).release(2, QPoint(50, 20), &button);
    EXPECT_EQ(notesOf(notes), (Notes{{5, 2}}));
    // The second finger has come and gone, yet the button stays down until the finger that pressed
    // it lifts.
    EXPECT_TRUE(button.isPressed());
    QTest::touchEvent(&button, touchScreen()).release(1, QPoint(10, 10), &button);
    EXPECT_EQ(notesOf(notes), (Notes{{5, 2}, {5, 3}}));
    EXPECT_FALSE(button.isPressed());
}

TEST_F(ButtonTest, InstructButtonPostsItsClickAndEscapeOnlyMovesTheFocus)
{
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    vortelan::InstructButton button;
    ASSERT_TRUE(button.create(QStringLiteral("Next"), Rect{20, 20, 80, 40}, 5001, nullptr, true));
    QTest::mouseClick(&button, Qt::LeftButton);
    // Takes the message out of the queue, so the later check for an empty queue proves that one
    // click posts exactly one message.
    std::optional<platform::QueuedMessage> posted = queue.takeFirst();
    ASSERT_TRUE(posted.has_value());
    // Checked as a literal as well as through the constant, so changing the constant's value does
    // not go unnoticed.
    EXPECT_EQ(posted->message, 1128u);
    EXPECT_EQ(posted->message, std::uint32_t(vortelan::WM_INSTRUCT_BUTTON));
    EXPECT_EQ(posted->wParam, 5001u);
    EXPECT_EQ(posted->lParam, 0);
    EXPECT_TRUE(queue.isEmpty());

    // A widget gets the focus only in the active window, so this must come before setFocus.
    QApplication::setActiveWindow(window.get());
    button.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &button);
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), window.get());
    EXPECT_TRUE(queue.isEmpty()) << "no click";

    // While the run is being aborted, any event of the button posts the click.
    script->abortFlags.abort = true;
    QEvent nudge(QEvent::UpdateRequest);
    QApplication::sendEvent(&button, &nudge);
    // An update request has nothing to do with clicking and still posts. Only a minimum is
    // checked, since other events of the button may post as well.
    EXPECT_GE(queue.size(), 1);
    // The flag is cleared before the queue: while it is set, further events of the button, such as
    // those of its destruction at the end of the test, could post again.
    script->abortFlags.clear();
    queue.clear();
}

// A script written right to left lays its buttons out that way; /bidirectional of the defaults says so.
TEST_F(ButtonTest, TheDefaultsDirectionLaysButtonsOut)
{
    vortelan::Script script;
    script.createBuiltInElements();
    ASSERT_NE(script.defaults, nullptr);
    for (const auto& c : {std::make_pair(1, Qt::RightToLeft), std::make_pair(0, Qt::LeftToRight)}) {
        script.defaults->bidirectional = c.first;
        // A new button for each value, made after the setting has changed, because the direction
        // is checked as create leaves it.
        VTButton button;
        ASSERT_TRUE(button.create(QStringLiteral("Next"), Rect{0, 0, 60, 20}, 7, nullptr, false));
        EXPECT_EQ(button.layoutDirection(), c.second) << c.first;
    }
}
