/*
 * Keeps a scroll bar's range, page and position, lays out its parts from them, and turns mouse,
 * wheel, keyboard and menu input into scroll codes for the owner's callback. Input never changes
 * the position itself: the owner answers a code by calling setPos() or setScrollInfo(), and only
 * then does the thumb settle in a new place. The rectangles are derived state, so whatever alters
 * the values, the size or the enabled state must be followed by recalcRects(). A press runs from
 * mousePressEvent() through the repeat timers or the drag to endPress().
 */
#include "runtime/display/CXeScrollBarBase.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>

#include <cmath>

namespace vortelan {

namespace {

// Halves go toward zero, everywhere in the bar's arithmetic.
int roundHalfTowardZero(double value)
{
    // 2.5 gives 2 and -2.5 gives -2, while 2.6 gives 3.
    return value >= 0 ? int(std::ceil(value - 0.5)) : int(std::floor(value + 0.5));
}

// A held arrow or track scrolls at once, again after 200 ms, and then every 50 ms.
constexpr int kFirstRepeatMs = 200;
constexpr int kRepeatMs = 50;
constexpr int kGripBlinkMs = 500;

} // namespace

CXeScrollBarBase::CXeScrollBarBase(bool horizontal, QWidget* parent) : QWidget(parent), m_horizontal(horizontal)
{
    m_enabled = isEnabled();
    // Without tracking, moves arrive only while a button is held, and no part would turn hot under
    // a passing mouse.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    recalcRects();
}

CXeScrollBarBase::~CXeScrollBarBase() = default;

void CXeScrollBarBase::notify(int code, int position)
{
    // A bar without an owner drops its codes.
    if (m_owner)
        m_owner(code, position);
}

void CXeScrollBarBase::recomputeTop()
{
    // The highest position that still shows a full page: a range of 0 to 100 with a page of 10
    // stops at 91. With no page it is the maximum itself.
    m_topPosition = m_page == 0 ? m_maximum : m_maximum - m_page + 1;
    if (m_topPosition < m_minimum)
        m_topPosition = m_minimum;
}

// ---- The standard operations ----

int CXeScrollBarBase::setPos(int position, bool redraw)
{
    const int previous = m_position;
    // Out-of-range positions are pulled in rather than refused; the return value is the position
    // before the call.
    m_position = qBound(m_minimum, position, qMax(m_minimum, m_topPosition));
    recalcRects();
    if (redraw)
        update();
    return previous;
}

int CXeScrollBarBase::setRange(int minimum, int maximum, bool redraw)
{
    const int previous = m_position;
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, leaving a range of one unit.
    m_maximum = qMax(minimum, maximum);
    // Counted in 64 bits, since a range across all of int would overflow. The page is cut to the
    // span: 20 over a range of 0 to 9 becomes 10, and the top position 0.
    const std::int64_t span = std::int64_t(m_maximum) - m_minimum + 1;
    if (m_page > span)
        m_page = int(span);
    recomputeTop();
    // Must follow recomputeTop(), whose result is the upper limit here.
    m_position = qBound(m_minimum, m_position, m_topPosition);
    recalcRects();
    if (redraw)
        update();
    // Gives the old position only when the new range forced it to change, else 0; an old position
    // of 0 therefore looks the same as no change.
    return m_position != previous ? previous : 0;
}

void CXeScrollBarBase::range(int& minimum, int& maximum) const
{
    minimum = m_minimum;
    maximum = m_maximum;
}

void CXeScrollBarBase::enableArrows(bool disableBoth)
{
    // Hides or shows the whole bar, not just its arrows.
    setVisible(!disableBoth);
}

int CXeScrollBarBase::setScrollInfo(const ScrollInfo& info, bool redraw)
{
    // The caller must fill in size beforehand; with any other value nothing is changed.
    if (info.size != sizeof(ScrollInfo))
        return 0;
    if (info.mask & InfoPage)
        m_page = int(info.page);
    int minimum = m_minimum;
    int maximum = m_maximum;
    if (info.mask & InfoRange) {
        minimum = info.minimum;
        maximum = info.maximum;
    }
    if (info.mask & InfoPos)
        m_position = info.position;
    if (info.mask & InfoDisableNoScroll)
        setVisible(std::int64_t(m_page) < std::int64_t(maximum) - minimum);
    // Page and position were stored unchecked above; this call fits both to the range and lays out
    // the parts again, so it is needed even when the range stays the same.
    setRange(minimum, maximum, false);
    if (redraw)
        update();
    return m_position;
}

bool CXeScrollBarBase::scrollInfo(ScrollInfo& info) const
{
    if (info.size != sizeof(ScrollInfo))
        return false;
    // All values are filled in, whatever the mask asks for.
    info.minimum = m_minimum;
    info.maximum = m_maximum;
    info.page = std::uint32_t(m_page);
    info.position = m_position;
    info.trackPosition = m_trackPosition;
    return true;
}

bool CXeScrollBarBase::scrollBarInfo(ScrollBarInfo& info) const
{
    if (info.size != sizeof(ScrollBarInfo))
        return false;
    // The outer rectangle is in screen coordinates, with right and bottom just past the bar, while
    // the thumb's two ends are measured within the bar.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    info.left = topLeft.x();
    info.top = topLeft.y();
    info.right = topLeft.x() + width();
    info.bottom = topLeft.y() + height();
    info.arrowSize = m_horizontal ? m_firstArrow.width() : m_firstArrow.height();
    info.thumbTop = m_horizontal ? m_thumb.left() : m_thumb.top();
    info.thumbBottom = info.thumbTop + (m_horizontal ? m_thumb.width() : m_thumb.height());
    // The order fixes what each entry of states means: the whole bar first, then its parts from
    // one end to the other. Both arrays must keep the same order.
    const QRect* parts[6] = {&m_client, &m_firstArrow, &m_trackBefore, &m_thumb, &m_trackAfter, &m_secondArrow};
    const int partIds[6] = {NoPart, FirstArrow, TrackBefore, Thumb, TrackAfter, SecondArrow};
    for (int i = 0; i < 6; ++i) {
        std::uint32_t state = 0;
        if (!m_enabled)
            state |= StateUnavailable;
        if ((i == 2 || i == 4) && parts[i]->isEmpty())
            state |= StateInvisible;
        // Entry 0 is left out because its id is NoPart, which is also the pressed part of an idle
        // bar; the bar would otherwise report itself pressed.
        if (i > 0 && m_pressedPart == partIds[i])
            state |= StatePressed;
        info.states[i] = state;
    }
    return true;
}

// ---- Layout ----

void CXeScrollBarBase::recalcRects()
{
    m_client = rect();
    const int length = m_horizontal ? m_client.width() : m_client.height();
    const int thickness = m_horizontal ? m_client.height() : m_client.width();
    int arrow = m_arrowSize > 0 ? m_arrowSize : thickness;
    // Keeps the arrows from overlapping on a short bar: 30 long and 17 thick gives two arrows of
    // 15 and no track.
    arrow = qMin(arrow, length / 2);
    // Spans run from one pixel up to but not including another, over the bar's full thickness; a
    // reversed span comes out empty.
    const auto span = [this](int from, int to) {
        return m_horizontal ? QRect(from, m_client.top(), qMax(0, to - from), m_client.height())
                            : QRect(m_client.left(), from, m_client.width(), qMax(0, to - from));
    };
    m_firstArrow = span(0, arrow);
    m_secondArrow = span(length - arrow, length);
    const int trackStart = arrow;
    const int trackEnd = length - arrow;
    const int t = trackEnd - trackStart;

    const std::int64_t units = std::int64_t(m_maximum) - m_minimum + 1;
    m_pixelsPerUnit = units > 0 ? double(t) / double(units) : 0.0;
    m_thumb = QRect();
    // A bar with nothing to scroll (one unit) has no thumb.
    if (m_enabled && m_minThumbSize < t && units > 1) {
        int s = roundHalfTowardZero(double(m_position - m_minimum) * m_pixelsPerUnit);
        int l = roundHalfTowardZero(double(m_page) * m_pixelsPerUnit);
        // A thumb raised to the least size is moved back in proportion, so that it still reaches
        // both ends. With a track of 100, one pixel per unit, a page of 10 and a least size of 20,
        // position 20 starts at 20 - 2 = 18, and position 90 at 90 - 9 = 81, which the bound below
        // makes 80.
        if (l < m_minThumbSize) {
            s -= roundHalfTowardZero(double(m_minThumbSize - l) / double(t) * double(s));
            l = m_minThumbSize;
        }
        s = qBound(0, s, t - l);
        l = qMin(l, t - s);
        m_thumb = span(trackStart + s, trackStart + s + l);
        m_trackBefore = span(trackStart, trackStart + s);
        m_trackAfter = span(trackStart + s + l, trackEnd);
    } else {
        // Without a thumb the whole track counts as the part before it.
        m_trackBefore = span(trackStart, trackEnd);
        m_trackAfter = QRect();
    }
}

int CXeScrollBarBase::hitTest(const QPoint& point) const
{
    if (!m_client.contains(point))
        return NoPart;
    // The thumb is tested first because a drag moves its rectangle alone, so it can lie over the
    // track rectangles.
    if (m_thumb.contains(point))
        return Thumb;
    if (m_firstArrow.contains(point))
        return FirstArrow;
    if (m_secondArrow.contains(point))
        return SecondArrow;
    if (m_trackBefore.contains(point))
        return TrackBefore;
    if (m_trackAfter.contains(point))
        return TrackAfter;
    return NoPart;
}

void CXeScrollBarBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    recalcRects();
}

