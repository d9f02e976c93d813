#include "platform/graphics/GlCanvas.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>

#include <utility>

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
    if (!m_blitter && !m_shown.texture && !m_staged.texture)
        return;
    if (context() && context()->isValid()) {
        makeCurrent();
        if (m_blitter)
            m_blitter->destroy();
        for (Slot* slot : {&m_shown, &m_staged}) {
            if (slot->texture)
                context()->functions()->glDeleteTextures(1, &slot->texture);
        }
        doneCurrent();
    }
    m_blitter.reset();
    for (Slot* slot : {&m_shown, &m_staged}) {
        slot->texture = 0;
        slot->textureSize = QSize();
    }
}

void GlCanvas::assign(Slot& slot, const QImage& frame) const
{
    // Frames are 32-bit ARGB in native order, bytes B, G, R, A on little-endian machines: desktop GL
    // takes them without a copy. GLES only promises RGBA.
    const bool asGiven = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && context() && !context()->isOpenGLES()
        && (frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32_Premultiplied)
        && frame.bytesPerLine() == frame.width() * 4;
    if (frame.isNull())
        slot.frame = QImage();
    else if (asGiven)
        slot.frame = frame;
    else
        slot.frame = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    slot.pixelFormat = asGiven ? GL_BGRA : GL_RGBA;
    slot.dirty = true;
}

void GlCanvas::setFrame(const QImage& frame)
{
    assign(m_shown, frame);
    // A frame staged and never shown is let go: holding it would keep the run's drawing surface
    // shared, which then copies itself whole before each frame is drawn into it.
    m_staged.frame = QImage();
}

void GlCanvas::stageFrame(const QImage& frame)
{
    assign(m_staged, frame);
    if (m_staged.frame.isNull() || !m_usable || !isValid() || !context())
        return;
    makeCurrent();
    upload(m_staged);
    doneCurrent();
}

void GlCanvas::showStaged()
{
    std::swap(m_shown, m_staged);
    // The frame that left the screen keeps only its texture, for the next frame staged: its image is
    // the run's other drawing surface, which must not stay shared.
    m_staged.frame = QImage();
}

void GlCanvas::upload(Slot& slot)
{
    if (!slot.dirty && slot.texture)
        return;
    QOpenGLFunctions* gl = context()->functions();
    if (!slot.texture) {
        gl->glGenTextures(1, &slot.texture);
        slot.textureSize = QSize();
    }
    gl->glBindTexture(GL_TEXTURE_2D, slot.texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Frames are drawn 1:1; nearest sampling keeps every pixel as it was.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (slot.textureSize != slot.frame.size()) {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, slot.frame.width(), slot.frame.height(), 0, slot.pixelFormat,
                         GL_UNSIGNED_BYTE, slot.frame.constBits());
        slot.textureSize = slot.frame.size();
    } else {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot.frame.width(), slot.frame.height(), slot.pixelFormat,
                            GL_UNSIGNED_BYTE, slot.frame.constBits());
    }
    slot.dirty = false;
}

void GlCanvas::initializeGL()
{
    // The context can be made anew (re-parenting); the old textures and blitter went with it, so
    // both frames go up again from their images.
    for (Slot* slot : {&m_shown, &m_staged}) {
        slot->texture = 0;
        slot->textureSize = QSize();
        slot->dirty = true;
    }
    m_blitter = std::make_unique<QOpenGLTextureBlitter>();
    m_usable = m_blitter->create();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GlCanvas::releaseGl, Qt::UniqueConnection);
}

void GlCanvas::paintGL()
{
    QOpenGLFunctions* gl = context()->functions();
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (m_shown.frame.isNull() || !m_usable)
        return;
    upload(m_shown);

    const qreal ratio = devicePixelRatioF();
    const QRect viewport(0, 0, qRound(width() * ratio), qRound(height() * ratio));
    gl->glViewport(0, 0, viewport.width(), viewport.height());
    // One frame pixel to one device pixel, however Qt scales the widget.
    const QRectF target(0, 0, m_shown.frame.width(), m_shown.frame.height());
    m_blitter->bind();
    m_blitter->blit(m_shown.texture, QOpenGLTextureBlitter::targetTransform(target, viewport),
                    QOpenGLTextureBlitter::OriginTopLeft);
    m_blitter->release();
}

} // namespace platform
