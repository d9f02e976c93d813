/*
 * Paints the scroll bar by copying slices of ready-made strips into the part rectangles that the
 * base class lays out. A paint event calls draw(), which picks a strip for each part from the
 * bar's enabled, pressed and hot state, then places arrows, tracks and thumb in turn. Arrows are
 * stretched to their rectangle, while tracks and thumb filler are tiled along the bar. It holds no
 * scroll state of its own, so a change in the base class shows at the next repaint.
 */
#include "runtime/display/CXeScrollBar.h"

#include <QImage>
#include <QPainter>
#include <QPaintEvent>

#include <array>

// The art lives in the runtime library, which is static: its resources are registered by hand, from
// the global namespace where the resource's registration function is.
static void loadScrollBarArt()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(scrollbar);
        return true;
    }();
    Q_UNUSED(loaded)
}

namespace vortelan {

namespace {

// Offsets along each strip's long axis.
constexpr int kArrowLength = 17;
// Along a strip the first arrow takes pixels 0 to 16, the track 17 to 26, the thumb 27 to 50 and
// the second arrow 61 to 77.
constexpr int kTrackStart = 17;
constexpr int kTrackLength = 10;
constexpr int kThumbStart = 27;
constexpr int kSecondArrowStart = 61;
// Within the thumb slice.
constexpr int kCap = 4;
// Counted from the thumb's start: start cap 0 to 3, filler 4 to 7, grip 8 to 15, end cap 20 to 23.
constexpr int kFillerStart = 4;
constexpr int kFiller = 4;
constexpr int kGripStart = 8;
constexpr int kGrip = 8;
constexpr int kEndCapStart = 20;

// The values are offsets into the strip array, so their order must match the names listed in
// strip().
enum StripState { Normal = 0, Hot = 1, Pressed = 2, Disabled = 3 };

// The eight strips, loaded by the first bar and shared by all.
const QImage& strip(bool horizontal, int state)
{
    static const std::array<QImage, 8> strips = [] {
        loadScrollBarArt();
        std::array<QImage, 8> images;
        const char* names[8] = {"XSB_H_Up", "XSB_H_Hot", "XSB_H_Dn", "XSB_H_Dis",
                                "XSB_V_Up", "XSB_V_Hot", "XSB_V_Dn", "XSB_V_Dis"};
        for (int i = 0; i < 8; ++i)
            images[i] = QImage(QStringLiteral(":/scrollbar/") + QLatin1String(names[i])).convertToFormat(QImage::Format_RGB32);
        return images;
    }();
    // A pressed vertical bar takes 4 + 2 = 6, the strip XSB_V_Dn.
    return strips[(horizontal ? 0 : 4) + state];
}

} // namespace

CXeScrollBar::CXeScrollBar(bool horizontal, QWidget* parent) : CXeScrollBarBase(horizontal, parent) {}

CXeScrollBar::~CXeScrollBar() = default;

void CXeScrollBar::paintEvent(QPaintEvent*)
{
    // Drawn off-screen and copied once, so the bar never flickers.
    QImage image(size(), QImage::Format_RGB32);
    draw(image);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void CXeScrollBar::draw(QImage& image)
{
    image.fill(colorKey());
    QPainter painter(&image);
    const bool horizontal = isHorizontal();
    // Disabled wins over pressed, and pressed over hot, so a held part keeps its pressed look
    // under the mouse.
    const auto stateOf = [this](int part) {
        if (!isEnabled())
            return Disabled;
        if (pressedPart() == part)
            return Pressed;
        if (hotPart() == part)
            return Hot;
        return Normal;
    };
    // A slice [from, from + length) of a strip along its long axis, drawn into a part's rectangle.
    const auto slice = [horizontal](const QImage& art, int from, int length) {
        return horizontal ? QRect(from, 0, length, art.height()) : QRect(0, from, art.width(), length);
    };
    const auto sub = [horizontal](const QRect& part, int from, int length) {
        return horizontal ? QRect(part.left() + from, part.top(), length, part.height())
                          : QRect(part.left(), part.top() + from, part.width(), length);
    };

    // Arrows: their slice stretched to the part.
    if (!firstArrowRect().isEmpty())
        painter.drawImage(firstArrowRect(), strip(horizontal, stateOf(FirstArrow)),
                          slice(strip(horizontal, 0), 0, kArrowLength));
    // The slice is measured on the normal strip, so the strips of one direction must share their
    // thickness.
    if (!secondArrowRect().isEmpty())
        painter.drawImage(secondArrowRect(), strip(horizontal, stateOf(SecondArrow)),
                          slice(strip(horizontal, 0), kSecondArrowStart, kArrowLength));

    // Tracks.
    for (int part : {int(TrackBefore), int(TrackAfter)}) {
        const QRect area = part == TrackBefore ? trackBeforeRect() : trackAfterRect();
        if (area.isEmpty())
            continue;
        if (m_seeThrough) {
            painter.fillRect(area, colorKey());
            painter.setPen(QPen(QColor(127, 127, 127), 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline reaches one pixel past its rectangle to the right and below,
            // hence the shrinking by one.
            painter.drawRect(area.adjusted(0, 0, -1, -1));
            continue;
        }
        const QImage& art = strip(horizontal, stateOf(part));
        const int length = horizontal ? area.width() : area.height();
        // The last tile is cut, not squeezed: a track of 25 pixels is drawn as 10, 10 and 5.
        for (int at = 0; at < length; at += kTrackLength) {
            const int n = qMin(kTrackLength, length - at);
            painter.drawImage(sub(area, at, n), art, slice(art, kTrackStart, n));
        }
    }

    // Thumb: caps, filler in 4-pixel steps, the grip in the middle.
    const QRect thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    const QImage& art = strip(horizontal, stateOf(Thumb));
    const int length = horizontal ? thumb.width() : thumb.height();
    int startCap = kCap;
    int endCap = kCap;
    // A thumb of 7 pixels or fewer has no room for two full caps: 7 is split into 3 and 4, with no
    // filler left.
    if (length / 2 <= 3) {
        startCap = length / 2;
        endCap = length - startCap;
    }
    painter.drawImage(sub(thumb, 0, startCap), art, slice(art, kThumbStart, startCap));
    // A shortened end cap keeps its outer pixels: with 3 of them the slice starts at 27 + 20 + 4 -
    // 3 = 48.
    painter.drawImage(sub(thumb, length - endCap, endCap), art, slice(art, kThumbStart + kEndCapStart + kCap - endCap, endCap));
    const int fillerLength = length - startCap - endCap;
    const auto fill = [&](int from, int count) {
        for (int at = 0; at < count; at += kFiller) {
            const int n = qMin(kFiller, count - at);
            painter.drawImage(sub(thumb, from + at, n), art, slice(art, kThumbStart + kFillerStart, n));
        }
    };
    // With full caps the grip needs a thumb of at least 16 pixels: 16 / 2 - 4 = 4 and 16 - 8 = 8
    // just pass.
    const bool withGrip = isGripVisible() && length / 2 - 4 >= startCap && fillerLength >= kGrip;
    if (!withGrip) {
        fill(startCap, fillerLength);
        return;
    }
    // An odd pixel goes after the grip: a thumb of 21 leaves 13 of filler, so 5 besides the grip,
    // split into 2 and 3.
    const int rest = fillerLength - kGrip;
    const int before = rest / 2;
    const int after = rest - before;
    fill(startCap, before);
    painter.drawImage(sub(thumb, startCap + before, kGrip), art, slice(art, kThumbStart + kGripStart, kGrip));
    fill(startCap + before + kGrip, after);
}

} // namespace vortelan
