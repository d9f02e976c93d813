#pragma once

#include "runtime/model/PropertyBag.h"
#include "runtime/base/VTHash.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace platform {
class Surface;
} // namespace platform

namespace vortelan {

class AnimatedGif;
class ColorValue;
class Expression;
class ExpressionValue;
class IScrolledContent;
class RunWindow;
class Script;
class VisualStimulus;
class VTFontBase;

// An object refreshed once per staged frame (clocks, looping media players).
class IUpdatable
{
public:
    virtual ~IUpdatable();
    // True when the object changed what is on screen.
    virtual bool update() = 0;
    // What a true update drew reached the display at ticks (the run's clock).
    virtual void shownAt(std::int64_t ticks);
    // Whether what an update draws is a picture of a video or GIF, which counts as dropped when the
    // next replaces it before it reached the screen. A redraw of a clock's time is none: only the
    // latest time matters.
    virtual bool drawsMediaPictures() const;
};

// The runtime's display: what stimuli, events and run windows know about monitors, window and
// canvas layout, units and frame timing, and the script-visible element "display". One instance per
// process, reached through currentGraphics; the back end (Direct2DGraphics) adds start-up, drawing
// and presentation.
//
// Monitor indexes are 0-based with the primary at 0; script-visible monitor numbers are 1-based.
// A missing monitor never fails a query: sizes read 0 and rectangles are empty or fall back.
class GraphicsBase : public PropertyBag
{
public:
    // One monitor, created by the back end at start-up.
    class MonitorInfoBase
    {
    public:
        MonitorInfoBase();
        virtual ~MonitorInfoBase();
        MonitorInfoBase(const MonitorInfoBase&) = delete;
        MonitorInfoBase& operator=(const MonitorInfoBase&) = delete;

        // Records the detected size; back ends apply a stored override on top.
        virtual void loadSizeOverride();
        // False when the store could not be written.
        virtual bool saveSizeOverride();

        QString name;                      // also the key of the size override
        Rect screenRect;                   // {0, 0, width, height}
        Rect _screenRectRelativeToDesktop; // the monitor in desktop coordinates
        Rect canvasRect;                   // in window coordinates; width 0 = no canvas set
        Rect surfaceRect;                  // scrollable surface; height 0 = not scrollable
        std::int32_t dpiX = 96;
        std::int32_t dpiY = 96;
        std::int32_t _screenSizeX = 0; // millimetres
        std::int32_t _screenSizeY = 0;
        std::int32_t detectedSizeX = 0; // before a stored override was applied
        std::int32_t detectedSizeY = 0;
        std::int32_t refreshRate = 0; // Hz
        std::int32_t colorDepth = 0;  // bits per pixel
        bool drawing = false;         // a drawing pass is open on the back buffer
        bool active = false;          // the on-screen targets exist
    };

    // Values of videoSyncMode; the names appear in the start-up log line only.
    enum VideoSyncMode : int {
        NotSupported = 0,
        WaitForVerticalBlank = 1,
        GetVerticalBlankStatus = 2,
        DXGIWaitForVBlankMode = 3,
    };
    // "NotSupported" ... "DXGIWaitForVBlankMode"; empty outside 0 to 3.
    static QString videoSyncModeName(int mode);

    explicit GraphicsBase(const QString& backendName);
    ~GraphicsBase() override;

    // PropertyBag: the element "display" (type 10).
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    const QString& name() const override;
    const QString& qualifiedName() const override;
    const QString& displayName() const override;
    const QString& typeName() const override;
    int typeId() const override;
    bool isNamed() const override;
    // The seven display properties, the six functions, and the five per-monitor properties of every
    // monitor already known, in the current Script's maps.
    void registerProperties() override;

