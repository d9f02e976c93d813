#pragma once

#include <QBasicTimer>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QMenu;

namespace vortelan {

// An owner-drawn scroll bar with the standard scroll-bar operations and notifications: the run
// window's scroll popup is one. Its geometry is its own (the style's is not used), so a 16-pixel
// bar looks the same everywhere; the painting subclass draws it.
class CXeScrollBarBase : public QWidget
{
    Q_OBJECT
public:
    // Scroll codes of the owner's notifications.
    enum ScrollCode {
        LineUp = 0,
        LineDown = 1,
        PageUp = 2,
        PageDown = 3,
        ThumbPosition = 4,
        ThumbTrack = 5,
        Top = 6,
        Bottom = 7,
        EndScroll = 8,
    };
    // Parts, as the hit test answers them.
    enum Part { NoPart = 0, FirstArrow = 1, SecondArrow = 2, TrackBefore = 3, TrackAfter = 4, Thumb = 5 };
    // Timer ids: the first repeat, the repeats after it, the grip's blink.
    enum TimerId { FirstRepeatTimer = 1001, RepeatTimer = 1002, GripBlinkTimer = 1003 };
    // Context-menu command ids.
    enum MenuId {
        MenuLineUp = 4096,
        MenuLineDown = 4097,
        MenuPageUp = 4098,
        MenuPageDown = 4099,
        MenuScrollHere = 4100,
        MenuTop = 4102,
        MenuBottom = 4103,
    };
    // Flags of the scroll-info mask.
    enum InfoMask : std::uint32_t {
        InfoRange = 0x1,
        InfoPage = 0x2,
        InfoPos = 0x4,
        InfoDisableNoScroll = 0x8,
        InfoTrackPos = 0x10,
    };
    // Part states of the bar info.
    enum PartState : std::uint32_t { StateUnavailable = 0x1, StatePressed = 0x8, StateInvisible = 0x8000 };

    // The scroll info record; callers fill size with its size (28 bytes), a record of another size
    // is refused.
    struct ScrollInfo
    {
        std::uint32_t size = 28;
        std::uint32_t mask = 0;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::uint32_t page = 0;
        std::int32_t position = 0;
        std::int32_t trackPosition = 0;
    };
    // The bar info record (60 bytes): the bar in screen coordinates, the arrow size, the thumb's
    // extent along the bar, and the states of the bar, the first arrow, the track before, the thumb,
    // the track after and the second arrow.
    struct ScrollBarInfo
    {
        std::uint32_t size = 60;
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        std::int32_t arrowSize = 0;
        std::int32_t thumbTop = 0;
        std::int32_t thumbBottom = 0;
        std::int32_t reserved = 0;
        std::uint32_t states[6] = {0, 0, 0, 0, 0, 0};
    };
    static_assert(sizeof(ScrollInfo) == 28, "the scroll info record is 28 bytes");
    static_assert(sizeof(ScrollBarInfo) == 60, "the bar info record is 60 bytes");

    CXeScrollBarBase(bool horizontal, QWidget* parent = nullptr);
    ~CXeScrollBarBase() override;

    // The owner's notification: (scroll code, position).
    using Owner = std::function<void(int code, int position)>;
    void setOwner(Owner owner) { m_owner = std::move(owner); }

    // The standard operations.
    int setPos(int position, bool redraw);
    int position() const { return m_position; }
    int setRange(int minimum, int maximum, bool redraw);
    void range(int& minimum, int& maximum) const;
    void enableArrows(bool disableBoth);
    int setScrollInfo(const ScrollInfo& info, bool redraw);
    bool scrollInfo(ScrollInfo& info) const;
    bool scrollBarInfo(ScrollBarInfo& info) const;

    int trackPos() const { return m_trackPosition; }
    int page() const { return m_page; }
    int topPosition() const { return m_topPosition; }
    bool isHorizontal() const { return m_horizontal; }
    bool isGripVisible() const { return m_gripVisible; }
    int hotPart() const { return m_hotPart; }
    int pressedPart() const { return m_pressedPart; }
    double pixelsPerUnit() const { return m_pixelsPerUnit; }
    int minThumbSize() const { return m_minThumbSize; }
    // The parts in client coordinates; empty ones have no extent.
    QRect thumbRect() const { return m_thumb; }
    QRect firstArrowRect() const { return m_firstArrow; }
    QRect secondArrowRect() const { return m_secondArrow; }
    QRect trackBeforeRect() const { return m_trackBefore; }
    QRect trackAfterRect() const { return m_trackAfter; }
    int hitTest(const QPoint& point) const;

    // The context menu as built: one action per command, its data the command id.
    QMenu* buildContextMenu();
    // A command of the menu (4096-4103).
    void menuCommand(int id);
    // Where the last context menu was asked for, in client coordinates.
    QPoint contextMenuPoint() const { return m_menuPoint; }

    // Layout after a change of size, range, page, position or enabled state.
    void recalcRects();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    void notify(int code, int position);
    // What a press of the part sends: -1 for none.
    static int codeOfPart(int part);
    // The position of a point along the bar as a thumb drag would set it.
    int positionAt(int along, int grabOffset) const;
    void endPress();

    bool m_enabled = true;
    bool m_hasFocus = false;
    bool m_gripVisible = true;
    bool m_horizontal = false;
    int m_position = 0;
    int m_trackPosition = 0;
    int m_page = 1;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_topPosition = 0;
    bool m_mouseTracking = false;
    bool m_thumbDragging = false;
    bool m_keyScrolling = false;
    bool m_buttonScrolling = false;
    int m_hotPart = NoPart;
    int m_pressedPart = NoPart;
    QPoint m_menuPoint;
    QRect m_client;
    QRect m_thumb;
    QRect m_firstArrow;
    QRect m_secondArrow;
    QRect m_trackBefore;
    QRect m_trackAfter;
    double m_pixelsPerUnit = 0.0;
    int m_arrowSize = 0;
    int m_minThumbSize = 8;
    int m_grabOffset = 0;
    bool m_firstMove = false;

private:
    void recomputeTop();
    // Along the bar: x for a horizontal bar, y for a vertical one.
    int along(const QPoint& point) const { return m_horizontal ? point.x() : point.y(); }

    Owner m_owner;
    QBasicTimer m_firstRepeat;
    QBasicTimer m_repeat;
    QBasicTimer m_gripBlink;
};

} // namespace vortelan
