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
    bool isGl() const override { return false; }

private:
    // Returns once the display server has the frame that the repaint handed over.
    static void confirmReceived();
};

} // namespace platform
