// The owner-drawn scroll bar on its own: its layout, the standard operations and their records, the
// mouse, keys, wheel and menu, and how it is painted.
#include "runtime/display/CXeScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

using vortelan::CXeScrollBar;
using vortelan::CXeScrollBarBase;

namespace {

// A vertical 16x600 bar over 0..920, page 1, that notes what it tells its owner.
struct NotedBar
{
    NotedBar()
    {
        bar.resize(16, 600);
        bar.setRange(0, 920, false);
        CXeScrollBarBase::ScrollInfo info;
        // The mask names only the page, so the range set just before stays as it is.
        info.mask = CXeScrollBarBase::InfoPage;
        info.page = 1;
        bar.setScrollInfo(info, false);
        // The callback keeps this, so a NotedBar has to stay where it was built. It is set last,
        // which leaves the notes empty when a test begins.
        bar.setOwner([this](int code, int position) {
            codes.push_back(code);
            positions.push_back(position);
        });
    }

    // x = 8 is the middle of the 16 pixel wide bar. As in Qt's own events, a move names no button
    // of its own, and buttons holds what is still down afterwards. sendEvent is synchronous, so
    // the notes are up to date on return.
    void mouse(QEvent::Type type, int y, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(8, y), bar.mapToGlobal(QPoint(8, y)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&bar, &event);
    }
    int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }

    CXeScrollBar bar{false};
    std::vector<int> codes;
    std::vector<int> positions;
};

} // namespace

TEST(ScrollBar, LayoutTable)
{
    // The arrows take 16 pixels at each end of the 600, which leaves a track from 16 to 584. The
    // thumb is 8 long, so its top moves from 16 to 584 - 8 = 576. Halfway it is expected at 297,
    // not at the even 296, so the rounding is tested too.
    const struct
    {
        int maximum;
        int position;
        int thumbTop;     // -1: no thumb
        int thumbBottom;  // exclusive
    } cases[] = {
        {920, 460, 297, 305},
        {920, 0, 16, 24},
        {920, 920, 576, 584},
        {0, 0, -1, -1},
    };
    for (const auto& c : cases) {
        // Puts both values into one number for the failure message: 920 and 460 show as 9200460.
        SCOPED_TRACE(c.maximum * 10000 + c.position);
        NotedBar noted;
        noted.bar.setRange(0, c.maximum, false);
        noted.bar.setPos(c.position, false);
        const QRect thumb = noted.bar.thumbRect();
        // An empty range has nothing to scroll, so there is no thumb, and the whole track of 600 -
        // 2 * 16 = 568 pixels counts as the part before it.
        if (c.thumbTop < 0) {
            EXPECT_TRUE(thumb.isEmpty());
            EXPECT_EQ(noted.bar.trackBeforeRect(), QRect(0, 16, 16, 568));
            EXPECT_TRUE(noted.bar.trackAfterRect().isEmpty());
            continue;
        }
        EXPECT_EQ(thumb.top(), c.thumbTop);
        EXPECT_EQ(thumb.top() + thumb.height(), c.thumbBottom);
        EXPECT_EQ(noted.bar.hitTest(QPoint(8, c.thumbTop)), CXeScrollBarBase::Thumb);
        EXPECT_EQ(noted.bar.hitTest(QPoint(8, 3)), CXeScrollBarBase::FirstArrow);
        EXPECT_EQ(noted.bar.hitTest(QPoint(8, 590)), CXeScrollBarBase::SecondArrow);
        // x = 30 lies outside the 16 pixel width, although y is within the track.
        EXPECT_EQ(noted.bar.hitTest(QPoint(30, 300)), CXeScrollBarBase::NoPart);
    }
}

