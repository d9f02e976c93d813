#pragma once

#include "runtime/display/GraphicsBase.h"

#include "platform/system/Clock.h"

#include <utility>
#include <vector>

// A display without a back end: monitors are added by hand, and presents are counted and answered
// as the test says.
class TestGraphics : public vortelan::GraphicsBase
{
public:
    TestGraphics() : GraphicsBase(QStringLiteral("Test")) {}

    bool initialize() override { return true; }
    bool attachRunWindow(vortelan::RunWindow*) override { return false; }
    int videoSyncMode() const override { return syncMode; }
    void release() override {}
    bool waitForVerticalBlank() override { return true; }
    bool waitForVerticalBlankEnd() override { return false; }
    bool pollVerticalBlankEnd() override { return false; }
    bool present(int force) override
    {
        presents.push_back(force);
        if (presentResult)
            held = holding;
        return presentResult;
    }
    void holdPresents(bool hold) override { holding = hold; }
    // A held composition goes at the clock of the call.
    bool handOverHeldFrames(std::int64_t& stampTicks) override
    {
        stampTicks = std::exchange(held, false) ? platform::clockTicks() : 0;
        if (stampTicks != 0)
            handOvers.push_back(stampTicks);
        return true;
    }
    // With blankPeriodTicks, the blanks fall on its multiples.
    std::int64_t nextBlankAfter(std::int64_t ticks) const override
    {
        if (blankPeriodTicks <= 0)
            return GraphicsBase::nextBlankAfter(ticks);
        return (ticks / blankPeriodTicks + 1) * blankPeriodTicks;
    }
    bool recoverFromPresentFailure() override
    {
        ++recoveries;
        return recoverResult;
    }
    bool shouldStage() override { return staging; }
    void endStage() override { ++stageEnds; }

    // A monitor of the given pixel size, refresh rate and physical size, at a desktop position.
    MonitorInfoBase* addScreen(int width, int height, int hz = 60, int widthMm = 487, int heightMm = 274, int x = 0,
                               int y = 0, bool primary = false)
    {
        auto* record = new MonitorInfoBase;
        record->screenRect = vortelan::Rect{0, 0, width, height};
        record->_screenRectRelativeToDesktop = vortelan::Rect{x, y, width, height};
        record->refreshRate = hz;
        record->colorDepth = 24;
        record->_screenSizeX = widthMm;
        record->_screenSizeY = heightMm;
        record->name = QStringLiteral("screen %1x%2").arg(width).arg(height);
        addMonitor(record, primary);
        return record;
    }

    // A touch tablet without a keyboard, which keeps room below the primary run window for the
    // on-screen keys.
    void reserveResponseView()
    {
        isTablet = true;
        setResponseView(true);
    }

    int syncMode = 0;
    bool presentResult = true;
    bool recoverResult = false;
    bool staging = true;
    int recoveries = 0;
    int stageEnds = 0;
    std::vector<int> presents;
    std::int64_t blankPeriodTicks = 0;
    bool holding = false;
    bool held = false;
    std::vector<std::int64_t> handOvers;
};
