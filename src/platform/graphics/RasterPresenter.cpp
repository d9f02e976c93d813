#include "platform/graphics/RasterPresenter.h"

#include "platform/system/Clock.h"

#include <QPainter>
#include <QRegion>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

namespace {

class RasterCanvas : public QWidget {
public:
    RasterCanvas()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    QImage frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Each pixel is written once: the frame, and black only where the frame does not reach.
        QRegion uncovered(rect());
        if (!frame.isNull()) {
            painter.drawImage(0, 0, frame);
            uncovered -= QRect(QPoint(0, 0), frame.size());
        }
        for (const QRect& band : uncovered)
            painter.fillRect(band, Qt::black);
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

PresentResult RasterPresenter::show(const QImage& frame)
{
    PresentResult result;
    if (!targetAvailable())
        return result;
    auto* canvas = static_cast<RasterCanvas*>(this->canvas());
    canvas->frame = frame;
    canvas->repaint();
    confirmReceived();
    result.status = PresentStatus::Shown;
    result.flipTicks = clockTicks();
    return result;
}

} // namespace platform
