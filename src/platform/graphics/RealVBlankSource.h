#pragma once

#include "platform/graphics/IVBlankSource.h"

#include <QString>

#include <atomic>
#include <memory>

class QOpenGLContext;
class QScreen;
class QWindow;

namespace platform {

// Vertical blanks of the real display, on a small GL window of its own on the given screen.
// Where GLX_OML_sync_control is listed a wait asks for the next MSC; otherwise it redraws and swaps
// the window at swap interval 1 and waits for the swap with glFinish. No other GLX swap or sync call
// is ever made (Mesa crashes on unlisted ones under Xvfb).
class RealVBlankSource : public IVBlankSource {
public:
    enum class Mode {
        Auto,     // OML where listed, else swaps
        SwapsOnly // swaps even where OML is listed (calibration of swap pacing)
    };

    RealVBlankSource(double hz, QScreen* screen, Mode mode = Mode::Auto);
    ~RealVBlankSource() override;

    // Creates and shows the window and its context and waits (up to 2 s) until it is exposed.
    // False, with a reason, when there is no GL context to be had.
    bool open(QString* error = nullptr);
    bool isOpen() const;
    bool usesOml() const { return m_useOml; }
    // The GLX extension string seen by the window's context ("" without GLX).
    QByteArray glxExtensions() const { return m_extensions; }

    VBlankKind kind() const override { return VBlankKind::Real; }
    double periodMs() const override { return 1000.0 / m_hz; }
    bool wait() override;
    std::int64_t lastBlankTicks() const override { return m_last; }
    std::int64_t nextBlankAfter(std::int64_t now) const override;

private:
    double m_hz;
    QScreen* m_screen;
    Mode m_mode;
    std::unique_ptr<QWindow> m_window;
    std::unique_ptr<QOpenGLContext> m_context;
    QByteArray m_extensions;
    bool m_useOml = false;
    std::int64_t m_last = 0;
    // m_last as other threads read it.
    std::atomic<std::int64_t> m_published{0};
};

} // namespace platform
