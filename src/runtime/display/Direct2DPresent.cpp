// Presentation: the back buffer, the queued draws and the overlays of every active monitor on its
// run window, and the repair of a lost target.
#include "runtime/model/DefaultsSettings.h"
#include "runtime/display/Direct2DGraphics.h"

#include "platform/graphics/Presenter.h"
#include "platform/graphics/Surface.h"
#include "runtime/model/ColorValue.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindowHost.h"

#include <QDebug>
#include <QWidget>

#include <algorithm>

namespace vortelan {

using platform::Surface;

namespace {

// Recreations of one monitor's targets in a row before a loss is reported instead of repaired.
constexpr int kRetryLimit = 4;

const QString kSourceFile = QStringLiteral("win\\Direct2DGraphics");

QColor toQColor(const ColorValue& colour)
{
    const std::array<float, 4> f = colour.toColorF();
    return QColor::fromRgbF(f[0], f[1], f[2], f[3]);
}

// The colour a repaired target is painted with: the defaults element's /screencolor, opaque white
// unless a script sets it.
ColorValue defaultsScreenColor()
{
    if (currentScript && currentScript->defaultsSettings())
        return currentScript->defaultsSettings()->screenColor;
    return ColorValue(nullptr, 0xFFFFFFFFu);
}

} // namespace

bool Direct2DGraphics::present(int force)
{
    CriticalSectionLock guard(m_criticalSection);
    std::int32_t status = DrawStatus::Ok;
    for (int monitor = 0; monitor < monitors.size(); ++monitor) {
        MonitorInfo* record = monitorRecord(monitor);
        if (!record->active)
            continue;
        if (force != 0) {
            if (!record->drawing && record->backBuffer)
                record->backBuffer->beginDraw();
            status = record->backBuffer && record->backBuffer->endDraw() ? DrawStatus::Ok : DrawStatus::Fail;
            record->drawing = false;
        } else if (record->drawing) {
            status = record->backBuffer && record->backBuffer->endDraw() ? DrawStatus::Ok : DrawStatus::Fail;
            record->drawing = false;
        } else if (record->overlays.isEmpty()) {
            // Nothing new: a changed queued draw alone waits for the next drawn or forced frame.
            continue;
        }
        if (!DrawStatus::failed(status))
            status = presentMonitor(monitor, record);
        if (status == DrawStatus::RecreateTarget && record->_justRetriedCount < kRetryLimit) {
            if (restoreFromBackup(monitor, record)) {
                reportDirect2DWarning(status, __LINE__);
                _shouldRetry = true;
            } else {
                reportDirect2DError(status, __LINE__);
            }
            qDebug("D2DERR_RECREATE_TARGET recieved. _shouldRetry=%d _justRetriedCount=%d", _shouldRetry ? 1 : 0,
                   record->_justRetriedCount);
            return false;
        }
        record->_justRetriedCount = 0;
    }
    if (DrawStatus::failed(status))
        reportDirect2DError(status, __LINE__);
    return status == DrawStatus::Ok;
}

void Direct2DGraphics::dropMonitor(int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    // Presents pass over an inactive monitor; its targets stay for the draws still to come.
    if (MonitorInfo* record = monitorRecord(monitor))
        record->active = false;
}

std::int32_t Direct2DGraphics::presentMonitor(int monitor, MonitorInfo* record)
{
    IRunWindowHost* host = findRunWindowHost(monitor);
    if (!host || !record->hwndTarget || !record->backBuffer)
        return DrawStatus::Fail;

    // The presenter may still hold the last frame; drawing into it would copy the whole image first,
    // so the frame is drawn into the spare image once the presenter has let that go.
    Surface* screen = record->hwndTarget;
    if (!screen->image().isDetached() && record->spareTarget && record->spareTarget->image().isDetached())
        screen->swapPixels(*record->spareTarget);

    const int offset = host->scrollOffset();
    screen->beginDraw();
    // Drawn in content coordinates: content row `offset` shows at the top of the window.
    screen->setTranslation(0, -offset);
    if (offset != record->bandOrigin) {
        // Rows of the window that the back buffer's band does not hold show the screen colour.
        const Rect& buffer = record->backBufferRect;
        const QRectF visible(buffer.x, offset, buffer.w, buffer.h);
        screen->clear(toQColor(host->screenColor()), &visible);
    }
    screen->copyFrom(record->backBuffer->image(), QPointF(0, record->bandOrigin));
    for (const DrawEntry* entry : qAsConst(record->queuedDraws))
        screen->drawBitmap(entry->surface->image(), entry->destination, entry->source, 1.0,
                           platform::Interpolation::NearestNeighbor);
    for (const DrawEntry* entry : qAsConst(record->overlays))
        screen->drawBitmap(entry->surface->image(), entry->destination, entry->source, 1.0,
                           platform::Interpolation::NearestNeighbor);
    screen->endDraw();

    if (m_holdPresents) {
        // The overlays are in the composed image now; the hand-over shows that image.
        record->held = true;
        if (record->presenter)
            record->presenter->prepare(screen->image());
        qDeleteAll(std::exchange(record->overlays, {}));
        return DrawStatus::Ok;
    }
    const std::int32_t status = showTarget(record);
    if (DrawStatus::failed(status))
        return status;
    qDeleteAll(std::exchange(record->overlays, {}));
    return DrawStatus::Ok;
}

void Direct2DGraphics::holdPresents(bool hold)
{
    CriticalSectionLock guard(m_criticalSection);
    m_holdPresents = hold;
}

bool Direct2DGraphics::handOverHeldFrames(std::int64_t& stampTicks)
{
    CriticalSectionLock guard(m_criticalSection);
    stampTicks = 0;
    bool shown = true;
    for (int monitor = 0; monitor < monitors.size(); ++monitor) {
        MonitorInfo* record = monitorRecord(monitor);
        if (!record->held)
            continue;
        record->held = false;
        if (!record->active || !shown)
            continue;
        std::int64_t stamp = 0;
        if (DrawStatus::failed(showTarget(record, &stamp)))
            shown = false;
        else
            stampTicks = std::max(stampTicks, stamp);
    }
    return shown;
}

std::int32_t Direct2DGraphics::showTarget(MonitorInfo* record, std::int64_t* stampTicks)
{
    record->held = false;
    if (record->lostShowsToInject > 0) {
        --record->lostShowsToInject;
        return DrawStatus::RecreateTarget;
    }
    QWidget* widget = record->targetWidget;
    if (!widget || !record->presenter || widget->size() != record->targetWidgetSize)
        return DrawStatus::RecreateTarget;
    // Not the window's screen: a window manager may map a run window on one screen and move it to
    // its monitor's afterwards, and the target, the window's own, goes on showing wherever it lies.
    const platform::PresentResult shown = record->presenter->show(record->hwndTarget->image());
    if (!shown.shown())
        return DrawStatus::RecreateTarget;
    noteShown(shown.flipTicks);
    if (stampTicks)
        *stampTicks = shown.flipTicks;
    return DrawStatus::Ok;
}

bool Direct2DGraphics::restoreFromBackup(int monitor, MonitorInfo* record)
{
    CriticalSectionLock guard(m_criticalSection);
    // Making the targets again clears the count of repairs in a row, which must survive the repair
    // for the limit to ever apply.
    const std::int32_t retried = record->_justRetriedCount;
    if (!createPrimary(monitor, record))
        return false;
    record->_justRetriedCount = retried;

    const bool hadBackup = !record->backup.isEmpty();
    record->drawing = true;
    record->backBuffer->beginDraw();
    const bool backgroundDrawn = fillBackBufferRect(screenRect(monitor), defaultsScreenColor(), monitor);
    postScriptWarning(QStringLiteral("Failed to restore from backup! Restored to screencolor: hadBackup=%1 "
                                     "backgroundDrawn=%2")
                          .arg(hadBackup ? 1 : 0)
                          .arg(backgroundDrawn ? 1 : 0));
    record->drawing = false;
    if (!record->backBuffer->endDraw()) {
        reportDirect2DError(DrawStatus::Fail, __LINE__);
        return false;
    }
    record->backup.clear();
    return true;
}

bool Direct2DGraphics::recoverFromPresentFailure()
{
    CriticalSectionLock guard(m_criticalSection);
    if (!_shouldRetry)
        return false;
    _shouldRetry = false;
    for (int monitor : usedMonitors()) {
        if (MonitorInfo* record = monitorRecord(monitor))
            ++record->_justRetriedCount;
    }
    return true;
}

bool Direct2DGraphics::saveDrawingState()
{
    // A back buffer keeps no drawing state between passes on this platform: every pass starts from
    // the identity transform and the same render hints, so there is nothing to save.
    return true;
}

} // namespace vortelan
