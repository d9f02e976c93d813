#include "platform/graphics/RasterPresenter.h"

#include "platform/graphics/ServerTime.h"
#include "platform/graphics/WindowPictureClock.h"
#include "platform/system/Clock.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <QtMath>
#include <QPainter>
#include <QRegion>
#include <QX11Info>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

class RasterCanvas : public QWidget {
public:
    // Until its first frame the canvas paints nothing: the window beneath shows (its screen colour).
    RasterCanvas() { setAttribute(Qt::WA_NoSystemBackground); }

    void setFrame(const QImage& image)
    {
        frame = image;
        if (!frame.isNull() && !testAttribute(Qt::WA_OpaquePaintEvent))
            setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The canvas's pixels with its top-left corner at origin, of the frame given. One frame pixel is
    // one device pixel, however Qt scales the widget.
    void paintFrame(QPainter& painter, QPoint origin, const QImage& image) const
    {
        if (image.isNull())
            return;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Each pixel is written once: the frame, and black only where the frame does not reach.
        QRegion uncovered(QRect(origin, size()));
        const qreal ratio = devicePixelRatioF();
        if (ratio == 1.0) {
            painter.drawImage(origin, image);
            uncovered -= QRect(origin, image.size());
        } else {
            const QSizeF scaled = QSizeF(image.size()) / ratio;
            painter.drawImage(QRectF(origin, scaled), image);
            uncovered -= QRect(origin, QSize(qCeil(scaled.width()), qCeil(scaled.height())));
        }
        for (const QRect& band : uncovered)
            painter.fillRect(band, Qt::black);
    }

    // The frame on the screen: what a repaint of the canvas shows, never a frame not yet handed over.
    QImage frame;

    // Repaints of the canvas by the window system or by Qt (an expose, an update of the window):
    // each may have painted over a prepared frame in the backing store.
    int repaints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++repaints;
        QPainter painter(this);
        paintFrame(painter, QPoint(0, 0), frame);
    }
};

// An expose makes Qt send the window's backing store to the screen as it is; while a prepared frame
// waits in it, the store first takes back the frame on the screen there.
class ExposeGuard : public QObject {
public:
    explicit ExposeGuard(std::function<void()> beforeExpose) : m_beforeExpose(std::move(beforeExpose)) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            m_beforeExpose();
        return false;
    }

private:
    std::function<void()> m_beforeExpose;
};

} // namespace

std::int64_t RasterPresenter::confirmReceived()
{
    // The repaint only queued the image for the server (a shared-memory put where the server offers
    // it). The server answers requests in order, so its answer to a request sent on Qt's own
    // connection after the put proves the image is in the window: that, not the hand-over, is the
    // moment the frame is shown. Without an X server (offscreen) the repaint is the whole show.
    if (!QX11Info::isPlatformX11())
        return clockTicks();
    const std::int64_t stamp = serverRoundTripStamp(QX11Info::connection());
    return stamp ? stamp : clockTicks();
}

RasterPresenter::RasterPresenter(QWidget* host) : Presenter(host)
{
    adoptCanvas(new RasterCanvas);
    if (host && host->window()->windowHandle()) {
        m_exposeWindow = host->window()->windowHandle();
        m_exposeGuard = std::make_unique<ExposeGuard>([this] { withdrawPrepared(); });
        m_exposeWindow->installEventFilter(m_exposeGuard.get());
    }
}

RasterPresenter::~RasterPresenter()
{
    if (m_exposeWindow && m_exposeGuard)
        m_exposeWindow->removeEventFilter(m_exposeGuard.get());
}

void RasterPresenter::withdrawPrepared()
{
    if (!std::exchange(m_prepared, false))
        return;
    m_stored = QImage();
    QWidget* canvas = this->canvas();
    if (!canvas || !host() || m_preparedChange.isEmpty())
        return;
    // The prepared parts painted again as the screen has them (a repaint sends nothing new); show()
    // then paints its frame whole.
    canvas->repaint(m_preparedChange.translated(-canvas->mapTo(host()->window(), QPoint(0, 0))));
}

