// Mouse, touch and pen input as pointer events: the contact slots that make fingers buttons, the
// pen's barrel button, the mouse messages a touch makes, the cursor a finger moves, which events each
// kind of input wants, and the responder's drop without a dragged stimulus.
#include "RunWindowInputFixture.h"

#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/stimuli/Text.h"

#include "support/MessageRecorder.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTest>
#include <QTouchDevice>

#include <vector>

using namespace vortelan;
using platform::QueuedMessage;
using platform::RunThreadQueue;

namespace pointertest {

// The tests send Qt events to the run window, which queues records for the run thread; takeCodes
// then empties that queue and turns each record into the code of the pointer event it makes. A
// check therefore covers the whole way from a Qt event to a pointer code. Some tests skip the
// first half and hand a QueuedMessage of their own straight to the translators.
class PointerInputTest : public RunWindowInputTest
{
protected:
    // The pointer codes of the records the run window queued, in order; -2 for a record that makes
    // no pointer event.
    std::vector<int> takeCodes(bool filterMouse = true)
    {
        // Reading empties the queue, so a call reports just what arrived since the last one. Tests
        // also call it without looking at the result, to discard the records of a set-up step.
        std::vector<int> codes;
        while (std::optional<QueuedMessage> record = RunThreadQueue::instance().takeFirst()) {
            PointerEvent pointer;
            // The mouse translation is tried first and the pointer translation runs only if that
            // one declines, so a record adds one code at most. A record that both decline still
            // adds -2, which keeps the result as long as the queue was.
            if (input->mouseEventFromMessage(*record, pointer, filterMouse)
                || input->pointerEventFromMessage(*record, pointer, false))
                codes.push_back(pointer.event);
            else
                codes.push_back(-2);
        }
        return codes;
    }

    // Events are sent with window coordinates while QCursor::pos() is in screen coordinates, so
    // expected cursor positions have to pass through here.
    QPoint global(QPoint local) const { return window->mapToGlobal(local); }

    // gtest builds a new fixture object for each test, so the device is new as well. Within a test
    // the same device must go into each touch frame, or the fingers would not belong together.
    QTouchDevice* touch = QTest::createTouchDevice();
};

} // namespace pointertest

using pointertest::PointerInputTest;

TEST_F(PointerInputTest, FingersTakeTheLeftRightAndMiddleSlots)
{
    QWindow* handle = window->windowHandle();
    // The temporary touch sequence is sent when it is destroyed at the end of the statement, so
    // one statement is one touch frame.
    QTest::touchEvent(handle, touch).press(1, QPoint(10, 10), handle);
    // A frame names the fingers still down too, hence stationary(1). That finger makes no record:
    // two frames with three points give the two codes below.
    QTest::touchEvent(handle, touch).stationary(1).press(2, QPoint(50, 50), handle);
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::LButtonDown, PointerCode::RButtonDown}));

    // The up code follows the slot the finger holds, so finger 1 gives the left button's code
    // although finger 2 is still down.
    QTest::touchEvent(handle, touch).release(1, QPoint(10, 10), handle).stationary(2);
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::LButtonUp}));
    // Slot 0 is free again for the next finger; the one still down keeps the right button.
    QTest::touchEvent(handle, touch).stationary(2).press(3, QPoint(20, 20), handle);
    // Finger 3 gets the lowest free slot, not the one after finger 2: left is free, right is
    // taken, so it becomes the left button.
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::LButtonDown}));
    EXPECT_TRUE(input->isMouseButtonDown());
    // Both lift in one frame, and the codes come in the order of the points: finger 2 held right,
    // finger 3 held left.
    QTest::touchEvent(handle, touch).release(2, QPoint(50, 50), handle).release(3, QPoint(20, 20), handle);
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::RButtonUp, PointerCode::LButtonUp}));
    EXPECT_FALSE(input->isMouseButtonDown());

    // A pointer up whose id never had a slot is no event.
    QueuedMessage stray;
    stray.message = platform::WM_POINTERUP;
    // The low word of wParam is the pointer id and the high word its flags. Id 77 was never
    // pressed; the taps in the next test also use window 0 and do make events, so it is the id
    // that gets this one refused.
    stray.wParam = 77 | (platform::POINTER_FLAG_CONFIDENCE << 16);
    stray.extraInfo = platform::PT_TOUCH;
    stray.window = 0;
    PointerEvent pointer;
    EXPECT_FALSE(input->pointerEventFromMessage(stray, pointer, true));
}

