#pragma once

#include <QRect>

#include <cstdint>

namespace platform {

// The X server's own time of the pictures that a window of this program gets. A connection of its
// own follows the window's DAMAGE; a mark, a property change sent on the application's connection,
// says from which of the application's requests on a picture counts. The server makes its events in
// the order in which it handles requests, whoever sent them: the first damage after the mark's event
// is the first picture after the mark, and the time in it is when the server put that picture in the
// window, however late this process comes to read it.
class WindowPictureClock
{
public:
    // Follows the window (an X window of the application's connection). Nothing is followed without an
    // X server or its DAMAGE, nor under the test clock (watching() is false then).
    explicit WindowPictureClock(std::uint32_t window);
    ~WindowPictureClock();
    WindowPictureClock(const WindowPictureClock&) = delete;
    WindowPictureClock& operator=(const WindowPictureClock&) = delete;

    bool watching() const { return m_damage != 0; }

    // Pictures after the requests the application has made so far count; an earlier mark no longer does.
    void mark();

    // The moment (clock ticks) at which the server put the first picture after the last mark that
    // changed the area (window coordinates) into the window, held to the server's time as a frame's
    // picture is; 0 when there is none (yet), no mark, or nothing is followed. The application's
    // requests sent so far are handled first.
    std::int64_t firstPictureAfterMark(const QRect& area);

private:
    void takeEvents(const QRect& area);

    std::uint32_t m_window = 0;
    std::uint32_t m_damage = 0;
    std::uint32_t m_markAtom = 0;
    std::uint32_t m_marksMade = 0;
    std::uint32_t m_marksSeen = 0;
    bool m_found = false;
    std::uint32_t m_foundMs = 0;
};

} // namespace platform
