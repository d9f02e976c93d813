#pragma once

#include "platform/system/RunThreadQueue.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/display/RunWindowHost.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class SingleRunLock;
} // namespace platform

namespace vortelan {

class RuntimeInputPaneHandler;
class VTResponseKeyboardWnd;
class VTRunWindowCtrlsWnd;
class VTRunWindowScrollPopup;

// The window a run takes the screen with: one per monitor the script uses, monitor 0 being the
// primary run window. The primary keeps runs to one at a time for the user, turns the keyboard's
// accessibility short-cuts off for the run, holds the keyboard while the keyboard hook is installed,
// and owns the filter that every message of the run thread passes: input events of the run windows
// become records of the run thread's queue and meet RunWindow::preProcessMessage at once.
//
// Full screen, a run window covers its monitor and stays on top; windowed (the display has a window
// size) it is a decorated window titled "Vortelan", centred on monitor 0. Closing a windowed run
// window quits the run; a run window is never closed by the window system.
class RunWindow : public QWidget, public IRunWindowHost
{
public:
    // Monitor 0 constructs the run windows of every other monitor the current Script uses.
    explicit RunWindow(int monitorIndex);
    // The primary deletes the other run windows, lets the single-run lock go, restores the
    // accessibility keys and drops the records still queued for the run thread.
    ~RunWindow() override;

    // Shows the window on its monitor (the primary: then every other run window). False, with the
    // failure posted, for a missing monitor or when another run holds the screen.
    bool create();
    // Raises and activates the window (the primary: every run window).
    void bringToFront();
    // Stores the flags and gives every run window the arrow (the cross for gaze input) or no cursor;
    // answers the previous visibility.
    bool setCursor(bool mouseInput, bool visible, bool cross = false);
    // The shape of the cursor over the run windows (a Qt::CursorShape), and a shape for all of them
    // that the next setCursor replaces: a drag shows the hand, the cross over a target, the
    // forbidden sign elsewhere.
    static int cursorShape();
    static void setCursorShape(int shape);
    // The message filter: true when the message is consumed.
    bool preProcessMessage(platform::QueuedMessage& message);
    // Called once a question, a survey page or an instruction page shows what takes its answer: a key
    // that went down before now, and a held key's repeats, answer nothing from then on (neither the
    // controls nor the run thread see them), so that the key that answered the last screen, still
    // held, is no answer to this one. A text box still takes the repeats of a key pressed in it.
    static void answersFromNow();
    // What the window does with a record addressed to it once nothing consumed it: pointer records
    // make its monitor the last pointer monitor, gaze samples the last gaze monitor.
    void windowProc(const platform::QueuedMessage& message);

    // IRunWindowHost
    int monitorIndex() const override { return m_monitorIndex; }
    QWidget* presenterHost() const override;
    ColorValue screenColor() const override { return m_screenColor; }
    void setScreenColor(const ColorValue& colour) override { m_screenColor = colour; }
    int scrollOffset() const override;
    void redrawScrollPopup() override;

    // Scrolling of the primary run window, when the display is scrollable: content taller than the
    // window (a survey page) or a touch keyboard over a focused control moves the content up by the
    // scroll offset, and the scroll popup at the right edge shows while there is something to scroll.
    // Each change presents once with force and moves the controls by the change.
    void setContentHeight(int height);
    void updateScrollBar();
    void scrollTo(int offset);
    // A scroll code (line, page, thumb) from the popup.
    void onVScroll(int code);
    // The wheel's delta (120 a notch, negative toward the user); false when not handled.
    bool onMouseWheel(int delta);
    // Lines a wheel notch scrolls, -1 for a page: the system's setting, unless set here (nonzero). Qt's
    // own hint takes no negative value, so a test states the page setting this way.
    static int wheelScrollLinesOverride;
    // The pixels of one line: the defaults' font size.
    int lineStep() const;
    // The popup's height follows the touch keyboard's top while it shows.
    void resizeScrollPopup();
    int contentHeight() const { return m_contentHeight; }
    int visibleHeight() const { return m_visibleHeight; }
    bool isScrollShown() const { return m_scrollShown; }
    VTRunWindowScrollPopup* scrollPopup() const { return m_popup; }
    // Null but on the primary of a scrollable display.
    RuntimeInputPaneHandler* inputPaneHandler() const { return m_inputPaneHandler.get(); }

