/*
 * Runs a calibration as a state machine held in m_state: startNextOrFinish does the work of the
 * current state, and a timer, a run of good gaze samples or an SDK callback brings it back for the
 * next one. Gaze samples and SDK callbacks come in through queued calls and signals, so the
 * widgets and counters are changed on the dialog's own thread. Points are taken off
 * _calibrationPoints one at a time, shown, sent by timerTick and followed up by
 * handlePointCompleted. The outcome of the computation ends the modal loop, and run turns it into
 * a bool. The points must be set before each run, because a run uses them up.
 */
#include "runtime/eyetracking/tobii/CalibrationWindow.h"

#include "platform/ui/MessageBox.h"
#include "runtime/eyetracking/PluginSupport.h"
#include "runtime/eyetracking/tobii/TobiiEyeTracker.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace tobiiplugin {

double CalibrationWindow::pacing = 1.0;

namespace {

// The calibration's pacing: after positioning, the instruction, and each point before it is sent.
constexpr int kPositionedDelayMs = 250;
constexpr int kInstructionMs = 2000;
constexpr int kStartCalibrationMs = 1000;
constexpr int kPointMs = 1000;
constexpr int kDotSize = 44;
constexpr int kEyeSize = 32;

// Control must be the only one of the four modifiers held: Ctrl+Shift+Q does not match, while
// other modifier bits, such as the keypad's, are masked out. ShortcutOverride counts too, because
// Qt sends it ahead of the key press to ask whether the focus wants the key for itself.
bool isCtrlQ(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // Both event types admitted above are carried by QKeyEvent, which makes the static cast valid.
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Q
           && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))
                  == Qt::ControlModifier;
}

} // namespace

// The plug-in may be null; the dialog then has no connection error to listen to.
CalibrationWindow::CalibrationWindow(TobiiEyeTracker* plugin, tobiisdk::EyeTracker::pointer_t tracker)
    : QDialog(nullptr), m_plugin(plugin), m_tracker(std::move(tracker))
{
    // Without this, closing the dialog as the last visible window could end the whole application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Calibration"));
    m_timer = new QTimer(this);
    // One start of the timer sends one calibration point; startNextOrFinish starts it again for
    // the next.
    m_timer->setSingleShot(true);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont font = m_message->font();
    font.setPixelSize(48);
    m_message->setFont(font);
    auto* layout = new QVBoxLayout(this);
    // The stretches share the free height 3 to 7, which puts the message above the middle of the
    // screen.
    layout->addStretch(3);
    layout->addWidget(m_message);
    layout->addStretch(7);

    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(shortcut, &QShortcut::activated, this, &CalibrationWindow::abortCalibration);

    if (plugin)
        connect(plugin, &TobiiEyeTracker::connectionError, this, &CalibrationWindow::abortCalibration, Qt::QueuedConnection);
    // The connections are queued because the SDK's callbacks emit these signals from another
    // thread, and so that dialogShown, emitted inside showEvent, starts the first step only after
    // that handler has returned to the event loop.
    connect(m_timer, &QTimer::timeout, this, &CalibrationWindow::timerTick, Qt::QueuedConnection);
    connect(this, &CalibrationWindow::dialogShown, this, &CalibrationWindow::startNextOrFinish, Qt::QueuedConnection);
    connect(this, &CalibrationWindow::pointCompleted, this, &CalibrationWindow::handlePointCompleted, Qt::QueuedConnection);
    connect(this, &CalibrationWindow::computeCompleted, this, &CalibrationWindow::handleComputeCompleted, Qt::QueuedConnection);
    connect(this, &CalibrationWindow::computeFailed, this, &CalibrationWindow::handleComputeFailed, Qt::QueuedConnection);
}

CalibrationWindow::~CalibrationWindow()
{
    // Removing a filter that hideEvent has already taken off does nothing.
    qApp->removeEventFilter(this);
}

// The product is cut to whole milliseconds: 2000 ms at a pacing of 0.25 gives 500.
int CalibrationWindow::scaled(int ms)
{
    return int(ms * pacing);
}

QString CalibrationWindow::message() const
{
    return m_message->text();
}

bool CalibrationWindow::runH3()
{
    // Points are fractions of the window's width and height: here the centre, then left and right
    // at mid-height. The list is filled on each call, since the previous run has emptied it.
    _calibrationPoints = {QPointF(0.5, 0.5), QPointF(0.1, 0.5), QPointF(0.9, 0.5)};
    return run();
}

