/*
 * Shows a frame through a GlCanvas and reports when it was swapped. prepare() can upload a frame
 * early; show() swaps that one in if it is the same image, else hands the frame over itself, then
 * runs a nested event loop until the swap, the canvas's end or the timeout. Only a completed swap
 * gives Shown and a time.
 */
#include "platform/graphics/GlPresenter.h"

#include "platform/graphics/GlCanvas.h"
#include "platform/graphics/GlxSupport.h"
#include "platform/system/Clock.h"

#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

#include <utility>

namespace platform {

GlPresenter::GlPresenter(QWidget* host) : Presenter(host)
{
    adoptCanvas(new GlCanvas);
}

GlCanvas* GlPresenter::glCanvas() const
{
    return static_cast<GlCanvas*>(canvas());
}

void GlPresenter::prepare(const QImage& frame)
{
    m_prepared = false;
    if (!targetAvailable())
        return;
    glCanvas()->stageFrame(frame);
    m_prepared = true;
    m_preparedKey = frame.cacheKey();
}

PresentResult GlPresenter::show(const QImage& frame)
{
    PresentResult result;
    // The mark is cleared on each call, so a preparation serves one show. An image altered since
    // has another cacheKey and goes through setFrame.
    const bool prepared = std::exchange(m_prepared, false) && frame.cacheKey() == m_preparedKey;
    if (!targetAvailable())
        return result;
    GlCanvas* gl = glCanvas();
    if (prepared)
        gl->showStaged();
    else
        gl->setFrame(frame);
    tellShown(frame);

    QEventLoop loop;
    bool swapped = false;
    const auto swapConnection = QObject::connect(gl, &QOpenGLWidget::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    // The canvas can be deleted while the loop runs, so gl is not used again until the checks
    // after it have passed.
    const auto goneConnection = QObject::connect(gl, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    gl->update();
    timeout.start(kSwapTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(swapConnection);
    QObject::disconnect(goneConnection);

    if (!swapped || !targetAvailable() || !glCanvas()->isValid() || !glCanvas()->glUsable())
        return result;

    gl->makeCurrent();
    gl->context()->functions()->glFinish();
    std::int64_t stamp = clockTicks();
    // The extension list needs a current context, so it is read at the first completed show and
    // then kept.
    if (!m_omlChecked) {
        m_omlChecked = true;
        m_oml = GlxCapabilities::fromExtensionString(currentGlxExtensions()).omlSyncControl;
    }
    if (m_oml && !isTestClockSet()) {
        std::int64_t ust = 0, msc = 0;
        if (glxWindowSyncValues(static_cast<unsigned long>(host()->window()->winId()), &ust, &msc))
            stamp = ustToTicks(ust, stamp);
    }
    gl->doneCurrent();
    result.status = PresentStatus::Shown;
    result.flipTicks = stamp;
    return result;
}

} // namespace platform