    VTRunWindowCtrlsWnd* controlsLayer() const { return m_controls; }
    // The on-screen response keyboard below the window; only the primary of a tablet that reserves
    // room for it has one.
    VTResponseKeyboardWnd* responseKeyboard() const { return m_strip; }
    bool isPrimary() const { return m_monitorIndex == 0; }
    bool isWindowed() const { return m_windowed; }
    // The window's rectangle as created, in desktop coordinates.
    const Rect& windowRect() const { return m_windowRect; }
    // The colours of the run for a control of the controls layer: its text in the owning survey
    // item's colour (the control's controlTextColorProperty, a QColor; else black) on a transparent
    // background, the screen colour as a label's base; a radio button's circle and a check box's box
    // keep the platform's face and mark.
    void colourControl(QWidget* control);
    static constexpr const char* controlTextColorProperty = "vortelanTextColor";

    // The run takes mouse input; while it does not (and the display is not a touch tablet) mouse
    // messages are dropped.
    bool mouseInput = false;
    bool cursorVisible = true;
    bool crossCursor = false;
    // Set while a survey page or a question shows controls: Tab moves between them, Return presses the
    // focused push button, and the page scrolls to what takes the focus.
    bool dialogNavigation = false;
    // Scrolls the page so that the control that has the focus shows whole, with what belongs with it
    // where that fits; not while a mouse button is down.
    void showFocusedControl(QWidget* control);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend bool installKeyboardHook();
    friend void removeKeyboardHook();

    bool handleDialogMessage(const platform::QueuedMessage& message);
    bool pressFocusedButton(const platform::QueuedMessage& message);
    bool filterInput(QEvent* event);
    void waitUntilExposed();
    // The windows that cover the run window changed (none: it is in view again), at the clock's ticks:
    // the window is raised over them again, as often as each of them allows, and once it is in view
    // again the log says when and for how long it was covered.
    void onCovered(const std::vector<std::uint32_t>& covering, std::int64_t atTicks);
    void logCovering(std::int64_t endTicks);
    void logHeldCoverings();
    void writeCoveringLine(std::int64_t ms, const QDateTime& since, const QString& trial, int times);
    // Whether a window of the program's own may lie over a run window without covering it.
    static bool mayStayOverTheRun(QWindow* window);
    // A screen went from the system: the run windows on it show nothing more and the run ends.
    static void onScreenRemoved(QScreen* screen);
    void checkFullScreenGeometry();
    void applyCursor();
    void connectInputPane();
    bool keyboardShows() const;

    int m_monitorIndex;
    bool m_windowed = false;
    ColorValue m_screenColor;
    Rect m_windowRect;
    // The screen of the window's monitor as the window was created on it.
    QPointer<QScreen> m_screen;
    VTRunWindowCtrlsWnd* m_controls = nullptr;
    int m_contentHeight = 0;
    int m_visibleHeight = 0;
    int m_scrollOffset = 0;
    bool m_scrollShown = false;
    QRect m_popupRect;
    VTRunWindowScrollPopup* m_popup = nullptr; // a child
    std::unique_ptr<RuntimeInputPaneHandler> m_inputPaneHandler;
    VTResponseKeyboardWnd* m_strip = nullptr;
    std::unique_ptr<platform::SingleRunLock> m_runLock;
    bool m_keyboardGrabbed = false;
    // Since when (clock ticks, and the time of day for the log) another window covers the run window,
    // and in which trial that began; 0 ticks while none does.
    std::int64_t m_coveredSinceTicks = 0;
    QDateTime m_coveredSince;
    QString m_coveredTrial;
    // What covers the window now, and the look again at it once a window that used its raises may be
    // put under again.
    std::vector<std::uint32_t> m_covering;
    QTimer* m_raiseAgain = nullptr;
    // Coverings that came too thick for a line each: logged as one line once a second passes without
    // another, or when the run ends.
    struct HeldCoverings
    {
        std::int64_t ms = 0;
        int times = 0;
        QDateTime since;
        QString trial;
    };
    HeldCoverings m_held;
    QTimer* m_heldLine = nullptr;
    // A window that comes back over the run as fast as it is put under (a window manager that keeps
    // it above, a program raising it in a loop) is put under this often in a second, then left until
    // the second has passed: the run does not spend its frames on a contest it cannot win, while every
    // other window, and the same one later, is put under at once however long the run.
    static constexpr int kMostRaisesOfAWindowPerSecond = 150;
    // Of all run windows together; more in a second are held for one line.
    static constexpr int kMostCoveringLinesPerSecond = 4;