    virtual bool supportsMultipleMonitors() const;
    virtual void setCanvasSize(Expression* width, Expression* height);
    virtual void setCanvasPosition(Expression* x, Expression* y);
    virtual void setCanvasAspectRatio(double width, double height);
    virtual void setWindowSize(Expression* width, Expression* height);
    virtual void setWindowAspectRatio(double width, double height);
    virtual int screenWidth(int monitor) const;
    virtual int screenHeight(int monitor) const;
    virtual int windowWidth(int monitor) const;
    virtual int windowHeight(int monitor) const;
    virtual int canvasWidth(int monitor) const;
    virtual int canvasHeight(int monitor) const;
    virtual Rect surfaceRect(int monitor) const;
    virtual Rect screenRect(int monitor) const;
    virtual Rect windowRect(int monitor) const;
    virtual Rect desktopRect(int monitor) const;
    virtual Rect canvasRect(int monitor) const;
    virtual bool initialize() = 0;
    // Forgets the layout of the previous script and registers the display in the current one.
    virtual void reset();
    virtual bool initializeLayoutRects(int monitor);
    virtual void fitToAspectRatio(double* width, double* height, int maxWidth, int maxHeight) const;
    virtual void fitToAspectRatioRounded(int* width, int* height, int maxWidth, int maxHeight) const;
    virtual bool attachRunWindow(RunWindow* window) = 0;
    // unit: 0 cm, 1 in, 2 mm, 3 pct, 4 pt, 5 px, anything else plain pixels.
    virtual int toPixels(double value, bool vertical, int unit, int refWidth, int refHeight, int monitor) const;
    virtual int toCanvasPixels(double value, bool vertical, int unit, int monitor) const;
    virtual bool findAnimatedGif(const QString& path, AnimatedGif** out) const;
    virtual bool hasWindowSize() const;
    virtual bool clipToCanvas(Rect* dest, Rect* source, int monitor) const;
    virtual bool saveDrawingState();
    virtual int videoSyncMode() const = 0;
    virtual void release() = 0;
    virtual bool waitForVerticalBlank() = 0;
    // Any thread: clock ticks of the first vertical blank after `ticks`.
    virtual std::int64_t nextBlankAfter(std::int64_t ticks) const;
    // Any thread. A media picture goes to the refresh nearest its due time, never to the one before
    // it by rule: the refresh for a picture due at `dueTicks`, and the other way round, the time
    // before which a picture is due at `blank` or earlier.
    std::int64_t blankNearest(std::int64_t dueTicks) const;
    std::int64_t latestDueForBlank(std::int64_t blank) const;
    virtual bool waitForVerticalBlankEnd() = 0;
    virtual bool pollVerticalBlankEnd() = 0;
    // force non-zero presents every active monitor, drawn or not.
    virtual bool present(int force) = 0;
    // A monitor of the run has gone from the system: nothing more is presented to it, and what the run
    // still draws for it goes nowhere.
    virtual void dropMonitor(int monitor);
    virtual bool recoverFromPresentFailure();
    // While held, a present composes its frames but keeps them until handOverHeldFrames, so that a
    // frame drawn ahead reaches the screen at its deadline and not when it was ready. A present
    // made while not held shows at once, and with it whatever was held.
    virtual void holdPresents(bool hold);
    // Shows the held frames; stampTicks is the clock when the last of them was on the display, 0
    // when nothing was held. False when a target was lost on the way (then nothing is held).
    virtual bool handOverHeldFrames(std::int64_t& stampTicks);
    virtual bool lock();
    virtual bool unlock();
    virtual bool hasKeyboard() const;
    virtual bool hasResponseView() const;
    virtual void removeSprite(VisualStimulus* stimulus);
    virtual void clearSprites();
    virtual bool shouldStage();
    virtual void endStage();
    virtual int inchesToPixels(double value, bool vertical, int monitor) const;
    virtual int millimetersToPixels(double value, bool vertical, int monitor) const;
    virtual int centimetersToPixels(double value, bool vertical, int monitor) const;
    virtual bool hasCanvasSize() const;

    // Drawing. A surface is an off-screen bitmap (an image, a shape, a text) made once per item and
    // target generation, then copied to the screen each frame; its owner keeps the surface and the
    // generation it was made in. The base display has no targets: each of these reports its call as
    // failed and answers false, null or nothing.
    //
    // Surface kinds of drawSurface: 0 into the target (null: the monitor's back buffer) at once,
    // 1 a one-shot overlay of the next present, 2 the stimulus's persistent draw (one per surface).
    enum DrawMode { DrawNow = 0, DrawOverlay = 1, DrawQueued = 2 };
    // Shape kinds of createShapeSurface; any other kind draws nothing.
    enum ShapeKind { ShapeEllipse = 0, ShapeRectangle = 1, ShapeTriangle = 2 };
    // Text alignment of drawText and measureText; any other value centres.
    enum TextAlignment { AlignCentre = 0, AlignLeading = 1, AlignTrailing = 2 };

