// Keys as the run windows hand them to device input: the extended-key table, native and synthetic
// key events, auto-repeat, the queue's order and capacity, and the mapping of the X server's time.
#include "platform/input/KeyEvents.h"
#include "platform/input/KeyTable.h"
#include "platform/system/Clock.h"

#include <QKeyEvent>
#include <QThread>
#include <QWindow>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// An X key code is the evdev code + 8.
QKeyEvent keyEvent(QEvent::Type type, int evdev, bool autoRepeat = false, int qtKey = 0)
{
    return QKeyEvent(type, qtKey, Qt::NoModifier, quint32(evdev > 0 ? evdev + 8 : 0), 0, 0, QString(), autoRepeat);
}

} // namespace

TEST(KeyTableRows, EveryExtendedKeyAndNothingElse)
{
    const struct {
        int evdev;
        int scanCode;
        const char* key;
    } rows[] = {
        {96, 156, "KP Enter"}, {97, 157, "R Ctrl"},   {98, 181, "KP /"},    {99, 183, "PrtSc"},
        {100, 184, "R Alt"},   {102, 199, "Home"},    {103, 200, "Up"},     {104, 201, "PgUp"},
        {105, 203, "Left"},    {106, 205, "Right"},   {107, 207, "End"},    {108, 208, "Down"},
        {109, 209, "PgDn"},    {110, 210, "Insert"},  {111, 211, "Delete"}, {119, 197, "Pause"},
        {125, 219, "L Meta"},  {126, 220, "R Meta"},  {127, 221, "Menu"},   {117, 89, "KP ="},
        {183, 100, "F13"},     {184, 101, "F14"},     {185, 102, "F15"},    {186, 103, "F16"},
        {187, 104, "F17"},     {188, 105, "F18"},     {189, 106, "F19"},    {89, 115, "Ro"},
        {1, 1, "Esc"},         {57, 57, "Space"},     {88, 88, "F12"},
        // Keys the runtime has no number for give no event.
        {0, 0, "none"},        {92, 0, "Henkan"},     {124, 0, "Yen"},      {190, 0, "F20"},
        {194, 0, "F24"},       {113, 0, "Mute"},      {240, 0, "Unknown"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(scanCodeFromEvdevCode(row.evdev), row.scanCode) << row.key;
        if (row.scanCode) {
            EXPECT_EQ(evdevCodeFromScanCode(row.scanCode), row.evdev) << row.key;
        }
    }
}

TEST(KeyEventCodes, NativeCodesFirstThenAUsKeyboard)
{
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 57)), 57);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 103)), 200);
    // A native code wins over the key Qt names.
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 30, false, Qt::Key_B)), 30);
    // Events a program makes carry no native code.
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_Space)), 57);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_A)), 30);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_Up)), 200);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_Return)), 28);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_Control)), 29);
    EXPECT_EQ(scanCodeOfKey(keyEvent(QEvent::KeyPress, 0, false, Qt::Key_unknown)), 0);
}

TEST(KeyEventSource, PressAndReleaseOnceHoweverLongTheKeyIsHeld)
{
    QWindow window;
    KeyQueue queue;
    KeyEventSource source(queue);
    source.watch(&window);

    auto send = [&](QEvent::Type type, int evdev, bool repeat) {
        QKeyEvent event = keyEvent(type, evdev, repeat);
        QCoreApplication::sendEvent(&window, &event);
    };
    const std::int64_t before = clockTicks();
    send(QEvent::KeyPress, 57, false);
    // Held: the window system repeats release and press, both marked.
    for (int i = 0; i < 5; ++i) {
        send(QEvent::KeyRelease, 57, true);
        send(QEvent::KeyPress, 57, true);
    }
    send(QEvent::KeyRelease, 57, false);
    send(QEvent::KeyPress, 103, false);
    // A key without a number gives nothing.
    send(QEvent::KeyPress, 113, false);
    const std::int64_t after = clockTicks();

    std::vector<KeyEvent> events;
    ASSERT_EQ(queue.take(events, 10), 3);
    EXPECT_EQ(events[0].scanCode, 57);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[1].scanCode, 57);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[2].scanCode, 200);
    for (const KeyEvent& event : events) {
        // Offscreen events carry no server time: stamped when they arrive.
        EXPECT_GE(event.stamp, before);
        EXPECT_LE(event.stamp, after);
    }

    source.unwatchAll();
    send(QEvent::KeyPress, 57, false);
    EXPECT_EQ(queue.size(), 0);
}

// A release the windows never saw (the key went up elsewhere, or a program posts presses alone) does
// not leave the key down for good: a press later than any repeat could come (the server's repeat
// delay, 660 ms where no server says otherwise, and a margin) is a press.
TEST(KeyEventSource, APressAfterALostReleaseIsTaken)
{
    QWindow window;
    KeyQueue queue;
    KeyEventSource source(queue);
    source.watch(&window);
    auto press = [&](int evdev) {
        QKeyEvent event = keyEvent(QEvent::KeyPress, evdev);
        QCoreApplication::sendEvent(&window, &event);
    };
    press(57);
    press(57);
    EXPECT_EQ(queue.size(), 1) << "a press alone right after is a repeat";
    QThread::msleep(1200);
    press(57);
    EXPECT_EQ(queue.size(), 2);
}

TEST(KeyQueue, KeepsOrderAndDropsTheNewestWhenFull)
{
    KeyQueue queue;
    for (int i = 0; i < KeyQueue::capacity; ++i)
        ASSERT_TRUE(queue.push({1 + i % 88, true, i}));
    EXPECT_FALSE(queue.takeOverflow());
    EXPECT_FALSE(queue.push({57, true, 999}));
    EXPECT_TRUE(queue.takeOverflow());
    EXPECT_FALSE(queue.takeOverflow()) << "said once";

    std::vector<KeyEvent> events;
    EXPECT_EQ(queue.take(events, 10), 10);
    EXPECT_EQ(queue.take(events, 1000), KeyQueue::capacity - 10);
    ASSERT_EQ(int(events.size()), KeyQueue::capacity);
    for (int i = 0; i < KeyQueue::capacity; ++i)
        EXPECT_EQ(events[std::size_t(i)].stamp, i);
}

TEST(KeyStamps, ServerTimeMapsOntoTheMonotonicClock)
{
    const std::int64_t ms = kClockFrequency / 1000;
    const std::int64_t now = 5'000'000'123 * ms + 4321;
    const auto nowMs32 = std::uint32_t(std::uint64_t(now / ms));
    EXPECT_EQ(ticksOfServerTime(nowMs32, now), (now / ms) * ms);
    EXPECT_EQ(ticksOfServerTime(nowMs32 - 250, now), (now / ms - 250) * ms);
    // Across the wrap of the 32-bit time.
    const std::int64_t justAfterWrap = (std::int64_t(1) << 32) * ms + 5 * ms;
    EXPECT_EQ(ticksOfServerTime(0xFFFFFFFFu - 4, justAfterWrap), justAfterWrap - 10 * ms);
    // A time ahead of the clock is no time of the past: now.
    EXPECT_EQ(ticksOfServerTime(nowMs32 + 3, now), now);
    // Offscreen there is no server: the delivery time, said so once.
    EXPECT_EQ(keyStampSource(), KeyStampSource::DeliveryTime);
    EXPECT_TRUE(keyStampSourceText().startsWith(QStringLiteral("Key times: when the program receives the key")));
}
