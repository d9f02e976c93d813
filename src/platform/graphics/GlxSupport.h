#pragma once

#include <QByteArray>

#include <cstdint>

// GLX behind plain types, so that no X11 header (with its None, Bool and Status macros) reaches the
// rest of the code base. Every call here works on the GLX context current on the calling thread.
namespace platform {

struct GlxCapabilities {
    bool omlSyncControl = false; // GLX_OML_sync_control: MSC/UST queries and the wait for an MSC
    bool swapControl = false;    // GLX_EXT_, GLX_MESA_ or GLX_SGI_swap_control: swaps can pace

    // Parses a GLX extension string; names match whole, never as prefixes.
    static GlxCapabilities fromExtensionString(const QByteArray& extensions);
};

// glXQueryExtensionsString for the display and screen of the current GLX context; empty when no
// GLX context is current (another GL integration, or none at all).
QByteArray currentGlxExtensions();

// OML sync control on the drawable current on this thread. Callers check omlSyncControl first:
// these are never to be called where the extension is not listed (Mesa crashes on some of them).
bool glxSyncValues(std::int64_t* ust, std::int64_t* msc, std::int64_t* sbc);
bool glxWaitForMsc(std::int64_t targetMsc, std::int64_t* ust, std::int64_t* msc);

// The same query for an X window used as a GLX drawable (Qt's xcb windows are), with the display
// of the current context.
bool glxWindowSyncValues(unsigned long window, std::int64_t* ust, std::int64_t* msc);

// Converts an OML UST (microseconds of CLOCK_MONOTONIC on Mesa) to clock ticks when it lies within
// a plausible distance of `nowTicks`; otherwise answers `nowTicks`. The UST unit is not fixed by
// the extension, so an implausible value is not trusted.
std::int64_t ustToTicks(std::int64_t ust, std::int64_t nowTicks);

} // namespace platform