QRegion RasterPresenter::changedRegion(const QImage& before, const QImage& after)
{
    const QRect whole = after.rect();
    if (before.isNull() || before.size() != after.size() || before.format() != after.format() || after.depth() % 8)
        return QRegion(whole);
    if (before.constBits() == after.constBits())
        return QRegion();
    const int width = after.width();
    const size_t pixelBytes = size_t(after.depth() / 8);
    const size_t rowBytes = size_t(width) * pixelBytes;
    const size_t tileBytes = size_t(kTileWidth) * pixelBytes;
    const int columns = (width + kTileWidth - 1) / kTileWidth;
    std::vector<char> changed(static_cast<size_t>(columns), 0);
    QVector<QRect> bands;
    int aboveCount = 0; // the rectangles at the end of `bands` that make the band last added
    for (int top = 0; top < after.height(); top += kTileHeight) {
        const int bottom = std::min(top + kTileHeight, after.height());
        std::fill(changed.begin(), changed.end(), 0);
        bool any = false;
        for (int y = top; y < bottom; ++y) {
            const uchar* was = before.constScanLine(y);
            const uchar* is = after.constScanLine(y);
            // Most rows of a frame are as they were: one compare of the row clears them.
            if (std::memcmp(was, is, rowBytes) == 0)
                continue;
            for (int column = 0; column < columns; ++column) {
                if (changed[size_t(column)])
                    continue;
                const size_t offset = size_t(column) * tileBytes;
                if (std::memcmp(was + offset, is + offset, std::min(tileBytes, rowBytes - offset)) != 0) {
                    changed[size_t(column)] = 1;
                    any = true;
                }
            }
        }
        if (!any)
            continue;
        // Neighbouring tiles of a band join, as a region's bands must; a band that changed the
        // same columns as the band just above joins that one, so that each part is one put.
        QVector<QRect> band;
        for (int column = 0; column < columns;) {
            if (!changed[size_t(column)]) {
                ++column;
                continue;
            }
            int end = column;
            while (end < columns && changed[size_t(end)])
                ++end;
            const int left = column * kTileWidth;
            band.append(QRect(left, top, std::min(end * kTileWidth, width) - left, bottom - top));
            column = end;
        }
        const auto sameColumns = [&] {
            if (aboveCount != band.size() || bands.isEmpty() || bands.last().bottom() + 1 != top)
                return false;
            for (int i = 0; i < band.size(); ++i) {
                const QRect& above = bands[bands.size() - aboveCount + i];
                if (above.left() != band[i].left() || above.width() != band[i].width())
                    return false;
            }
            return true;
        };
        if (sameColumns()) {
            for (int i = bands.size() - aboveCount; i < bands.size(); ++i)
                bands[i].setBottom(bottom - 1);
        } else {
            bands += band;
            aboveCount = band.size();
        }
    }
    QRegion region;
    region.setRects(bands.constData(), bands.size());
    return region;
}