TEST_F(PointerInputTest, AFourthFingerGetsNoSlotAndTheHistoryKeepsItsLastIds)
{
    QWindow* handle = window->windowHandle();
    QTest::touchEvent(handle, touch).press(1, QPoint(1, 1), handle).press(2, QPoint(2, 2), handle).press(3, QPoint(3, 3), handle);
    QTest::touchEvent(handle, touch).stationary(1).stationary(2).stationary(3).press(4, QPoint(4, 4), handle);
    // The fourth press is still queued as a record, but with three slots taken it makes no pointer
    // event, hence the -2 at the end.
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::LButtonDown, PointerCode::RButtonDown,
                                             PointerCode::MButtonDown, -2}));
    // The slots must be free before the taps below, which expect to be the left button each time.
    // The codes of these releases are not checked, just drained.
    QTest::touchEvent(handle, touch).release(1, QPoint(1, 1), handle).release(2, QPoint(2, 2), handle).release(3, QPoint(3, 3), handle).release(4, QPoint(4, 4), handle);
    takeCodes();

    // 25 quick taps with new ids: the history forgets the oldest, so an old id lifting again is no
    // event while the newest still is.
    const auto message = [](std::uint32_t number, unsigned id) {
        QueuedMessage made;
        made.message = number;
        // A press carries the in-contact flag besides confidence, a lift carries confidence alone,
        // as a real finger's messages would.
        const unsigned flags = platform::POINTER_FLAG_CONFIDENCE
            | (number == platform::WM_POINTERDOWN ? platform::POINTER_FLAG_INCONTACT : 0u);
        made.wParam = id | (flags << 16);
        made.extraInfo = platform::PT_TOUCH;
        made.window = 0;
        return made;
    };
    PointerEvent pointer;
    // Each id goes down and up before the next one, so slot 0 is free again every time and all 25
    // taps, ids 100 to 124, are the left button.
    for (unsigned id = 100; id < 125; ++id) {
        ASSERT_TRUE(input->pointerEventFromMessage(message(platform::WM_POINTERDOWN, id), pointer, true));
        EXPECT_EQ(pointer.event, PointerCode::LButtonDown);
        ASSERT_TRUE(input->pointerEventFromMessage(message(platform::WM_POINTERUP, id), pointer, true));
        EXPECT_EQ(pointer.event, PointerCode::LButtonUp);
    }
    // Both ids were already lifted in the loop, so what differs is whether the history still knows
    // them: 100 is the oldest tap and gone, 124 is the last and still yields an event.
    EXPECT_FALSE(input->pointerEventFromMessage(message(platform::WM_POINTERUP, 100), pointer, true));
    EXPECT_TRUE(input->pointerEventFromMessage(message(platform::WM_POINTERUP, 124), pointer, true));
}

TEST_F(PointerInputTest, APenWithItsBarrelButtonIsTheRightButton)
{
    const QPointF local(30, 40);
    const QPointF screen = global(QPoint(30, 40));
    // The held buttons choose the code: the tip alone is the left button, the tip together with
    // Qt's middle button is the right. The button that changed is the left one in both rounds and
    // so cannot be what decides.
    for (auto [buttons, code] : {std::pair<Qt::MouseButtons, int>{Qt::LeftButton, PointerCode::LButtonDown},
                                 {Qt::LeftButton | Qt::MiddleButton, PointerCode::RButtonDown}}) {
        QTabletEvent press(QEvent::TabletPress, local, screen, QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0, 0, 0,
                           0, Qt::NoModifier, 7, Qt::LeftButton, buttons);
        QCoreApplication::sendEvent(window->windowHandle(), &press);
        // The release reports no held buttons in either round, yet the second must end as the
        // right button. The choice made at the press therefore has to last until the pen lifts.
        QTabletEvent release(QEvent::TabletRelease, local, screen, QTabletEvent::Stylus, QTabletEvent::Pen, 0, 0, 0, 0,
                             0, 0, Qt::NoModifier, 7, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::sendEvent(window->windowHandle(), &release);
        const std::vector<int> codes = takeCodes();
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes.front(), code);
        // This relies on the up code being one above the down code, for the left and the right
        // button alike.
        EXPECT_EQ(codes.back(), code + 1);
    }
}

