#include "runtime/display/RunWindow.h"
#include "runtime/display/MediaEventTargets.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/input/KeyEvents.h"
#include "platform/input/VirtualKeys.h"
#include "platform/system/Clock.h"
#include "platform/system/SingleRunLock.h"
#include "platform/system/WindowMessages.h"
#include "platform/ui/AccessibilityKeys.h"
#include "platform/ui/KeyboardGrab.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowHints.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Element.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/IScrolledContent.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/VTFont.h"
#include "runtime/display/VTResponseKeyboardWnd.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"
#include "runtime/display/VTRunWindowScrollPopup.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/model/VTExtent.h"
#include "runtime/base/WinUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethod>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace vortelan {

int RunWindow::wheelScrollLinesOverride = 0;
int lastPointerMonitor = 0;
int lastGazeMonitor = 0;

namespace {

const char kSourceFile[] = "win\\RunWindow";
const char kLockName[] = "Vortelan-Runwindow-Lock";

using platform::QueuedMessage;
using platform::RunThreadQueue;

RunWindow* s_primary = nullptr;
QList<RunWindow*> s_runWindows;
bool s_runWindowCreated = false;
Rect s_primaryWindowRect;
bool s_keyboardHookInstalled = false;
bool s_debugWindowOpen = false;
// When each window that covered a run window of the run was put under in the last second (clock
// ticks), and when the last covering lines of the run were written.
std::map<std::uint32_t, std::deque<std::int64_t>> s_raisesUnder;
std::deque<std::int64_t> s_coveringLines;
// Set once the run has logged its coverings: later news of the window's stacking is no longer the run's.
bool s_coveringsLogged = false;

// Drops the times that are a second or more before now.
void keepLastSecond(std::deque<std::int64_t>& times, std::int64_t now)
{
    while (!times.empty() && now - times.front() >= platform::clockFrequency())
        times.pop_front();
}
RunWindowInput s_input;

bool isPrivateInputMessage(std::uint32_t message)
{
    return message >= platform::WM_USER + 100 && message <= platform::WM_USER + 111;
}

bool isMouseMessage(std::uint32_t message)
{
    return message >= platform::WM_MOUSEFIRST && message <= platform::WM_MOUSELAST;
}

// The screen of a monitor of the display.
QScreen* screenOfMonitor(int monitor)
{
    if (auto* display = dynamic_cast<Direct2DGraphics*>(currentGraphics)) {
        if (Direct2DGraphics::MonitorInfo* record = display->monitorRecord(monitor)) {
            const QVector<platform::ScreenInfo> screens = platform::ScreenSource::screens();
            const int place = int(record->_hMonitor) - 1;
            if (place >= 0 && place < screens.size() && screens.at(place).screen)
                return screens.at(place).screen;
        }
    }
    if (currentGraphics) {
        const Rect desktop = currentGraphics->desktopRect(monitor);
        if (QScreen* screen = QGuiApplication::screenAt(QPoint(desktop.x + desktop.w / 2, desktop.y + desktop.h / 2)))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QColor toQColor(const ColorValue& colour)
{
    return QColor(colour.channelByte(ColorValue::Red), colour.channelByte(ColorValue::Green),
                  colour.channelByte(ColorValue::Blue), colour.channelByte(ColorValue::Alpha));
}

void traceHookFailure(const QString& reason)
{
    qDebug().noquote() << QStringLiteral("SetWindowsHookEx WH_KEYBOARD_LL Failed: \"%1\"").arg(reason);
}

// --- Input events as records ------------------------------------------------------------------

unsigned mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned state = 0;
    if (buttons & Qt::LeftButton)
        state |= platform::MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= platform::MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= platform::MK_MBUTTON;
    if (buttons & Qt::XButton1)
        state |= platform::MK_XBUTTON1;
    if (buttons & Qt::XButton2)
        state |= platform::MK_XBUTTON2;
    if (modifiers & Qt::ShiftModifier)
        state |= platform::MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= platform::MK_CONTROL;
    return state;
}

// The message of a button event; 0 for buttons without one.
std::uint32_t buttonMessage(QEvent::Type type, Qt::MouseButton button)
{
    const int kind = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
    static const std::uint32_t left[] = {platform::WM_LBUTTONDOWN, platform::WM_LBUTTONUP, platform::WM_LBUTTONDBLCLK};
    static const std::uint32_t right[] = {platform::WM_RBUTTONDOWN, platform::WM_RBUTTONUP, platform::WM_RBUTTONDBLCLK};
    static const std::uint32_t middle[] = {platform::WM_MBUTTONDOWN, platform::WM_MBUTTONUP, platform::WM_MBUTTONDBLCLK};
    static const std::uint32_t extra[] = {platform::WM_XBUTTONDOWN, platform::WM_XBUTTONUP, platform::WM_XBUTTONDBLCLK};
    switch (button) {
    case Qt::LeftButton:
        return left[kind];
    case Qt::RightButton:
        return right[kind];
    case Qt::MiddleButton:
        return middle[kind];
    case Qt::XButton1:
    case Qt::XButton2:
        return extra[kind];
    default:
        return 0;
    }
}

// The keys down in the run windows, for the previous-state bit of a press: the X server repeats a held
// key as presses alone, which are no new downs.
platform::HeldKeys s_heldKeys;
// Since when keys answer the controls on show (RunWindow::answersFromNow).
std::int64_t s_answersFrom = 0;

bool isTextBox(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Whether a key event reaches the controls and the run thread: not the press, repeat or release of
// a key that went down before the controls on show were shown. The repeats of a key pressed while they
// show do what the control with the focus does with them (a slider moves on, a list walks down, a text
// box types); keyRecord marks them as repeats, so that a button is pressed once. Keeps the held keys up
// to date, which keyRecord reads.
bool keyAnswers(const QKeyEvent& event, std::int64_t happened)
{
    const int code = platform::scanCodeOfKey(event);
    if (code == 0)
        return !event.isAutoRepeat() || isTextBox(QApplication::focusWidget());
    // Repeats the window system marks itself (as release-press pairs) leave the held keys as they are.
    if (event.isAutoRepeat())
        return s_heldKeys.downSince(code) >= s_answersFrom;
    if (event.type() == QEvent::KeyRelease) {
        const std::int64_t since = s_heldKeys.downSince(code);
        s_heldKeys.release(code);
        return since < 0 || since >= s_answersFrom;
    }
    s_heldKeys.press(code, happened);
    return s_heldKeys.downSince(code) >= s_answersFrom;
}

// A key's record, once keyAnswers has taken the event into the held keys.
QueuedMessage keyRecord(const QKeyEvent& event, std::int64_t happened)
{
    const bool press = event.type() == QEvent::KeyPress;
    const int heldCode = platform::scanCodeOfKey(event);
    bool repeat = event.isAutoRepeat();
    if (heldCode != 0 && !repeat && press) {
        const std::int64_t since = s_heldKeys.downSince(heldCode);
        repeat = since >= 0 && since < happened;
    }
    const int virtualKey = platform::virtualKeyOfKeyEvent(event);
    const int scanCode = platform::scanCodeOfKeyEvent(event);
    const bool alt = event.modifiers() & Qt::AltModifier;
    // Alt combinations and F10 are the system's keys.
    const bool system = (alt && !(event.modifiers() & Qt::ControlModifier)) || virtualKey == platform::VirtualKey::Menu
        || virtualKey == platform::VirtualKey::F1 + 9;
    QueuedMessage record;
    if (press)
        record.message = system ? platform::WM_SYSKEYDOWN : platform::WM_KEYDOWN;
    else
        record.message = system ? platform::WM_SYSKEYUP : platform::WM_KEYUP;
    record.wParam = platform::MessageWParam(unsigned(virtualKey));
    // Repeat count 1, the scan code with its extended-key bit, the context (Alt) bit, the previous
    // key state and the transition bit.
    std::uint32_t bits = 1u | (std::uint32_t(scanCode & 0x7F) << 16) | (scanCode >= 128 ? 1u << 24 : 0u)
        | (alt ? 1u << 29 : 0u);
    if (!press)
        bits |= (1u << 30) | (1u << 31);
    else if (repeat)
        bits |= 1u << 30;
    record.lParam = platform::MessageLParam(bits);
    record.keyModifiers = std::uint32_t(event.modifiers());
    return record;
}

// Positions are in device pixels, as the script draws; `ratio` is the window's scaling.
QueuedMessage mouseRecord(const QMouseEvent& event, qreal ratio)
{
    QueuedMessage record;
    unsigned state = mouseKeyState(event.buttons(), event.modifiers());
    if (event.type() == QEvent::MouseMove) {
        record.message = platform::WM_MOUSEMOVE;
    } else {
        record.message = buttonMessage(event.type(), event.button());
        if (event.button() == Qt::XButton1)
            state |= 1u << 16;
        else if (event.button() == Qt::XButton2)
            state |= 2u << 16;
    }
    record.wParam = state;
    const QPoint at(qRound(event.localPos().x() * ratio), qRound(event.localPos().y() * ratio));
    record.lParam = platform::makeLParam(at.x(), at.y());
    if (event.source() != Qt::MouseEventNotSynthesized)
        record.extraInfo = platform::touchMouseExtraInfo;
    return record;
}

std::vector<QueuedMessage> wheelRecords(const QWheelEvent& event)
{
    std::vector<QueuedMessage> records;
    const unsigned state = mouseKeyState(event.buttons(), event.modifiers());
    const QPoint screen = platform::toDevicePixels(event.globalPosition().toPoint());
    auto add = [&](std::uint32_t message, int delta) {
        QueuedMessage record;
        record.message = message;
        record.wParam = state | (unsigned(delta & 0xFFFF) << 16);
        record.lParam = platform::makeLParam(screen.x(), screen.y());
        records.push_back(std::move(record));
    };
    if (event.angleDelta().y() != 0)
        add(platform::WM_MOUSEWHEEL, event.angleDelta().y());
    if (event.angleDelta().x() != 0)
        add(platform::WM_MOUSEHWHEEL, event.angleDelta().x());
    return records;
}

// The touch points down now, and the one that went down while no other was: the primary contact,
// which moves the cursor, until it lifts.
QList<int> s_touchesDown;
int s_primaryTouch = -1;

std::vector<QueuedMessage> touchRecords(const QTouchEvent& event)
{
    // wParam: the touch point's id, with in-contact, primary and confidence in the high word;
    // lParam: the screen position.
    std::vector<QueuedMessage> records;
    for (const QTouchEvent::TouchPoint& point : event.touchPoints()) {
        QueuedMessage record;
        const int id = point.id();
        switch (point.state()) {
        case Qt::TouchPointPressed:
            record.message = platform::WM_POINTERDOWN;
            if (s_touchesDown.isEmpty())
                s_primaryTouch = id;
            if (!s_touchesDown.contains(id))
                s_touchesDown.append(id);
            break;
        case Qt::TouchPointMoved:
            record.message = platform::WM_POINTERUPDATE;
            break;
        case Qt::TouchPointReleased:
            record.message = platform::WM_POINTERUP;
            break;
        default:
            continue;
        }
        unsigned flags = platform::POINTER_FLAG_CONFIDENCE;
        if (record.message != platform::WM_POINTERUP)
            flags |= platform::POINTER_FLAG_INCONTACT;
        if (id == s_primaryTouch)
            flags |= platform::POINTER_FLAG_PRIMARY;
        if (record.message == platform::WM_POINTERUP) {
            s_touchesDown.removeAll(id);
            if (id == s_primaryTouch)
                s_primaryTouch = -1;
        }
        record.wParam = (unsigned(id) & 0xFFFFu) | (flags << 16);
        const QPoint screen = platform::toDevicePixels(point.screenPos().toPoint());
        record.lParam = platform::makeLParam(screen.x(), screen.y());
        record.extraInfo = platform::PT_TOUCH;
        records.push_back(std::move(record));
    }
    return records;
}

// A pen is one pointer, always the primary: its tip is the contact, its barrel button the second
// button and any other button the third.
std::vector<QueuedMessage> tabletRecords(const QTabletEvent& event)
{
    std::vector<QueuedMessage> records;
    if (event.pointerType() != QTabletEvent::Pen)
        return records;
    QueuedMessage record;
    switch (event.type()) {
    case QEvent::TabletPress:
        record.message = platform::WM_POINTERDOWN;
        break;
    case QEvent::TabletMove:
        record.message = platform::WM_POINTERUPDATE;
        break;
    case QEvent::TabletRelease:
        record.message = platform::WM_POINTERUP;
        break;
    default:
        return records;
    }
    unsigned flags = platform::POINTER_FLAG_PRIMARY;
    const Qt::MouseButtons buttons = event.buttons() | event.button();
    if (record.message != platform::WM_POINTERUP && (buttons & Qt::LeftButton))
        flags |= platform::POINTER_FLAG_INCONTACT;
    if (buttons & Qt::MiddleButton)
        flags |= platform::POINTER_FLAG_SECONDBUTTON;
    else if (buttons & ~(Qt::LeftButton | Qt::MiddleButton))
        flags |= platform::POINTER_FLAG_THIRDBUTTON;
    record.wParam = (unsigned(event.uniqueId()) & 0xFFFFu) | (flags << 16);
    const QPoint screen = platform::toDevicePixels(event.globalPosF().toPoint());
    record.lParam = platform::makeLParam(screen.x(), screen.y());
    record.extraInfo = platform::PT_PEN;
    records.push_back(std::move(record));
    return records;
}

std::vector<QueuedMessage> recordsOf(QEvent* event, qreal ratio, std::int64_t happened)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        std::vector<QueuedMessage> records;
        records.push_back(keyRecord(*static_cast<QKeyEvent*>(event), happened));
        return records;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        std::vector<QueuedMessage> records;
        QueuedMessage record = mouseRecord(*static_cast<QMouseEvent*>(event), ratio);
        if (record.message != 0)
            records.push_back(std::move(record));
        return records;
    }
    case QEvent::Wheel:
        return wheelRecords(*static_cast<QWheelEvent*>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return touchRecords(*static_cast<QTouchEvent*>(event));
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return tabletRecords(*static_cast<QTabletEvent*>(event));
    default:
        return {};
    }
}

// --- Waiting for the run thread's queue -------------------------------------------------------

std::optional<QueuedMessage> takeRecord()
{
    return RunThreadQueue::instance().takeFirst();
}

void processWaitingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int wholeMs(double ms)
{
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

} // namespace

ColorValue scriptScreenColor()
{
    if (currentScript && currentScript->screenColor)
        return *currentScript->screenColor;
    if (currentScript && currentScript->defaultsSettings())
        return currentScript->defaultsSettings()->screenColor;
    return ColorValue(nullptr, 0xFFFFFFFFu);
}

// --- Process-wide state -----------------------------------------------------------------------

RunWindow* primaryRunWindow()
{
    return s_primary;
}

const QList<RunWindow*>& runWindows()
{
    return s_runWindows;
}

RunWindow* findRunWindow(int monitorIndex)
{
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (window->monitorIndex() == monitorIndex)
            return window;
    }
    return nullptr;
}