bool CalibrationWindow::run()
{
    // This sets the state to Positioning, which has to happen before exec shows the dialog and the
    // first step looks at the state.
    prepareDisplay();
    QApplication::setOverrideCursor(Qt::BlankCursor);
    const int result = exec();
    // Override cursors form a stack, so the one set above must be taken off whatever the result
    // was.
    QApplication::restoreOverrideCursor();
    return result == QDialog::Accepted;
}

void CalibrationWindow::setHV5Points()
{
    _calibrationPoints = {QPointF(0.5, 0.5), QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.9, 0.9), QPointF(0.1, 0.9)};
}

void CalibrationWindow::setHV9Points()
{
    _calibrationPoints = {QPointF(0.1, 0.1), QPointF(0.5, 0.1), QPointF(0.9, 0.1), QPointF(0.1, 0.5), QPointF(0.5, 0.5),
                          QPointF(0.9, 0.5), QPointF(0.1, 0.9), QPointF(0.5, 0.9), QPointF(0.9, 0.9)};
}

void CalibrationWindow::prepareDisplay()
{
    // paintEvent draws the target from the Instructed state on, so it stays transparent until the
    // first point gives it colours.
    m_targetFill = Qt::transparent;
    m_targetOutline = Qt::transparent;
    QPalette background = palette();
    background.setColor(QPalette::All, QPalette::Window, Qt::gray);
    setPalette(background);
    setAutoFillBackground(true);
    vortelan::placeOnFirstMonitor(this);
    setWindowState(windowState() | Qt::WindowFullScreen);
    // A later calibration positions the participant again from the start.
    m_goodCount = 0;
    m_state = Positioning;
}

int CalibrationWindow::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), QStringLiteral("Eye tracker calibration cancelled.")))
        return QDialog::Rejected;
    return QDialog::exec();
}

// Reports the error to the host and ends the modal loop, so that run returns false. Callers must
// not go on to a further step afterwards.
void CalibrationWindow::fail(const tobiisdk::EyeTrackerException& error, const char* label)
{
    TobiiEyeTracker::reportTrackerError(error, label);
    reject();
}

void CalibrationWindow::startNextOrFinish()
{
    // Pending steps of a dialog that was closed (Ctrl+Q, a lost connection) do nothing.
    if (!isVisible())
        return;
    switch (m_state.load()) {
    case Positioning:
        m_message->setText(QStringLiteral("Position yourself comfortably in front of the monitor."));
        try {
            // Three seconds' worth of samples: at 60 samples a second the count is 180, and
            // updatedPosition moves on at the 181st good one.
            m_requiredCount = std::int32_t(m_tracker->getFrameRate() * 3.0);
            m_tracker->startTracking();
        } catch (const tobiisdk::EyeTrackerException& error) {
            fail(error, "activate");
        }
        break;
    case Positioned:
        // A failure returns before the state changes and before a timer is started, so nothing
        // further is scheduled for the rejected dialog.
        try {
            m_tracker->stopTracking();
        } catch (const tobiisdk::EyeTrackerException& error) {
            fail(error, "deactivate");
            return;
        }
        m_state = Instructed;
        m_message->setText(QStringLiteral("Focus on each green dot as they appear on the screen."));
        update();
        QTimer::singleShot(scaled(kInstructionMs), this, &CalibrationWindow::startNextOrFinish);
        break;
    case Instructed:
        // State and timer are set before the SDK call. If the call throws, fail closes the dialog
        // and the step already scheduled stops at the visibility test.
        m_state = Calibrating;
        QTimer::singleShot(scaled(kStartCalibrationMs), this, &CalibrationWindow::startNextOrFinish);
        try {
            m_tracker->startCalibration();
        } catch (const tobiisdk::EyeTrackerException& error) {
            fail(error, "startCalibration");
        }
        break;
    case Calibrating:
        // Each pass takes one point and leaves; handlePointCompleted leads back here. With three
        // points the fourth pass finds the list empty and falls through to the computation in the
        // same call.
        if (!_calibrationPoints.isEmpty()) {
            m_currentPoint = _calibrationPoints.takeFirst();
            m_targetFill = Qt::green;
            m_targetOutline = Qt::black;
            update();
            m_timer->start(scaled(kPointMs));
            break;
        }
        m_state = Computing;
        Q_FALLTHROUGH();
    case Computing: {
        m_message->setText(QStringLiteral("Computing calibration. Please wait..."));
        // The callback may come after the window is deleted; the guarded pointer is null by then
        // and the code is dropped.
        const QPointer<CalibrationWindow> self(this);
        try {
            m_tracker->computeCalibration([self](std::uint32_t code) {
                if (!self)
                    return;
                // Code 0 is success. The signals are queued, so the handlers run later on the
                // dialog's thread, not inside the callback.
                if (code != 0)
                    emit self->computeFailed();
                else
                    emit self->computeCompleted();
            });
        } catch (const tobiisdk::EyeTrackerException& error) {
            fail(error, "computeCalibration");
        }
        break;
    }
    default:
        break;
    }
}

