/*
 * Shows the calibration target full screen, plays the beeps and collects key presses while the
 * tracker's set-up runs on another thread. doCalibration loads the target and enters a modal loop;
 * the loop delivers the calibration thread's queued signals to the slots, which record a paint
 * request and repaint at once. Keys travel the other way through a queue under a mutex, which the
 * calibration thread empties with getInputKey. The loop ends accepted when the set-up is over and
 * rejected when the user aborts; the window gives up its place as current window on the way out.
 */
#include "runtime/eyetracking/srresearch/CalibrationWindow.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/Riff.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"
#include "runtime/eyetracking/PluginSupport.h"
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QShortcut>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

namespace srresearch {

namespace eyelink = platform::eyelink;

namespace {

// Atomic because the calibration thread reads it while the window's own thread sets and clears it.
std::atomic<CalibrationWindow*> currentWindow{nullptr};

const char* const kSoundNames[] = {"qbeep.wav", "error.wav", "type.wav"};

// Our own calibration tones are 16-bit PCM wave files; anything the mixer cannot play gives null.
std::shared_ptr<platform::SoundBuffer> loadSound(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    platform::RiffReader reader(bytes);
    platform::RiffChunk riff;
    if (reader.descend(riff) != 0 || riff.id != platform::riffId("RIFF") || riff.formType != platform::riffId("WAVE"))
        return nullptr;
    platform::RiffChunk fmt;
    if (reader.find(fmt, platform::riffId("fmt "), riff) != 0 || fmt.size < 16)
        return nullptr;
    QByteArray format(16, '\0');
    if (reader.read(format.data(), 16) != 16)
        return nullptr;
    // The 16 bytes of PCM format fields plus two zero bytes make the 18-byte wave format
    // structure, with its extra-size field at zero.
    format.append(2, '\0');
    reader.ascend(fmt);
    platform::RiffChunk data;
    if (reader.find(data, platform::riffId("data"), riff) != 0)
        return nullptr;
    QByteArray samples(int(data.size), '\0');
    // Cut to the bytes really read, so a file shorter than its header claims gets no tail of
    // zeros.
    samples.resize(int(reader.read(samples.data(), data.size)));
    platform::AudioOutput& output = platform::AudioOutput::instance();
    QString reason;
    if (!output.open(&reason))
        return nullptr;
    return output.createBuffer(platform::sampleFormatOfWaveFormat(format), samples, &reason);
}

int roundHalfUp(double value)
{
    // Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3.
    return int(std::floor(value + 0.5));
}

} // namespace

CalibrationWindow::CalibrationWindow(SRResearchEyeTracker* plugin) : QDialog(nullptr, Qt::WindowFlags()), m_plugin(plugin)
{
    // Closing this window must not end the application when it happens to be the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    m_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(m_shortcut, &QShortcut::activated, this, &CalibrationWindow::abortCalibration);
    currentWindow = this;
}

CalibrationWindow::~CalibrationWindow()
{
    // Withdrawn first, so that a later lookup does not find a window whose members are being
    // freed.
    stopBeingCurrent();
    m_image = QImage();
    m_goodBeep.reset();
    m_errorBeep.reset();
    m_targetBeep.reset();
    m_soundFolder.reset();
    qDebug("CalibrationWindow::~CalibrationWindow()");
}

CalibrationWindow* CalibrationWindow::current()
{
    return currentWindow;
}

void CalibrationWindow::stopBeingCurrent()
{
    CalibrationWindow* self = this;
    // Clears the pointer only if it still names this window; a newer window stays current.
    currentWindow.compare_exchange_strong(self, nullptr);
}

QString CalibrationWindow::soundFolder() const
{
    return m_soundFolder ? m_soundFolder->path() : QString();
}

bool CalibrationWindow::doCalibration(const QString& path)
{
    qDebug("CalibrationWindow::doCalibration");
    m_targetPath = path;
    // Suffixes are matched exactly, capitals refused, as stored scripts expect.
    if (path.endsWith(QLatin1String(".gif"))) {
        m_targetKind = AnimatedGif;
        m_movieLabel = new QLabel(this);
        m_movieLabel->setAlignment(Qt::AlignCenter);
        m_movieLabel->setPalette(palette());
        m_movieLabel->setAutoFillBackground(true);
        // The movie belongs to the label and the label to this window, so both are deleted with
        // it.
        m_movie = new QMovie(path, QByteArray(), m_movieLabel);
        m_movieLabel->setMovie(m_movie);
        m_movieLabel->hide();
        // The size comes from decoding the file as a still picture, since the movie has not been
        // started yet.
        m_targetRect = QRect(QPoint(0, 0), QImage(path).size());
    } else if (path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".bmp")) || path.endsWith(QLatin1String(".jpg"))) {
        m_targetKind = StillImage;
        m_image = QImage(path);
        m_targetRect = QRect(QPoint(0, 0), m_image.size());
    } else {
        m_plugin->reportError(QStringLiteral("Invalid target stimulus file"), QStringLiteral("doCalibration"));
        return false;
    }
    {
        // The calibration thread is already running by now and may be reading the queue, hence the
        // lock even here.
        QMutexLocker lock(&m_mutex);
        _keyEvents.clear();
    }
    QPalette background = palette();
    background.setColor(QPalette::All, backgroundRole(), QColor(Qt::lightGray));
    setPalette(background);
    setAutoFillBackground(true);

    if (platform::dismissDialogIfNonInteractive(
            QStringLiteral("EyeLink calibration"),
            QStringLiteral("The calibration with '%1' needs someone at the tracker: cancelled.").arg(path))) {
        if (vortelan::Logger* logger = vortelan::Logger::instance())
            logger->log(QStringLiteral("EyeLink calibration cancelled: the run is non-interactive."));
        // With no current window, the key hook returns 0 and the thread's end sends no exit
        // signal.
        stopBeingCurrent();
        return false;
    }

    vortelan::placeOnFirstMonitor(this);
    showFullScreen();

    setCursor(Qt::BlankCursor);
    // Signals that the calibration thread queued before this point are delivered once this loop
    // runs.
    const bool accepted = exec() == QDialog::Accepted;
    if (accepted) {
        stopBeingCurrent();
        qDebug("end CalibrationWindow::doCalibration");
    }
    unsetCursor();
    return accepted;
}

