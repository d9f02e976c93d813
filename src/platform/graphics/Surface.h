#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <atomic>
#include <memory>

class QPainter;

namespace platform {

class TextLayout;

// How a scaled bitmap is sampled.
enum class Interpolation { NearestNeighbor, Linear };

// A drawing target over one image, painted by QPainter's raster engine, so that the same calls give
// the same pixels on every machine. Premultiplied surfaces hold stimuli (images, shapes, text) with
// their alpha; opaque ones are back buffers and on-screen images, where a transparent colour shows
// black.
//
// A surface counts its references: the owner holds one, and so does every queued draw that still
// has to show it, so letting a surface go while its draw is queued cannot leave a dangling draw.
//
// Drawing happens inside a pass (beginDraw ... endDraw). A call outside a pass opens and closes one
// of its own. Not thread-safe: callers hold the display lock.
class Surface
{
public:
    enum Format { Premultiplied, Opaque };

    // A surface of that pixel size, cleared to transparent (premultiplied) or black (opaque); null
    // when the size is not positive or the pixels cannot be allocated.
    static Surface* create(int width, int height, Format format);
    // A premultiplied surface over a premultiplied image that stays shared with its other holders:
    // the pixels are copied only when one side is drawn on (Qt copies on write), so a decoded picture
    // shown at its own size is held once. Null for a null image or another format.
    static Surface* over(const QImage& image);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void addRef();
    // Drops one reference and deletes the surface with the last; answers the references left.
    int release();
    int refCount() const { return m_refs.load(); }

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    Format format() const { return m_format; }
    const QImage& image() const { return m_image; }
    // Swaps the pixels with another surface of the same size and format (the on-screen image and its
    // spare); passes must be closed on both.
    void swapPixels(Surface& other);

    bool beginDraw();
    // Ends the pass; false when no pass was open.
    bool endDraw();
    bool isDrawing() const;

    // Applies to every later call until changed; the on-screen image keeps the scroll translation.
    void setTranslation(qreal dx, qreal dy);
    QPointF translation() const { return m_translation; }

    // Every pixel inside the clip (the whole surface without one) takes the colour, alpha included,
    // without blending.
    void clear(const QColor& colour, const QRectF* clip = nullptr);
    // Source-over fills, antialiased.
    void fillRect(const QRectF& rect, const QColor& colour);
    void fillEllipse(const QPointF& centre, qreal radiusX, qreal radiusY, const QColor& colour);
    void fillPolygon(const QPolygonF& polygon, const QColor& colour);
    // Draws part of an image (or of another surface's image) source-over into the destination.
    void drawBitmap(const QImage& source, const QRectF& destination, const QRectF& sourceRect, qreal opacity,
                    Interpolation interpolation);
    // Copies the image at the origin, replacing what is there (no blending).
    void copyFrom(const QImage& source, const QPointF& origin);
    void drawTextLayout(const TextLayout& layout, const QPointF& origin, const QColor& colour);

private:
    Surface(QImage image, Format format);
    ~Surface();

    // The pass's painter, or a temporary one for a call outside a pass (closed by the guard).
    class PainterScope;

    QImage m_image;
    Format m_format;
    std::unique_ptr<QPainter> m_painter;
    QPointF m_translation;
    std::atomic<int> m_refs{1};
};

} // namespace platform