    virtual bool createOffScreenSurface(int width, int height, const ColorValue& colour, platform::Surface** surface,
                                        std::uint32_t* generation, int monitor);
    // flag and colour have no effect; they are kept for the callers' calls.
    virtual bool createImageSurface(const QString& path, int width, int height, bool flag, const ColorValue& colour,
                                    platform::Surface** surface, std::uint32_t* generation, int monitor);
    // The second colour is named in the failure text only.
    virtual bool createShapeSurface(int width, int height, int kind, const ColorValue& colour,
                                    const ColorValue& secondColour, platform::Surface** surface,
                                    std::uint32_t* generation, int monitor);
    virtual bool createTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                                   const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                                   VTFontBase* font, const Rect* clip, bool rightToLeft, platform::Surface** surface,
                                   std::uint32_t* generation, int monitor);
    // Drops one reference; true when it was the last.
    virtual bool releaseSurface(platform::Surface* surface);
    // Keep the surface when it exists and (with a generation pointer) belongs to the monitor's
    // current generation; make it again otherwise.
    virtual bool ensureOffScreenSurface(int width, int height, const ColorValue& colour, platform::Surface** surface,
                                        std::uint32_t* generation, bool* made, int monitor);
    virtual bool ensureImageSurface(const QString& path, int width, int height, bool flag, const ColorValue& colour,
                                    platform::Surface** surface, std::uint32_t* generation, int monitor);
    virtual bool ensureShapeSurface(int width, int height, int kind, const ColorValue& colour,
                                    const ColorValue& secondColour, platform::Surface** surface,
                                    std::uint32_t* generation, int monitor);
    virtual bool ensureTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                                   const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                                   VTFontBase* font, const Rect* clip, bool rightToLeft, platform::Surface** surface,
                                   std::uint32_t* generation, int monitor);
    // ignored: the transparent-colour flag of older back ends.
    virtual bool drawSurface(const Rect& destination, platform::Surface* surface, const Rect& source, bool ignored,
                             platform::Surface* target, int monitor, int mode, VisualStimulus* stimulus);
    virtual bool drawImage(const QString& path, platform::Surface* target, const Rect& destination, bool flag,
                           const ColorValue& colour, int monitor);
    virtual bool fillRect(platform::Surface* target, const Rect& rect, const ColorValue& colour, int monitor);
    // Takes the queued draw of that surface off every monitor; false when it had none.
    virtual bool removeQueuedDraw(platform::Surface* surface);
    virtual bool fillBackBufferRect(const Rect& rect, const ColorValue& colour, int monitor);
    // Content taller than the window (surfaceHeight) is held as the window's band of it: the back
    // buffer is window-sized and holds the content rows from the band's origin on, drawn in content
    // coordinates. Moving the band keeps the rows both positions hold, fills the uncovered ones with
    // the window's screen colour and asks the scrolled content, when one is set, to draw the band
    // again; it presents nothing.
    virtual bool moveBand(int monitor, int origin);
    // The content row at the top of the back buffer; 0 without scrolling.
    virtual int bandOrigin(int monitor) const;
    // The content that draws the bands (not owned); null when nothing scrolls.
    void setScrolledContent(IScrolledContent* content) { m_scrolledContent = content; }
    IScrolledContent* scrolledContent() const { return m_scrolledContent; }
    // Also becomes the colour of the monitor's run window.
    virtual bool fillScreen(const ColorValue& colour, int monitor);
    // Black on the screen at once, without a present.
    virtual bool eraseScreenRect(const Rect& rect, int monitor);
    // clip null: the text is set on one line per paragraph in rect; with a clip it wraps within it.
    virtual bool drawText(const QString& text, const ColorValue& textColour, const ColorValue& backgroundColour,
                          bool transparentBackground, int alignment, VTFontBase* font, const Rect& rect,
                          const Rect* clip, bool rightToLeft, platform::Surface* target, int monitor);
    // *width and *height in: the box to lay out in (0 for none, which keeps one line per paragraph);
    // out: the size of the laid-out text, rounded up.
    virtual bool measureText(const QString& text, VTFontBase* font, int alignment, int* width, int* height,
                             int monitor);
    // A rating scale's anchor row: the band white, the line black, each text black and centred on its
    // rectangle.
    virtual bool drawTextLines(const Rect& band, const Rect& line, VTFontBase* font, const QList<Rect>& rects,
                               const QStringList& texts, int maxWidth, int yOffset, int monitor);
    virtual bool loadImage(const QString& path);
    virtual bool imageSize(const QString& path, int* width, int* height);
    virtual bool setTransparentColor(const QString& path, const ColorValue& colour);
    virtual bool loadAnimatedGif(const QString& path);
    virtual bool captureScreen(const QString& fileName);
    // The topmost queued stimulus that contains the point (window coordinates), or null.
    virtual VisualStimulus* stimulusAt(int x, int y, int monitor);

    // Adds a record made by the back end's enumeration: the primary goes to the front, so index 0 is
    // always the primary; registers the per-monitor properties of the new count.
    void addMonitor(MonitorInfoBase* record, bool primary);
    int monitorCount() const { return monitors.size(); }
    MonitorInfoBase* monitor(int index) const;

    bool isValidMonitor(int monitor) const;
    bool isMonitorActive(int monitor) const;
    // The first monitor in list order whose desktop rectangle holds the point, right and bottom
    // edges included; -1 when none.
    int monitorAt(int x, int y) const;
    QString monitorName(int monitor) const;
    int refreshRate(int monitor) const;
    int colorDepth(int monitor) const;
    double refreshInterval(int monitor) const;
    double pixelsToMillimeters(double value, bool vertical, int monitor) const;
    int surfaceHeight(int monitor) const;
    void setSurfaceHeight(int monitor, int height);

    void windowToCanvas(QPoint* point, int monitor) const;
    void canvasToWindow(Rect* rect, int monitor) const;

    int valueToPixels(const ExpressionValue& value, bool vertical, int defaultUnit, int refWidth, int refHeight,
                      int monitor) const;
    // Positions and sizes of stimuli and survey items, and Expression::evaluatePixels: percentages
    // of the monitor's canvas.
    int valueToCanvasPixels(const ExpressionValue& value, bool vertical, int defaultUnit, int monitor) const;

    // Frame arithmetic on the primary's refresh rate; all answer 0 while it is unknown.
    std::int64_t msToFrames(std::int64_t ms) const;
    std::int64_t framesToMs(std::int64_t frames) const;
    int roundToFrames(int ms) const;

    void addSprite(VisualStimulus* stimulus);
    void addActiveAnimation(VisualStimulus* stimulus);
    bool isActiveAnimation(VisualStimulus* stimulus) const;
    bool isAnyAnimationRunning() const;
    void addUpdatable(IUpdatable* object);
    void removeUpdatable(IUpdatable* object);
    bool hasUpdatable(IUpdatable* object) const;
    // Advances animations, updates updatables and restages sprites marked for redraw; presents when
    // asked and something changed. False when a stage failed, or a present failed for good.
    bool stageFrame(bool present);

    // While a trial's frames hold the screen (staging disabled) its pumps still take the media
    // players' new pictures: Hold composes them for the hand-over at the coming deadline, Show
    // composes them for the coming refresh and hands them over at it, as staging does with them.
    enum class PicturePickup { Off, Hold, Show };
    // Called by the pumps; true when a picture was composed or handed over.
    bool pickUpPictures();
    // The updatables whose new drawing went out with a present or hand-over at ticks hear of it.
    void notePicturesShown(std::int64_t ticks);
    // An updatable that drew into the frame being composed (its stimulus staged with the frame) hears
    // of the present or hand-over that shows it, as one that a pump found changed does.
    void drawnWithFrame(IUpdatable* object);
    // The refresh that the pictures composed between frames wait for; 0 when none waits.
    std::int64_t pictureDueTicks() const { return m_pictureDueTicks; }
    // Any thread: pictures of media that never reached the screen (replaced before a present or a
    // hand-over showed them, or due at a blank already passed).
    void countDroppedPictures(std::int64_t count) { droppedPictures.fetch_add(count); }
    // The clock when the display last had a picture on the screen (the presenter's stamp); 0 before any.
    std::int64_t lastShownTicks() const { return m_lastShownTicks.load(); }
    void noteShown(std::int64_t ticks) { m_lastShownTicks.store(ticks); }

    // The per-monitor start-up lines and the flags line, when the log exists.
    void logDiagnostics();

    // The Script is releasing its properties: the display's own maps stop referring to them.
    static void forgetScript(Script* script);

    const QString& backendName() const { return m_backendName; }

    // Layout settings of the defaults element (not owned; the Script owns expressions).
    Expression* canvasSize[2] = {nullptr, nullptr};
    Expression* canvasPosition[2] = {nullptr, nullptr};
    double canvasAspect[2] = {0.0, 0.0};
    Expression* windowSize[2] = {nullptr, nullptr};
    double windowAspect[2] = {0.0, 0.0};
    QList<MonitorInfoBase*> monitors; // owned
    Rect windowLayout;
    // By path as given: on this system "A.gif" and "a.gif" are two files.
    QHash<QString, AnimatedGif*> animatedGifs; // owned
    bool isTablet = false;
    bool isScrollable = false;
    bool stagingEnabled = true;
    PicturePickup picturePickup = PicturePickup::Off;
    // Set when a pickup composed pictures held; the frame loop hands them over and clears it.
    bool picturesHeld = false;
    // Held pickups stop at this clock, shortly before the deadline they are held for.
    std::int64_t pickupCutoffTicks = 0;
    std::atomic<std::int64_t> droppedPictures{0};
    std::atomic<std::int64_t> m_lastShownTicks{0};
    QList<VisualStimulus*> activeAnimations; // not owned
    QList<VisualStimulus*> _spriteList;      // not owned
    QList<IUpdatable*> updatables;           // not owned