// Runs when the dot has been visible for the point's display time. The point sent is the one
// paintEvent draws, and the completion callback sets the next step going.
void CalibrationWindow::timerTick()
{
    if (!isVisible())
        return;
    const QPointer<CalibrationWindow> self(this);
    try {
        m_tracker->addCalibrationPoint(tobiisdk::Point2D{m_currentPoint.x(), m_currentPoint.y()},
                                       [self](std::uint32_t) {
                                           if (self)
                                               emit self->pointCompleted();
                                       });
    } catch (const tobiisdk::EyeTrackerException& error) {
        fail(error, "addCalibrationPoint");
    }
}

void CalibrationWindow::abortCalibration()
{
    // A point still waiting for its display time is not sent once the timer is stopped.
    m_timer->stop();
    reject();
}

void CalibrationWindow::handlePointCompleted()
{
    if (!isVisible())
        return;
    qDebug().noquote() << QStringLiteral("CalibrationWindow::handlePointCompleted() _calibrationPoints.count()=%1")
                              .arg(_calibrationPoints.count());
    m_targetFill = Qt::transparent;
    m_targetOutline = Qt::transparent;
    // repaint draws at once. With update, the erased dot could merge with the drawing of the next
    // one and never be seen to vanish.
    repaint();
    startNextOrFinish();
}

void CalibrationWindow::handleComputeCompleted()
{
    if (!isVisible())
        return;
    qDebug() << "Eye Tracker Calibration Compute Succeeded";
    try {
        const tobiisdk::Calibration::pointer_t computed = m_tracker->getCalibration();
        // The window keeps its own copy of the calibration, apart from the object the tracker
        // returned; a null answer stays null.
        m_calibrationResult = computed ? std::make_shared<tobiisdk::Calibration>(*computed) : computed;
    } catch (const tobiisdk::EyeTrackerException& error) {
        m_calibrationResult.reset();
        fail(error, "getCalibration");
        return;
    }
    accept();
}

void CalibrationWindow::handleComputeFailed()
{
    if (!isVisible())
        return;
    qDebug() << "Eye Tracker Calibration Compute Failed";
    reject();
    // This also drops the result of an earlier successful run, so that it is not taken for the
    // outcome of this one.
    m_calibrationResult.reset();
}

void CalibrationWindow::setPosition(const Position& position)
{
    m_position = position;
}

void CalibrationWindow::handOverGaze(const tobiisdk::GazeDataItem& item)
{
    // An early way out on the calling thread; updatedPosition tests the state again, because it
    // may have changed while the call waited in the queue.
    if (m_state.load() != Positioning)
        return;
    Position position;
    position.left = item.leftEyePosition3dRelative;
    position.right = item.rightEyePosition3dRelative;
    position.leftPupil = item.leftPupilDiameter;
    position.rightPupil = item.rightPupilDiameter;
    position.leftValidity = std::int32_t(item.leftValidity);
    position.rightValidity = std::int32_t(item.rightValidity);
    // Each sample travels with its own call, so that none is counted twice or lost.
    QMetaObject::invokeMethod(
        this,
        [this, position] {
            setPosition(position);
            updatedPosition();
        },
        Qt::QueuedConnection);
}

