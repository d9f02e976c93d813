#pragma once

#include "runtime/CriticalSectionLock.h"
#include "runtime/GraphicsBase.h"

#include "platform/graphics/VideoSync.h"

#include <QString>

#include <memory>

class QWidget;

namespace platform {
class IVBlankSource;
class Presenter;
} // namespace platform

namespace vortelan {

// The display's back end: learns the screens (sizes, depth, refresh rate, physical size, names),
// chooses the one vertical-blank source that every wait uses, and lays out the tablet additions.
// Drawing and presentation are added by the drawing layer.
class Direct2DGraphics : public GraphicsBase
{
public:
    // One screen. Identified through its DRM connector and EDID where the machine has them.
    class MonitorInfo : public MonitorInfoBase
    {
    public:
        // Reads the stored physical size (QSettings, "5/Graphics", under overrideKey(name)) over the
        // detected one; values that are not two finite sizes of at least 1 mm are ignored.
        void loadSizeOverride() override;
        // Stores the current size, or deletes the entry when it equals the detected size.
        void saveSizeOverride() override;

        // The connected DRM connector of this screen: by output name, else by EDID model name.
        bool findMonitorDevice();
        // The EDID of the connector found: the monitor's maker, name and size (which then replaces
        // the platform's). Writes the log lines of a confirmed or fixed size.
        bool readEdidSize();
        // "<device> - <driver> - <EDID maker and name>" or shorter, then loadSizeOverride.
        void makeMonitorName();

        // QSettings splits groups on "/" and "\" and escapes with "%"; names may hold all three.
        static QString overrideKey(const QString& name);

        quintptr _hMonitor = 0;      // 1-based place of the screen in the desktop's list, primary first
        QString deviceName;          // the output name, or "DISPLAY<n>" when it is empty or taken
        QString outputName;          // the output name as the platform gave it
        QString model;               // the monitor model as the platform gave it
        QString displayPath;         // sysfs folder of the connector
        QString adapterString;       // DRM driver of the card
        QString monitorString;       // EDID maker code and monitor name
        Rect availableScreenRect;    // screenRect less the response-view strip; width 0 = not computed
        Rect availableDesktopRect;
        std::uint32_t generation = 0;
        std::int32_t _justRetriedCount = 0;
    };

    Direct2DGraphics();
    ~Direct2DGraphics() override;

    static Direct2DGraphics* current();

    bool supportsMultipleMonitors() const override;
    int videoSyncMode() const override;
    bool hasKeyboard() const override;
    // Checks for a screen to draw on, chooses the vertical-blank source and learns the monitors;
    // false, with "Direct2D initialization failed. ..." posted, when any of it fails.
    bool initialize() override;
    void reset() override;
    bool initializeLayoutRects(int monitor) override;
    int screenWidth(int monitor) const override;
    int screenHeight(int monitor) const override;
    Rect screenRect(int monitor) const override;
    Rect desktopRect(int monitor) const override;
    bool attachRunWindow(RunWindow* window) override;
    void release() override;
    bool waitForVerticalBlank() override;
    bool waitForVerticalBlankEnd() override;
    bool pollVerticalBlankEnd() override;
    bool present(int force) override;
    bool lock() override;
    bool unlock() override;

    // The monitor index of the screen that holds the widget's window, or -1.
    int monitorOfWindow(const QWidget* window) const;
    bool clientOrigin(int* x, int* y);
    // Chooses and opens the vertical-blank source under the display lock and logs the choice.
    // True whatever it chose.
    bool detectVideoSync();
    // The primary's refresh rate timed on 101 vertical-blank intervals (the shortest counts), at
    // real-time scheduling where the system grants it.
    bool measureRefreshRate(int* hz);

    // A presenter for a run window's widget that matches the vertical-blank source: GL with real
    // blanks, raster otherwise.
    std::unique_ptr<platform::Presenter> createPresenter(QWidget* host) const;
    const platform::VideoSyncChoice& videoSyncChoice() const { return m_videoSync; }
    platform::IVBlankSource* vblankSource() const { return m_vblank.get(); }
    MonitorInfo* monitorRecord(int index) const;

    // The work area is never changed on this platform, so nothing is ever saved here.
    Rect savedWorkArea;
    bool _shouldRetry = false;
    bool keyboardPresent = true;

private:
    bool enumerateMonitors();

    CriticalSection m_criticalSection;
    bool m_factoriesCreated = false;
    platform::VideoSyncChoice m_videoSync;
    std::unique_ptr<platform::IVBlankSource> m_vblank;
};

// A start-up line of the display: straight to the log file, without the script context.
void writeGraphicsLogLine(const QString& text);

} // namespace vortelan
