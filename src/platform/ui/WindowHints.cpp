#include "platform/ui/WindowHints.h"

#include "platform/system/Clock.h"

#include <QAbstractNativeEventFilter>
#include <QRect>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

// Watches the stacking order of the root window's children from a connection and a thread of its own,
// so that a change is stamped when the X server's news of it arrives, not when the window's thread
// next gets to its events. Each look that finds something else over the window than the look before
// is handed to the window's thread, where the program's own windows are told apart.
class CoveringWatch : public QObject
{
public:
    CoveringWatch(QWindow* window, std::function<bool(QWindow*)> mayStayOver,
                  std::function<void(const std::vector<std::uint32_t>&, std::int64_t)> covered)
        : QObject(window), m_window(xcb_window_t(window->winId())), m_mayStayOver(std::move(mayStayOver)),
          m_covered(std::move(covered))
    {
        // The resource ids the server hands the program's own connection: the windows Qt creates.
        const xcb_setup_t* setup = xcb_get_setup(QX11Info::connection());
        m_ownBase = setup->resource_id_base;
        m_idMask = setup->resource_id_mask;
        xcb_connection_t* qt = QX11Info::connection();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(qt, xcb_query_tree(qt, m_window), nullptr);
        m_root = tree ? tree->root : xcb_window_t(QX11Info::appRootWindow());
        std::free(tree);
        m_connection = xcb_connect(DisplayString(QX11Info::display()), nullptr);
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (xcb_connection_has_error(m_connection) || m_stop < 0)
            return;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }

    ~CoveringWatch() override
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop >= 0)
            ::close(m_stop);
        xcb_disconnect(m_connection);
    }

    bool watching() const { return m_thread.joinable(); }

private:
    // What one look found over the window: the program's own windows (their clients' ids) and other
    // programs' (the root's children that hold them).
    struct WindowsAbove
    {
        std::vector<xcb_window_t> own;
        std::vector<xcb_window_t> foreign;
        bool operator==(const WindowsAbove& other) const { return own == other.own && foreign == other.foreign; }
    };

    void run()
    {
        look(platform::clockTicks());
        const int xFd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            // Events read with the replies of the last look wait in the connection's queue.
            bool changed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection)) {
                changed = true;
                std::free(event);
            }
            if (!changed) {
                pollfd fds[2] = {{xFd, POLLIN, 0}, {m_stop, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    return;
                if (fds[1].revents != 0)
                    return;
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                    changed = true;
                    std::free(event);
                }
            }
            const std::int64_t ticks = platform::clockTicks();
            if (xcb_connection_has_error(m_connection))
                return;
            if (changed)
                look(ticks);
        }
    }

    bool isServers(xcb_window_t window) const
    {
        // The root and the compositing managers' overlay window belong to the server itself.
        return (window & ~m_idMask) == 0;
    }
    bool isOwn(xcb_window_t window) const { return (window & ~m_idMask) == m_ownBase; }

    // The child of the root that holds the window (its frame, or the window itself); none when the
    // window is gone.
    xcb_window_t topLevel(xcb_window_t window)
    {
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root)
                return window;
            if (parent == XCB_WINDOW_NONE)
                return XCB_WINDOW_NONE;
            window = parent;
        }
        return XCB_WINDOW_NONE;
    }

    // The program's own window in a child of the root: the child itself, or the client a window
    // manager's frame holds; none for another program's.
    xcb_window_t ownWindowIn(xcb_window_t window, int depth)
    {
        if (isOwn(window))
            return window;
        if (depth == 0)
            return XCB_WINDOW_NONE;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        xcb_window_t found = XCB_WINDOW_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i)
            found = ownWindowIn(children[i], depth - 1);
        std::free(tree);
        return found;
    }

    static QRect rectOf(const xcb_get_geometry_reply_t* geometry)
    {
        const int border = geometry->border_width;
        return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }

    void look(std::int64_t ticks)
    {
        const xcb_window_t top = topLevel(m_window);
        if (top == XCB_WINDOW_NONE)
            return;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return;
        // Bottom to top.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        int at = 0;
        while (at < count && children[at] != top)
            ++at;
        std::vector<xcb_window_t> above(children + std::min(at + 1, count), children + count);
        std::free(tree);
        if (at == count)
            return;
        xcb_get_geometry_reply_t* topGeometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, top), nullptr);
        if (!topGeometry)
            return;
        const QRect area = rectOf(topGeometry);
        std::free(topGeometry);

        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (xcb_window_t window : above) {
            attributes.push_back(xcb_get_window_attributes(m_connection, window));
            geometries.push_back(xcb_get_geometry(m_connection, window));
        }
        WindowsAbove found;
        for (std::size_t i = 0; i < above.size(); ++i) {
            xcb_get_window_attributes_reply_t* state = xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_connection, geometries[i], nullptr);
            const bool over = state && geometry && state->map_state == XCB_MAP_STATE_VIEWABLE
                && state->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && !isServers(above[i])
                && rectOf(geometry).intersects(area);
            std::free(state);
            std::free(geometry);
            if (!over)
                continue;
            const xcb_window_t own = ownWindowIn(above[i], 3);
            if (own != XCB_WINDOW_NONE)
                found.own.push_back(own);
            else
                found.foreign.push_back(above[i]);
        }
        // Over the window still, or again: the window was raised and the other came back over it between
        // two looks, which see the same windows above it. That is news too.
        const bool again = m_looked && found == m_last;
        if (again && found.own.empty() && found.foreign.empty())
            return;
        m_looked = true;
        m_last = found;
        QMetaObject::invokeMethod(this, [this, found, ticks, again] { take(found, ticks, again); }, Qt::QueuedConnection);
    }

    // On the window's thread.
    void take(const WindowsAbove& above, std::int64_t ticks, bool again)
    {
        std::vector<std::uint32_t> covering(above.foreign.cbegin(), above.foreign.cend());
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (xcb_window_t id : above.own) {
            const auto own = std::find_if(windows.cbegin(), windows.cend(),
                                          [id](const QWindow* w) { return w->handle() && xcb_window_t(w->winId()) == id; });
            // A window of the program's that is no window of its own making (a platform's helper) never counts.
            if (own != windows.cend() && !m_mayStayOver(*own))
                covering.push_back(id);
        }
        if (covering == m_covering && !(again && !covering.empty()))
            return;
        m_covering = covering;
        m_covered(covering, ticks);
    }

    const xcb_window_t m_window;
    std::function<bool(QWindow*)> m_mayStayOver;
    std::function<void(const std::vector<std::uint32_t>&, std::int64_t)> m_covered;
    std::uint32_t m_ownBase = 0;
    std::uint32_t m_idMask = 0;
    xcb_window_t m_root = 0;
    xcb_connection_t* m_connection = nullptr;
    int m_stop = -1;
    std::thread m_thread;
    // The watch thread's last look.
    WindowsAbove m_last;
    bool m_looked = false;
    // The window's thread's view.
    std::vector<std::uint32_t> m_covering;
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

bool watchCovering(QWindow* window, std::function<bool(QWindow* own)> mayStayOver,
                   std::function<void(const std::vector<std::uint32_t>& covering, std::int64_t atTicks)> covered)
{
    if (!window || !QX11Info::isPlatformX11() || !window->handle())
        return false;
    auto* watch = new CoveringWatch(window, std::move(mayStayOver), std::move(covered));
    if (watch->watching())
        return true;
    delete watch;
    return false;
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
