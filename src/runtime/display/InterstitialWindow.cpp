/*
 * Keeps one cover window and its colour as two separate pieces of process-wide state, so the
 * colour can be set before a window exists. Setting it repaints nothing: show copies it into the
 * surface, which it makes on the first call and reuses later. Nothing here is locked, and the
 * widget calls belong on the GUI thread.
 */
#include "runtime/display/InterstitialWindow.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindow.h"

#include <QColor>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace vortelan {

namespace {

constexpr std::uint32_t whiteColorRef = 0x00FFFFFFu;

std::uint32_t s_interstitialColor = whiteColorRef;
InterstitialWindow* s_instance = nullptr;

QColor fromColorRef(std::uint32_t colorRef)
{
    // The low byte is red: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(colorRef & 0xFFu), int((colorRef >> 8) & 0xFFu), int((colorRef >> 16) & 0xFFu));
}

// Where the window goes: the primary run window's place; the primary screen when no run window was
// ever made, since a window without size would leave the desktop in view.
QRect coveredRect()
{
    const Rect rect = primaryWindowRect();
    if (rect.w > 0 && rect.h > 0)
        return QRect(rect.x, rect.y, rect.w, rect.h);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return platform::deviceGeometry(screen);
    return QRect();
}

} // namespace

// Paints nothing but its fill colour, and only where the window system asks for it.
class InterstitialWindow::Surface : public QWidget
{
public:
    Surface() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setWindowTitle(QStringLiteral("Vortelan Interstitial Window"));
        // With these two attributes Qt clears nothing before paintEvent, so no other colour
        // flashes up; in return paintEvent has to fill the whole rectangle it is given.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::ArrowCursor);
    }

    std::uint32_t fillColor = whiteColorRef;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), fromColorRef(fillColor));
    }
};

InterstitialWindow::InterstitialWindow() = default;

InterstitialWindow::~InterstitialWindow()
{
    // The constructor is public, so an object other than the shared one may be destroyed, and that
    // must leave the shared pointer alone.
    if (s_instance == this)
        s_instance = nullptr;
}

InterstitialWindow* InterstitialWindow::instance()
{
    return s_instance;
}

InterstitialWindow& InterstitialWindow::ensureInstance()
{
    if (!s_instance)
        s_instance = new InterstitialWindow;
    return *s_instance;
}

void InterstitialWindow::release()
{
    delete s_instance;
    s_instance = nullptr;
    s_interstitialColor = whiteColorRef;
}

void InterstitialWindow::show()
{
    if (m_surface) {
        m_surface->fillColor = s_interstitialColor;
        // A visible surface is repainted synchronously, so it has the new colour before it is
        // moved and raised.
        if (m_surface->isVisible())
            m_surface->repaint();
    } else {
        m_surface = std::make_unique<Surface>();
        m_surface->fillColor = s_interstitialColor;
    }
    // Worked out anew on each call, so a reused surface follows a run window that has changed
    // place.
    const QRect rect = coveredRect();
    platform::setDeviceGeometry(m_surface.get(), rect);
    m_surface->show();
    m_surface->raise();

    waitMsPumpingMessages(appearWaitMs);
    // Raised a second time because the window system may have restacked windows while the messages
    // were pumped.
    m_surface->raise();
    m_surface->activateWindow();
    waitMsPumpingMessages(foregroundWaitMs);
}

void InterstitialWindow::hide()
{
    // The surface is hidden, not destroyed, so window() stays non-null and the next show reuses
    // it.
    if (m_surface)
        m_surface->hide();
}

bool InterstitialWindow::isVisible() const
{
    return m_surface && m_surface->isVisible();
}

QWidget* InterstitialWindow::window() const
{
    return m_surface.get();
}

std::uint32_t interstitialColor()
{
    return s_interstitialColor;
}

void setInterstitialColor(std::uint32_t colorRef)
{
    s_interstitialColor = colorRef;
}

} // namespace vortelan