bool runWindowCreated()
{
    return s_runWindowCreated;
}

Rect primaryWindowRect()
{
    return s_primaryWindowRect;
}

bool isRunAborted()
{
    return currentScript && currentScript->abortFlags.any();
}

// --- The run window ---------------------------------------------------------------------------

RunWindow::RunWindow(int monitorIndex) : QWidget(nullptr), m_monitorIndex(monitorIndex)
{
    m_screenColor = ColorValue(nullptr, 0xFFFFFFFFu);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The window paints itself whole (paintEvent): no system colour ever shows first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (!isPrimary())
        return;
    s_primary = this;
    s_raisesUnder.clear();
    s_coveringLines.clear();
    s_coveringsLogged = false;
    s_runWindows.append(this);
    s_runWindowCreated = true;
    if (currentScript) {
        for (int monitor : qAsConst(currentScript->monitorsUsed)) {
            if (monitor != 0)
                s_runWindows.append(new RunWindow(monitor));
        }
    }
    // Off for the run, as before afterwards; nothing to do where there is no X server.
    platform::AccessibilityKeys::saveAndClear();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocusedControl(now); });
    connect(qApp, &QGuiApplication::screenRemoved, this, &RunWindow::onScreenRemoved);
}

RunWindow::~RunWindow()
{
    logCovering(platform::clockTicks());
    logHeldCoverings();
    unregisterRunWindowHost(this);
    if (m_keyboardGrabbed)
        platform::releaseKeyboard(windowHandle());
    if (s_primary != this) {
        s_runWindows.removeAll(this);
        return;
    }
    s_primary = nullptr;
    setScreenCaptureWindow(nullptr);
    const QList<RunWindow*> others = s_runWindows;
    s_runWindows.clear();
    for (RunWindow* window : others) {
        if (window != this)
            delete window;
    }
    m_runLock.reset();
    platform::AccessibilityKeys::restore();
    // Whatever is still queued belongs to this run: a late simulated response must not reach the next.
    RunThreadQueue::instance().clear();
}

