#pragma once

class QWindow;

namespace platform {

// Asks the compositor to leave a full-screen window alone (_NET_WM_BYPASS_COMPOSITOR), so that its
// frames reach the screen without a compositing pass. False where there is no X server or the
// window has no native window yet.
bool requestCompositorBypass(QWindow* window);

// One script pixel is one device pixel: Qt's high-DPI scaling is turned off, whatever the
// QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or QT_AUTO_SCREEN_SCALE_FACTOR variables say. Called
// before the application object exists.
void useDevicePixels();

} // namespace platform