// ---- Mouse ----

int CXeScrollBarBase::codeOfPart(int part)
{
    switch (part) {
    case FirstArrow:
        return LineUp;
    case SecondArrow:
        return LineDown;
    case TrackBefore:
        return PageUp;
    case TrackAfter:
        return PageDown;
    default:
        // The thumb and the space outside the parts have no code of their own; callers test for a
        // negative value.
        return -1;
    }
}

int CXeScrollBarBase::positionAt(int alongPoint, int grabOffset) const
{
    if (m_pixelsPerUnit <= 0)
        return m_position;
    // QRect::right() and bottom() name the last pixel inside, hence the + 1.
    const int firstArrowEnd = m_horizontal ? m_firstArrow.right() + 1 : m_firstArrow.bottom() + 1;
    // Turns pixels back into units: at 2 pixels per unit, with the arrow ending at 17 and a
    // minimum of 0, point 60 grabbed 3 pixels into the thumb gives (60 - 3 - 17) / 2 = 20.
    const int position =
        m_minimum + roundHalfTowardZero(double(alongPoint - grabOffset - firstArrowEnd) / m_pixelsPerUnit);
    return qBound(m_minimum, position, qMax(m_minimum, m_topPosition));
}

void CXeScrollBarBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Keeps moves and the release coming here when the mouse leaves the bar during a press;
    // mouseReleaseEvent() gives the mouse back.
    grabMouse();
    if (focusPolicy() & Qt::TabFocus)
        setFocus(Qt::MouseFocusReason);
    m_pressedPart = hitTest(event->pos());
    const int code = codeOfPart(m_pressedPart);
    if (code >= 0) {
        notify(code, 0);
        m_buttonScrolling = true;
        m_firstRepeat.start(kFirstRepeatMs, this);
    } else if (m_pressedPart == Thumb) {
        // Remembers where in the thumb it was taken, so that the thumb does not jump to put its
        // start under the mouse.
        m_grabOffset = along(event->pos()) - along(m_thumb.topLeft());
        m_thumbDragging = true;
        // Makes the first move report its position even when it equals the one left from an
        // earlier drag.
        m_firstMove = true;
    }
    update();
}