bool RunWindow::create()
{
    GraphicsBase* display = currentGraphics;
    if (!display || !display->isValidMonitor(m_monitorIndex)) {
        postExecutionError(QStringLiteral("Required monitor %1 not found on the system.").arg(m_monitorIndex + 1));
        return false;
    }
    if (isPrimary()) {
        m_runLock = std::make_unique<platform::SingleRunLock>(QString::fromLatin1(kLockName));
        switch (m_runLock->acquire()) {
        case platform::SingleRunLock::Result::Acquired:
            if (!m_runLock->movedTo().isEmpty()) {
                if (Logger* logger = Logger::instance())
                    logger->log(QStringLiteral("Runtime folder cannot take the run's lock (%1); using '%2'")
                                    .arg(m_runLock->moveReason(), m_runLock->movedTo()));
            }
            break;
        case platform::SingleRunLock::Result::HeldElsewhere: {
            m_runLock.reset();
            platform::MessageBoxRequest request;
            request.title = QStringLiteral("Vortelan Experiment");
            request.text = QStringLiteral("A Vortelan Experiment is already running");
            request.icon = QMessageBox::Warning;
            request.buttons = QMessageBox::Ok;
            platform::showMessageBox(request);
            return false;
        }
        case platform::SingleRunLock::Result::Failed:
            m_runLock.reset();
            // A system error number alone would not tell the user that the folder is what is missing.
            if (platform::SingleRunLock::pathFor(QString::fromLatin1(kLockName)).isEmpty())
                postExecutionError(QStringLiteral("The run cannot be locked: no folder that only this user may use "
                                                  "could be made for its lock."));
            else
                reportSystemError(__LINE__, kSourceFile);
            return false;
        }
    }

    display->initializeLayoutRects(m_monitorIndex);
    m_windowed = display->hasWindowSize();
    if (m_windowed) {
        // Centred on monitor 0's screen, whichever monitor the window is for.
        const Rect window = display->windowRect(m_monitorIndex);
        const Rect primaryDesktop = display->desktopRect(0);
        m_windowRect = Rect{primaryDesktop.x + (display->screenWidth(0) - window.w) / 2,
                            primaryDesktop.y + (display->screenHeight(0) - window.h) / 2, window.w, window.h};
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    } else {
        m_windowRect = display->desktopRect(m_monitorIndex);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    setWindowTitle(QStringLiteral("Vortelan"));
    if (isPrimary() && currentScript)
        display->setSurfaceHeight(0, currentScript->maxSurveyPageHeight());

    createWinId();
    QWindow* handle = windowHandle();
    QScreen* screen = screenOfMonitor(m_monitorIndex);
    if (handle && screen)
        handle->setScreen(screen);
    m_screen = screen;
    if (handle)
        handle->installEventFilter(this);
    // A key held since before the run is no press when it repeats.
    s_heldKeys.takeKeysDown(platform::keysDownNow(), platform::clockTicks());
    // The script's rectangles are device pixels; a scaled program places its widgets in scaled ones.
    setGeometry(platform::toLogicalPixels(QRect(m_windowRect.x, m_windowRect.y, m_windowRect.w, m_windowRect.h)));

    m_controls = new VTRunWindowCtrlsWnd(this, m_monitorIndex);
    m_controls->setGeometry(platform::toLogicalPixels(this, QRect(0, 0, m_windowRect.w, m_windowRect.h)));
    m_controls->show();
    m_contentHeight = m_windowRect.h;
    m_visibleHeight = m_windowRect.h;
    if (isPrimary() && display->isScrollable) {
        // Above the controls layer, so that presses anywhere in it reach it.
        m_popupRect = QRect(m_windowRect.w - 16, 0, 16, m_windowRect.h);
        m_popup = new VTRunWindowScrollPopup(this);
        m_popup->create(platform::toLogicalPixels(this, m_popupRect));
        m_inputPaneHandler = std::make_unique<RuntimeInputPaneHandler>(this);
        if (display->isTablet)
            connectInputPane();
    }
    registerRunWindowHost(this);

    // From its first picture the window shows the screen's colour, before any frame is drawn.
    m_screenColor = scriptScreenColor();
    if (m_windowed)
        show();
    else
        showFullScreen();
    waitUntilExposed();
    if (!m_windowed) {
        platform::requestCompositorBypass(handle);
        checkFullScreenGeometry();
        // Some window managers put a newly opened dialog above every window, full-screen ones too.
        platform::watchCovering(handle, &RunWindow::mayStayOverTheRun,
                                [this](const std::vector<std::uint32_t>& covering, std::int64_t atTicks) {
                                    onCovered(covering, atTicks);
                                });
    }
    applyCursor();
    if (isPrimary() && !m_windowed && display->isTablet && display->hasResponseView()) {
        // Below the content, which the display has made 64 pixels shorter for it.
        const int bottom = m_windowRect.y + m_windowRect.h;
        auto* strip = new VTResponseKeyboardWnd;
        if (strip->create(this, m_monitorIndex,
                          {m_windowRect.x, bottom, m_windowRect.x + m_windowRect.w, bottom + VTResponseKeyboardWnd::height})) {
            m_strip = strip;
            m_strip->raise();
        } else {
            delete strip;
        }
    }

    if (!isPrimary())
        return true;
    s_primaryWindowRect = m_windowRect;
    setScreenCaptureWindow(this);
    if (s_keyboardHookInstalled) {
        QString reason;
        m_keyboardGrabbed = platform::grabKeyboard(handle, &reason);
        if (!m_keyboardGrabbed)
            traceHookFailure(reason);
    }
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (window != this && !window->create())
            return false;
    }
    return true;
}