TEST_F(PointerInputTest, AMouseMessageMadeFromATouchCountsOnlyAsADoubleClick)
{
    const QPointF at(15, 25);
    // Rows one and two differ in the event type, rows one and three in the source. Together they
    // show that a synthesized message is dropped as a press but kept as a double click.
    const struct {
        QEvent::Type type;
        Qt::MouseEventSource source;
        int code;
    } cases[] = {
        {QEvent::MouseButtonPress, Qt::MouseEventSynthesizedBySystem, -2},
        {QEvent::MouseButtonDblClick, Qt::MouseEventSynthesizedBySystem, PointerCode::LButtonDblClk},
        {QEvent::MouseButtonPress, Qt::MouseEventNotSynthesized, PointerCode::LButtonDown},
    };
    // The touch and pen tests send their events without this setting; here it is on before the
    // first mouse event goes out.
    window->mouseInput = true;
    for (const auto& c : cases) {
        QMouseEvent event(c.type, at, at, QPointF(global(QPoint(15, 25))), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, c.source);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
        EXPECT_EQ(takeCodes(), (std::vector<int>{c.code})) << c.type << " " << c.source;
    }
    // Unfiltered, as the input hook reads it, the press still gives its position.
    QMouseEvent event(QEvent::MouseButtonPress, at, at, QPointF(global(QPoint(15, 25))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, Qt::MouseEventSynthesizedBySystem);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
    // The event equals the first row of the table, so the filter argument alone turns -2 into a
    // left button press.
    EXPECT_EQ(takeCodes(false), (std::vector<int>{PointerCode::LButtonDown}));
}

TEST_F(PointerInputTest, OnlyThePrimaryFingerMovesTheCursor)
{
    QWindow* handle = window->windowHandle();
    QTest::touchEvent(handle, touch).press(1, QPoint(10, 10), handle);
    QTest::touchEvent(handle, touch).stationary(1).press(2, QPoint(100, 100), handle);
    // The two presses are not the subject here; draining them leaves just the move for the next
    // check.
    takeCodes();
    QTest::touchEvent(handle, touch).move(1, QPoint(60, 70), handle).stationary(2);
    EXPECT_EQ(takeCodes(), (std::vector<int>{PointerCode::MouseMove}));
    EXPECT_EQ(QCursor::pos(), global(QPoint(60, 70)));
    QTest::touchEvent(handle, touch).stationary(1).move(2, QPoint(200, 210), handle);
    // The second finger's move does reach the queue, but it makes no event and leaves the cursor
    // where the first finger put it.
    EXPECT_EQ(takeCodes(), (std::vector<int>{-2}));
    EXPECT_EQ(QCursor::pos(), global(QPoint(60, 70)));
    // The primary lifts; the other finger did not go down alone, so it stays a second contact.
    QTest::touchEvent(handle, touch).release(1, QPoint(60, 70), handle).stationary(2);
    QTest::touchEvent(handle, touch).move(2, QPoint(220, 230), handle);
    takeCodes();
    // Had the remaining finger become primary, the cursor would now be at 220, 230.
    EXPECT_EQ(QCursor::pos(), global(QPoint(60, 70)));
    // The queue is a shared instance, so the test lifts its last finger and drains the records
    // instead of leaving them behind.
    QTest::touchEvent(handle, touch).release(2, QPoint(220, 230), handle);
    takeCodes();
}

TEST_F(PointerInputTest, PointerMessagesForAMonitorWithoutARunWindowAreIgnored)
{
    // Each message goes through both translators, as in takeCodes, and both must refuse it for
    // window 3.
    for (std::uint32_t number : {platform::WM_LBUTTONDOWN, platform::WM_POINTERDOWN}) {
        QueuedMessage message;
        message.message = number;
        message.wParam = number == platform::WM_POINTERDOWN ? 5 | (platform::POINTER_FLAG_CONFIDENCE << 16) : 0;
        message.extraInfo = number == platform::WM_POINTERDOWN ? platform::PT_TOUCH : 0;
        message.window = 3;
        PointerEvent pointer;
        EXPECT_FALSE(input->mouseEventFromMessage(message, pointer, false)) << number;
        EXPECT_FALSE(input->pointerEventFromMessage(message, pointer, false)) << number;
    }
}

TEST(PointerWantedEvents, EachKindWantsItsOwnEvents)
{
    // Most kinds appear with a code they want and one they do not: the wheel is wanted by Mouse
    // but not by MouseKey, a move by MouseOver but not by DragDrop. The last row passes a bare
    // number to show that DragDrop does not take just any code.
    const struct {
        int kind;
        int code;
        bool wanted;
    } cases[] = {
        {InputKind::Mouse, PointerCode::MouseWheel, true},
        {InputKind::MouseKey, PointerCode::MouseWheel, false},
        {InputKind::DragDrop, PointerCode::MouseMove, false},
        {InputKind::MouseOver, PointerCode::MouseMove, true},
        {InputKind::Mouse, PointerCode::LButtonUp, true},
        {InputKind::MouseKey, PointerCode::LButtonDblClk, true},
        {InputKind::TouchScreen, PointerCode::LButtonUp, false},
        {InputKind::TouchScreen, PointerCode::RButtonDown, true},
        {InputKind::DragDrop, PointerCode::XButtonNDown, true},
        {InputKind::Mouse, PointerCode::DragDrop, false},
        {InputKind::DragDrop, 25, false},
    };
    // The function takes the code first and the kind second, the reverse of the table's columns.
    for (const auto& c : cases)
        EXPECT_EQ(isWantedPointerEvent(c.code, c.kind), c.wanted) << c.kind << " " << c.code;
}

TEST_F(PointerInputTest, TheRespondersDropWithoutADraggedStimulusSaysSoAndStillPosts)
{
    // The recorder has to exist before the drag is simulated, because the error is reported during
    // that call.
    testsupport::MessageRecorder recorder;
    Text target(QStringLiteral("tgt"), QStringLiteral("tgt"));
    // The null last argument is the missing dragged stimulus. The call reports the error and still
    // returns true, since the drop is posted anyway.
    EXPECT_TRUE(input->simulateDrag(PointerCode::DragDrop, 120, 80, 0, &target, nullptr));
    ASSERT_EQ(recorder.texts().size(), 1);
    // Just the start is compared, because a line number follows it.
    EXPECT_TRUE(recorder.texts().first().startsWith(
        QStringLiteral("Vortelan Error: No valid drag source for selected target tgt, Line ")))
        << recorder.texts().first().toStdString();
    std::optional<QueuedMessage> posted = RunThreadQueue::instance().takeFirst();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->message, std::uint32_t(WM_DRAG_DROP));
    // The record leads back to the very same object, so the target must live at least as long as
    // the record is in use.
    EXPECT_EQ(dropTarget(*posted), &target);
    PointerEvent pointer;
    // A posted drop passes even with the mouse filter on and keeps the position given to
    // simulateDrag.
    ASSERT_TRUE(input->mouseEventFromMessage(*posted, pointer, true));
    EXPECT_EQ(pointer.event, PointerCode::DragDrop);
    EXPECT_EQ(pointer.x, 120);
    EXPECT_EQ(pointer.y, 80);
    // No run window on the monitor: nothing is posted.
    EXPECT_FALSE(input->simulateDrag(PointerCode::DragDrop, 1, 1, 2, &target, nullptr));
}
