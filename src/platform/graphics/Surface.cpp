/*
 * Draws shapes, images and text into a reference-counted QImage. Each drawing call goes through a
 * PainterScope, which borrows the painter of the open pass or opens a pass for that call alone,
 * and applies the stored translation. Callers group many calls between beginDraw() and endDraw()
 * to share one painter. State set by one call, such as opacity or composition mode, is undone when
 * its scope ends, so calls do not affect one another.
 */
#include "platform/graphics/Surface.h"

#include "platform/graphics/TextLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace platform {

class Surface::PainterScope
{
public:
    explicit PainterScope(Surface& surface) : m_surface(surface)
    {
        if (!m_surface.isDrawing()) {
            m_surface.beginDraw();
            m_temporary = true;
        }
        m_painter = m_surface.m_painter.get();
        m_painter->save();
        // Set after save(), so restore() takes it back. It replaces the transform instead of
        // adding to it, so calls within one pass do not accumulate translations.
        m_painter->setTransform(QTransform::fromTranslate(m_surface.m_translation.x(), m_surface.m_translation.y()));
    }
    ~PainterScope()
    {
        // Must come before endDraw(), which destroys the painter.
        m_painter->restore();
        if (m_temporary)
            m_surface.endDraw();
    }
    PainterScope(const PainterScope&) = delete;
    PainterScope& operator=(const PainterScope&) = delete;

    QPainter* operator->() const { return m_painter; }
    QPainter& operator*() const { return *m_painter; }

private:
    Surface& m_surface;
    QPainter* m_painter = nullptr;
    bool m_temporary = false;
};

Surface::Surface(QImage image, Format format) : m_image(std::move(image)), m_format(format) {}

Surface::~Surface() = default;

Surface* Surface::create(int width, int height, Format format)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    QImage image(width, height, format == Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return nullptr;
    // A new QImage's pixels are uninitialised, so they are filled before anyone can draw over or
    // read them.
    image.fill(format == Opaque ? 0xff000000u : 0u);
    return new Surface(std::move(image), format);
}

Surface* Surface::over(const QImage& image)
{
    // Other formats are refused, not converted: a conversion would make a second copy of the
    // pixels, and sharing them is the point here.
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    return new Surface(image, Premultiplied);
}

void Surface::addRef()
{
    m_refs.fetch_add(1);
}

int Surface::release()
{
    // fetch_sub() answers the count before the subtraction. The result is kept in a local because
    // the members are gone after the delete.
    const int left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

void Surface::swapPixels(Surface& other)
{
    // Only the images trade places; reference counts and translations stay with their surfaces. An
    // open painter would still be bound to its QImage object, hence the need for closed passes.
    m_image.swap(other.m_image);
}

bool Surface::beginDraw()
{
    if (isDrawing())
        return false;
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_image)) {
        // Without this a failed begin would leave an inactive painter behind, and endDraw() would
        // report a pass that never opened.
        m_painter.reset();
        return false;
    }
    return true;
}

bool Surface::endDraw()
{
    if (!m_painter)
        return false;
    m_painter->end();
    m_painter.reset();
    return true;
}

bool Surface::isDrawing() const
{
    return m_painter && m_painter->isActive();
}

void Surface::setTranslation(qreal dx, qreal dy)
{
    m_translation = QPointF(dx, dy);
}

void Surface::clear(const QColor& colour, const QRectF* clip)
{
    PainterScope painter(*this);
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    // A clip moves with the translation. Without one, the image's rectangle is mapped back through
    // it: at a translation of (10, 20) a 100 x 50 surface fills from (-10, -20), which lands on
    // exactly the whole image.
    if (clip)
        painter->fillRect(*clip, colour);
    else
        painter->fillRect(painter->transform().inverted().mapRect(QRectF(m_image.rect())), colour);
}

void Surface::fillRect(const QRectF& rect, const QColor& colour)
{
    PainterScope painter(*this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillRect(rect, colour);
}

void Surface::fillEllipse(const QPointF& centre, qreal radiusX, qreal radiusY, const QColor& colour)
{
    PainterScope painter(*this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawEllipse(centre, radiusX, radiusY);
}

void Surface::fillPolygon(const QPolygonF& polygon, const QColor& colour)
{
    PainterScope painter(*this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    painter->fillPath(path, colour);
}

void Surface::drawBitmap(const QImage& source, const QRectF& destination, const QRectF& sourceRect, qreal opacity,
                         Interpolation interpolation)
{
    PainterScope painter(*this);
    painter->setOpacity(opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, interpolation == Interpolation::Linear);
    painter->drawImage(destination, source, sourceRect);
}

void Surface::copyFrom(const QImage& source, const QPointF& origin)
{
    PainterScope painter(*this);
    // Source mode also writes the source's alpha, so transparent pixels erase what was there
    // instead of leaving it visible.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(origin, source);
}

void Surface::drawTextLayout(const TextLayout& layout, const QPointF& origin, const QColor& colour)
{
    PainterScope painter(*this);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    layout.draw(*painter, origin, colour);
}

} // namespace platform
