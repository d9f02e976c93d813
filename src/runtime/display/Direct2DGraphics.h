#pragma once

#include "runtime/base/CriticalSectionLock.h"
#include "runtime/display/GraphicsBase.h"

#include "platform/graphics/VideoSync.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QString>

#include <memory>

class QWidget;

namespace platform {
class IVBlankSource;
class Presenter;
class Surface;
struct TextFormat;
} // namespace platform

namespace vortelan {

// Result codes of the drawing layer: 32-bit, negative for failures, printed by the reports in
// hexadecimal.
namespace DrawStatus {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t RecreateTarget = std::int32_t(0x8899000Cu); // the on-screen target is lost
constexpr std::int32_t OutOfMemory = std::int32_t(0x8007000Eu);
constexpr std::int32_t Pointer = std::int32_t(0x80004003u);
constexpr std::int32_t Fail = std::int32_t(0x80004005u);
constexpr std::int32_t WicComponentNotFound = std::int32_t(0x88982F50u); // no decoder for the data
constexpr std::int32_t WicBadImage = std::int32_t(0x88982F60u);
inline bool failed(std::int32_t status) { return status < 0; }
} // namespace DrawStatus

// The display's back end: learns the screens (sizes, depth, refresh rate, physical size, names),
// chooses the one vertical-blank source that every wait uses, and lays out the tablet additions.
// It draws surfaces, images, shapes and text into per-monitor back buffers and presents them, with
// the queued and one-shot draws on top, on the run windows; a lost target is made again.
//
// Per monitor the on-screen target is a window-sized image handed to the run window's presenter,
// and the back buffer an image as wide as the window and as tall as the scrollable surface. Both
// are opaque. The display lock (a re-entrant mutex) is taken by every draw, present and wait.
class Direct2DGraphics : public GraphicsBase
{
public:
    // One draw of a surface that a present repeats: from the source to the destination rectangle,
    // nearest-neighbour. Holds a reference to its surface.
    struct DrawEntry {
        DrawEntry(platform::Surface* surface, const QRectF& source, const QRectF& destination,
                  VisualStimulus* stimulus);
        ~DrawEntry();
        DrawEntry(const DrawEntry&) = delete;
        DrawEntry& operator=(const DrawEntry&) = delete;

        platform::Surface* surface;
        QRectF source;
        QRectF destination;
        VisualStimulus* stimulus; // not owned; null for overlays
    };

    // One screen. Identified through its DRM connector and EDID where the machine has them.
    class MonitorInfo : public MonitorInfoBase
    {
    public:
        // Reads the stored physical size (QSettings, "5/Graphics", under overrideKey(name)) over the
        // detected one; values that are not two finite sizes of at least 1 mm are ignored.
        void loadSizeOverride() override;
        // Stores the current size, or deletes the entry when it equals the detected size. False when
        // the store could not be written.
        bool saveSizeOverride() override;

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

        ~MonitorInfo() override;

        // The drawing targets; all null while the monitor is not active.
        platform::Surface* hwndTarget = nullptr;  // the on-screen image
        platform::Surface* spareTarget = nullptr; // its twin, drawn while the presenter still shows the other
        std::unique_ptr<platform::Presenter> presenter;
        QPointer<QWidget> targetWidget; // the widget the targets were made for
        QSize targetWidgetSize;
        // Window-sized; holds the content rows from bandOrigin on (see moveBand).
        platform::Surface* backBuffer = nullptr;
        Rect backBufferRect;
        int bandOrigin = 0;
        bool stateBlock = false;
        QByteArray backup; // never filled: a lost target is repainted with the screen colour
        QList<DrawEntry*> overlays;
        QList<DrawEntry*> queuedDraws;
        int lostShowsToInject = 0; // test hook
        bool held = false; // composed while presents were held; shown by the hand-over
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
    // Learns the monitors (sizes, names, stored size overrides) without choosing a vertical-blank
    // source. A primary monitor that reports no usable refresh rate is measured against the chosen
    // source, so those who only need names and sizes pass false and leave the rate as reported.
    bool enumerateMonitors(bool measure = true);
    void reset() override;
    bool initializeLayoutRects(int monitor) override;
    int screenWidth(int monitor) const override;
    int screenHeight(int monitor) const override;
    Rect screenRect(int monitor) const override;
    Rect desktopRect(int monitor) const override;
    bool attachRunWindow(RunWindow* window) override;
    void release() override;
    bool waitForVerticalBlank() override;
    std::int64_t nextBlankAfter(std::int64_t ticks) const override;
    bool waitForVerticalBlankEnd() override;
    bool pollVerticalBlankEnd() override;
    bool present(int force) override;
    void dropMonitor(int monitor) override;
    void holdPresents(bool hold) override;
    bool handOverHeldFrames(std::int64_t& stampTicks) override;
    bool recoverFromPresentFailure() override;
    bool saveDrawingState() override;
    bool lock() override;
    bool unlock() override;
    void removeSprite(VisualStimulus* stimulus) override;
    void clearSprites() override;