TEST(ScrollBar, OperationsAndRecords)
{
    NotedBar noted;
    CXeScrollBarBase& bar = noted.bar;
    // setPos returns the position it replaces and keeps the new one within the range: 5000 becomes
    // 920 and -3 becomes 0.
    EXPECT_EQ(bar.setPos(460, false), 0);
    EXPECT_EQ(bar.setPos(5000, false), 460);
    EXPECT_EQ(bar.position(), 920);
    EXPECT_EQ(bar.setPos(-3, false), 920);
    EXPECT_EQ(bar.position(), 0);
    // The range keeps its maximum at least its minimum and answers the old position when it moved.
    bar.setPos(900, false);
    EXPECT_EQ(bar.setRange(0, 100, false), 900);
    EXPECT_EQ(bar.position(), 100);
    // The position was 100 and is cut to 50, so the old 100 comes back. The next range, 0 to 60,
    // still holds 50, nothing moves, and the answer is 0.
    EXPECT_EQ(bar.setRange(0, 50, false) , 100);
    EXPECT_EQ(bar.setRange(0, 60, false), 0);
    int minimum = -1;
    int maximum = -1;
    bar.setRange(10, 5, false);
    bar.range(minimum, maximum);
    EXPECT_EQ(minimum, 10);
    EXPECT_EQ(maximum, 10);

    // A record of the wrong size is refused and changes nothing.
    bar.setRange(0, 920, false);
    bar.setPos(300, false);
    CXeScrollBarBase::ScrollInfo wrong;
    wrong.size = 27;
    wrong.mask = CXeScrollBarBase::InfoPos | CXeScrollBarBase::InfoRange;
    // The mask is valid, and a maximum of 5 would pull the position from 300 down to 5, so a
    // record that was applied in spite of its size would be noticed.
    wrong.maximum = 5;
    EXPECT_EQ(bar.setScrollInfo(wrong, true), 0);
    EXPECT_FALSE(bar.scrollInfo(wrong));
    EXPECT_EQ(bar.position(), 300);
    CXeScrollBarBase::ScrollBarInfo wrongBar;
    wrongBar.size = 59;
    EXPECT_FALSE(bar.scrollBarInfo(wrongBar));

    // Used as constructed, a record already has the accepted size and a mask that asks for range,
    // page and position.
    CXeScrollBarBase::ScrollInfo info;
    EXPECT_TRUE(bar.scrollInfo(info));
    EXPECT_EQ(info.maximum, 920);
    EXPECT_EQ(info.page, 1u);
    EXPECT_EQ(info.position, 300);
    CXeScrollBarBase::ScrollBarInfo barInfo;
    EXPECT_TRUE(bar.scrollBarInfo(barInfo));
    EXPECT_EQ(barInfo.arrowSize, 16);
    EXPECT_EQ(barInfo.bottom - barInfo.top, 600);
}

TEST(ScrollBar, ThumbDragStopsAtTheTopPosition)
{
    NotedBar noted;
    noted.bar.setPos(460, false);
    // At position 460 the thumb covers 297 to 304, so y = 300 grabs it. The drag to y = 2000 goes
    // far past the 600 pixel bar and has to stop at 920.
    noted.mouse(QEvent::MouseButtonPress, 300, Qt::LeftButton);
    noted.mouse(QEvent::MouseMove, 2000, Qt::LeftButton);
    noted.mouse(QEvent::MouseButtonRelease, 2000, Qt::NoButton);
    ASSERT_GE(noted.codes.size(), 2u);
    // The first note is already the drag: the press on the thumb alone tells the owner nothing.
    // The release then reports the final position once more, as ThumbPosition.
    EXPECT_EQ(noted.codes.front(), CXeScrollBarBase::ThumbTrack);
    EXPECT_EQ(noted.positions.front(), 920);
    EXPECT_EQ(noted.codes.back(), CXeScrollBarBase::ThumbPosition);
    EXPECT_EQ(noted.positions.back(), 920);
}

// The repeats run on real timers: held for half a second the arrow repeats, never faster than its
// 50 ms, and the end comes at the release.
TEST(ScrollBar, AHeldArrowRepeatsRunSerial)
{
    NotedBar noted;
    noted.bar.show();
    // Events that are sent directly don't move the real pointer, so it is put on the pressed arrow
    // to agree with them.
    QCursor::setPos(noted.bar.mapToGlobal(QPoint(8, 590)));
    QElapsedTimer held;
    held.start();
    noted.mouse(QEvent::MouseButtonPress, 590, Qt::LeftButton);
    // qWait runs the event loop, without which the repeat timer could not fire.
    while (held.elapsed() < 500)
        QTest::qWait(5);
    const qint64 elapsed = held.elapsed();
    noted.mouse(QEvent::MouseButtonRelease, 590, Qt::NoButton);
    const int lineDowns = noted.count(CXeScrollBarBase::LineDown);
    EXPECT_GE(lineDowns, 2);
    // Uses the time really held, because a slow machine may overshoot the 500 ms. At exactly 500
    // the limit is 2 + 300 / 50 = 8 steps. The lower bound of 2 shows that the arrow repeated at
    // all.
    EXPECT_LE(lineDowns, 2 + int((elapsed - 200) / 50));
    EXPECT_EQ(noted.codes.back(), CXeScrollBarBase::EndScroll);
    EXPECT_EQ(noted.count(CXeScrollBarBase::EndScroll), 1);
}

