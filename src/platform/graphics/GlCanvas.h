#pragma once

#include <QImage>
#include <QOpenGLWidget>

#include <memory>

class QOpenGLTextureBlitter;

namespace platform {

// The GL presenter's canvas: draws the frame on the screen as one texture, top-left, black around it.
// A frame staged for its show waits in a texture of its own: a paint before its show (an expose, a
// resize) must draw what the screen shows, never the frame ahead of its time.
class GlCanvas : public QOpenGLWidget {
    Q_OBJECT
public:
    GlCanvas();
    ~GlCanvas() override;

    // The frame the next paint draws.
    void setFrame(const QImage& frame);
    // Puts the frame into the staged texture now, where the context exists, so that its show only
    // swaps; otherwise the first paint after its show uploads it.
    void stageFrame(const QImage& frame);
    // The staged frame becomes the one the next paint draws; the one it replaces keeps its texture
    // for the next frame staged.
    void showStaged();
    // False when the GL context could not be made or the texture blitter failed.
    bool glUsable() const { return m_usable; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    struct Slot {
        // As given where GL reads its bytes as they are (BGRA on desktop GL), else converted to RGBA.
        QImage frame;
        unsigned int pixelFormat = 0;
        // The texture does not hold the frame (a new frame, or a new context).
        bool dirty = false;
        unsigned int texture = 0;
        QSize textureSize;
    };
    void releaseGl();
    void assign(Slot& slot, const QImage& frame) const;
    void upload(Slot& slot);
    Slot m_shown;
    Slot m_staged;
    bool m_usable = true;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
};

} // namespace platform