    // Primaries: the targets of every monitor the script uses.
    bool createPrimaries();
    bool createPrimary(int monitor, MonitorInfo* record);
    void releaseTargets(MonitorInfo* record);
    bool restoreFromBackup(int monitor, MonitorInfo* record);

    // Surfaces and drawing.
    bool createOffScreenSurface(int width, int height, const ColorValue& colour, platform::Surface** surface,
                                std::uint32_t* generation, int monitor) override;
    bool createImageSurface(const QString& path, int width, int height, bool flag, const ColorValue& colour,
                            platform::Surface** surface, std::uint32_t* generation, int monitor) override;
    bool createShapeSurface(int width, int height, int kind, const ColorValue& colour, const ColorValue& secondColour,
                            platform::Surface** surface, std::uint32_t* generation, int monitor) override;
    bool createTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                           const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                           VTFontBase* font, const Rect* clip, bool rightToLeft, platform::Surface** surface,
                           std::uint32_t* generation, int monitor) override;
    bool releaseSurface(platform::Surface* surface) override;
    bool ensureOffScreenSurface(int width, int height, const ColorValue& colour, platform::Surface** surface,
                                std::uint32_t* generation, bool* made, int monitor) override;
    bool ensureImageSurface(const QString& path, int width, int height, bool flag, const ColorValue& colour,
                            platform::Surface** surface, std::uint32_t* generation, int monitor) override;
    bool ensureShapeSurface(int width, int height, int kind, const ColorValue& colour, const ColorValue& secondColour,
                            platform::Surface** surface, std::uint32_t* generation, int monitor) override;
    bool ensureTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                           const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                           VTFontBase* font, const Rect* clip, bool rightToLeft, platform::Surface** surface,
                           std::uint32_t* generation, int monitor) override;
    // Opens the back buffer's drawing pass when none is open; the next present closes it.
    bool beginDraw(int monitor);
    bool drawSurface(const Rect& destination, platform::Surface* surface, const Rect& source, bool ignored,
                     platform::Surface* target, int monitor, int mode, VisualStimulus* stimulus) override;
    void queueDraw(MonitorInfo* record, platform::Surface* surface, const QRectF& source, const QRectF& destination,
                   VisualStimulus* stimulus);
    bool drawImage(const QString& path, platform::Surface* target, const Rect& destination, bool flag,
                   const ColorValue& colour, int monitor) override;
    bool fillRect(platform::Surface* target, const Rect& rect, const ColorValue& colour, int monitor) override;
    bool removeQueuedDraw(platform::Surface* surface) override;
    bool fillBackBufferRect(const Rect& rect, const ColorValue& colour, int monitor) override;
    bool moveBand(int monitor, int origin) override;
    int bandOrigin(int monitor) const override;
    bool fillScreen(const ColorValue& colour, int monitor) override;
    bool eraseScreenRect(const Rect& rect, int monitor) override;

    // Images, decoded once into the cache.
    bool loadImage(const QString& path) override;
    bool imageSize(const QString& path, int* width, int* height) override;
    bool setTransparentColor(const QString& path, const ColorValue& colour) override;
    bool loadAnimatedGif(const QString& path) override;
    bool captureScreen(const QString& fileName) override;

    // Stimuli on the screen.
    VisualStimulus* stimulusAt(int x, int y, int monitor) override;
    VisualStimulus* randomDropTarget(VisualStimulus* dragged);
    // Left, top, right and bottom of the stimulus's queued draw; unchanged when it has none.
    void stimulusBounds(VisualStimulus* stimulus, int* left, int* top, int* right, int* bottom);
    // A target the size of the drag window's client area and the surface of the stimulus's queued
    // draw (a reference the caller releases), with the draw's source rectangle.
    std::int32_t createDragBitmap(VisualStimulus* stimulus, QWidget* dragWindow, platform::Surface** target,
                          platform::Surface** bitmap, Rect* source);
    // What the drag window tells of the stimulus it shows: its monitor and its name.
    int dragMonitor(VisualStimulus* stimulus) { return stimulusMonitor(stimulus); }
    QString dragName(VisualStimulus* stimulus) const;

