#pragma once

#include "platform/graphics/Presenter.h"

#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <memory>

namespace platform {

// Paints the frame on a plain child widget, repaints it synchronously and takes the time once the
// display server has the image. Goes with the paced and virtual sources, where nothing can tell
// when the screen really flips.
class RasterPresenter : public Presenter {
public:
    explicit RasterPresenter(QWidget* host);
    ~RasterPresenter() override;
    PresentResult show(const QImage& frame) override;
    // Paints what the frame changed into the window's backing store at once, where nothing else of
    // the window shows over the canvas; show() then only sends that part to the server.
    void prepare(const QImage& frame) override;
    bool isGl() const override { return false; }

    // The parts of `after` that differ from `before`, in tiles of kTileWidth x kTileHeight pixels
    // (clipped to the image), as bands of whole tiles, adjacent bands of the same columns joined:
    // all of `after` when the two cannot be compared (null, or of another size or format), nothing
    // when they are equal.
    static QRegion changedRegion(const QImage& before, const QImage& after);
    static constexpr int kTileWidth = 64;
    static constexpr int kTileHeight = 16;

private:
    // The backing store holds this image (by cache key) in this window rectangle; `m_preparedChange`
    // (window coordinates) is what of it has not been sent yet.
    bool m_prepared = false;
    qint64 m_preparedKey = 0;
    QRegion m_preparedChange;
    // The frame whose pixels the backing store's canvas area holds: the base of the next change.
    // Null when something else may have painted there.
    QImage m_stored;
    QRect m_storedArea;
    QSize m_storeSize;

    // Repaints of the canvas counted when the store was last known to hold m_stored.
    int m_knownRepaints = 0;
    QPointer<QWindow> m_exposeWindow;
    std::unique_ptr<QObject> m_exposeGuard;

    // Returns once the display server has the frame that the repaint handed over, with the clock
    // of that moment.
    static std::int64_t confirmReceived();
    // The prepared frame out of the backing store again (an expose is about to send the store to the
    // screen): the frame on the screen painted back over its changes.
    void withdrawPrepared();
};

} // namespace platform