protected:
    // What the frame step asks of the stimuli it stages. The base display cannot stage and reports
    // each call as failed; the back end asks the stimulus.
    virtual bool stageStimulus(VisualStimulus* stimulus);
    virtual bool stimulusNeedsRedraw(VisualStimulus* stimulus);
    virtual void setStimulusNeedsRedraw(VisualStimulus* stimulus, bool on);
    virtual bool stimulusIsAnimating(VisualStimulus* stimulus) const;

    void setResponseView(bool on) { m_responseView = on; }
    bool isRightToLeft() const;
    bool hasMonitor(int monitor) const { return monitor >= 0 && monitor < monitors.size(); }
    // An expression of a layout setting in pixels on the monitor.
    int expressionPixels(Expression* expression, bool vertical, int monitor) const;

private:
    void registerMonitorProperties(int number);
    void clearLayoutSettings();
    void followCurrentScript();
    // Updates every updatable; true when one changed what is on screen. replacingHeld: the changes
    // replace a held composition, whose pictures of them are then dropped.
    bool updateUpdatables(bool replacingHeld);
    // Media pictures outside the frames reach the screen at the refresh they came before, at most one
    // composition a refresh: a pump composes what the players drew, holds it and hands it over at
    // that refresh; a picture replaced before it is dropped. False when nothing new was composed.
    // presentFailed: a present failed and could not be recovered.
    bool pacePictures(bool& presentFailed);
    // The held pictures to the screen once their refresh has come; true when they went.
    bool handOverDuePictures();
    // Nothing waits for a refresh any more (the held pictures went with a present, or to a frame).
    void forgetPictureDue();

    QString m_backendName;
    // Updatables that changed since the last present or hand-over.
    QList<IUpdatable*> m_unshownUpdates;
    // The refresh the held pictures of pacePictures are for; 0 when none are held.
    std::int64_t m_pictureDueTicks = 0;
    bool m_responseView = false;
    IScrolledContent* m_scrolledContent = nullptr;
    Script* m_mapsScript = nullptr;
};

// The one display of the process; null when none.
extern GraphicsBase* currentGraphics;

// Makes the display when none exists (the Direct2D back end). Manager::initialize calls it, then
// currentGraphics->initialize().
GraphicsBase* createGraphics();

// Holds the display lock for a scope; unlock() lets it go early.
class GraphicsLock
{
public:
    explicit GraphicsLock(GraphicsBase* graphics);
    ~GraphicsLock();
    GraphicsLock(const GraphicsLock&) = delete;
    GraphicsLock& operator=(const GraphicsLock&) = delete;
    void unlock();

private:
    GraphicsBase* m_graphics;
    bool m_held = false;
};

} // namespace vortelan
