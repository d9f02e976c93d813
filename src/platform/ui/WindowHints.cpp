#include "platform/ui/WindowHints.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace platform {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window's frame extents as its manager set them, read on Qt's own connection (a question, no
// events); null margins when it has none.
QMargins readFrameExtents(xcb_window_t window)
{
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_atom_t property = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (property == XCB_ATOM_NONE)
        return QMargins();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    QMargins extents;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // The property's order is left, right, top, bottom.
        const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        extents = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    return extents;
}

// Whether the window manager lists the atom among what it supports (none without a manager).
bool managerSupports(Display* display, Atom wanted)
{
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

// Asks the window manager to set the frame extents it would give the window, and waits at most
// waitMs for it to do so; whether it did.
bool requestFrameExtents(Window window, int waitMs)
{
    // A connection of our own: the events it selects on the window are its own, and Qt's connection
    // sees nothing of them.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom extentsAtom = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const Atom requestAtom = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    bool answered = false;
    if (managerSupports(display, requestAtom)) {
        XSelectInput(display, window, PropertyChangeMask);
        XEvent request = {};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = requestAtom;
        request.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &request);
        XFlush(display);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            while (!answered && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                answered = event.type == PropertyNotify && event.xproperty.window == window &&
                           event.xproperty.atom == extentsAtom;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (answered || left <= 0)
                break;
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&connection, 1, int(left)) < 0 && errno != EINTR)
                break;
        }
    }
    XCloseDisplay(display);
    return answered;
}

// Hands the X events of one kind to `take`, for as long as its window lives; Qt still handles every
// event.
class WindowEventWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    WindowEventWatch(QWindow* window, std::uint8_t kind) : QObject(window), m_window(xcb_window_t(window->winId())), m_kind(kind)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowEventWatch() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType == "xcb_generic_event_t" && (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == m_kind)
            take(message);
        return false;
    }

protected:
    virtual void take(const void* event) = 0;

    const xcb_window_t m_window;

private:
    const std::uint8_t m_kind;
};

// Calls its function when the window manager sets or changes the frame extents of its window.
class FrameExtentsWatch : public WindowEventWatch
{
public:
    FrameExtentsWatch(QWindow* window, std::function<void()> changed)
        : WindowEventWatch(window, XCB_PROPERTY_NOTIFY),
          m_property(internAtom(QX11Info::connection(), "_NET_FRAME_EXTENTS")), m_changed(std::move(changed))
    {
    }

protected:
    void take(const void* event) override
    {
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(event);
        // After Qt has taken the events that came with it (the frame's reparenting and placing).
        if (notify->window == m_window && notify->atom == m_property)
            QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
    }

private:
    xcb_atom_t m_property;
    std::function<void()> m_changed;
};

// Tells of the changes of its window's visibility, which the window is made to report in addition to
// the events Qt asks of it.
class CoveringWatch : public WindowEventWatch
{
public:
    CoveringWatch(QWindow* window, std::function<void(bool)> covered)
        : WindowEventWatch(window, XCB_VISIBILITY_NOTIFY), m_covered(std::move(covered))
    {
        xcb_connection_t* connection = QX11Info::connection();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_window), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(connection, m_window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }

protected:
    void take(const void* event) override
    {
        const auto* notify = static_cast<const xcb_visibility_notify_event_t*>(event);
        if (notify->window == m_window)
            m_covered(notify->state != XCB_VISIBILITY_UNOBSCURED);
    }

private:
    std::function<void(bool)> m_covered;
};

// A text property of the window (a name or a class), as far as it can be read.
QString windowText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QString text;
    if (reply && reply->format == 8) {
        const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        // A class holds two texts, each ended by a zero: the instance's and the class's own.
        text = QString::fromUtf8(bytes.split('\0').constFirst());
    }
    std::free(reply);
    return text;
}

} // namespace

bool watchCovering(QWindow* window, std::function<void(bool covered)> covered)
{
    if (!window || !QX11Info::isPlatformX11() || !window->handle())
        return false;
    new CoveringWatch(window, std::move(covered));
    return true;
}

bool compositorRuns(QString* owner)
{
    if (!QX11Info::isPlatformX11())
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen());
    const xcb_atom_t atom = internAtom(connection, selection.constData());
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
    const xcb_window_t window = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (window == XCB_WINDOW_NONE)
        return false;
    if (owner) {
        *owner = windowText(connection, window, internAtom(connection, "_NET_WM_NAME"));
        if (owner->isEmpty())
            *owner = windowText(connection, window, XCB_ATOM_WM_NAME);
        if (owner->isEmpty())
            *owner = windowText(connection, window, XCB_ATOM_WM_CLASS);
    }
    return true;
}

bool requestCompositorBypass(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb") || !window->handle())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom property = XInternAtom(display, "_NET_WM_BYPASS_COMPOSITOR", False);
    const long bypass = 1;
    XChangeProperty(display, Window(window->winId()), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&bypass), 1);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

QMargins windowFrameExtents(QWindow* window, int waitMs)
{
    if (!window || !QX11Info::isPlatformX11() || !window->handle())
        return QMargins();
    const QMargins extents = readFrameExtents(xcb_window_t(window->winId()));
    if (!extents.isNull() || waitMs <= 0 || !requestFrameExtents(Window(window->winId()), waitMs))
        return extents;
    return readFrameExtents(xcb_window_t(window->winId()));
}

bool watchFrameExtents(QWindow* window, std::function<void()> changed)
{
    if (!window || !QX11Info::isPlatformX11() || !window->handle())
        return false;
    new FrameExtentsWatch(window, std::move(changed));
    return true;
}

void useDevicePixels()
{
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(variable);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
}

} // namespace platform
