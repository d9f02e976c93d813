#pragma once

// The display as a run starts it, for the display benchmarks: a Script using monitor 0, the display
// initialised on the current platform, and a full-screen run window attached.
#include "BenchFigures.h"

#include "runtime/model/ColorValue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindowHost.h"

#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <memory>

class BenchRunWindow : public QWidget, public vortelan::IRunWindowHost
{
public:
    explicit BenchRunWindow(QSize size)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(0, 0), size));
        show();
        vortelan::registerRunWindowHost(this);
    }
    ~BenchRunWindow() override { vortelan::unregisterRunWindowHost(this); }
    int monitorIndex() const override { return 0; }
    QWidget* presenterHost() const override { return const_cast<BenchRunWindow*>(this); }
    vortelan::ColorValue screenColor() const override { return colour; }
    void setScreenColor(const vortelan::ColorValue& c) override { colour = c; }
    int scrollOffset() const override { return 0; }
    void redrawScrollPopup() override {}
    vortelan::ColorValue colour{nullptr, 0xFFFFFFFFu};
};

struct BenchDisplay {
    std::unique_ptr<vortelan::Script> script;
    vortelan::Direct2DGraphics* display = nullptr;
    std::unique_ptr<BenchRunWindow> window;

    bool start(bool attach)
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        script = std::make_unique<vortelan::Script>();
        script->monitorsUsed = {0};
        vortelan::createGraphics();
        display = vortelan::Direct2DGraphics::current();
        if (!display || !display->initialize())
            return false;
        if (!attach)
            return true;
        window = std::make_unique<BenchRunWindow>(QSize(display->windowWidth(0), display->windowHeight(0)));
        return display->attachRunWindow(nullptr);
    }

    // Starts with a run window and the script's built-in elements, as stimuli expect; says so on
    // stderr when the display does not start.
    bool startForStimuli()
    {
        if (!start(true)) {
            std::fprintf(stderr, "the display did not start\n");
            return false;
        }
        script->createBuiltInElements();
        return true;
    }
};

// The offscreen platform unless the caller chose one: before the application object is made.
inline void preferOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
