#pragma once

#include "platform/graphics/IVBlankSource.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace platform {

// The frame on the screen as a canvas tells it. A property set to a bare QImage is compared with the
// one it replaces pixel by pixel (a millisecond a frame at 1080p); this one is told apart by the
// image it holds, not by its pixels.
struct ShownFrame {
    QImage image;
};

enum class PresentStatus {
    Shown,
    TargetLost // the host or its canvas is gone, hidden, or the frame never reached the screen
};

struct PresentResult {
    PresentStatus status = PresentStatus::TargetLost;
    std::int64_t flipTicks = 0; // clock ticks when the frame was on screen; 0 when lost
    bool shown() const { return status == PresentStatus::Shown; }
};

// Puts whole frames on a host widget (later the run window) through a canvas child that fills it
// and stays below every other child, so controls on the host appear over the frame.
class Presenter {
public:
    virtual ~Presenter();

    // Shows the frame at the canvas's top-left corner (black around it) and answers when it is on
    // screen, with the monotonic time of the flip.
    virtual PresentResult show(const QImage& frame) = 0;
    // The frame that the next show() will be given, handed in ahead of its time so that the work
    // that can be done before the show is; show() of that same image then only puts it on screen.
    virtual void prepare(const QImage& frame);
    virtual bool isGl() const = 0;

    QWidget* host() const { return m_host; }
    QWidget* canvas() const { return m_canvas; }

    // GL only with the real vertical-blank source (or the test switch), raster otherwise.
    static std::unique_ptr<Presenter> create(QWidget* host, VBlankKind source);

    // Test switch: create() makes GL presenters whatever the source.
    static void setForceGl(bool force);
    static bool forceGl();

    // The canvas's property (a ShownFrame) that holds the frame on the screen, none before the first:
    // what a web page's cover over the canvas shows of the page's place.
    static constexpr const char* kShownFrameProperty = "shownFrame";

protected:
    explicit Presenter(QWidget* host);
    // Takes the canvas as the host's bottom child and keeps it the host's size.
    void adoptCanvas(QWidget* canvas);
    bool targetAvailable() const;
    // Each show tells its frame as it hands it to the canvas, so that a cover changes in the same
    // picture of the window as the canvas does; a frame only prepared is not on the screen yet.
    void tellShown(const QImage& frame);

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_canvas;
    std::unique_ptr<QObject> m_resizer;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::ShownFrame)