TEST(ScrollBar, KeysWheelAndMenu)
{
    NotedBar noted;
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyPress(&noted.bar, key);
        QTest::keyRelease(&noted.bar, key);
    }
    // Each key gives its own code followed by 8, the end of scrolling. Plain numbers are compared,
    // so a change in the values an owner receives is caught as well.
    EXPECT_EQ(noted.codes, (std::vector<int>{3, 8, 2, 8, 6, 8, 7, 8, 1, 8, 0, 8}));

    const auto wheel = [&noted](int delta) {
        QWheelEvent event(QPointF(8, 300), noted.bar.mapToGlobal(QPoint(8, 300)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&noted.bar, &event);
    };
    noted.codes.clear();
    // One wheel notch is 120, so 240 makes two steps up and a single end.
    wheel(240);
    EXPECT_EQ(noted.codes, (std::vector<int>{0, 0, 8}));
    noted.codes.clear();
    // 100 is less than a notch and tells the owner nothing. It is not carried over either: added
    // to the -240 it would leave -140, and only one step down instead of two.
    wheel(100);
    wheel(-240);
    EXPECT_EQ(noted.codes, (std::vector<int>{1, 1, 8}));

    // The caller owns the menu. It is only read here and never shown, as an open menu would wait
    // for the user.
    std::unique_ptr<QMenu> menu(noted.bar.buildContextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : QStringLiteral("%1 %2").arg(action->text()).arg(action->data().toInt()));
    EXPECT_EQ(items, (QStringList{QStringLiteral("Scroll Here 4100"), QStringLiteral("-"), QStringLiteral("Top 4102"),
                                  QStringLiteral("Bottom 4103"), QStringLiteral("-"), QStringLiteral("Page Up 4098"),
                                  QStringLiteral("Page Down 4099"), QStringLiteral("-"), QStringLiteral("Scroll Up 4096"),
                                  QStringLiteral("Scroll Down 4097")}));
    noted.codes.clear();
    // Called directly with the command an entry carries; Bottom gives the same two codes as the
    // End key.
    noted.bar.menuCommand(CXeScrollBarBase::MenuBottom);
    EXPECT_EQ(noted.codes, (std::vector<int>{7, 8}));
}

TEST(ScrollBar, ASeeThroughTrackIsOutlinedInGrey)
{
    NotedBar noted;
    // Puts the thumb's top at 297, which leaves a long piece of track before it, so the samples 50
    // pixels below the track's top are clear of both the arrow and the thumb.
    noted.bar.setPos(460, false);
    noted.bar.setSeeThrough(true);
    QImage image(noted.bar.size(), QImage::Format_RGB32);
    noted.bar.draw(image);
    const QRect track = noted.bar.trackBeforeRect();
    ASSERT_FALSE(track.isEmpty());
    EXPECT_EQ(QColor(image.pixel(track.left(), track.top() + 50)), QColor(127, 127, 127));
    EXPECT_EQ(QColor(image.pixel(track.right(), track.top() + 50)), QColor(127, 127, 127));
    EXPECT_EQ(QColor(image.pixel(track.center().x(), track.top() + 50)), CXeScrollBar::colorKey());
    // The thumb and the arrows are drawn from the art.
    EXPECT_NE(QColor(image.pixel(8, 300)), CXeScrollBar::colorKey());
    EXPECT_NE(QColor(image.pixel(8, 2)), CXeScrollBar::colorKey());
    // grab() goes through the widget's own painting instead of calling draw() directly, so the key
    // colour has to come through there as well.
    const QImage grabbed = noted.bar.grab().toImage();
    EXPECT_EQ(QColor(grabbed.pixel(track.center().x(), track.top() + 50)), CXeScrollBar::colorKey());
}