void RunWindow::waitUntilExposed()
{
    QWindow* handle = windowHandle();
    QElapsedTimer timer;
    timer.start();
    // The window system maps the window on its own time; the grab and the geometry check need it.
    while (handle && !handle->isExposed() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!handle->isExposed())
            QThread::msleep(1);
    }
}

void RunWindow::checkFullScreenGeometry()
{
    static bool logged = false;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen || logged)
        return;
    // Its own monitor's screen: the screen it lies over is the one a window manager put it on.
    const QRect expected = platform::toLogicalPixels(QRect(m_windowRect.x, m_windowRect.y, m_windowRect.w, m_windowRect.h));
    if (geometry() == expected)
        return;
    // A window manager maps a new window where it likes (the first monitor, below its panel) and
    // moves a full-screen one over its monitor after: the place is judged once that is done, and
    // said only where it stays wrong.
    constexpr int kPlacingMs = 1000;
    QTimer::singleShot(kPlacingMs, this, [this, expected] {
        const QRect mapped = geometry();
        if (mapped == expected || logged)
            return;
        logged = true;
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Run window of monitor %1 is shown at %2,%3 %4x%5, not over its screen at %6,%7 %8x%9")
                            .arg(m_monitorIndex + 1)
                            .arg(mapped.x())
                            .arg(mapped.y())
                            .arg(mapped.width())
                            .arg(mapped.height())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(expected.width())
                            .arg(expected.height()));
    });
}

void RunWindow::onCovered(const std::vector<std::uint32_t>& covering, std::int64_t atTicks)
{
    m_covering = covering;
    if (s_coveringsLogged)
        return;
    if (covering.empty()) {
        logCovering(atTicks);
        return;
    }
    // While a window of the program's own is over the run (a box, a page's dialog), a raise would
    // put the run window over it too.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window != windowHandle() && mayStayOverTheRun(window)
            && std::none_of(s_runWindows.cbegin(), s_runWindows.cend(), [window](RunWindow* w) { return w->windowHandle() == window; }))
            return;
    }
    if (m_coveredSinceTicks == 0) {
        m_coveredSinceTicks = atTicks;
        // The time of day when the news came, however late this thread took it.
        m_coveredSince = QDateTime::currentDateTime().addMSecs(
            -(platform::clockTicks() - atTicks) * 1000 / platform::clockFrequency());
        const Element* trial = currentScript ? currentScript->currentTrial : nullptr;
        m_coveredTrial = trial ? trial->name() : QString();
    }
    const std::int64_t now = platform::clockTicks();
    std::int64_t firstFree = -1;
    for (std::uint32_t window : covering) {
        std::deque<std::int64_t>& times = s_raisesUnder[window];
        keepLastSecond(times, now);
        if (int(times.size()) < kMostRaisesOfAWindowPerSecond) {
            firstFree = now;
            break;
        }
        const std::int64_t free = times.front() + platform::clockFrequency();
        firstFree = firstFree < 0 ? free : std::min(firstFree, free);
    }
    if (firstFree > now) {
        if (!m_raiseAgain) {
            m_raiseAgain = new QTimer(this);
            m_raiseAgain->setSingleShot(true);
            connect(m_raiseAgain, &QTimer::timeout, this, [this] {
                if (!m_covering.empty())
                    onCovered(std::vector<std::uint32_t>(m_covering), platform::clockTicks());
            });
        }
        m_raiseAgain->start(int((firstFree - now) * 1000 / platform::clockFrequency()) + 1);
        return;
    }
    for (std::uint32_t window : covering)
        s_raisesUnder[window].push_back(now);
    // The windows that came and went are forgotten once their second has passed.
    if (s_raisesUnder.size() > 64) {
        for (auto it = s_raisesUnder.begin(); it != s_raisesUnder.end();) {
            keepLastSecond(it->second, now);
            it = it->second.empty() ? s_raisesUnder.erase(it) : std::next(it);
        }
    }
    raise();
    activateWindow();
}