void RasterPresenter::prepare(const QImage& frame)
{
    // A frame prepared over one that never went out: what changed for that one is not on the screen
    // either, and goes out with this one.
    const QRegion unshown = std::exchange(m_prepared, false) ? m_preparedChange : QRegion();
    if (!targetAvailable() || !QX11Info::isPlatformX11()) {
        m_stored = QImage();
        return;
    }
    // Painting past the widgets would cover any control that shows over the canvas.
    for (QObject* child : host()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != canvas() && widget->isVisible()) {
            // Until a whole frame is painted again, the store may hold the control's pixels.
            m_stored = QImage();
            return;
        }
    }
    QWidget* window = host()->window();
    QBackingStore* store = window->backingStore();
    if (!store || !window->windowHandle()) {
        m_stored = QImage();
        return;
    }
    auto* canvas = static_cast<RasterCanvas*>(this->canvas());
    // The changed parts are found in frame pixels: under Qt's scaling, show() paints the frame whole.
    if (canvas->devicePixelRatioF() != 1.0) {
        m_stored = QImage();
        return;
    }
    // A repaint of the canvas since the store was last known painted the frame on the screen there.
    if (canvas->repaints != m_knownRepaints)
        m_stored = QImage();
    // What a repaint of the canvas would paint: a later expose repaints the same pixels.
    const QRect area(canvas->mapTo(window, QPoint(0, 0)), canvas->size());
    // A window that has not been painted yet has no store of its size: show() paints it whole.
    if (!QRect(QPoint(0, 0), store->size()).contains(area)) {
        m_stored = QImage();
        return;
    }
    // Only what differs from the frame already in the store is painted and later sent: the copy to
    // the server is most of what a frame's hand-over costs.
    // A frame of another size changes the black around it too: it is painted whole.
    const bool stored = !m_stored.isNull() && m_stored.size() == frame.size() && area == m_storedArea
        && store->size() == m_storeSize;
    const QRegion change = stored ? changedRegion(m_stored, frame).translated(area.topLeft()) : QRegion(area);
    if (!change.isEmpty()) {
        store->beginPaint(change);
        if (!store->paintDevice()) {
            store->endPaint();
            m_stored = QImage();
            return;
        }
        {
            QPainter painter(store->paintDevice());
            if (stored) {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect& rect : change)
                    painter.drawImage(rect.topLeft(), frame, rect.translated(-area.topLeft()));
            } else {
                canvas->paintFrame(painter, area.topLeft(), frame);
            }
        }
        store->endPaint();
    }
    m_prepared = true;
    m_knownRepaints = canvas->repaints;
    m_preparedKey = frame.cacheKey();
    m_preparedChange = change + unshown;
    m_stored = frame;
    m_storedArea = area;
    m_storeSize = store->size();
}

PresentResult RasterPresenter::show(const QImage& frame)
{
    PresentResult result;
    if (!targetAvailable()) {
        m_prepared = false;
        return result;
    }
    auto* canvas = static_cast<RasterCanvas*>(this->canvas());
    // A repaint since the preparation painted the frame on the screen over parts of the prepared one.
    const bool prepared = std::exchange(m_prepared, false) && frame.cacheKey() == m_preparedKey
        && canvas->repaints == m_knownRepaints;
    canvas->setFrame(frame);
    tellShown(frame);
    if (prepared) {
        if (!m_preparedChange.isEmpty())
            host()->window()->backingStore()->flush(m_preparedChange, host()->window()->windowHandle());
        m_knownRepaints = canvas->repaints;
        result.status = PresentStatus::Shown;
        result.flipTicks = confirmReceived();
        return result;
    }
    m_stored = QImage();
    // A whole repaint is what a window with views of its own over the canvas (a web page's) makes.
    // Such a window composes its widgets with the views' pictures, and puts the image to the server
    // in a way a round trip on the connection cannot be sure to follow (ms before it, or after):
    // the frame's time is the server's own for the first picture of the canvas after the mark. The
    // clock is the show's alone: the clocks of a window share the events of its pictures.
    QWidget* window = host()->window();
    std::unique_ptr<WindowPictureClock> clock;
    if (QX11Info::isPlatformX11()) {
        clock = std::make_unique<WindowPictureClock>(std::uint32_t(window->winId()));
        clock->mark();
    }
    canvas->repaint();
    // Such a window also puts off a repaint that comes within a refresh of its last composition to
    // its next pass of events, which the run may reach tens of ms later: the frame would come then.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    m_knownRepaints = canvas->repaints;
    result.status = PresentStatus::Shown;
    result.flipTicks = confirmReceived();
    if (clock) {
        const qreal ratio = canvas->devicePixelRatioF();
        const QRect area(canvas->mapTo(window, QPoint(0, 0)) * ratio, canvas->size() * ratio);
        if (const std::int64_t picture = clock->firstPictureAfterMark(area))
            result.flipTicks = std::min(result.flipTicks, picture);
    }
    return result;
}

} // namespace platform