void CXeScrollBarBase::mouseMoveEvent(QMouseEvent* event)
{
    m_mouseTracking = true;
    const int hot = hitTest(event->pos());
    if (hot != m_hotPart) {
        m_hotPart = hot;
        update();
    }
    if (m_pressedPart != Thumb || m_pixelsPerUnit <= 0)
        return;
    const int position = positionAt(along(event->pos()), m_grabOffset);
    // Several pixels may map to one position; the owner hears of it once.
    if (m_firstMove || position != m_trackPosition) {
        m_firstMove = false;
        m_trackPosition = position;
        notify(ThumbTrack, position);
    }
    // The thumb follows the mouse within the track.
    const int trackStart = along(m_trackBefore.topLeft());
    const int trackEnd = m_horizontal ? m_secondArrow.left() : m_secondArrow.top();
    const int length = m_horizontal ? m_thumb.width() : m_thumb.height();
    // With a track from 17 to 117 and a thumb of 20, the start stays between 17 and 97. Only the
    // rectangle moves here; m_position waits for the owner.
    const int start = qBound(trackStart, along(event->pos()) - m_grabOffset, qMax(trackStart, trackEnd - length));
    const QRect moved = m_horizontal ? QRect(start, m_thumb.top(), length, m_thumb.height())
                                     : QRect(m_thumb.left(), start, m_thumb.width(), length);
    if (moved != m_thumb) {
        m_thumb = moved;
        update();
    }
}