void CalibrationWindow::setupCalibrationDisplay()
{
    // A private folder per window (0700, unpredictable name): no other user can swap the sounds.
    m_soundFolder = std::make_unique<QTemporaryDir>();
    // If the library sets the display up again, the new folder replaces the earlier one, which
    // QTemporaryDir removes. The first copy that fails ends the loop; the beeps are then not
    // loaded.
    bool copied = m_soundFolder->isValid();
    for (const char* name : kSoundNames) {
        if (!copied)
            break;
        const QString target = m_soundFolder->filePath(QString::fromLatin1(name));
        copied = QFile::copy(QStringLiteral(":sound/") + QString::fromLatin1(name), target);
    }
    if (!copied) {
        m_plugin->reportError(QStringLiteral("Unable to copy sound to temp directory"), QStringLiteral("setupCalibrationDisplay"));
        return;
    }
    m_goodBeep = loadSound(m_soundFolder->filePath(QStringLiteral("qbeep.wav")));
    m_errorBeep = loadSound(m_soundFolder->filePath(QStringLiteral("error.wav")));
    m_targetBeep = loadSound(m_soundFolder->filePath(QStringLiteral("type.wav")));
}

void CalibrationWindow::exitCalibrationDisplay()
{
    stopBeingCurrent();
    qDebug("CalibrationWindow::exitCalibrationDisplay");
    // Accepted means that the set-up ended, not that the calibration was good: the thread's run()
    // sends the signal without looking at a result.
    accept();
}

void CalibrationWindow::drawCalibrationTarget(short x, short y)
{
    // Centres the target on the point: 101 pixels wide at x = 960 gives 960 - 50.5 = 909.5, so the
    // left edge is 910. The rectangle keeps this place so that a later erase covers the same
    // pixels.
    m_targetRect.moveTo(roundHalfUp(x - m_targetRect.width() / 2.0), roundHalfUp(y - m_targetRect.height() / 2.0));
    m_paintRequest = DrawTarget;
    // repaint() paints before it returns. With update(), an erase and the draw after it could
    // merge, and the single request field would hold only the last.
    repaint();
}

void CalibrationWindow::eraseCalibrationTarget()
{
    m_paintRequest = EraseTarget;
    repaint();
}

void CalibrationWindow::clearCalibrationDisplay()
{
    m_paintRequest = ClearDisplay;
    repaint();
}

void CalibrationWindow::playCalibrationSound(short id)
{
    std::shared_ptr<platform::SoundBuffer> sound;
    // Target beeps send 1 or 3; the done beeps send the library's own result code, which is why
    // negative ids occur.
    switch (id) {
    case -2:
    case -1:
        sound = m_errorBeep;
        break;
    case 0:
    case 2:
        sound = m_goodBeep;
        break;
    case 1:
    case 3:
        sound = m_targetBeep;
        break;
    default:
        m_plugin->reportError(QStringLiteral("Unrecognized sound id"), QStringLiteral("playCalibrationSound"));
        return;
    }
    // Null when the sound could not be loaded; the calibration then goes on silently.
    if (sound)
        sound->play();
}

