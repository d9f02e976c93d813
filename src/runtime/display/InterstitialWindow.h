#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

class QWidget;

namespace vortelan {

// The plain top-most window that covers the primary run window's place while the scripts of a batch
// change over, so that the desktop never shows between two runs. One per process, made on first need
// and kept until the outermost Script ends.
class InterstitialWindow
{
public:
    InterstitialWindow();
    virtual ~InterstitialWindow();
    InterstitialWindow(const InterstitialWindow&) = delete;
    InterstitialWindow& operator=(const InterstitialWindow&) = delete;

    // The one window, or null.
    static InterstitialWindow* instance();
    // The one window, made when there is none.
    static InterstitialWindow& ensureInstance();
    // Deletes the one window and sets the interstitial colour back to white.
    static void release();

    // Shows the window in the interstitial colour over the primary run window's rectangle, on top and
    // in front; a window shown already is recoloured. The waits let the window system draw it before
    // the run window beneath goes.
    void show();
    void hide();
    bool isVisible() const;
    // The platform window; null before the first show.
    QWidget* window() const;

    // The waits of show, in ms: the first lets the window appear, the second lets it take the front.
    static constexpr qint64 appearWaitMs = 17;
    static constexpr qint64 foregroundWaitMs = 8;

private:
    class Surface;
    std::unique_ptr<Surface> m_surface;
};

// The colour between the scripts of a batch as a COLORREF (red in the low byte, then green and blue).
// Each run sets it to its screen colour; white until then and again after release.
std::uint32_t interstitialColor();
void setInterstitialColor(std::uint32_t colorRef);

} // namespace vortelan