void CXeScrollBarBase::endPress()
{
    m_firstRepeat.stop();
    m_repeat.stop();
    if (m_thumbDragging) {
        m_thumbDragging = false;
        notify(ThumbPosition, m_trackPosition);
        // Puts the thumb back where m_position says. If the owner did not take the new position,
        // the thumb returns to where the drag began.
        recalcRects();
    }
    // Arrow and track presses finish with EndScroll; a drag finishes with ThumbPosition alone.
    if (m_buttonScrolling) {
        m_buttonScrolling = false;
        notify(EndScroll, 0);
    }
    m_pressedPart = NoPart;
    update();
}

void CXeScrollBarBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    releaseMouse();
    endPress();
}

void CXeScrollBarBase::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_mouseTracking = false;
    // Only the hot look ends here. A press goes on, and its repeats look up the mouse position
    // themselves.
    m_hotPart = NoPart;
    update();
}

void CXeScrollBarBase::wheelEvent(QWheelEvent* event)
{
    // Accepted even by a horizontal bar, which ignores it, so that the wheel does not go on to the
    // parent widget.
    event->accept();
    if (m_horizontal)
        return;
    int delta = event->angleDelta().y();
    if (delta > -120 && delta < 120)
        return;
    // One line per 120 units: 250 sends LineUp twice, and the remaining 10 are not carried over to
    // the next event.
    while (delta >= 120) {
        notify(LineUp, 0);
        delta -= 120;
    }
    while (delta <= -120) {
        notify(LineDown, 0);
        delta += 120;
    }
    notify(EndScroll, 0);
}

void CXeScrollBarBase::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_gripBlink.timerId()) {
        // A pressed bar keeps its grip in sight.
        m_gripVisible = m_pressedPart != NoPart ? true : !m_gripVisible;
        update();
        return;
    }
    // The first repeat only swaps the timers and then goes on below, so it scrolls as well.
    if (event->timerId() == m_firstRepeat.timerId()) {
        m_firstRepeat.stop();
        m_repeat.start(kRepeatMs, this);
    } else if (event->timerId() != m_repeat.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The cursor is asked for because a mouse at rest sends no moves while the thumb travels
    // towards it. Once the thumb lies under the mouse, the part differs from the pressed track and
    // paging pauses.
    m_hotPart = hitTest(mapFromGlobal(QCursor::pos()));
    if (m_hotPart == m_pressedPart) {
        const int code = codeOfPart(m_pressedPart);
        if (code >= 0)
            notify(code, 0);
    }
}

// ---- Context menu ----

