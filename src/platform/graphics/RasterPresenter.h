#pragma once

#include "platform/graphics/Presenter.h"

namespace platform {

// Paints the frame on a plain child widget, repaints it synchronously and takes the time once the
// display server has the image. Goes with the paced and virtual sources, where nothing can tell
// when the screen really flips.
class RasterPresenter : public Presenter {
public:
    explicit RasterPresenter(QWidget* host);
    PresentResult show(const QImage& frame) override;
    // Paints the frame into the window's backing store at once, where nothing else of the window
    // shows over the canvas; show() then only sends it to the server.
    void prepare(const QImage& frame) override;
    bool isGl() const override { return false; }

private:
    // The backing store holds this image (by cache key) in this window rectangle, not yet sent.
    bool m_prepared = false;
    qint64 m_preparedKey = 0;
    QRect m_preparedArea;

    // Returns once the display server has the frame that the repaint handed over.
    static void confirmReceived();
};

} // namespace platform
