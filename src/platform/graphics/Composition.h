#pragma once

namespace platform {

// Whether a compositing manager draws the application's X screen (it owns the _NET_WM_CM_S<screen>
// selection): only then do see-through windows blend with what is below them. False off X11.
bool hasCompositingManager();

} // namespace platform
