/*
 * Ties a canvas child to its host widget for the presenters built on it, and picks which presenter
 * a host gets. Once adoptCanvas() has run, an event filter carries host resizes to the canvas.
 * Host and canvas are held weakly, so either may be destroyed first.
 */
#include "platform/graphics/Presenter.h"

#include "platform/graphics/GlPresenter.h"
#include "platform/graphics/RasterPresenter.h"

#include <QEvent>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> forceGlPresenter{false};

// Keeps the canvas at the host's size.
class CanvasResizer : public QObject {
public:
    CanvasResizer(QWidget* host, QWidget* canvas) : m_host(host), m_canvas(canvas) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize && m_canvas)
            m_canvas->setGeometry(0, 0, m_host->width(), m_host->height());
        // False lets the host still handle its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_canvas;
};

} // namespace

Presenter::Presenter(QWidget* host) : m_host(host) {}

Presenter::~Presenter()
{
    if (m_host && m_resizer)
        m_host->removeEventFilter(m_resizer.get());
    // Null if the host, as parent, has already deleted the canvas, so it is never freed twice.
    delete m_canvas.data();
}

void Presenter::adoptCanvas(QWidget* canvas)
{
    m_canvas = canvas;
    // Scrolling moves the controls over the canvas, never the canvas itself.
    canvas->setProperty("presenterCanvas", true);
    if (!m_host)
        return;
    canvas->setParent(m_host);
    canvas->setGeometry(0, 0, m_host->width(), m_host->height());
    canvas->lower();
    // A child given to an already visible parent stays hidden until shown, and targetAvailable()
    // would then refuse it.
    canvas->show();
    m_resizer = std::make_unique<CanvasResizer>(m_host, canvas);
    m_host->installEventFilter(m_resizer.get());
}

void Presenter::prepare(const QImage&) {}

bool Presenter::targetAvailable() const
{
    // isVisible() is also false while an ancestor is hidden.
    return m_host && m_canvas && m_canvas->isVisible();
}

void Presenter::tellShown(const QImage& frame)
{
    if (m_canvas)
        m_canvas->setProperty(kShownFrameProperty, QVariant::fromValue(ShownFrame{frame}));
}

std::unique_ptr<Presenter> Presenter::create(QWidget* host, VBlankKind source)
{
    if (!host)
        return nullptr;
    if (source == VBlankKind::Real || forceGl())
        return std::make_unique<GlPresenter>(host);
    return std::make_unique<RasterPresenter>(host);
}

void Presenter::setForceGl(bool force)
{
    forceGlPresenter.store(force);
}

bool Presenter::forceGl()
{
    return forceGlPresenter.load();
}

} // namespace platform
