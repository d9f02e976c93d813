#pragma once

#include "platform/graphics/Presenter.h"

namespace platform {

class GlCanvas;

// Uploads the frame as one texture to a QOpenGLWidget canvas; the host's top-level window composes
// it with the other children at swap interval 1. Qt defers GL-widget repaints, so show() waits for
// the canvas's frameSwapped, then glFinish, then takes the time (refined by the OML sync values of
// the window where GLX lists them). Goes with the real vertical-blank source.
class GlPresenter : public Presenter {
public:
    explicit GlPresenter(QWidget* host);
    PresentResult show(const QImage& frame) override;
    // Uploads the frame's texture ahead of its show, which then only draws and swaps it; until then
    // the canvas keeps drawing the frame shown.
    void prepare(const QImage& frame) override;
    bool isGl() const override { return true; }

    // How long show() waits for the composed frame before it calls the target lost.
    static constexpr int kSwapTimeoutMs = 2000;

private:
    GlCanvas* glCanvas() const;
    bool m_prepared = false;
    qint64 m_preparedKey = 0;
    bool m_omlChecked = false;
    bool m_oml = false;
};

} // namespace platform