    friend void logOpenCoverings();
};

// Logs the coverings of the run windows that are still open or held, so that they come before the
// run's last lines; the watch goes on.
void logOpenCoverings();

// The run window of monitor 0, or null.
RunWindow* primaryRunWindow();
// The colour the run fills its screens with: the Script's current one, else the defaults', else white.
ColorValue scriptScreenColor();
// Every run window of the run: the primary first, then the others in the Script's order of monitors.
const QList<RunWindow*>& runWindows();
// The first run window of the monitor, or null.
RunWindow* findRunWindow(int monitorIndex);
// Set when the process's first primary run window is constructed, and never cleared.
bool runWindowCreated();
// The primary run window's rectangle as created (the interstitial window covers it).
Rect primaryWindowRect();
// The monitor of the run window that last received a pointer message, and a gaze sample.
extern int lastPointerMonitor;
extern int lastGazeMonitor;

// True when any abort flag of the current Script is set. Every wait and frame loop tests it.
bool isRunAborted();

// Fills every run monitor with the Script's screen colour and presents.
void clearAllScreens();

// The pumps of the run thread. pumpOneMessage (Script.h) takes one record without waiting.
// pumpOneMessageWait does the same, and with nothing waiting waits up to ms (truncated to whole ms)
// for a record: false when one arrived (the next pump takes it); after the time-out it takes one
// found then. A negative wait answers false at once.
bool pumpOneMessageWait(double ms);
// For loops that read the records themselves: one record, waiting as pumpOneMessageWait does (before
// the first run window it blocks until one arrives). True when a record was taken and the primary
// run window's filter did not consume it. Hot keys are not handled and nothing is dispatched.
bool getNextMessage(platform::QueuedMessage& message, double ms);
// The pumps' shared steps: stages a frame while the display asks for it (else takes the media's new
// pictures as its pickup says), and the handling of a taken record (filter, hot keys, dispatch); true
// for a consumed record or a handled hot key.
void stageRunFrame();
bool handleRunThreadMessage(platform::QueuedMessage& message);

// Receivers of window messages that are no run window (the sound capture's): records posted to a
// receiver's id go to its handler after the filter and the hot keys. Ids never collide with monitor
// indexes.
using MessageReceiver = std::function<void(platform::QueuedMessage& message)>;
int addMessageReceiver(MessageReceiver receiver);
void removeMessageReceiver(int id);

// What the input folder lends the run windows: its filter, which sees every record of the run thread
// before any window does (true: consumed), and its handler of WM_HOTKEY records (true: a flag was set).
// Input installs both when device input starts and when it registers the built-in hot keys; until
// then there is nothing to filter or handle, and records pass unfiltered.
struct RunWindowInput
{
    bool (*filter)(platform::QueuedMessage& message) = nullptr;
    bool (*hotKey)(platform::MessageWParam wParam, platform::MessageLParam lParam) = nullptr;
    // A monitor of the run went away (its output turned off, a sleeping DisplayPort monitor): the run
    // ends as it does for any device it lost, the monitor named.
    void (*monitorLost)(const QString& monitor) = nullptr;
};
void setRunWindowInput(const RunWindowInput& input);

// Keeps the system's keys (the Windows keys among them) inside the run: while installed, the
// primary run window grabs the keyboard whenever it exists. Both answer true; a refused grab and a
// platform without one are traced.
bool installKeyboardHook();
void removeKeyboardHook();
bool isKeyboardHookInstalled();

// Opens the host's debug window over the primary run window, one call at a time; property
// assignments have no effect while it is open. A callback that throws is reported.
void showDebugWindow();

} // namespace vortelan