QMenu* CXeScrollBarBase::buildContextMenu()
{
    auto* menu = new QMenu(this);
    // The id travels as the action's data, so menuCommand() does not depend on the wording, which
    // changes with the bar's direction.
    const auto add = [menu](const QString& text, int id) { menu->addAction(text)->setData(id); };
    add(QStringLiteral("Scroll Here"), MenuScrollHere);
    menu->addSeparator();
    add(m_horizontal ? QStringLiteral("Left Edge") : QStringLiteral("Top"), MenuTop);
    add(m_horizontal ? QStringLiteral("Right Edge") : QStringLiteral("Bottom"), MenuBottom);
    menu->addSeparator();
    add(m_horizontal ? QStringLiteral("Page Left") : QStringLiteral("Page Up"), MenuPageUp);
    add(m_horizontal ? QStringLiteral("Page Right") : QStringLiteral("Page Down"), MenuPageDown);
    menu->addSeparator();
    add(m_horizontal ? QStringLiteral("Scroll Left") : QStringLiteral("Scroll Up"), MenuLineUp);
    add(m_horizontal ? QStringLiteral("Scroll Right") : QStringLiteral("Scroll Down"), MenuLineDown);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { menuCommand(action->data().toInt()); });
    return menu;
}

void CXeScrollBarBase::contextMenuEvent(QContextMenuEvent* event)
{
    // Kept for "Scroll Here", which is chosen only after this handler has returned.
    m_menuPoint = event->pos();
    QMenu* menu = buildContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CXeScrollBarBase::menuCommand(int id)
{
    switch (id) {
    case MenuLineUp:
        notify(LineUp, 0);
        break;
    case MenuLineDown:
        notify(LineDown, 0);
        break;
    case MenuPageUp:
        notify(PageUp, 0);
        break;
    case MenuPageDown:
        notify(PageDown, 0);
        break;
    case MenuTop:
        notify(Top, 0);
        break;
    case MenuBottom:
        notify(Bottom, 0);
        break;
    case MenuScrollHere: {
        const int firstArrowEnd = m_horizontal ? m_firstArrow.right() + 1 : m_firstArrow.bottom() + 1;
        // A point on the first arrow counts as the start of the track. With a grab offset of 0 the
        // chosen point stands for the thumb's start, not its middle.
        m_trackPosition = positionAt(qMax(firstArrowEnd, along(m_menuPoint)), 0);
        notify(ThumbPosition, m_trackPosition);
        break;
    }
    default:
        // An unknown id sends nothing, not even the EndScroll that follows every known command.
        return;
    }
    notify(EndScroll, 0);
}

// ---- Keyboard and focus ----

void CXeScrollBarBase::keyPressEvent(QKeyEvent* event)
{
    int code = -1;
    switch (event->key()) {
    case Qt::Key_PageUp:
        code = PageUp;
        break;
    case Qt::Key_PageDown:
        code = PageDown;
        break;
    case Qt::Key_End:
        code = Bottom;
        break;
    case Qt::Key_Home:
        code = Top;
        break;
    // Both pairs of arrow keys work whichever way the bar lies.
    case Qt::Key_Right:
    case Qt::Key_Down:
        code = LineDown;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        code = LineUp;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    notify(code, 0);
    // Lets keyReleaseEvent() tell the end of a scroll from the release of some other key.
    m_keyScrolling = true;
    event->accept();
}

void CXeScrollBarBase::keyReleaseEvent(QKeyEvent* event)
{
    // A held key produces repeated releases too; skipping them leaves one EndScroll, at the real
    // release.
    if (event->isAutoRepeat() || !m_keyScrolling) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    m_keyScrolling = false;
    notify(EndScroll, 0);
    event->accept();
}

void CXeScrollBarBase::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_hasFocus = true;
    // The grip starts hidden and flips every 500 ms, which marks the bar that has the focus.
    m_gripVisible = false;
    m_gripBlink.start(kGripBlinkMs, this);
    update();
}

void CXeScrollBarBase::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_hasFocus = false;
    m_gripBlink.stop();
    // The blink may stop in its hidden half, so the grip is brought back for good.
    m_gripVisible = true;
    update();
}

void CXeScrollBarBase::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        m_enabled = isEnabled();
        // A disabled bar has no thumb, so the layout changes along with the look.
        recalcRects();
        update();
    }
}

} // namespace vortelan