// Judges the newest sample by the relative depth of both eyes, where 0 to 1 is the accepted range.
// Depths of 1.2 and 0.5 ask the participant to move closer; one below 0 is dealt with first. A
// good sample raises the count and a bad depth sets it back to 0.
void CalibrationWindow::updatedPosition()
{
    if (m_state.load() != Positioning)
        return;
    // A sample without both eyes at validity 0 leaves message and count as they are, so a blink
    // does not start the count over.
    if (m_position.leftValidity == 0 && m_position.rightValidity == 0) {
        const double lz = m_position.left.z;
        const double rz = m_position.right.z;
        if (lz < 0.0 || rz < 0.0) {
            m_message->setText(QStringLiteral("Please move further from the screen."));
            m_goodCount = 0;
        } else if (lz > 1.0 || rz > 1.0) {
            m_message->setText(QStringLiteral("Please move closer to the screen."));
            m_goodCount = 0;
        } else {
            m_message->setText(QStringLiteral("You are positioned correctly."));
            ++m_goodCount;
            if (m_goodCount > m_requiredCount) {
                // Leaving Positioning makes later samples return at the top, so this timer is
                // started once per positioning.
                m_state = Positioned;
                QTimer::singleShot(scaled(kPositionedDelayMs), this, &CalibrationWindow::startNextOrFinish);
            }
        }
    }
    update();
}

void CalibrationWindow::showEvent(QShowEvent* event)
{
    // From here on the plug-in's gaze handler passes its samples to this window instead of the
    // host.
    m_showing = true;
    // Ahead of the program's hot-key filter, which would otherwise take Ctrl+Q from the dialog.
    qApp->installEventFilter(this);
    emit dialogShown();
    QDialog::showEvent(event);
}

void CalibrationWindow::hideEvent(QHideEvent* event)
{
    m_showing = false;
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

// Sees the events of the whole application, so it first picks out Ctrl+Q and then checks that the
// key was meant for this dialog. The override event is only accepted and swallowed; the key press
// does the aborting.
bool CalibrationWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!isCtrlQ(event))
        return QDialog::eventFilter(watched, event);
    // Qt delivers a key to the native window's QWindow before it reaches a widget, so both kinds
    // of receiver are recognised.
    bool ours = watched == windowHandle();
    if (!ours && watched->isWidgetType())
        ours = static_cast<QWidget*>(watched)->window() == this;
    if (!ours)
        return QDialog::eventFilter(watched, event);
    event->accept();
    if (event->type() == QEvent::KeyPress)
        abortCalibration();
    return true;
}

void CalibrationWindow::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    const double w = width();
    const double h = height();
    QPainter painter(this);
    const int state = m_state.load();
    if (state == Positioning) {
        painter.save();
        const struct
        {
            const tobiisdk::Point3D& box;
            float pupil;
            int validity;
        } eyes[] = {{m_position.left, m_position.leftPupil, m_position.leftValidity},
                    {m_position.right, m_position.rightPupil, m_position.rightValidity}};
        for (const auto& eye : eyes) {
            // The initial validity of 4 keeps both eyes undrawn until a first sample has arrived.
            if (eye.validity > 2)
                continue;
            // The horizontal position is mirrored: a relative x of 0.2 in a window 1000 pixels
            // wide is drawn at 800.
            const QPointF centre((1.0 - eye.box.x) * w, eye.box.y * h);
            // The colours follow the messages of updatedPosition: red is too near, dark red too
            // far, green in range.
            QColor colour = Qt::green;
            if (eye.box.z < 0.0)
                colour = Qt::red;
            else if (eye.box.z > 1.0)
                colour = Qt::darkRed;
            painter.setBrush(colour);
            painter.drawEllipse(centre, kEyeSize / 2.0, kEyeSize / 2.0);
            painter.setBrush(Qt::white);
            painter.drawEllipse(centre, eye.pupil / 2.0, eye.pupil / 2.0);
        }
        painter.restore();
    } else if (state == Instructed || state == Calibrating) {
        // The point's fractions become pixels: x 0.5 of a width of 1920 is 960, and the dot's
        // square begins at 960 - 22 = 938.
        const double cx = w * m_currentPoint.x();
        const double cy = h * m_currentPoint.y();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(m_targetOutline);
        painter.setBrush(m_targetFill);
        painter.drawEllipse(QRect(int(cx - kDotSize / 2), int(cy - kDotSize / 2), kDotSize, kDotSize));
        // The small centre mark uses the outline's colour, so it disappears together with the dot.
        painter.setBrush(m_targetOutline);
        painter.drawEllipse(QRect(int(cx - 1), int(cy - 1), 2, 2));
    }
}

} // namespace tobiiplugin