int CalibrationWindow::getInputKey(eyelink::InputEvent* event)
{
    // Called on the calibration thread while enqueue() fills the queue on the window's thread.
    QMutexLocker lock(&m_mutex);
    if (_keyEvents.isEmpty())
        return 0;
    qDebug().noquote() << QStringLiteral("_keyEvents.dequeue(%1)").arg(_keyEvents.head().key);
    *event = _keyEvents.dequeue();
    return 1;
}

void CalibrationWindow::abortCalibration()
{
    // Must come first: run() then finds no current window when the set-up ends and sends no exit
    // signal, whose accept() would compete with the reject() below.
    stopBeingCurrent();
    eyelink::exit_calibration();
    reject();
    qDebug("CalibrationWindow::abortCalibation->exit_calibration");
}

eyelink::InputEvent CalibrationWindow::inputEventOf(const QKeyEvent* event, bool pressed)
{
    eyelink::InputEvent input;
    input.type = eyelink::kKeyInput;
    input.state = pressed ? 1 : 0;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape:
        input.key = 27;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        input.key = 13;
        break;
    case Qt::Key_Left:
        input.key = 0x4B00;
        break;
    case Qt::Key_Up:
        input.key = 0x4800;
        break;
    case Qt::Key_Right:
        input.key = 0x4D00;
        break;
    case Qt::Key_Down:
        input.key = 0x5000;
        break;
    case Qt::Key_PageUp:
        input.key = 0x4900;
        break;
    case Qt::Key_PageDown:
        input.key = 0x5100;
        break;
    default:
        // Function keys step by 0x100: F3 gives 0x3B00 + 2 * 0x100 = 0x3D00. Other keys count by
        // the single character they type, so "a" gives 97; a key that types none leaves the code
        // at its initial value.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F10)
            input.key = std::uint16_t(0x3B00 + (key - Qt::Key_F1) * 0x100);
        else if (event->text().size() == 1)
            input.key = event->text().at(0).unicode();
        break;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The bits add up: Shift with Alt gives 0x0101.
    if (modifiers & Qt::ShiftModifier)
        input.modifier |= 0x0001;
    if (modifiers & Qt::ControlModifier)
        input.modifier |= 0x0040;
    if (modifiers & Qt::AltModifier)
        input.modifier |= 0x0100;
    if (modifiers & Qt::MetaModifier)
        input.modifier |= 0x0400;
    if (modifiers & Qt::KeypadModifier)
        input.modifier |= 0x1000;
    return input;
}

void CalibrationWindow::enqueue(const QKeyEvent* event, bool pressed)
{
    // Converted before the lock is taken, so the calibration thread waits only for the queue
    // operation itself.
    const eyelink::InputEvent input = inputEventOf(event, pressed);
    QMutexLocker lock(&m_mutex);
    _keyEvents.enqueue(input);
    if (pressed)
        qDebug().noquote() << QStringLiteral("keyEvents.enqueue(%1)").arg(input.key);
}

void CalibrationWindow::keyPressEvent(QKeyEvent* event)
{
    // The base class turns Escape into reject(), which ends the modal loop; the key is queued all
    // the same.
    QDialog::keyPressEvent(event);
    enqueue(event, true);
}

void CalibrationWindow::keyReleaseEvent(QKeyEvent* event)
{
    QDialog::keyReleaseEvent(event);
    enqueue(event, false);
}

void CalibrationWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A still picture was painted on the window and is painted over; a GIF plays in a child label,
    // which only has to stop and hide.
    auto erase = [this, &painter] {
        if (m_targetKind == StillImage) {
            painter.fillRect(m_targetRect, QColor(Qt::lightGray));
        } else if (m_movie) {
            m_movie->stop();
            m_movieLabel->hide();
        }
    };
    switch (m_paintRequest) {
    // 0 is the value before the first request; like Nothing, it leaves the display to the
    // background fill.
    case 0:
    case Nothing:
        break;
    case EraseTarget:
        erase();
        break;
    case DrawTarget:
        if (m_targetKind == AnimatedGif && m_movieLabel) {
            m_movieLabel->move(m_targetRect.topLeft());
            m_movieLabel->resize(m_targetRect.size());
            m_movieLabel->show();
            m_movie->start();
        } else if (m_targetKind == StillImage) {
            painter.drawImage(m_targetRect, m_image);
        }
        break;
    case ClearDisplay:
        // Needed before the fill: the GIF's label lies above the window's own painting and would
        // stay visible.
        erase();
        painter.fillRect(rect(), QColor(Qt::lightGray));
        break;
    default:
        m_plugin->reportError(QStringLiteral("Invalid state"), QStringLiteral("paintEvent"));
        break;
    }
    // Each request is used up by one paint, so a repaint caused by the window system does not
    // repeat it.
    m_paintRequest = Nothing;
}

} // namespace srresearch
