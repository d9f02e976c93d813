#include "platform/graphics/GlCanvas.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace platform {

GlCanvas::GlCanvas()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    setFormat(format);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

GlCanvas::~GlCanvas()
{
    releaseGl();
}

void GlCanvas::releaseGl()
{
    if (!m_blitter && !m_texture)
        return;
    if (context() && context()->isValid()) {
        makeCurrent();
        if (m_blitter)
            m_blitter->destroy();
        if (m_texture)
            context()->functions()->glDeleteTextures(1, &m_texture);
        doneCurrent();
    }
    m_blitter.reset();
    m_texture = 0;
    m_textureSize = QSize();
}

void GlCanvas::setFrame(const QImage& frame)
{
    // Frames are 32-bit ARGB in native order, bytes B, G, R, A on little-endian machines: desktop GL
    // takes them without a copy. GLES only promises RGBA.
    const bool asGiven = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && context() && !context()->isOpenGLES()
        && (frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32_Premultiplied)
        && frame.bytesPerLine() == frame.width() * 4;
    if (frame.isNull())
        m_frame = QImage();
    else if (asGiven)
        m_frame = frame;
    else
        m_frame = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    m_pixelFormat = asGiven ? GL_BGRA : GL_RGBA;
    m_dirty = true;
}

void GlCanvas::uploadFrame()
{
    if (!m_dirty || m_frame.isNull() || !m_usable || !isValid() || !context())
        return;
    makeCurrent();
    upload();
    doneCurrent();
}

void GlCanvas::upload()
{
    if (!m_dirty && m_texture)
        return;
    QOpenGLFunctions* gl = context()->functions();
    if (!m_texture) {
        gl->glGenTextures(1, &m_texture);
        m_textureSize = QSize();
    }
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Frames are drawn 1:1; nearest sampling keeps every pixel as it was.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (m_textureSize != m_frame.size()) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_frame.width(), m_frame.height(), 0, m_pixelFormat,
                         GL_UNSIGNED_BYTE, m_frame.constBits());
        m_textureSize = m_frame.size();
    } else {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_frame.width(), m_frame.height(), m_pixelFormat,
                            GL_UNSIGNED_BYTE, m_frame.constBits());
    }
    m_dirty = false;
}

void GlCanvas::initializeGL()
{
    // The context can be made anew (re-parenting); the old texture and blitter went with it.
    m_texture = 0;
    m_textureSize = QSize();
    m_blitter = std::make_unique<QOpenGLTextureBlitter>();
    m_usable = m_blitter->create();
    m_dirty = true;
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GlCanvas::releaseGl, Qt::UniqueConnection);
}

void GlCanvas::paintGL()
{
    QOpenGLFunctions* gl = context()->functions();
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (m_frame.isNull() || !m_usable)
        return;
    upload();

    const qreal ratio = devicePixelRatioF();
    const QRect viewport(0, 0, qRound(width() * ratio), qRound(height() * ratio));
    gl->glViewport(0, 0, viewport.width(), viewport.height());
    // One frame pixel to one device pixel, however Qt scales the widget.
    const QRectF target(0, 0, m_frame.width(), m_frame.height());
    m_blitter->bind();
    m_blitter->blit(m_texture, QOpenGLTextureBlitter::targetTransform(target, viewport),
                    QOpenGLTextureBlitter::OriginTopLeft);
    m_blitter->release();
}

} // namespace platform
