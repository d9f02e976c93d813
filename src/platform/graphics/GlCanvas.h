#pragma once

#include <QImage>
#include <QOpenGLWidget>

#include <memory>

class QOpenGLTextureBlitter;

namespace platform {

// The GL presenter's canvas: draws the current frame as one texture, top-left, black around it.
class GlCanvas : public QOpenGLWidget {
    Q_OBJECT
public:
    GlCanvas();
    ~GlCanvas() override;

    void setFrame(const QImage& frame);
    // Puts the frame into the texture now, where the context exists, so that the next paint only
    // draws it; otherwise the paint uploads it.
    void uploadFrame();
    // False when the GL context could not be made or the texture blitter failed.
    bool glUsable() const { return m_usable; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGl();
    void upload();
    // As given where GL reads its bytes as they are (BGRA on desktop GL), else converted to RGBA.
    QImage m_frame;
    unsigned int m_pixelFormat = 0;
    bool m_dirty = false;
    bool m_usable = true;
    unsigned int m_texture = 0;
    QSize m_textureSize;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
};

} // namespace platform