bool RunWindow::mayStayOverTheRun(QWindow* window)
{
    // The run's other run windows (monitors that overlap or mirror each other show one of them), and
    // the program's own windows over a run (a box, the storing window, a page's dialog, a calibration,
    // the response keyboard), which are meant to be there: each is a dialog, a tool, modal or kept on
    // top. The workbench's own window, which stays open behind a run started there, is none of these.
    for (RunWindow* runWindow : qAsConst(s_runWindows)) {
        if (runWindow->windowHandle() == window)
            return true;
    }
    return window->type() != Qt::Window || window->modality() != Qt::NonModal
        || window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void RunWindow::onScreenRemoved(QScreen* screen)
{
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (!screen || window->m_screen != screen)
            continue;
        // Nothing the run draws for the monitor is shown, nor recorded as shown, from here on; its
        // window would only lie over another monitor's.
        if (currentGraphics)
            currentGraphics->dropMonitor(window->m_monitorIndex);
        window->hide();
        if (s_input.monitorLost)
            s_input.monitorLost(QStringLiteral("monitor %1 '%2'").arg(window->m_monitorIndex + 1).arg(screen->name()));
    }
}

void RunWindow::logCovering(std::int64_t endTicks)
{
    if (m_coveredSinceTicks == 0)
        return;
    const std::int64_t ms = std::max<std::int64_t>(0, endTicks - m_coveredSinceTicks) * 1000 / platform::clockFrequency();
    m_coveredSinceTicks = 0;
    keepLastSecond(s_coveringLines, endTicks);
    if (m_held.times == 0 && int(s_coveringLines.size()) < kMostCoveringLinesPerSecond) {
        s_coveringLines.push_back(endTicks);
        writeCoveringLine(ms, m_coveredSince, m_coveredTrial, 1);
        return;
    }
    // A window that flickers over the run writes one line for its flickering, not one for each time.
    if (m_held.times == 0) {
        m_held.since = m_coveredSince;
        m_held.trial = m_coveredTrial;
    }
    m_held.ms += ms;
    ++m_held.times;
    if (!m_heldLine) {
        m_heldLine = new QTimer(this);
        m_heldLine->setSingleShot(true);
        connect(m_heldLine, &QTimer::timeout, this, &RunWindow::logHeldCoverings);
    }
    m_heldLine->start(1000);
}

void RunWindow::logHeldCoverings()
{
    if (m_heldLine)
        m_heldLine->stop();
    if (m_held.times == 0)
        return;
    const HeldCoverings held = std::exchange(m_held, HeldCoverings());
    s_coveringLines.push_back(platform::clockTicks());
    writeCoveringLine(held.ms, held.since, held.trial, held.times);
}

void RunWindow::writeCoveringLine(std::int64_t ms, const QDateTime& since, const QString& trial, int times)
{
    Logger* logger = Logger::instance();
    if (!logger || !logger->enabled)
        return;
    QString line = QStringLiteral("Graphics\tRunWindowCovered=%1 ms\tFrom=%2")
                       .arg(ms)
                       .arg(QLocale::c().toString(since, QStringLiteral("hh:mm:ss.zzz")));
    line += trial.isEmpty() ? QStringLiteral("\tTrial=none") : QStringLiteral("\tTrial=%1").arg(trial);
    // Mirrored or overlapping monitors: one window over them covers each run window.
    if (s_runWindows.size() > 1)
        line += QStringLiteral("\tMonitor=%1").arg(m_monitorIndex + 1);
    if (times > 1)
        line += QStringLiteral("\tTimes=%1").arg(times);
    logger->log(line);
}

void logOpenCoverings()
{
    const std::int64_t now = platform::clockTicks();
    s_coveringsLogged = true;
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (window->m_raiseAgain)
            window->m_raiseAgain->stop();
        window->logCovering(now);
        window->logHeldCoverings();
    }
}

void RunWindow::bringToFront()
{
    // A full-screen window stays on top by its flags; a windowed one takes its place with the others.
    raise();
    activateWindow();
    if (m_strip)
        m_strip->raise();
    if (!isPrimary())
        return;
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (window != this)
            window->bringToFront();
    }
}

bool RunWindow::setCursor(bool mouseInputOn, bool visible, bool cross)
{
    const bool previous = cursorVisible;
    mouseInput = mouseInputOn;
    cursorVisible = visible;
    crossCursor = cross;
    // The cursor is the system's, one for all windows: every run window shows the same.
    for (RunWindow* window : qAsConst(s_runWindows)) {
        window->cursorVisible = visible;
        window->crossCursor = cross;
        window->applyCursor();
    }
    if (!s_runWindows.contains(this))
        applyCursor();
    return previous;
}

void RunWindow::applyCursor()
{
    QWidget::setCursor(!cursorVisible ? Qt::BlankCursor : crossCursor ? Qt::CrossCursor : Qt::ArrowCursor);
}

int RunWindow::cursorShape()
{
    RunWindow* window = s_primary ? s_primary : (s_runWindows.isEmpty() ? nullptr : s_runWindows.first());
    return window ? int(window->cursor().shape()) : int(Qt::ArrowCursor);
}

void RunWindow::setCursorShape(int shape)
{
    // One system cursor: every run window shows it.
    for (RunWindow* window : qAsConst(s_runWindows))
        window->QWidget::setCursor(Qt::CursorShape(shape));
}

QWidget* RunWindow::presenterHost() const
{
    return m_controls ? static_cast<QWidget*>(m_controls) : const_cast<RunWindow*>(this);
}

int RunWindow::scrollOffset() const
{
    return m_scrollOffset;
}

void RunWindow::redrawScrollPopup()
{
    if (m_popup && m_popup->isVisible())
        m_popup->repaint();
}

// --- Scrolling --------------------------------------------------------------------------------

