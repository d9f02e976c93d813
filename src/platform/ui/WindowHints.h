#pragma once

#include <QMargins>

#include <cstdint>
#include <functional>
#include <vector>

class QWindow;

namespace platform {

// Asks the compositor to leave a full-screen window alone (_NET_WM_BYPASS_COMPOSITOR), so that its
// frames reach the screen without a compositing pass. False where there is no X server or the
// window has no native window yet.
bool requestCompositorBypass(QWindow* window);

// The frame the window manager draws, or will draw, around the window: the widths of its left, top,
// right and bottom edges, as the manager tells them (_NET_FRAME_EXTENTS). A window not yet shown has
// none: the manager is asked for the frame it would give it (_NET_REQUEST_FRAME_EXTENTS), and its
// answer is waited for at most waitMs. Null margins where no window manager draws frames, where it
// did not answer in time, where there is no X server, or where the window has no native window yet.
QMargins windowFrameExtents(QWindow* window, int waitMs);

// Calls changed on the window's thread, after the events that came with it, each time the window
// manager puts its frame around the window or changes it, for as long as the window lives. False
// where there is no X server or the window has no native window yet.
bool watchFrameExtents(QWindow* window, std::function<void()> changed);

// Watches what lies over the window in the X server's stacking order (which holds with and without a
// compositing manager, that sends no visibility changes): the windows above the window's top-level
// window (its frame, where a window manager draws one) that are mapped and overlap it. The program's
// own windows among them cover it only where mayStayOver answers false for them; another program's
// always do. Calls covered on the window's thread each time the windows that cover it change, with
// their ids (another program's: the child of the root that holds it; bottom to top, the program's own
// last) and none once it is wholly in view again, with the clock ticks at which the X server's news of
// the change reached the program, however late the window's thread runs. Each change of the stacking
// while the window is covered is told again with the same windows (one that came back over it after
// it was raised, between two looks). Watched from a thread of its own, for as long as the
// window lives. False where there is no X server or the window has no native window yet.
bool watchCovering(QWindow* window, std::function<bool(QWindow* own)> mayStayOver,
                   std::function<void(const std::vector<std::uint32_t>& covering, std::int64_t atTicks)> covered);

// The compositing selection of the program's X screen (_NET_WM_CM_S<screen>) has an owner: a compositor
// draws what the windows show. The owner's name (_NET_WM_NAME, WM_NAME, else its class) in *owner,
// empty where it has none. False where there is no X server or nobody owns it.
bool compositorRuns(QString* owner = nullptr);

// One script pixel is one device pixel: Qt's high-DPI scaling is turned off, whatever the
// QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or QT_AUTO_SCREEN_SCALE_FACTOR variables say. Called
// before the application object exists.
void useDevicePixels();

} // namespace platform
