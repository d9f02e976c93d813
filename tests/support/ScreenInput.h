#pragma once

// A participant's hands and eyes on an X server, from a connection of the caller's own: key and
// button presses and pointer moves sent through XTEST, and the pictures the server's DAMAGE events
// tell of, read back as the colours a part of the screen shows. The benchmarks and the end-to-end
// runs that time the program against its screen share them.
#include "platform/graphics/ServerTime.h"

#include <QRect>
#include <QRgb>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace screeninput {

// XTEST's FakeInput as the protocol has it: one request needs no library of its own.
inline xcb_extension_t xtestExtension = {"XTEST", 0};

// Whether the server offers XTEST.
inline bool hasXTest(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xtestExtension);
    return xtest && xtest->present;
}

// One input event as if a device made it: type XCB_KEY_PRESS / XCB_KEY_RELEASE (detail a keycode),
// XCB_BUTTON_PRESS / XCB_BUTTON_RELEASE (detail a button) or XCB_MOTION_NOTIFY (to x, y of the root).
// Sent at once; the server stamps it when it handles the request.
inline void fakeInput(xcb_connection_t* connection, xcb_window_t root, std::uint8_t type, std::uint8_t detail,
                      std::int16_t x = 0, std::int16_t y = 0)
{
    struct
    {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint8_t type, detail;
        std::uint8_t pad0[2];
        std::uint32_t time;
        std::uint32_t root;
        std::uint8_t pad1[8];
        std::int16_t rootX, rootY;
        std::uint8_t pad2[7];
        std::uint8_t deviceId;
    } request{};
    static_assert(sizeof(request) == 36, "FakeInput is 36 bytes");
    request.type = type;
    request.detail = detail;
    request.root = root;
    request.rootX = x;
    request.rootY = y;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    static const xcb_protocol_request_t kind = {2, &xtestExtension, 2 /* FakeInput */, 1};
    xcb_send_request(connection, 0, parts + 2, &kind);
    xcb_flush(connection);
}

// The keycode of a keysym on the server's keyboard; 0 without one.
inline std::uint8_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr);
    std::uint8_t found = 0;
    if (mapping) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int key = 0; key < count && !found; ++key) {
            for (int i = 0; i < mapping->keysyms_per_keycode; ++i) {
                if (keysyms[key * mapping->keysyms_per_keycode + i] == keysym)
                    found = std::uint8_t(setup->min_keycode + key);
            }
        }
        std::free(mapping);
    }
    return found;
}

// Asks for DAMAGE events of every change of the root window; the first event number of the extension,
// or -1 when the server offers no DAMAGE.
inline int watchRootDamage(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        return -1;
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_damage_create(connection, xcb_generate_id(connection), root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection);
    return damage->first_event;
}

// The moment (monotonic clock ticks) of a damage taken at nowTicks: held to the server's own time in
// the event when it was taken late.
inline std::int64_t damageTicks(const xcb_damage_notify_event_t& damage, std::int64_t nowTicks)
{
    return std::min(nowTicks, platform::boundByServerTime(damage.timestamp, nowTicks, platform::serverClockSlackMs()));
}

// For each colour, whether at least leastPixels pixels of the root's area have exactly it (a shape's
// smoothed edges take others).
inline std::vector<bool> coloursShown(xcb_connection_t* connection, xcb_window_t root, const QRect& area,
                                      const std::vector<QRgb>& colours, int leastPixels)
{
    std::vector<bool> shown(colours.size(), false);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(area.x()), std::int16_t(area.y()),
                      std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
        nullptr);
    if (!image)
        return shown;
    const std::uint8_t* bgrx = xcb_get_image_data(image);
    const int pixels = xcb_get_image_data_length(image) / 4;
    std::vector<int> counts(colours.size(), 0);
    for (int p = 0; p < pixels; ++p, bgrx += 4) {
        for (size_t i = 0; i < colours.size(); ++i) {
            if (bgrx[2] == qRed(colours[i]) && bgrx[1] == qGreen(colours[i]) && bgrx[0] == qBlue(colours[i]))
                ++counts[i];
        }
    }
    std::free(image);
    for (size_t i = 0; i < counts.size(); ++i)
        shown[i] = counts[i] >= leastPixels;
    return shown;
}

} // namespace screeninput