void RunWindow::connectInputPane()
{
    qDebug().noquote() << QStringLiteral("Connect to the input handler");
    QInputMethod* pane = QGuiApplication::inputMethod();
    if (!pane)
        return;
    const auto follow = [this, pane] {
        if (!m_inputPaneHandler)
            return;
        if (pane->isVisible()) {
            const QRect keyboard = pane->keyboardRectangle().toRect();
            // In the run's device pixels, as the scrolling that makes room for it counts.
            const QPoint at = platform::toDevicePixels(this, mapFromGlobal(keyboard.topLeft()));
            m_inputPaneHandler->Showing(QRect(at, keyboard.size() * devicePixelRatioF()), true);
        } else if (m_inputPaneHandler->keyboardShowing) {
            m_inputPaneHandler->Hiding(true);
        }
    };
    connect(pane, &QInputMethod::visibleChanged, this, follow);
    connect(pane, &QInputMethod::keyboardRectangleChanged, this, follow);
    qDebug().noquote() << QStringLiteral("Connected to input handler. _inputPaneHandlerCookie=1");
}

int RunWindow::lineStep() const
{
    GraphicsBase* display = currentGraphics;
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    if (!display || !defaults || !defaults->font())
        return 0;
    const VTExtent size = defaults->font()->size();
    const int unit = size.unit == VTExtent::None ? VTExtent::Px : size.unit;
    return qAbs(display->toPixels(size.value, true, unit, display->canvasWidth(0), display->canvasHeight(0), 0));
}

bool RunWindow::keyboardShows() const
{
    return m_inputPaneHandler && m_inputPaneHandler->keyboardShowing;
}

void RunWindow::resizeScrollPopup()
{
    if (!m_popup)
        return;
    QRect placed = m_popupRect;
    if (keyboardShows())
        placed.setHeight(qMax(0, m_inputPaneHandler->keyboardRect.top()));
    m_popup->setGeometry(platform::toLogicalPixels(this, placed));
    m_popup->raise();
}

void RunWindow::setContentHeight(int height)
{
    m_contentHeight = height;
    m_visibleHeight = currentGraphics ? currentGraphics->windowHeight(m_monitorIndex) : m_windowRect.h;
    if (m_popup)
        m_popup->setRange(0, m_contentHeight - m_visibleHeight, true);
    updateScrollBar();
    if (m_scrollShown)
        resizeScrollPopup();
    qDebug("setContentHeight(%ld)", long(height));
}

void RunWindow::updateScrollBar()
{
    if (!currentGraphics || !currentGraphics->isScrollable)
        return;
    m_scrollOffset = 0;
    currentGraphics->moveBand(m_monitorIndex, 0);
    m_scrollShown = keyboardShows() || m_visibleHeight < m_contentHeight;
    if (!m_popup)
        return;
    m_popup->setVisible(m_scrollShown);
    m_popup->setPos(0, true);
}

void RunWindow::scrollTo(int offset)
{
    GraphicsBase* display = currentGraphics;
    if (!display || !display->isScrollable)
        return;
    m_scrollShown = keyboardShows() || display->windowHeight(m_monitorIndex) < m_contentHeight;
    if (m_popup)
        m_popup->setVisible(m_scrollShown);

    bool clamped = false;
    int wanted = offset;
    if (wanted < 0) {
        wanted = 0;
        clamped = true;
    } else {
        const int keyboardHeight = keyboardShows() ? m_inputPaneHandler->keyboardHeight : 0;
        const int limit = qMin(m_contentHeight - m_visibleHeight, m_contentHeight - keyboardHeight);
        if (limit < wanted) {
            wanted = limit;
            clamped = true;
        }
    }
    wanted = qMax(0, wanted);

    const int old = m_scrollOffset;
    if (wanted != old) {
        if (m_controls) {
            // The children move; the frame below them is drawn shifted by the display instead.
            // In Qt's scaled pixels, rounded from the offsets themselves so that no error adds up.
            const qreal ratio = devicePixelRatioF();
            const int shift = qRound(old / ratio) - qRound(wanted / ratio);
            for (QWidget* child : m_controls->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (!child->property("presenterCanvas").toBool())
                    child->move(child->x(), child->y() + shift);
            }
        }
        m_scrollOffset = wanted;
        // The back buffer holds only the window's band of the content: the band follows.
        display->moveBand(m_monitorIndex, wanted);
    } else if (!clamped) {
        return;
    }
    display->present(1);
    if (m_popup)
        m_popup->setPos(m_scrollOffset, true);
}

void RunWindow::onVScroll(int code)
{
    int offset = m_scrollOffset;
    switch (code) {
    case CXeScrollBarBase::LineUp:
        offset -= lineStep();
        break;
    case CXeScrollBarBase::LineDown:
        offset += lineStep();
        break;
    // A page is what the window shows, less a line that stays in view to read on from.
    case CXeScrollBarBase::PageUp:
        offset -= qMax(lineStep(), m_visibleHeight - lineStep());
        break;
    case CXeScrollBarBase::PageDown:
        offset += qMax(lineStep(), m_visibleHeight - lineStep());
        break;
    case CXeScrollBarBase::ThumbPosition:
    case CXeScrollBarBase::ThumbTrack: {
        if (!m_popup)
            return;
        CXeScrollBarBase::ScrollInfo info;
        info.mask = CXeScrollBarBase::InfoTrackPos;
        m_popup->scrollInfo(info);
        offset = info.trackPosition;
        break;
    }
    default:
        return;
    }
    scrollTo(offset);
}

bool RunWindow::onMouseWheel(int delta)
{
    if (!m_popup || !m_scrollShown)
        return false;
    const int lines = wheelScrollLinesOverride != 0 ? wheelScrollLinesOverride : QApplication::wheelScrollLines();
    if (lines == -1) {
        onVScroll(delta <= 0 ? CXeScrollBarBase::PageDown : CXeScrollBarBase::PageUp);
        return true;
    }
    // The desktop's lines a notch (three, usually), each a line of the run's text.
    const int n = qAbs(delta) * lines / 120;
    const int step = lineStep() * (n >= 1 ? n : 1);
    scrollTo(delta <= 0 ? m_scrollOffset + step : m_scrollOffset - step);
    return true;
}

void RunWindow::colourControl(QWidget* control)
{
    // Only the controls the system would colour as static ones: labels, radio buttons and check boxes.
    const bool button = qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control);
    if (!button && !qobject_cast<QLabel*>(control))
        return;
    QPalette palette = control->palette();
    // A survey control carries the text colour of its item (else its page's) from its making.
    const QVariant given = control->property(controlTextColorProperty);
    const QColor text = given.canConvert<QColor>() ? given.value<QColor>() : QColor(Qt::black);
    const QColor page = toQColor(scriptScreenColor());
    palette.setColor(QPalette::WindowText, text);
    // The style shades a button's rim from the colour it stands on, the page.
    palette.setColor(QPalette::Window, page);
    // A button's circle or box keeps the platform's face (Base) and mark (Text), as the system draws
    // them whatever colours its label takes: in the page's colours a dark page hid them, face and mark.
    if (!button) {
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Base, page);
    }
    control->setPalette(palette);
    control->setAutoFillBackground(false);
}

