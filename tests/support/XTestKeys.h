#pragma once

// Key presses sent to an X server through XTEST's FakeInput, as the protocol has it: one request
// needs no library of its own. For the instruments that press keys at a moment they choose (a test's
// or a benchmark's participant), on an xcb connection of their own.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>

#include <sys/uio.h>

namespace testsupport {

inline xcb_extension_t& xtestExtension()
{
    static xcb_extension_t extension = {"XTEST", 0};
    return extension;
}

// Whether the server offers XTEST.
inline bool hasXTest(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xtestExtension());
    return xtest && xtest->present;
}

inline void fakeKey(xcb_connection_t* connection, xcb_window_t root, bool press, std::uint8_t keycode)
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
    request.type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    request.detail = keycode;
    request.root = root;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    static const xcb_protocol_request_t kind = {2, &xtestExtension(), 2 /* FakeInput */, 1};
    xcb_send_request(connection, 0, parts + 2, &kind);
    xcb_flush(connection);
}

// The key code that gives the key symbol; 0 when no key does.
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

} // namespace testsupport
