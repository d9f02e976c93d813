#include "platform/graphics/RasterPresenter.h"

#include "platform/system/Clock.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace platform {

namespace {

class RasterCanvas : public QWidget {
public:
    RasterCanvas()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // The canvas's pixels with its top-left corner at origin.
    void paintFrame(QPainter& painter, QPoint origin) const
    {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Each pixel is written once: the frame, and black only where the frame does not reach.
        QRegion uncovered(QRect(origin, size()));
        if (!frame.isNull()) {
            painter.drawImage(origin, frame);
            uncovered -= QRect(origin, frame.size());
        }
        for (const QRect& band : uncovered)
            painter.fillRect(band, Qt::black);
    }

    QImage frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintFrame(painter, QPoint(0, 0));
    }
};

} // namespace

void RasterPresenter::confirmReceived()
{
    // The repaint only queued the image for the server (a shared-memory put where the server offers
    // it). The server answers requests in order, so the reply to a request sent on Qt's own
    // connection after the put proves the image is in the window: that, not the hand-over, is the
    // moment the frame is shown. Without an X server (offscreen) the repaint is the whole show.
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection || xcb_connection_has_error(connection))
        return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

RasterPresenter::RasterPresenter(QWidget* host) : Presenter(host)
{
    adoptCanvas(new RasterCanvas);
}

void RasterPresenter::prepare(const QImage& frame)
{
    m_prepared = false;
    if (!targetAvailable() || !QX11Info::isPlatformX11())
        return;
    // Painting past the widgets would cover any control that shows over the canvas.
    for (QObject* child : host()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != canvas() && widget->isVisible())
            return;
    }
    QWidget* window = host()->window();
    QBackingStore* store = window->backingStore();
    if (!store || !window->windowHandle())
        return;
    auto* canvas = static_cast<RasterCanvas*>(this->canvas());
    canvas->frame = frame;
    // What a repaint of the canvas would paint: a later expose repaints the same pixels.
    const QRect area(canvas->mapTo(window, QPoint(0, 0)), canvas->size());
    store->beginPaint(area);
    {
        QPainter painter(store->paintDevice());
        canvas->paintFrame(painter, area.topLeft());
    }
    store->endPaint();
    m_prepared = true;
    m_preparedKey = frame.cacheKey();
    m_preparedArea = area;
}

PresentResult RasterPresenter::show(const QImage& frame)
{
    PresentResult result;
    const bool prepared = std::exchange(m_prepared, false) && frame.cacheKey() == m_preparedKey;
    if (!targetAvailable())
        return result;
    auto* canvas = static_cast<RasterCanvas*>(this->canvas());
    if (prepared) {
        host()->window()->backingStore()->flush(m_preparedArea, host()->window()->windowHandle());
    } else {
        canvas->frame = frame;
        canvas->repaint();
    }
    confirmReceived();
    result.status = PresentStatus::Shown;
    result.flipTicks = clockTicks();
    return result;
}

} // namespace platform