void RunWindow::closeEvent(QCloseEvent* event)
{
    // The window stays; a windowed run ends at its next test of the abort flags.
    event->ignore();
    if (m_windowed && currentScript) {
        currentScript->abortFlags.abort = true;
        currentScript->abortFlags.experimentQuit = true;
    }
}

// A paint presents no picture, nor does the window taking the focus: the screen keeps what it shows,
// and a present would send out a frame staged for a later deadline (the first trial's first frame, on a
// busy machine whose focus news comes after the trial began), a refresh or more early.
void RunWindow::paintEvent(QPaintEvent* event)
{
    // What no frame covers (before the first, around the content) is the screen's colour.
    const std::array<float, 4> colour = m_screenColor.toColorF();
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(colour[0], colour[1], colour[2]));
}

// --- Messages ---------------------------------------------------------------------------------

bool RunWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Wheel && m_scrollShown)
        onMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    if (watched == windowHandle() && filterInput(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool RunWindow::filterInput(QEvent* event)
{
    // A dialog of a page takes the keyboard and the mouse, and a page's text field the keys it edits:
    // those are the widgets', not the run's.
    if (WebBrowser::pageDialogOpen())
        return false;
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && WebBrowser::pageTakesKey(*static_cast<QKeyEvent*>(event)))
        return false;
    if (type == QEvent::FocusOut || type == QEvent::FocusIn)
        s_heldKeys.takeKeysDown(platform::keysDownNow(), platform::clockTicks());
    if (!dynamic_cast<QInputEvent*>(event))
        return false;
    // A press counts from when it happened, not from when the run thread, busy with a picture, got to
    // it: that decides whether it came before the picture a response is timed from.
    const std::int64_t happened = platform::inputEventStamp(*static_cast<QInputEvent*>(event));
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease)
        && !keyAnswers(*static_cast<QKeyEvent*>(event), happened))
        return true;
    std::vector<QueuedMessage> records = recordsOf(event, devicePixelRatioF(), happened);
    if (records.empty())
        return false;
    bool consumed = false;
    for (QueuedMessage& record : records) {
        record.window = m_monitorIndex;
        record.inputTime = happened;
        // The primary's filter sees every message of the run thread, whichever window it is for.
        RunWindow* filter = s_primary ? s_primary : this;
        if (filter->preProcessMessage(record)) {
            consumed = true;
            continue;
        }
        windowProc(record);
        // Delivered by Qt once this returns; the record stays for the polls that read the queue.
        record.filtered = true;
        if (record.message == platform::WM_MOUSEMOVE)
            RunThreadQueue::instance().postReplacingLast(std::move(record));
        else
            RunThreadQueue::instance().post(std::move(record));
    }
    return consumed;
}

void RunWindow::answersFromNow()
{
    s_answersFrom = platform::clockTicks();
}

bool RunWindow::preProcessMessage(QueuedMessage& message)
{
    if (s_input.filter && s_input.filter(message))
        return true;
    if ((message.message == platform::WM_KEYDOWN || message.message == platform::WM_KEYUP)
        && (message.wParam == platform::VirtualKey::LWin || message.wParam == platform::VirtualKey::RWin)) {
        qDebug("preProcessMessage filtering message %d vkCode=%02x", int(message.message), unsigned(message.wParam));
        return true;
    }
    if (dialogNavigation && !isPrivateInputMessage(message.message) && handleDialogMessage(message)) {
        if (message.message == platform::WM_MOUSEMOVE)
            setCursor(mouseInput, cursorVisible);
        return true;
    }
    if (!mouseInput && !(currentGraphics && currentGraphics->isTablet) && isMouseMessage(message.message))
        return true;
    return false;
}

bool RunWindow::handleDialogMessage(const QueuedMessage& message)
{
    if (message.wParam == platform::VirtualKey::Return)
        return pressFocusedButton(message);
    if (message.wParam != platform::VirtualKey::Tab)
        return false;
    if (message.message == platform::WM_KEYUP)
        return true;
    if (message.message != platform::WM_KEYDOWN)
        return false;
    // Shift as it was when the Tab went: a busy run may come to the key after Shift was let go.
    const bool backwards = message.keyModifiers & Qt::ShiftModifier;
    // Qt's chain of tab stops holds the window itself, where Return and Space do nothing: Tab goes on
    // past it (round the chain) to a control that shows.
    QWidget* const from = QApplication::focusWidget();
    const int stops = int(findChildren<QWidget*>().size()) + 1;
    for (int step = 0; step < stops; ++step) {
        focusNextPrevChild(!backwards);
        QWidget* const now = QApplication::focusWidget();
        if (!now || now == from || (m_controls && m_controls->isAncestorOf(now) && now->isVisible()))
            break;
    }
    return true;
}

bool RunWindow::pressFocusedButton(const QueuedMessage& message)
{
    // Return and the keypad's Enter press the push button that has the focus, as Space does; in a box
    // that takes text they stay the box's.
    auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (!button || !isAncestorOf(button) || !button->isVisible() || !button->isEnabled())
        return false;
    if (message.message == platform::WM_KEYUP)
        return true;
    if (message.message != platform::WM_KEYDOWN)
        return false;
    // A held key's repeats press nothing more: the page after this one may have a button there too.
    const bool repeat = std::uint32_t(message.lParam) & (1u << 30);
    if (!repeat)
        button->click();
    return true;
}

void RunWindow::showFocusedControl(QWidget* control)
{
    if (!dialogNavigation || !control || !m_controls || !m_scrollShown || !m_controls->isAncestorOf(control))
        return;
    // Not for a press: what was pressed shows already, and a page that moved under the pointer before
    // the release would take the click, or the next one, for something else.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // The page scrolls as little as brings the whole control into view with as much of what belongs
    // with it (its question) as fits, so that a participant who moves by keys alone sees what has the
    // focus and what it answers. Rows of the window, device pixels.
    const qreal ratio = devicePixelRatioF();
    const QPoint at = control->mapTo(m_controls, QPoint(0, 0));
    const int top = qRound(at.y() * ratio);
    const int bottom = qRound((at.y() + control->height()) * ratio);
    const int keyboardTop = keyboardShows() ? m_inputPaneHandler->keyboardRect.top() : m_visibleHeight;
    const int shown = qMin(m_visibleHeight, keyboardTop);
    int areaTop = top;
    int areaBottom = bottom;
    IScrolledContent* content = currentGraphics ? currentGraphics->scrolledContent() : nullptr;
    if (content) {
        const Rect area = content->areaShownWith(Rect{qRound(at.x() * ratio), top + m_scrollOffset,
                                                      qRound(control->width() * ratio), bottom - top});
        areaTop = qMin(top, area.y - m_scrollOffset);
        areaBottom = qMax(bottom, area.y + area.h - m_scrollOffset);
    }
    // The rows the page may move up by: the control whole, and the area whole where it fits, else a
    // screenful of it; of those the nearest to none.
    int least = top;
    int most = top;
    if (bottom - top >= shown) {
        // Taller than the screen: as little as fills the screen with it.
        most = bottom - shown;
    } else if (areaBottom - areaTop <= shown) {
        least = areaBottom - shown;
        most = areaTop;
    } else {
        least = qMax(bottom - shown, areaTop);
        most = qMin(top, areaBottom - shown);
    }
    const int by = qBound(least, 0, most);
    if (by != 0)
        scrollTo(m_scrollOffset + by);
}

