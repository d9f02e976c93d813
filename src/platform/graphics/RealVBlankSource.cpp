/*
 * Times the display's vertical blanks with a tiny GL window and a context of its own. open() must
 * succeed before wait() can: it builds both, pumps events until the window is exposed and picks
 * one of two ways to wait. A successful wait() stores the blank's tick in m_last and copies it to
 * the atomic m_published. nextBlankAfter() reads that copy and the fixed rate, so another thread
 * can predict while wait() blocks.
 */
#include "platform/graphics/RealVBlankSource.h"

#include "platform/graphics/GlxSupport.h"
#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

namespace platform {

RealVBlankSource::RealVBlankSource(double hz, QScreen* screen, Mode mode)
    : m_hz(pacingRefreshRate(hz)), m_screen(screen), m_mode(mode)
{
}

RealVBlankSource::~RealVBlankSource()
{
    // open() and wait() leave the context current on the window, so it is let go while the window
    // still exists.
    if (m_context)
        m_context->doneCurrent();
    m_context.reset();
    m_window.reset();
}

bool RealVBlankSource::isOpen() const
{
    return m_context && m_window;
}

bool RealVBlankSource::open(QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        // With both gone isOpen() is false, so wait() refuses and a later open() starts afresh.
        m_context.reset();
        m_window.reset();
        return false;
    };
    if (!qGuiApp)
        return fail(QStringLiteral("no GUI application"));
    QScreen* screen = m_screen ? m_screen : QGuiApplication::primaryScreen();
    if (!screen)
        return fail(QStringLiteral("no screen"));

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);

    // The context first: without GL there is no point in a GL window.
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    m_context->setScreen(screen);
    if (!m_context->create())
        return fail(QStringLiteral("no OpenGL context"));

    m_window = std::make_unique<QWindow>(screen);
    m_window->setSurfaceType(QSurface::OpenGLSurface);
    // The format the context really got, which may differ from the one requested, so that
    // makeCurrent() finds the two compatible.
    m_window->setFormat(m_context->format());
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                       | Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint);
    // A few pixels in the screen's corner: large enough to be composed and paced, small enough not
    // to be noticed.
    m_window->setGeometry(QRect(screen->geometry().topLeft(), QSize(4, 4)));
    m_window->create();

    m_window->show();
    QElapsedTimer timer;
    timer.start();
    while (!m_window->isExposed() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!m_window->isExposed())
        return fail(QStringLiteral("window not exposed"));
    if (!m_context->makeCurrent(m_window.get()))
        return fail(QStringLiteral("no OpenGL context"));
    m_extensions = currentGlxExtensions();
    m_useOml = m_mode == Mode::Auto && GlxCapabilities::fromExtensionString(m_extensions).omlSyncControl;
    // Gives nextBlankAfter() a base to count from before the first wait() has returned.
    m_last = clockTicks();
    m_published = m_last;
    return true;
}

bool RealVBlankSource::wait()
{
    if (!isOpen() || !m_context->makeCurrent(m_window.get()))
        return false;
    if (m_useOml) {
        std::int64_t ust = 0, msc = 0, sbc = 0;
        // If the count reads 500, this waits for 501, however long ago blank 500 was.
        if (!glxSyncValues(&ust, &msc, &sbc) || !glxWaitForMsc(msc + 1, &ust, &msc))
            return false;
        const std::int64_t now = clockTicks();
        m_last = isTestClockSet() ? now : ustToTicks(ust, now);
        m_published = m_last;
        return true;
    }
    // Re-draw the (black) frame and swap it: at swap interval 1 the swap completes on the blank.
    QOpenGLFunctions* gl = m_context->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    m_context->swapBuffers(m_window.get());
    gl->glFinish();
    m_last = clockTicks();
    m_published = m_last;
    return true;
}

std::int64_t RealVBlankSource::nextBlankAfter(std::int64_t now) const
{
    const std::int64_t last = m_published.load();
    const double period = double(kClockFrequency) / m_hz;
    if (last <= 0 || period <= 0.0)
        return now + std::int64_t(period);
    // A blank published after the caller read its clock is itself the answer.
    if (last > now)
        return last;
    // Whole periods since the last blank, plus one: with last 1000, a period of 100 and now 1250,
    // n is 3 and the answer 1300. When now equals last, n is 1.
    const std::int64_t n = std::int64_t(double(now - last) / period) + 1;
    return last + std::int64_t(double(n) * period);
}

} // namespace platform
