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
    // False when the GL context could not be made or the texture blitter failed.
    bool glUsable() const { return m_usable; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGl();
    QImage m_frame; // RGBA8888, as uploaded
    bool m_dirty = false;
    bool m_usable = true;
    unsigned int m_texture = 0;
    QSize m_textureSize;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
};

} // namespace platform