    // Text.
    bool drawText(const QString& text, const ColorValue& textColour, const ColorValue& backgroundColour,
                  bool transparentBackground, int alignment, VTFontBase* font, const Rect& rect, const Rect* clip,
                  bool rightToLeft, platform::Surface* target, int monitor) override;
    bool measureText(const QString& text, VTFontBase* font, int alignment, int* width, int* height,
                     int monitor) override;
    bool drawTextLines(const Rect& band, const Rect& line, VTFontBase* font, const QList<Rect>& rects,
                       const QStringList& texts, int maxWidth, int yOffset, int monitor) override;
    bool drawTextTo(platform::Surface* target, const QString& text, const ColorValue& textColour,
                    const ColorValue& backgroundColour, bool transparentBackground, int alignment, VTFontBase* font,
                    const Rect& rect, const Rect* clip, bool rightToLeft, int monitor);
    // Whether a font of the system can show text in the format; where none can, the run is told once
    // and ends there: every later text, and every web page, would fail for the same reason, and trials
    // would record stimuli nobody saw.
    bool hasFontOrEndRun(const platform::TextFormat& format);
    // made is false (and the result true) for a size of 0: nothing is drawn or measured then.
    bool makeTextFormat(VTFontBase* font, int alignment, bool rightToLeft, bool wrap, platform::TextFormat* format,
                        bool* made, int monitor);

    // Error reports, posted as execution errors with the line of the report and the file
    // "win\Direct2DGraphics".
    static void reportDirect2DError(std::int32_t code, int line, const QString& context = QString());
    static void reportDirect2DWarning(std::int32_t code, int line, const QString& context = QString());
    static void reportDirectWriteError(std::int32_t code, int line);
    // text: the decoder's own account, in place of the code's text.
    static void reportWicError(std::int32_t code, int line, const QString& text = QString());
    static void reportDxgiError(std::int32_t code, int line);
    static QString direct2DErrorText(std::int32_t code);
    static QString dxgiErrorName(std::int32_t code);

    // The on-screen image of a monitor as last drawn (null while the monitor is not active).
    QImage screenImage(int monitor) const;
    platform::Surface* backBufferOf(int monitor) const;
    // Test hook: the next `shows` shows of the monitor's frame report the target lost.
    void loseTargetOnNextShows(int monitor, int shows);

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
    // Decoded images by path as given (case kept, as file names on this system differ by case),
    // premultiplied; kept for the life of the display.
    QHash<QString, QImage> imageCache;

protected:
    // What the drawing layer reads of a stimulus (VisualStimulus::contains, monitorIndex and isOver)
    // goes through these, so that tests can answer them in a subclass.
    virtual bool stimulusContains(VisualStimulus* stimulus, int x, int y, int monitor);
    virtual int stimulusMonitor(VisualStimulus* stimulus);
    virtual bool stimulusIsOver(VisualStimulus* candidate, VisualStimulus* dragged);
    bool stageStimulus(VisualStimulus* stimulus) override;
    bool stimulusNeedsRedraw(VisualStimulus* stimulus) override;
    void setStimulusNeedsRedraw(VisualStimulus* stimulus, bool on) override;
    bool stimulusIsAnimating(VisualStimulus* stimulus) const override;

private:
    // The record of a monitor that exists, or null after posting "Tried to access non-existant
    // monitor %1.".
    MonitorInfo* existingMonitor(int monitor);
    std::int32_t presentMonitor(int monitor, MonitorInfo* record);
    // Hands the on-screen image to the presenter: RecreateTarget when the target is lost.
    // stampTicks, when given, gets the clock when the image was on the display.
    std::int32_t showTarget(MonitorInfo* record, std::int64_t* stampTicks = nullptr);
    bool fillTargetRect(platform::Surface* target, const Rect& rect, const ColorValue& colour, int monitor);
    bool drawShape(platform::Surface* surface, int width, int height, int kind, const ColorValue& colour);
    QList<int> usedMonitors() const;

    CriticalSection m_criticalSection;
    bool m_factoriesCreated = false;
    platform::VideoSyncChoice m_videoSync;
    // Whether the run was told that no font can be loaded for its texts.
    bool m_noFontSaid = false;
    std::unique_ptr<platform::IVBlankSource> m_vblank;
    bool m_holdPresents = false;
};

// A start-up line of the display: straight to the log file, without the script context.
void writeGraphicsLogLine(const QString& text);

} // namespace vortelan
