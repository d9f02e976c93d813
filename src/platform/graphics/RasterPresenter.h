#pragma once

#include "platform/graphics/Presenter.h"

namespace platform {

// Paints the frame on a plain child widget and repaints it synchronously. Goes with the paced and
// virtual sources, where nothing can tell when the screen really flips.
class RasterPresenter : public Presenter {
public:
    explicit RasterPresenter(QWidget* host);
    PresentResult show(const QImage& frame) override;
    bool isGl() const override { return false; }
};

} // namespace platform