void RunWindow::windowProc(const QueuedMessage& message)
{
    const std::uint32_t number = message.message;
    if ((number >= platform::WM_MOUSEFIRST && number <= platform::WM_MOUSEWHEEL)
        || (number >= platform::WM_POINTERUPDATE && number <= platform::WM_POINTERUP) || number == WM_DRAG_DROP)
        lastPointerMonitor = m_monitorIndex;
    else if (number == WM_EYETRACKER_SAMPLE)
        lastGazeMonitor = m_monitorIndex;
}

void setRunWindowInput(const RunWindowInput& input)
{
    s_input = input;
}

void stageRunFrame()
{
    if (!s_primary || !currentGraphics)
        return;
    if (currentGraphics->stagingEnabled)
        currentGraphics->stageFrame(true);
    else
        currentGraphics->pickUpPictures();
}

namespace {
// Far above any monitor index.
constexpr int firstReceiverId = 1 << 20;
std::map<int, MessageReceiver> s_receivers;
} // namespace

bool handleRunThreadMessage(QueuedMessage& message)
{
    if (s_primary && !message.filtered && s_primary->preProcessMessage(message))
        return true;
    if (message.message == platform::WM_HOTKEY && currentScript && !currentScript->abortFlags.any() && s_input.hotKey
        && s_input.hotKey(message.wParam, message.lParam))
        return true;
    if (dispatchMediaEvent(message))
        return true;
    // The dispatch: Qt delivered what the run windows' filter saw; a record posted to a run window
    // goes to that window; a thread message has no window and ends here with its payload.
    if (message.window >= firstReceiverId) {
        const auto receiver = s_receivers.find(message.window);
        if (receiver != s_receivers.end() && receiver->second)
            receiver->second(message);
        return false;
    }
    if (!message.filtered && message.window != QueuedMessage::noWindow) {
        if (RunWindow* window = findRunWindow(message.window))
            window->windowProc(message);
    }
    return false;
}

int addMessageReceiver(MessageReceiver receiver)
{
    static int last = firstReceiverId - 1;
    s_receivers[++last] = std::move(receiver);
    return last;
}

void removeMessageReceiver(int id)
{
    s_receivers.erase(id);
}

bool pumpOneMessageWait(double ms)
{
    stageRunFrame();
    processWaitingEvents();
    if (std::optional<QueuedMessage> record = takeRecord())
        return handleRunThreadMessage(*record);
    if (ms < 0)
        return false;
    if (RunThreadQueue::instance().waitHandlingEvents(wholeMs(ms)))
        return false;
    if (std::optional<QueuedMessage> record = takeRecord())
        return handleRunThreadMessage(*record);
    return false;
}

bool getNextMessage(QueuedMessage& message, double ms)
{
    std::optional<QueuedMessage> record;
    if (!s_runWindowCreated) {
        // No run window has ever been made: wait for a record without limit.
        RunThreadQueue& queue = RunThreadQueue::instance();
        for (;;) {
            processWaitingEvents();
            record = takeRecord();
            if (record)
                break;
            if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
            else
                queue.waitForMessage(RunThreadQueue::waitForever);
        }
    } else {
        stageRunFrame();
        processWaitingEvents();
        record = takeRecord();
        if (!record) {
            if (ms < 0 || RunThreadQueue::instance().waitHandlingEvents(wholeMs(ms)))
                return false;
            record = takeRecord();
            if (!record)
                return false;
        }
    }
    message = std::move(*record);
    return !(s_primary && !message.filtered && s_primary->preProcessMessage(message));
}

void clearAllScreens()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return;
    const ColorValue colour = scriptScreenColor();
    // Each run window's own monitor: the monitors a script uses need not be 0, 1, 2 ...
    for (RunWindow* window : qAsConst(s_runWindows)) {
        if (!display->fillScreen(colour, window->monitorIndex()))
            return;
    }
    if (!display->present(0))
        display->recoverFromPresentFailure();
}

// --- Keyboard hook and debug window -----------------------------------------------------------

bool installKeyboardHook()
{
    s_keyboardHookInstalled = true;
    if (platform::keyboardGrabSupport() == platform::KeyboardGrabSupport::NotOnWayland) {
        static bool said = false;
        if (!said) {
            said = true;
            if (Logger* logger = Logger::instance())
                logger->log(QStringLiteral("No keyboard hook on Wayland: the system's short-cut keys stay active "
                                           "during a run."));
        }
        return true;
    }
    if (s_primary && !s_primary->m_keyboardGrabbed) {
        QString reason;
        s_primary->m_keyboardGrabbed = platform::grabKeyboard(s_primary->windowHandle(), &reason);
        if (!s_primary->m_keyboardGrabbed)
            traceHookFailure(reason);
    }
    return true;
}

void removeKeyboardHook()
{
    s_keyboardHookInstalled = false;
    if (s_primary && s_primary->m_keyboardGrabbed) {
        platform::releaseKeyboard(s_primary->windowHandle());
        s_primary->m_keyboardGrabbed = false;
    }
}

bool isKeyboardHookInstalled()
{
    return s_keyboardHookInstalled;
}

void showDebugWindow()
{
    if (!RuntimeHost::debugCallback || s_debugWindowOpen)
        return;
    // The mark and the freeze of property assignments end with the call, however it ends: a callback
    // that throws must not leave every later assignment of the process ignored.
    struct OpenMark
    {
        OpenMark() { s_debugWindowOpen = true; }
        ~OpenMark() { s_debugWindowOpen = false; }
    } mark;
    Property::DebugWindowScope scope;
    try {
        RuntimeHost::debugCallback(s_primary, currentScript);
    } catch (...) {
        postExecutionError(QStringLiteral("Attempt to show debug window failed."));
    }
}

} // namespace vortelan
