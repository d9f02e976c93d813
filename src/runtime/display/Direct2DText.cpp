// Text of the display: formats from the script's fonts (or the run window's), layouts in a box,
// measuring, and drawing into surfaces and back buffers.
#include "runtime/display/Direct2DGraphics.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/Surface.h"
#include "platform/graphics/TextLayout.h"
#include "runtime/model/ColorValue.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/display/VTFont.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QWidget>

#include <cmath>
#include <algorithm>
#include <utility>
#include <cstdlib>

namespace vortelan {

using platform::Surface;
using platform::TextFormat;

namespace {

const QString kSourceFile = QStringLiteral("win\\Direct2DGraphics");

QColor toQColor(const ColorValue& colour)
{
    const std::array<float, 4> f = colour.toColorF();
    return QColor::fromRgbF(f[0], f[1], f[2], f[3]);
}

TextFormat::Alignment formatAlignment(int alignment)
{
    // Every value other than leading and trailing, unknown ones included, falls to centre.
    switch (alignment) {
    case GraphicsBase::AlignLeading:
        return TextFormat::Leading;
    case GraphicsBase::AlignTrailing:
        return TextFormat::Trailing;
    default:
        return TextFormat::Centre;
    }
}

} // namespace

// A false result means the run's abort flag is set if a script is current, so callers give up at
// once instead of drawing without a font.
bool Direct2DGraphics::hasFontOrEndRun(const platform::TextFormat& format)
{
    if (platform::hasFontFor(format))
        return true;
    // The exchange reads the flag and sets it in one step, so the first failure posts the message
    // and later ones find it already true.
    if (!std::exchange(m_noFontSaid, true))
        postExecutionError(QStringLiteral("No font could be loaded to show text in '%1': the system's font "
                                          "configuration (fontconfig) offers none.")
                               .arg(format.family));
    // Set on each failure, not just the first one, which is why it stands outside the test above.
    if (currentScript)
        currentScript->abortFlags.abort = true;
    return false;
}

// Three outcomes, so callers test the result first and then made: false when no font is available,
// true with made false when the size is zero, true with made true when the format is ready. In the
// first two the format may be partly filled and must not be used.
bool Direct2DGraphics::makeTextFormat(VTFontBase* font, int alignment, bool rightToLeft, bool wrap,
                                      TextFormat* format, bool* made, int monitor)
{
    *made = false;
    int pixels = 0;
    if (font) {
        format->family = font->face;
        // Weights are capped at 950, and zero or negative ones become 400: 1000 gives 950, -5
        // gives 400, 700 stays.
        format->weight = font->weight > 950 ? 950 : (font->weight <= 0 ? 400 : font->weight);
        format->italic = font->italic;
        format->underline = font->underline;
        format->strikeOut = font->strikeOut;
        const VTExtent size = font->size();
        // A size without a unit counts as pixels.
        const int unit = size.unit == VTExtent::None ? int(VTExtent::Px) : size.unit;
        pixels = toPixels(size.value, true, unit, canvasWidth(monitor), canvasHeight(monitor), monitor);
    } else {
        // The font the run window's own text is set in, as its buttons show it: sized as at 96 DPI.
        // A survey page is measured for the window's scrollable height before the window exists; the
        // window takes the application's font, so that is the one measured with until then.
        IRunWindowHost* host = findRunWindowHost(monitor);
        QWidget* window = host ? host->presenterHost() : nullptr;
        const QFont windowFont = platform::fontAt96Dpi(window ? window->font() : QGuiApplication::font());
        // QFontInfo describes the font actually matched, so its pixel size is usable even where
        // the QFont was set in points and would report -1.
        const QFontInfo info(windowFont);
        format->family = info.family();
        format->weight = platform::fontFileWeight(info.weight());
        format->italic = info.italic();
        format->underline = windowFont.underline();
        format->strikeOut = windowFont.strikeOut();
        pixels = info.pixelSize();
    }
    // Tested before the font lookup, so text of size zero does not end the run on a system without
    // fonts.
    if (pixels == 0)
        return true;
    if (!hasFontOrEndRun(*format))
        return false;
    // The sign of the size is dropped: -16 and 16 both give 16 pixels.
    format->pixelSize = std::abs(pixels);
    format->alignment = formatAlignment(alignment);
    format->rightToLeft = rightToLeft;
    format->wrap = wrap;
    *made = true;
    return true;
}

// Without a clip the text is laid out unwrapped in rect; with one it is wrapped and laid out in
// the clip, while rect still gets the background. Empty text and a zero-size font succeed without
// painting anything, not even the background.
bool Direct2DGraphics::drawTextTo(Surface* target, const QString& text, const ColorValue& textColour,
                                  const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                                  VTFontBase* font, const Rect& rect, const Rect* clip, bool rightToLeft, int monitor)
{
    if (text.isEmpty())
        return true;
    MonitorInfo* record = monitorRecord(monitor);
    if (!record || !target) {
        reportErrorLocation(__LINE__, kSourceFile);
        return false;
    }
    CriticalSectionLock guard(m_criticalSection);
    TextFormat format;
    bool made = false;
    if (!makeTextFormat(font, alignment, rightToLeft, clip != nullptr, &format, &made, monitor))
        return false;
    if (!made)
        return true;
    if (!findRunWindowHost(monitor))
        return reportAssertion(QStringLiteral("findRunWindow(%1) failed").arg(monitor), __LINE__, kSourceFile);
    const Rect& box = clip ? *clip : rect;
    const platform::TextLayout layout(text, format, box.w, box.h);

    QColor background = toQColor(backgroundColour);
    if (transparentBackground)
        background.setAlpha(0);
    // A pass on the back buffer stays open for the next present to close; on another target it is
    // ended below only if beginDraw returned true here.
    const bool toBackBuffer = target == record->backBuffer;
    bool opened = false;
    if (toBackBuffer) {
        beginDraw(monitor);
    } else {
        // The target's own translation stays: a page's band is drawn on in page coordinates.
        opened = target->beginDraw();
    }
    target->fillRect(QRectF(rect.x, rect.y, rect.w, rect.h), background);
    // A clip reaching outside rect needs its own background: with rect 0,0,100,50 and clip
    // 10,10,200,20 the clip ends at x 210, so both are filled.
    if (clip && !rect.contains(*clip))
        target->fillRect(QRectF(clip->x, clip->y, clip->w, clip->h), background);
    target->drawTextLayout(layout, QPointF(box.x, box.y), toQColor(textColour));
    if (opened)
        target->endDraw();
    return true;
}

bool Direct2DGraphics::drawText(const QString& text, const ColorValue& textColour, const ColorValue& backgroundColour,
                                bool transparentBackground, int alignment, VTFontBase* font, const Rect& rect,
                                const Rect* clip, bool rightToLeft, Surface* target, int monitor)
{
    MonitorInfo* record = existingMonitor(monitor);
    if (!record)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // A null target means the monitor's back buffer. The lock is taken again inside, which the
    // re-entrant mutex allows.
    return drawTextTo(target ? target : record->backBuffer, text, textColour, backgroundColour, transparentBackground,
                      alignment, font, rect, clip, rightToLeft, monitor);
}

// The width and height are read before they are written: the width limits the layout, and either
// being non-zero turns wrapping on. Passing 300 and 0 wraps at 300; 0 and 0 measures unwrapped.
bool Direct2DGraphics::measureText(const QString& text, VTFontBase* font, int alignment, int* width, int* height,
                                   int monitor)
{
    if (!width || !height)
        return false;
    if (text.isEmpty()) {
        *width = 0;
        *height = 0;
        return true;
    }
    const bool wrap = *width != 0 || *height != 0;
    TextFormat format;
    bool made = false;
    if (!makeTextFormat(font, alignment, isRightToLeft(), wrap, &format, &made, monitor))
        return false;
    // Both values stay as the caller passed them here, unlike for empty text, which sets them to
    // 0.
    if (!made)
        return true;
    // Sizes are rounded up so that a box made from them is no smaller than the text: 120.2 becomes
    // 121.
    const platform::TextLayout layout(text, format, *width, surfaceHeight(monitor));
    *width = int(std::ceil(layout.width()));
    *height = int(std::ceil(layout.height()));
    return true;
}

bool Direct2DGraphics::drawTextLines(const Rect& band, const Rect& line, VTFontBase* font, const QList<Rect>& rects,
                                     const QStringList& texts, int maxWidth, int yOffset, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    const ColorValue white(nullptr, 0xFFFFFFFFu);
    const ColorValue black(nullptr, 0xFF000000u);
    // The band goes first because the line and then the texts are painted over it.
    fillBackBufferRect(band, white, monitor);
    fillBackBufferRect(line, black, monitor);
    const bool rightToLeft = isRightToLeft();
    Surface* backBuffer = backBufferOf(monitor);
    // Rectangles or texts without a counterpart in the other list are ignored.
    const int count = int(std::min(rects.size(), texts.size()));
    for (int i = 0; i < count; ++i) {
        // Reset for each text, since measureText takes the limit from w and then overwrites it
        // with the measured width.
        int w = maxWidth;
        int h = 0;
        if (!measureText(texts.at(i), font, AlignCentre, &w, &h, monitor))
            return false;
        const Rect& r = rects.at(i);
        // Centres the text on its rectangle: for r.x 100, r.w 50 and w 80 this is (150 + 100 - 80)
        // * 0.5 = 85, so the box spans 85 to 165 around the middle, 125. The vertical place comes
        // from the band, not from r.
        const int x = int(roundToInt(((r.x + r.w) + r.x - w) * 0.5));
        const Rect box{x, band.y + yOffset, w, h};
        // The box is passed as the clip too, so the text wraps just as it did when measured with a
        // non-zero maxWidth.
        if (!drawTextTo(backBuffer, texts.at(i), black, white, false, AlignCentre, font, box, &box, rightToLeft,
                        monitor))
            return false;
    }
    return true;
}

} // namespace vortelan
