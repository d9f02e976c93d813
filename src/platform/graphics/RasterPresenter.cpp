#include "platform/graphics/RasterPresenter.h"

#include "platform/system/Clock.h"

#include <QPainter>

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
        painter.fillRect(rect(), Qt::black);
        if (!frame.isNull())
            painter.drawImage(0, 0, frame);
    }
};

} // namespace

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
    result.status = PresentStatus::Shown;
    result.flipTicks = clockTicks();
    return result;
}

} // namespace platform
