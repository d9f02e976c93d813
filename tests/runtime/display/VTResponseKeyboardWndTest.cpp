// The on-screen response keyboard of a tablet without a keyboard: where its keys go, which buttons
// it keeps when the keys change, and what touching a key posts to the run thread.
#include "TestGraphics.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTButton.h"
#include "runtime/display/VTResponseKeyboardWnd.h"
#include "runtime/model/Script.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using vortelan::ButtonCommand;
using vortelan::VTButton;
using vortelan::VTResponseKeyboardWnd;
using platform::RunThreadQueue;

namespace {

// Builds the command of a key that types: the scan code travels in wParam and lParam keeps its
// default. The strip finds buttons by command, so a test can look a key up again with the same
// value.
ButtonCommand keyCommand(const QString& label, int scanCode)
{
    ButtonCommand command;
    command.label = label;
    command.message = qint32(vortelan::WM_KEYBOARD_INSERT);
    command.wParam = quint64(scanCode);
    return command;
}

// Sets up a run window with its response keyboard on a single 800 by 600 screen. Tests change the
// keys through setKeys, touch the buttons with QTest and read the result from the run thread's
// queue.
class ResponseKeyboardStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        // The queue is a single instance shared by the tests, so messages left in it would turn up
        // in the next test's posted().
        RunThreadQueue::instance().clear();
        script = std::make_unique<vortelan::Script>();
        script->monitorsUsed = {0};
        display = std::make_unique<TestGraphics>();
        display->addScreen(800, 600, 60, 487, 274, 0, 0, true);
        display->reserveResponseView();
        window = new vortelan::RunWindow(0);
        ASSERT_TRUE(window->create());
        // The strip belongs to the window's side: the fixture keeps a plain pointer and deletes
        // only the window.
        strip = window->responseKeyboard();
        ASSERT_NE(strip, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the display and script it was made with still exist. If
        // SetUp stopped before making it, the pointer is null and the delete does nothing.
        delete window;
        display.reset();
        script.reset();
        RunThreadQueue::instance().clear();
    }

    // Takes the messages from WM_USER to WM_USER + 200 out of the queue, in order, as pairs of
    // number and wParam. Going through a signed type turns a release back into a negative number,
    // such as -48. Since it empties the range, a call whose result is ignored serves to discard
    // earlier messages.
    QList<std::pair<std::uint32_t, qint64>> posted()
    {
        QList<std::pair<std::uint32_t, qint64>> list;
        while (std::optional<platform::QueuedMessage> message = RunThreadQueue::instance().takeFirstInRange(
                   platform::WM_USER, platform::WM_USER + 200))
            list.append({message->message, qint64(std::intptr_t(message->wParam))});
        return list;
    }

    std::unique_ptr<vortelan::Script> script;
    std::unique_ptr<TestGraphics> display;
    vortelan::RunWindow* window = nullptr;
    VTResponseKeyboardWnd* strip = nullptr;
};

} // namespace

