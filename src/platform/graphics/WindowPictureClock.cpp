#include "platform/graphics/WindowPictureClock.h"

#include "platform/graphics/ServerTime.h"
#include "platform/system/Clock.h"

#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <cstring>

namespace platform {

namespace {

// The property whose changes mark the application's requests; its value is never read.
const char kMarkName[] = "_VORTELAN_PICTURE_MARK";

struct OwnConnection
{
    xcb_connection_t* connection = nullptr;
    int damageEvents = -1; // the first event number of DAMAGE; -1 without it
};

// One for the process, opened on first use on the application's display: every window followed
// shares it, one after the other.
const OwnConnection& ownConnection()
{
    static const OwnConnection own = [] {
        OwnConnection made;
        Display* display = QX11Info::display();
        if (!display)
            return made;
        made.connection = xcb_connect(DisplayString(display), nullptr);
        if (!made.connection || xcb_connection_has_error(made.connection)) {
            if (made.connection)
                xcb_disconnect(made.connection);
            made.connection = nullptr;
            return made;
        }
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(made.connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return made;
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(made.connection, xcb_damage_query_version(made.connection, 1, 1), nullptr);
        if (!version)
            return made;
        std::free(version);
        made.damageEvents = damage->first_event;
        return made;
    }();
    return own;
}

xcb_atom_t markAtom(xcb_connection_t* application)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            application, xcb_intern_atom(application, 0, std::uint16_t(std::strlen(kMarkName)), kMarkName), nullptr);
        if (reply) {
            atom = reply->atom;
            std::free(reply);
        }
    }
    return atom;
}

// How many clocks follow each window: the window's events for the connection are selected while any
// does.
std::map<std::uint32_t, int>& clocksOfWindows()
{
    static std::map<std::uint32_t, int> clocks;
    return clocks;
}

// Waits until the server has handled every request sent before on the connection.
void roundTrip(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

WindowPictureClock::WindowPictureClock(std::uint32_t window)
{
    // Under the test clock a stamp of the server's would stand beside the clock it has set.
    if (window == 0 || !QX11Info::isPlatformX11() || isTestClockSet())
        return;
    xcb_connection_t* application = QX11Info::connection();
    const OwnConnection& own = ownConnection();
    if (!application || !own.connection || own.damageEvents < 0 || xcb_connection_has_error(own.connection))
        return;
    m_markAtom = markAtom(application);
    if (m_markAtom == XCB_ATOM_NONE)
        return;
    m_window = window;
    ++clocksOfWindows()[window];
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(own.connection, window, XCB_CW_EVENT_MASK, events);
    m_damage = xcb_generate_id(own.connection);
    xcb_damage_create(own.connection, m_damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // Every mark and picture from now on is this clock's: what the application sent before is
    // handled, and what the server made of it is read and dropped.
    roundTrip(application);
    roundTrip(own.connection);
    while (xcb_generic_event_t* event = xcb_poll_for_event(own.connection))
        std::free(event);
}

WindowPictureClock::~WindowPictureClock()
{
    if (!watching())
        return;
    const OwnConnection& own = ownConnection();
    xcb_damage_destroy(own.connection, m_damage);
    if (--clocksOfWindows()[m_window] == 0) {
        clocksOfWindows().erase(m_window);
        const std::uint32_t none[] = {0};
        xcb_change_window_attributes(own.connection, m_window, XCB_CW_EVENT_MASK, none);
    }
    xcb_flush(own.connection);
}

void WindowPictureClock::mark()
{
    if (!watching())
        return;
    xcb_connection_t* application = QX11Info::connection();
    ++m_marksMade;
    m_found = false;
    xcb_change_property(application, XCB_PROP_MODE_REPLACE, m_window, m_markAtom, XCB_ATOM_CARDINAL, 32, 1, &m_marksMade);
    xcb_flush(application);
}

std::int64_t WindowPictureClock::firstPictureAfterMark(const QRect& area)
{
    if (!watching() || m_marksMade == 0)
        return 0;
    if (!m_found) {
        roundTrip(QX11Info::connection());
        roundTrip(ownConnection().connection);
        takeEvents(area);
    }
    if (!m_found)
        return 0;
    return boundByServerTime(m_foundMs, clockTicks(), serverClockSlackMs());
}

void WindowPictureClock::takeEvents(const QRect& area)
{
    const OwnConnection& own = ownConnection();
    while (xcb_generic_event_t* event = xcb_poll_for_event(own.connection)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->window == m_window && property->atom == m_markAtom && ++m_marksSeen == m_marksMade)
                m_found = false;
        } else if (type == own.damageEvents + XCB_DAMAGE_NOTIFY) {
            const auto* damage = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            const QRect changed(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
            if (damage->damage == m_damage && m_marksSeen == m_marksMade && !m_found && changed.intersects(area)) {
                m_found = true;
                m_foundMs = damage->timestamp;
            }
        }
        std::free(event);
    }
}

} // namespace platform