TEST_F(ResponseKeyboardStrip, SitsBelowTheRunWindowOnTopWithoutTakingTheFocus)
{
    EXPECT_EQ(strip->windowTitle(), QStringLiteral("Vortelan Keyboard Window 0"));
    // The strip begins at y = 600, just where the 600-pixel screen area ends, and takes its full
    // width.
    EXPECT_EQ(strip->geometry(), QRect(0, 600, 800, 64));
    EXPECT_TRUE(strip->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(strip->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(strip->isVisible());
}

TEST_F(ResponseKeyboardStrip, KeysFillTheStripFromBothEnds)
{
    const ButtonCommand space = keyCommand(QStringLiteral("Space bar of the strip"), 57);
    strip->setKeys({space});
    ASSERT_NE(strip->button(space), nullptr);
    // A single key takes all the room: 64 pixels stay free on either side (800 - 2 * 64 = 672) and
    // 5 above and below (64 - 2 * 5 = 54).
    EXPECT_EQ(strip->button(space)->geometry(), QRect(64, 5, 672, 54));

    const ButtonCommand a = keyCommand(QStringLiteral("A"), 30);
    const ButtonCommand b = keyCommand(QStringLiteral("Backspace key"), 14);
    const ButtonCommand c = keyCommand(QStringLiteral("C"), 46);
    strip->setKeys({a, b, c});
    const QRect first = strip->button(a)->geometry();
    const QRect second = strip->button(b)->geometry();
    const QRect third = strip->button(c)->geometry();
    // Keys are placed in turn from the left and the right end: a at the left edge, b at the right
    // edge, c next to a.
    EXPECT_EQ(first.left(), 64);
    EXPECT_EQ(first.width(), 54) << "a one-letter key is never narrower than it is high";
    // QRect::right() is left + width - 1, so 1 is added to get the edge, here 800 - 64 = 736.
    EXPECT_EQ(second.right() + 1, 736);
    EXPECT_GT(second.width(), 54);
    // The 5 is the gap between neighbouring keys.
    EXPECT_EQ(third.left(), first.right() + 1 + 5);
    for (const QRect& r : {first, second, third}) {
        EXPECT_EQ(r.top(), 5);
        EXPECT_EQ(r.height(), 54);
    }
    strip->setKeys({});
    EXPECT_TRUE(strip->commands().isEmpty());
    // Looking up a command that is not on the strip gives null.
    EXPECT_EQ(strip->button(a), nullptr);
}

TEST_F(ResponseKeyboardStrip, TheSameKeysKeepTheirButtonsAndAKeyLeftOutIsDeleted)
{
    const ButtonCommand a = keyCommand(QStringLiteral("A"), 30);
    const ButtonCommand b = keyCommand(QStringLiteral("B"), 48);
    strip->setKeys({a, b});
    // A QPointer turns null when its object is deleted, so the test can check for deletion without
    // touching a dangling pointer.
    QPointer<VTButton> buttonA = strip->button(a);
    QPointer<VTButton> buttonB = strip->button(b);
    strip->setKeys({a, b});
    EXPECT_EQ(strip->button(a), buttonA.data());
    EXPECT_EQ(strip->button(b), buttonB.data());
    // Another command field makes another key.
    ButtonCommand other = b;
    other.lParam = 1;
    strip->setKeys({b, other});
    // No event loop runs in the test between setKeys and this check, so the button has to be gone
    // by the time setKeys returns.
    EXPECT_TRUE(buttonA.isNull());
    EXPECT_EQ(strip->button(b), buttonB.data());
    EXPECT_NE(strip->button(other), buttonB.data());

    // The key that moved still answers as itself.
    posted();
    // With {a, b} the key b stood at the right end; with {b, other} it comes first, so its kept
    // button has been moved. Press gives 48 and release -48.
    QTest::mousePress(buttonB.data(), Qt::LeftButton);
    QTest::mouseRelease(buttonB.data(), Qt::LeftButton);
    EXPECT_EQ(posted(), (QList<std::pair<std::uint32_t, qint64>>{{vortelan::WM_KEYBOARD_INSERT, 48},
                                                                {vortelan::WM_KEYBOARD_INSERT, -48}}));
}

TEST_F(ResponseKeyboardStrip, AKeyPostsItsPressAndReleaseAndOtherCommandsTheirClick)
{
    const ButtonCommand space = keyCommand(QStringLiteral("Space"), 57);
    ButtonCommand next;
    next.label = QStringLiteral("Next");
    next.message = qint32(vortelan::WM_INSTRUCT_BUTTON);
    next.wParam = 7;
    next.lParam = 3;
    strip->setKeys({space, next});
    posted();
    QTest::mouseClick(strip->button(space), Qt::LeftButton);
    EXPECT_EQ(posted(), (QList<std::pair<std::uint32_t, qint64>>{{vortelan::WM_KEYBOARD_INSERT, 57},
                                                                {vortelan::WM_KEYBOARD_INSERT, -57}}))
        << "the click that follows posts nothing more";
    QTest::mouseClick(strip->button(next), Qt::LeftButton);
    // Taken directly instead of through posted(), which would drop lParam.
    std::optional<platform::QueuedMessage> click =
        RunThreadQueue::instance().takeFirstInRange(vortelan::WM_INSTRUCT_BUTTON, vortelan::WM_INSTRUCT_BUTTON);
    ASSERT_TRUE(click.has_value());
    EXPECT_EQ(click->wParam, 7u);
    EXPECT_EQ(click->lParam, 3);
    EXPECT_TRUE(posted().isEmpty());
}
