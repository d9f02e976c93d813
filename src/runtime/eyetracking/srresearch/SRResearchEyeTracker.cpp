/*
 * Drives an EyeLink tracker on behalf of the host: it opens and configures the link, calibrates,
 * records trial by trial into an EDF file on the tracker and fetches that file at the end.
 * initialize must come first, since connect refuses to run without a valid EDF path; calibrate and
 * frameRates connect on demand. activate starts recording and the polling thread, which calls back
 * into convertSample and convertFixationUpdate to post gaze records; deactivate writes the trial's
 * closing messages and tells the thread to stop. The thread is waited for only in the next
 * activate or in disconnect. Text to the tracker goes through send, and errors reach the host
 * through postMessage.
 */
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include "platform/system/Clock.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/eyetracking/PluginSupport.h"
#include "runtime/eyetracking/srresearch/CalibrationThread.h"
#include "runtime/eyetracking/srresearch/CalibrationWindow.h"
#include "runtime/eyetracking/srresearch/QSamplePollingThread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace srresearch {

namespace eyelink = platform::eyelink;

namespace {

// Set by the constructor and cleared by the destructor; createEyeTracker hands out this object
// again while it lives.
SRResearchEyeTracker* theInstance = nullptr;

const char* const kAttributeNames[] = {"calibrationmode", "ipaddress", "saccadethreshold"};
// propertyValue answers each of these, while setPropertyValue accepts only "ipaddress".
const char* const kPropertyNames[] = {"ipaddress", "lastpixelsperdegreex", "lastpixelsperdegreey", "model", "saccadethreshold", "version"};

// Diagnostic-message types of the host.
constexpr int kWarning = 3;
constexpr int kInformation = 4;
constexpr int kExecutionError = 5;

// In bytes, without the terminator, for which send() adds one more.
constexpr int kMaxTextLength = 254;

// How long a trial's end waits for the polling thread. Between its looks the thread stops within a
// poll period; a sample call that the tracker answers seconds late still ends within this, and the
// trial's gaze with it. A call that takes longer hangs, and neither the trial's end nor a stop signal
// waits for it.
constexpr unsigned long kPollingStopTimeoutMs = 5000;

QByteArray vformat(const char* format, va_list arguments)
{
    va_list measure;
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // second pass.
    va_copy(measure, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size <= 0)
        return QByteArray();
    QByteArray text(size, '\0');
    // The one byte beyond the size is the terminator that QByteArray keeps after its data.
    std::vsnprintf(text.data(), std::size_t(size) + 1, format, arguments);
    return text;
}

bool textResult(const QString& text, char* buffer, std::size_t* length)
{
    const QByteArray bytes = text.toUtf8();
    return copyEyeTrackerText(bytes.constData(), std::size_t(bytes.size()), buffer, length);
}

} // namespace

// In milliseconds: how long CalibrationThread::shutdown() waits for the set-up to return, 30
// seconds unless changed.
int SRResearchEyeTracker::threadJoinTimeoutMs = 30000;

SRResearchEyeTracker::SRResearchEyeTracker()
{
    theInstance = this;
    m_counterFrequency = platform::clockFrequency();
}

SRResearchEyeTracker::~SRResearchEyeTracker()
{
    // Ends a trial, waits for the polling thread and fetches the data file while the members these
    // steps use still exist.
    disconnect();
    // Deleting a QThread that still runs ends the process, so a set-up that never returned keeps
    // its thread object.
    if (m_calibrationThread && !m_calibrationThread->isRunning())
        delete m_calibrationThread;
    // disconnect() has waited for this thread. If that wait timed out, the object may go only when
    // the thread has finished since.
    if (m_pollingThread && (!m_pollingStuck || m_pollingThread->isFinished()))
        delete m_pollingThread;
    delete m_calibrationWindow;
    if (theInstance == this)
        theInstance = nullptr;
}

SRResearchEyeTracker* SRResearchEyeTracker::instance()
{
    return theInstance;
}

void SRResearchEyeTracker::postMessage(int type, const QString& text)
{
    // Without a host, messages are dropped; errors raised before setHost therefore go nowhere.
    if (m_host)
        m_host->postMessage(type, text.toUtf8().constData());
}

void SRResearchEyeTracker::reportError(const QString& text, const QString& functionName)
{
    // Both arguments are filled in by one call, so a "%2" inside the text itself is not replaced.
    postMessage(kExecutionError, QStringLiteral("%1 [function %2]").arg(text, functionName));
}

void SRResearchEyeTracker::reportEyelinkError(int code, const QString& callText)
{
    // The function name is what stands before the bracket: "::open_eyelink_connection(0)" gives
    // "::open_eyelink_connection". Text without a bracket gives an empty name.
    const int open = callText.indexOf(QLatin1Char('('));
    const QString functionName = open < 0 ? QString() : callText.left(open);
    const QString errorText = QString::fromUtf8(eyelink::errorText(code, functionName.toUtf8().constData()));
    reportError(QStringLiteral("Eyelink Error %1: '%2'").arg(code).arg(errorText), functionName);
}

std::int16_t SRResearchEyeTracker::send(Channel channel, const QByteArray& text)
{
    char buffer[kMaxTextLength + 1] = {};
    // Longer text is cut to 254 bytes. The buffer starts as zeros, so what is copied stays
    // terminated.
    std::memcpy(buffer, text.constData(), std::size_t(std::min(text.size(), kMaxTextLength)));
    const bool command = channel == Channel::Command;
    const std::int16_t result = command ? eyelink::eyelink_send_command(buffer) : eyelink::eyelink_send_message(buffer);
    if (result == 0)
        qDebug("%s", buffer);
    else
        reportEyelinkError(result,
                           command ? QStringLiteral("::eyelink_send_command(message)")
                                   : QStringLiteral("::eyelink_send_message(message)"));
    return result;
}

std::int16_t SRResearchEyeTracker::sendFormatted(Channel channel, const char* format, va_list arguments)
{
    const QByteArray text = vformat(format, arguments);
    // An empty or unformattable text is refused with -1 before it reaches the link, and nothing is
    // reported for it here.
    if (text.isEmpty())
        return -1;
    const std::int16_t result = send(channel, text);
    // send() has already reported the library call; this second report names the wrapper that was
    // used.
    if (result != 0)
        reportEyelinkError(result,
                           channel == Channel::Command ? QStringLiteral("sendCommand(message)")
                                                       : QStringLiteral("sendMessage(message)"));
    return result;
}

std::int16_t SRResearchEyeTracker::sendCommand(const QByteArray& text)
{
    // The text goes out as it stands, so a per cent sign in it is not read as a format.
    return send(Channel::Command, text);
}

std::int16_t SRResearchEyeTracker::sendMessage(const QByteArray& text)
{
    return send(Channel::Message, text);
}

std::int16_t SRResearchEyeTracker::sendFormattedCommand(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::int16_t result = sendFormatted(Channel::Command, format, arguments);
    va_end(arguments);
    return result;
}

std::int16_t SRResearchEyeTracker::sendFormattedMessage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::int16_t result = sendFormatted(Channel::Message, format, arguments);
    va_end(arguments);
    return result;
}

bool SRResearchEyeTracker::setHost(IVTEyeTrackerHost* host)
{
    if (!host) {
        // Goes to the host set earlier, if there is one; that host also stays in use.
        reportError(QStringLiteral("Invalid NULL pointer argument."), QStringLiteral("setHost"));
        return false;
    }
    // Kept but not owned. The polling thread posts through it too, so the host must outlive the
    // recording.
    m_host = host;
    return true;
}

bool SRResearchEyeTracker::setContext(void* context)
{
    // The context is checked but not stored.
    return context != nullptr;
}

bool SRResearchEyeTracker::initialize(const char* scriptPath, const char*, const char* subjectId, const char*)
{
    _scriptPath = QString::fromUtf8(scriptPath ? scriptPath : "");
    // Only the first eight characters go on to the file name: "participant12" and "participant13"
    // both begin as "particip".
    m_subjectId = QString::fromUtf8(subjectId ? subjectId : "");
    // The subject id names a file on two computers: no separator or control character may reach it.
    _edfFileName = vortelan::DataFileBase::fileNamePart(m_subjectId.left(8));
    // For the script /data/study/task.txt the script folder is /data/study and the EDF folder
    // /data/study/eyetracker.
    m_scriptFolder = QDir::cleanPath(QFileInfo(_scriptPath).absolutePath());
    m_edfFolder = QDir::cleanPath(m_scriptFolder + QDir::separator() + QStringLiteral("eyetracker"));
    const QFileInfo edf(QDir::cleanPath(QStringLiteral("%1/%2.edf").arg(m_edfFolder, _edfFileName)));
    // A name that led out of the EDF folder would change the cleaned path. The result is kept
    // because connect() checks it again.
    m_edfPathValid = QDir::cleanPath(edf.absolutePath()) == m_edfFolder;
    if (!m_edfPathValid)
        return false;
    // mkdir creates one level only, so the script's own folder must already exist.
    if (!QDir(m_edfFolder).exists() && !QDir().mkdir(m_edfFolder))
        return false;
    return true;
}

bool SRResearchEyeTracker::name(char* buffer, std::size_t* length)
{
    return textResult(m_name, buffer, length);
}

bool SRResearchEyeTracker::description(char* buffer, std::size_t* length)
{
    return textResult(m_description, buffer, length);
}

bool SRResearchEyeTracker::connect()
{
    // Callers may connect again at will: calibrate and frameRates do so without checking first.
    if (m_connected)
        return true;
    if (!m_edfPathValid)
        return false;
    std::int16_t result = 0;
    // With no address set, the library keeps the one it has.
    if (!_ipAddress.isEmpty()) {
        result = eyelink::set_eyelink_address(_ipAddress.toUtf8().constData());
        if (result != 0) {
            reportEyelinkError(result, QStringLiteral("::set_eyelink_address(address)"));
            return false;
        }
    }
    result = eyelink::open_eyelink_connection(0);
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::open_eyelink_connection(0)"));
        return false;
    }
    // Set as soon as the link is open, so that disconnect() closes it even when a later
    // configuration step fails.
    m_connected = true;

    result = eyelink::setOfflineMode();
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::setOfflineMode()"));
        return false;
    }
    char version[40] = {};
    // The major version decides which commands follow; the text becomes the "model" property.
    _majorVersion = eyelink::trackerVersion(version);
    m_modelText = QString::fromUtf8(version);

    // Reports and returns false, so that each configuration step can stop connect() in one
    // statement.
    auto failed = [this](std::int16_t code, const char* call) {
        reportEyelinkError(code, QString::fromLatin1(call));
        return false;
    };
    if ((result = sendCommand("select_parser_configuration 0")) != 0)
        return failed(result, "sendCommand(select_parser_configuration)");
    if ((result = sendCommand("link_event_filter = LEFT,RIGHT,FIXUPDATE")) != 0)
        return failed(result, "sendCommand(link_event_filter)");
    // The two spaces before "=" belong to these commands.
    if ((result = sendCommand("link_sample_data  = LEFT,RIGHT,GAZE,GAZERES,HREF,PUPIL,AREA,STATUS,HTARGET,INPUT")) != 0)
        return failed(result, "sendCommand(link_sample_data)");
    if ((result = sendCommand("file_event_filter = LEFT,RIGHT,FIXATION,SACCADE,BLINK,MESSAGE,BUTTON,INPUT")) != 0)
        return failed(result, "sendCommand(file_event_filter)");
    // HTARGET is asked for only from major version 4 on.
    if ((result = sendFormattedCommand("file_sample_data  = LEFT,RIGHT,GAZE,AREA,GAZERES,STATUS,INPUT%s",
                                       _majorVersion >= 4 ? ",HTARGET" : "")) != 0)
        return failed(result, "sendFormattedCommand(file_sample_data)");
    if ((result = sendCommand("fixation_update_interval = 50")) != 0)
        return failed(result, "sendCommand(fixation_update_interval)");
    if ((result = sendCommand("fixation_update_accumulate = 50")) != 0)
        return failed(result, "sendCommand(fixation_update_accumulate)");
    // The saccade threshold is sent only to major versions up to 2; later ones get a parser
    // configuration instead.
    if (_majorVersion > 2)
        result = sendCommand("select_parser_configuration 0");
    else
        result = sendFormattedCommand("saccade_velocity_threshold = %i", int(_saccadeThresholdDegPerSec));
    if (result != 0)
        return failed(result, "sendCommand(parser)");
    if ((result = sendCommand("pupil_size_diameter = YES")) != 0)
        return failed(result, "sendCommand(pupil_size_diameter)");
    // 0 means that no rate was set: the tracker is asked for its own. If that fails the rate stays
    // 0, and connect() goes on.
    if (_frameRate != 0) {
        if ((result = sendFormattedCommand("sample_rate = %i", int(_frameRate))) != 0)
            return failed(result, "sendFormattedCommand(sample_rate)");
    } else {
        detectSampleRate();
    }

    // Made once and reused by later connections and trials, so it keeps the rate and interval it
    // was built with. A 500 Hz tracker gives an interval of 1000 / 500 = 2 ms.
    if (!m_pollingThread) {
        // Without a known rate the looks for a newer sample come every ms, as often as a tracker samples.
        m_pollingThread = new QSamplePollingThread(this, m_pollingRate, _frameRate > 0 ? 1000.0 / _frameRate : 1.0);
    }

    if ((result = eyelink::open_data_file(_edfFileName.toUtf8().constData())) != 0)
        return failed(result, "::open_data_file(_edfFileName)");
    if ((result = sendFormattedCommand("add_file_preamble_text 'RECORDED BY Vortelan 5, Script File %s'",
                                       QFileInfo(_scriptPath).fileName().toUtf8().constData())) != 0)
        return failed(result, "sendFormattedCommand(add_file_preamble_text)");
    return true;
}

bool SRResearchEyeTracker::detectSampleRate()
{
    bool ok = true;
    // The rate is read from a short recording: start it, wait up to 10000 ms for data, then ask
    // for the mode. connect() does this before it opens the data file.
    std::int16_t result = eyelink::start_recording(1, 1, 1, 1);
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::start_recording(1, 1, 1, 1)"));
        ok = false;
    } else if (eyelink::eyelink_wait_for_block_start(10000, 1, 1) == 0) {
        reportError(QStringLiteral("No data is available to detect sampling rate."), QStringLiteral("eyelink_wait_for_block_start"));
        ok = false;
    } else if (eyelink::eyelink2_mode_data(&_frameRate, &m_secondModeValue, nullptr, nullptr) == -1) {
        reportError(QStringLiteral("No data is available to detect sampling rate."), QStringLiteral("eyelink2_mode_data"));
        ok = false;
    }
    // Runs on each path, so that the tracker does not stay in recording mode after a failed step.
    eyelink::stopRecording();
    return ok;
}

bool SRResearchEyeTracker::joinPolling()
{
    if (!m_pollingThread)
        return true;
    // A thread that missed an earlier bound but has ended since can be used again.
    if (m_pollingStuck && m_pollingThread->isFinished())
        m_pollingStuck = false;
    // Still stuck: fail at once instead of waiting the full bound a second time.
    if (m_pollingStuck)
        return false;
    m_pollingThread->stop();
    // wait() also returns true at once for a thread that was never started, as before the first
    // trial.
    if (m_pollingThread->wait(kPollingStopTimeoutMs))
        return true;
    // Destroying a running QThread ends the process: the thread is left alive, and used again only
    // once its call has returned and it has ended.
    m_pollingStuck = true;
    qWarning("Eyelink thread didn't exit in a timely fashion.");
    postMessage(kExecutionError, QStringLiteral("Eyelink thread didn't exit in a timely fashion."));
    return false;
}

bool SRResearchEyeTracker::disconnect()
{
    if (!m_connected)
        return true;
    // Every step runs even when one before it failed: the EDF file must not stay on the tracker.
    bool ok = deactivate();
    // joinPolling() stands on the left of && so that it runs even when deactivate() failed.
    ok = joinPolling() && ok;
    // Cleared only now, because deactivate() does nothing on a closed connection.
    m_connected = false;
    std::int16_t result = eyelink::eyelink_reset_data(1);
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::eyelink_reset_data(1)"));
        ok = false;
    }
    eyelink::setOfflineMode();
    // Gives the tracker half a second after going offline before its file is closed.
    eyelink::delayMs(500);
    result = eyelink::close_data_file();
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::close_data_file()"));
        ok = false;
    }
    // Set by the first trial that starts recording; a session without one has no data worth
    // fetching.
    if (m_recorded) {
        result = eyelink::receive_data_file(_edfFileName.toUtf8().constData(), m_edfFolder.toUtf8().constData(), 1);
        // Unlike most calls here, 0 does not mean success: 0, -110 and -111 all count as a failed
        // transfer.
        if (result != 0 && result != -110 && result != -111) {
            postMessage(kInformation, QStringLiteral("Eyetracker data saved to '%1/%2.edf'.").arg(m_edfFolder, _edfFileName));
        } else {
            reportError(QStringLiteral("Error %1: Unable to transfer data file '%2' from EyeLink to presentation computer location %3.")
                            .arg(result)
                            .arg(_edfFileName, m_edfFolder),
                        QStringLiteral("receive_data_file"));
            ok = false;
        }
        // A later connection must record again before a file is fetched.
        m_recorded = false;
    }
    eyelink::closeConnection();
    eyelink::closeLibrary();
    return ok;
}

bool SRResearchEyeTracker::calibrate(const char* calibrationStimulus)
{
    if (!connect())
        return false;
    const QString stimulus = QString::fromUtf8(calibrationStimulus ? calibrationStimulus : "");
    // Without a stimulus file the library draws its own targets; with one, our own window does.
    if (stimulus.isEmpty())
        return calibrateWithLibraryDisplay();
    return calibrateWithWindow(stimulus);
}

bool SRResearchEyeTracker::sendCalibrationScreen(long left, long top, long right, long bottom)
{
    // The chain stops at the first send that fails. The coordinates go out twice: as a command
    // that configures the tracker and as a message for the recorded data.
    return sendFormattedCommand("screen_pixel_coords = %ld %ld %ld %ld", left, top, right, bottom) == 0
        && sendFormattedCommand("calibration_type = %s", _calibrationMode.toUtf8().constData()) == 0
        && sendCommand("generate_default_targets = YES") == 0
        && sendFormattedMessage("display_coords %ld %ld %ld %ld", left, top, right, bottom) == 0;
}

bool SRResearchEyeTracker::calibrateWithLibraryDisplay()
{
    std::int16_t result = eyelink::init_expt_graphics(nullptr, nullptr);
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::init_expt_graphics(NULL, NULL)"));
        eyelink::closeExptGraphics();
        return false;
    }
    bool ok = false;
    // A reference, so the fields read below are those the next call fills in.
    const eyelink::DisplayInformation& d = _displayInfo;
    if ((result = eyelink::displayInformation(&_displayInfo)) != 0) {
        reportEyelinkError(result, QStringLiteral("::displayInformation(&_displayInfo)"));
    } else if (!sendCalibrationScreen(long(d.left), long(d.top), long(d.right), long(d.bottom))
               || sendFormattedMessage("framerate %1.2f Hz.", double(d.refresh)) != 0) {
        // reported by the send
    } else {
        // The target scales with the screen: 1920 pixels wide gives a diameter of 32 and a hole of
        // 6. Below 600 pixels the hole stays at its least size of 2.
        const std::uint16_t diameter = std::uint16_t(d.width / 60);
        const std::uint16_t hole = std::uint16_t(std::max(d.width / 300, 2));
        const eyelink::CalibrationColour foreground{0x11, 0x11, 0x11, 0};
        const eyelink::CalibrationColour background{0xFF, 0xFF, 0xFF, 0};
        // The first step that fails is reported and ends the chain with ok still false.
        if ((result = eyelink::setTargetSize(diameter, hole)) != 0)
            reportEyelinkError(result, QStringLiteral("::setTargetSize(diameter, hole)"));
        else if ((result = eyelink::setCalibrationColours(&foreground, &background)) != 0)
            reportEyelinkError(result, QStringLiteral("::setCalibrationColours(&foreground, &background)"));
        else if ((result = eyelink::setCalibrationSounds("", "", "")) != 0)
            reportEyelinkError(result, QStringLiteral("::setCalibrationSounds()"));
        else if ((result = eyelink::setDriftCorrectSounds("", "off", "off")) != 0)
            reportEyelinkError(result, QStringLiteral("::setDriftCorrectSounds()"));
        else if ((result = eyelink::do_tracker_setup()) != 0)
            reportEyelinkError(result, QStringLiteral("::do_tracker_setup()"));
        else {
            // A set-up that ran counts as success. A poor or aborted calibration only produces the
            // warning below, so the host decides what to do about it.
            ok = true;
            const std::int16_t outcome = eyelink::calibrationResult();
            if (outcome != 0) {
                QString text;
                switch (outcome) {
                case 1:
                    text = QStringLiteral("Poor calibration results");
                    break;
                case 27:
                    text = QStringLiteral("ESC key aborted the operation");
                    break;
                case 1000:
                    text = QStringLiteral("Drift correct not complete");
                    break;
                case -1: {
                    // For this code the library itself supplies the wording.
                    char message[256] = {};
                    eyelink::calibrationMessage(message);
                    text = QString::fromUtf8(message);
                    break;
                }
                default:
                    break;
                }
                postMessage(kWarning, QStringLiteral("Calibration exited with return code %1: %2.").arg(outcome).arg(text));
            }
        }
    }
    // Reached from each branch above, so the library's graphics are closed after failures too.
    eyelink::closeExptGraphics();
    return ok;
}

bool SRResearchEyeTracker::calibrateWithWindow(const QString& stimulusPath)
{
    // The pointer is reset after each calibration that ended properly; one still set means that an
    // earlier shutdown timed out.
    if (m_calibrationThread) {
        // A set-up that never ended still owns the library's display.
        reportError(QStringLiteral("Eyelink thread didn't exit in a timely fashion."), QStringLiteral("calibrate"));
        return false;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const long width = screen ? screen->geometry().width() : 0;
    const long height = screen ? screen->geometry().height() : 0;
    // The corners are inclusive: a 1920 by 1080 screen is sent as 0 0 1919 1079.
    if (!sendCalibrationScreen(0, 0, width - 1, height - 1))
        return false;
    // Checked after the send, so the tracker has the screen coordinates even when no calibration
    // is shown.
    if (_calibrationMode.compare(QLatin1String("SKIP"), Qt::CaseInsensitive) == 0)
        return true;

    // Must exist before the thread, whose constructor connects its signals to the current window.
    m_calibrationWindow = new CalibrationWindow(this);
    if (screen)
        m_calibrationWindow->move(screen->geometry().topLeft());
    m_calibrationThread = new CalibrationThread();
    // Started before the modal loop; the signals it sends until then wait in the window's event
    // queue.
    m_calibrationThread->start(QThread::InheritPriority);

    const bool ok = m_calibrationWindow->doCalibration(stimulusPath);
    bool stopped = true;
    // After an abort the set-up must be ended. After a normal end the thread may still be on its
    // way out, because it sends the exit signal just before run() returns.
    if (!ok || !m_calibrationThread->isFinished()) {
        if (ok)
            qDebug("Calibration window closed before calibration thread");
        stopped = m_calibrationThread->shutdown();
    }
    if (stopped) {
        delete m_calibrationThread;
        m_calibrationThread = nullptr;
    } else {
        // The pointer is kept on purpose: it makes later calibrations fail early, and the
        // destructor deletes the thread only once it has ended.
        postMessage(kExecutionError, QStringLiteral("Eyelink thread didn't exit in a timely fashion."));
    }
    // The thread is down (or left alone for good, with no window to call): the window can go.
    delete m_calibrationWindow;
    m_calibrationWindow = nullptr;
    return ok;
}

bool SRResearchEyeTracker::activate(const char* blockName, const char* trialName, int trialCount)
{
    // Without a connection the trial goes ahead unrecorded instead of failing the run.
    if (!m_connected || !m_pollingThread)
        return true;
    // The last trial's thread may still be inside a call of the link that returns late: this trial
    // starts once it has ended (the host says how late). Past the bound the tracker gives the run no
    // gaze, and a trial recorded without it would pass for one nobody looked at: it cannot start.
    if (!joinPolling())
        return false;
    // Interest areas are numbered from 1 within each trial.
    _interestAreaId = 0;
    _blockName = QString::fromUtf8(blockName ? blockName : "");
    _trialName = QString::fromUtf8(trialName ? trialName : "");
    _trialNum = trialCount;
    _screenCapturePath.clear();
    // A trial without a response must not report the previous trial's.
    m_responseText.clear();
    QString trialId = QStringLiteral("%1.%2").arg(_trialName, QString::number(trialCount));
    // The end is kept because it holds the trial number: "practice_trial.12" becomes
    // "ice_trial.12".
    if (trialId.size() > 12)
        trialId = trialId.right(12);
    const QByteArray id = trialId.toUtf8();
    if (sendFormattedCommand("record_status_message 'TRIALID: %s'", id.constData()) != 0)
        return false;
    if (sendFormattedMessage("TRIALID %s", id.constData()) != 0)
        return false;
    const std::int16_t result = eyelink::start_recording(1, 1, 1, 1);
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::start_recording(1, 1, 1, 1)"));
        return false;
    }
    // Set only once recording has started; a trial that failed earlier gets no closing messages
    // from deactivate().
    m_trialActive = true;
    m_recorded = true;
    // The zero point of the times in showImage(), taken just before polling begins.
    m_recordingStart = platform::clockTicks();
    m_pollingThread->startPolling();
    return true;
}

bool SRResearchEyeTracker::deactivate()
{
    // Only a recording trial is closed: disconnect's own deactivate after the last trial would
    // otherwise write that trial's closing messages into the data file a second time.
    if (!m_connected || !m_pollingThread || !m_trialActive)
        return true;
    // Cleared before the messages are sent, so a second call does nothing even if one of them
    // fails.
    m_trialActive = false;
    std::int16_t failed = 0;
    // Keeps the first failure and tells whether all sends so far went well, which lets the &&
    // chain below stop early.
    auto note = [&failed](std::int16_t result) {
        if (failed == 0 && result != 0)
            failed = result;
        return failed == 0;
    };
    if (note(sendFormattedMessage("!V TRIAL_VAR Block %s", _blockName.toUtf8().constData()))
        && note(sendFormattedMessage("!V TRIAL_VAR Trial %s", _trialName.toUtf8().constData())))
        note(sendFormattedMessage("!V TRIAL_VAR TrialNumber %d", _trialNum));
    if (failed == 0) {
        bool numeric = false;
        // Only a response that is a whole number is sent as the result: "42" gives "TRIAL RESULT
        // 42", while "left" or an empty response gives no such line.
        const int value = m_responseText.toInt(&numeric, 10);
        if (numeric)
            note(sendFormattedMessage("TRIAL RESULT %d", value));
    }
    if (failed == 0)
        note(sendMessage("TRIAL OK"));
    // The polling thread and the recording stop whatever the messages did. The thread is only told:
    // a call of the link that returns late must not hold the run between trials.
    m_pollingThread->stop();
    // The polling thread may still be running here; the next activate() or disconnect() waits for
    // it.
    eyelink::stopRecording();
    return failed == 0;
}

bool SRResearchEyeTracker::setMarker(int marker)
{
    // Written as an unsigned 32-bit number, so -1 appears as 4294967295.
    if (sendFormattedMessage("VTMARKER %lu", static_cast<unsigned long>(static_cast<std::uint32_t>(marker))) != 0)
        return false;
    if (sendMessage("SYNCTIME 0") != 0)
        return false;
    // Remembered only when both messages went out; from then on the gaze records carry this
    // marker.
    m_lastMarker = marker;
    return true;
}

bool SRResearchEyeTracker::attributeNames(const char* const** names, int* count)
{
    return listEyeTrackerNames(kAttributeNames, names, count);
}

bool SRResearchEyeTracker::setAttributeValue(const char* name, const char* value)
{
    const QString key = QString::fromUtf8(name ? name : "");
    const QString text = QString::fromUtf8(value ? value : "");
    // Names must match exactly, in lower case. Values are only stored here: the mode is used at
    // the next calibration, address and threshold at the next connection.
    if (key == QLatin1String("calibrationmode")) {
        _calibrationMode = text;
        return true;
    }
    if (key == QLatin1String("ipaddress")) {
        _ipAddress = text;
        return true;
    }
    if (key == QLatin1String("saccadethreshold")) {
        bool numeric = false;
        const double number = text.toDouble(&numeric);
        // The fraction is dropped before the range check: "500.9" counts as 500 and passes, "9.9"
        // counts as 9 and is refused.
        const double truncated = numeric ? std::trunc(number) : 0.0;
        if (!numeric || truncated < 10 || truncated > 500) {
            reportError(QStringLiteral("Saccade threshold value out of range. Please specify a value between 10 and 500"),
                        QStringLiteral("setAttributeValue"));
            return false;
        }
        _saccadeThresholdDegPerSec = std::int32_t(truncated);
        return true;
    }
    reportError(QStringLiteral("Invalid attribute name for EyeLink eyetracker."), QStringLiteral("setAttributeValue"));
    return false;
}

bool SRResearchEyeTracker::propertyNames(const char* const** names, int* count)
{
    return listEyeTrackerNames(kPropertyNames, names, count);
}

bool SRResearchEyeTracker::setPropertyValue(const char* name, const char* value)
{
    if (QString::fromUtf8(name ? name : "") == QLatin1String("ipaddress")) {
        _ipAddress = QString::fromUtf8(value ? value : "");
        return true;
    }
    reportError(QStringLiteral("Invalid property name for EyeLink eyetracker."), QStringLiteral("setPropertyValue"));
    return false;
}

bool SRResearchEyeTracker::propertyValue(const char* name, char* buffer, std::size_t* length)
{
    const QString key = QString::fromUtf8(name ? name : "");
    QString text;
    if (key == QLatin1String("ipaddress")) {
        text = _ipAddress;
    } else if (key == QLatin1String("lastpixelsperdegreex") || key == QLatin1String("lastpixelsperdegreey")) {
        // The polling thread writes both values under the same lock with every sample it posts.
        QMutexLocker lock(&m_mutex);
        text = QString::number(key.endsWith(QLatin1Char('x')) ? m_lastResolutionX : m_lastResolutionY, 'g', 6);
    } else if (key == QLatin1String("model")) {
        text = m_modelText;
    } else if (key == QLatin1String("saccadethreshold")) {
        text = QString::number(_saccadeThresholdDegPerSec);
    } else if (key == QLatin1String("version")) {
        text = QString::number(_majorVersion);
    } else {
        reportError(QStringLiteral("Invalid Property Value"), QStringLiteral("propertyValue"));
        return false;
    }
    return textResult(text, buffer, length);
}

bool SRResearchEyeTracker::resetData()
{
    eyelink::eyelink_reset_data(1);
    return true;
}

float SRResearchEyeTracker::frameRate()
{
    return float(_frameRate);
}

bool SRResearchEyeTracker::setFrameRate(float rate)
{
    // The fraction is dropped, so 59.9 becomes 59. The tracker hears of the rate at the next
    // connection.
    _frameRate = std::int16_t(rate);
    return true;
}

const float* SRResearchEyeTracker::frameRates(int* count)
{
    // The list is not changed once it has been read, so the pointer handed out stays good while
    // the plug-in lives.
    if (m_frameRatesRead) {
        if (count)
            *count = int(m_frameRates.size());
        return m_frameRates.data();
    }
    // Set first, so that each failure below leaves the caller with a count of 0.
    if (count)
        *count = 0;
    if (!connect())
        return nullptr;
    std::int16_t result = eyelink::eyelink_read_request("read_mode_list");
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::eyelink_read_request(read_mode_list)"));
        return nullptr;
    }
    char reply[1024] = {};
    result = eyelink::kNoReplyYet;
    // Up to ten looks with 50 ms after each that finds nothing: about half a second in all.
    for (int attempt = 0; attempt < 10; ++attempt) {
        result = eyelink::readReply(reply);
        if (result != eyelink::kNoReplyYet)
            break;
        eyelink::delayMs(50);
    }
    // No answer in time is not reported; the list stays unread and the next call asks again.
    if (result == eyelink::kNoReplyYet)
        return nullptr;
    if (result != 0) {
        reportEyelinkError(result, QStringLiteral("::readReply(reply)"));
        return nullptr;
    }
    m_frameRates.clear();
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool numeric = false;
        const float rate = part.toFloat(&numeric);
        if (!numeric)
            postMessage(kWarning, QStringLiteral("The eye tracker returend a non-numeric frame rate '%1'.").arg(part));
        // A word that is not a number keeps its place as 0: "250 abc 500" gives 250, 0, 500.
        m_frameRates.push_back(numeric ? rate : 0.0f);
    }
    m_frameRatesRead = true;
    if (count)
        *count = int(m_frameRates.size());
    return m_frameRates.data();
}

// The tracker's screen coordinates come from the library's display information or the primary screen.
bool SRResearchEyeTracker::setDisplayInfo(int, int, double, double)
{
    return true;
}

bool SRResearchEyeTracker::deliversGazeData()
{
    return false;
}

qint64 SRResearchEyeTracker::getElapsedTimeMs() const
{
    // Multiplied before dividing, so that fractions of a second survive: 1500 ticks at 1000000 per
    // second give 1 ms, where dividing first would give 0.
    return (platform::clockTicks() - m_recordingStart) * 1000 / m_counterFrequency;
}

bool SRResearchEyeTracker::showImage(const char* imagePath)
{
    QString path = QString::fromUtf8(imagePath ? imagePath : "");
    // Makes the path relative to the EDF folder, which lies inside the script folder:
    // /data/study/img/a.png becomes ../img/a.png.
    if (!m_scriptFolder.isEmpty())
        path.remove(m_scriptFolder);
    _screenCapturePath = QStringLiteral("..") + path;
    // The leading number is the time in ms since recording began.
    return sendFormattedMessage("%d !V IMGLOAD FILL %s", int(getElapsedTimeMs()), _screenCapturePath.toUtf8().constData()) == 0;
}

bool SRResearchEyeTracker::stimulusOnset(const char* stimulusName, const char* itemText, int left, int top, int right, int bottom)
{
    const QString stimulus = QString::fromUtf8(stimulusName ? stimulusName : "");
    if (sendMessage("SYNCTIME 0") != 0)
        return false;
    // Only pictures get an image line; the interest area below is sent for other stimuli as well.
    if (stimulus.startsWith(QLatin1String("picture."))) {
        const QString path = QDir::cleanPath(QStringLiteral("/../") + QDir::separator() + QString::fromUtf8(itemText ? itemText : ""));
        // The image line takes width and height, the interest area two corners: left 100 and right
        // 300 give a width of 200 here.
        if (sendFormattedMessage("!V IMGLOAD TOP_LEFT %s %d %d %d %d", path.toUtf8().constData(), left, top, right - left, bottom - top) != 0)
            return false;
    }
    ++_interestAreaId;
    return sendFormattedMessage("!V IAREA RECTANGLE %d %d %d %d %d %s", _interestAreaId, left, top, right, bottom,
                                stimulus.toUtf8().constData())
        == 0;
}

bool SRResearchEyeTracker::response(const char* responseText, bool correct)
{
    // Kept for deactivate(), which sends a numeric response once more as the trial's result.
    m_responseText = QString::fromUtf8(responseText ? responseText : "");
    if (sendMessage("SYNCTIME RESPONSE") != 0)
        return false;
    if (sendFormattedMessage("!V TRIAL_VAR Response %s", m_responseText.toUtf8().constData()) != 0)
        return false;
    return sendFormattedMessage("!V TRIAL_VAR ResponseCorrect %d", correct ? 1 : 0) == 0;
}

void SRResearchEyeTracker::convertSample(const eyelink::FloatSample& sample)
{
    vortelan::EYETRACKERMSG record;
    // An eye counts as missing when either of its coordinates is; validity 4 marks it, 0 a
    // measured eye.
    const bool leftMissing = sample.gazeX[0] == eyelink::kMissingData || sample.gazeY[0] == eyelink::kMissingData;
    const bool rightMissing = sample.gazeX[1] == eyelink::kMissingData || sample.gazeY[1] == eyelink::kMissingData;
    record.leftValidity = leftMissing ? 4 : 0;
    record.rightValidity = rightMissing ? 4 : 0;
    // With no eye measured nothing is posted, and the last known resolution stays as it was.
    if (leftMissing && rightMissing)
        return;
    record.flags = 1;
    record.monitor = 0;
    // Widened to 64 bits before multiplying: a time of 5000000 becomes 5000000000, which 32 bits
    // cannot hold.
    record.timestamp = std::int64_t(sample.time) * 1000;
    record.marker = m_lastMarker;
    record.leftX = sample.gazeX[0];
    record.leftY = sample.gazeY[0];
    record.rightX = sample.gazeX[1];
    record.rightY = sample.gazeY[1];
    // Each eye counts by its own x for gazeX and its own y for gazeY.
    auto mean = [](float a, float b) {
        // Averages two values or takes the only one: 400 and 420 give 410, 400 and a missing one
        // give 400. After the return above, one eye at least has both coordinates, so there is a
        // value for each axis.
        const bool hasA = a != eyelink::kMissingData;
        const bool hasB = b != eyelink::kMissingData;
        if (hasA && hasB)
            return (double(a) + double(b)) / 2.0;
        return hasA ? double(a) : hasB ? double(b) : double(eyelink::kMissingData);
    };
    record.gazeX = mean(sample.gazeX[0], sample.gazeX[1]);
    record.gazeY = mean(sample.gazeY[0], sample.gazeY[1]);
    // The sample has one pupil size per eye, which fills both width and height.
    record.leftPupilWidth = record.leftPupilHeight = sample.pupil[0];
    record.rightPupilWidth = record.rightPupilHeight = sample.pupil[1];
    record.valid = true;
    {
        // Held only for the two values that propertyValue() reads on another thread, and released
        // before the host is called.
        QMutexLocker lock(&m_mutex);
        m_lastResolutionX = sample.resolutionX;
        m_lastResolutionY = sample.resolutionY;
    }
    if (m_host)
        m_host->postEvent(&record);
}

void SRResearchEyeTracker::convertFixationUpdate(const eyelink::FloatEvent& event)
{
    vortelan::EYETRACKERMSG record;
    record.flags = 2;
    record.timestamp = std::int64_t(event.time) * 1000;
    record.marker = m_lastMarker;
    // Both eyes are marked as missing because this record carries a fixation, not a gaze position.
    record.leftValidity = record.rightValidity = 4;
    record.valid = true;
    const std::int64_t start = std::int64_t(event.startTime) * 1000;
    // 0 is the left eye and 1 the right. The fixation goes into that eye's fields and the common
    // ones; for another value the record is posted without a fixation.
    if (event.eye == 0 || event.eye == 1) {
        if (event.eye == 0) {
            record.leftHasFixation = true;
            record.leftFixationStart = start;
            record.leftFixationX = event.averageX;
            record.leftFixationY = event.averageY;
        } else {
            record.rightHasFixation = true;
            record.rightFixationStart = start;
            record.rightFixationX = event.averageX;
            record.rightFixationY = event.averageY;
        }
        record.hasFixation = true;
        record.fixationX = event.averageX;
        record.fixationY = event.averageY;
        record.fixationStart = start;
    }
    if (m_host)
        m_host->postEvent(&record);
}

} // namespace srresearch

// Outside the entry points: a resource declared inside a function of C linkage would take its linkage.
static void registerCalibrationSounds()
{
    // Qt requires this macro outside any namespace, which is why the function stands between the
    // two namespace blocks.
    Q_INIT_RESOURCE(eyelinksounds);
}

namespace srresearch {

// The bodies of the library's two exports (SRResearchExports.cpp), apart from them so that the tests,
// which link these objects beside other plug-ins' objects, call them without a clash of C names.
bool createEyeTracker(IVTEyeTracker** eyeTracker)
{
    return vortelan::guardedEntry("CreateEyeTracker", [eyeTracker] {
        // Keeps the registration to once per process, however often a tracker is created and
        // destroyed.
        static bool resourcesRegistered = false;
        qDebug("CreateEyeTracker(%p) instance()=%p", static_cast<void*>(eyeTracker),
               static_cast<void*>(SRResearchEyeTracker::instance()));
        if (!resourcesRegistered) {
            registerCalibrationSounds();
            resourcesRegistered = true;
        }
        if (!eyeTracker)
            return false;
        // There is one tracker object at a time, and a second call returns the same one. Nothing
        // counts the users, so a single destroyEyeTracker() ends it for all of them.
        SRResearchEyeTracker* instance = SRResearchEyeTracker::instance();
        if (!instance) {
            instance = new SRResearchEyeTracker();
            qDebug("srresearch::SRResearchEyeTracker::instance()=%p instance=%p", static_cast<void*>(SRResearchEyeTracker::instance()),
                   static_cast<void*>(instance));
        }
        *eyeTracker = instance;
        qDebug("srresearch::SRResearchEyeTracker::instance()=%p *eyeTracker=%p", static_cast<void*>(instance),
               static_cast<void*>(*eyeTracker));
        return true;
    });
}

bool destroyEyeTracker(IVTEyeTracker* eyeTracker)
{
    return vortelan::guardedEntry("DestroyEyeTracker", [eyeTracker] {
        SRResearchEyeTracker* instance = SRResearchEyeTracker::instance();
        qDebug("DestroyEyeTracker(%p) instance()=%p", static_cast<void*>(eyeTracker), static_cast<void*>(instance));
        // Only the live object is accepted: a foreign pointer, or one already destroyed while no
        // new tracker exists, returns false and is not deleted.
        if (!instance || !eyeTracker || eyeTracker != static_cast<IVTEyeTracker*>(instance))
            return false;
        // The destructor disconnects first, so this call may take as long as the transfer of the
        // data file.
        delete instance;
        qDebug("Deleted SRResearchEyeTracker");
        return true;
    });
}

} // namespace srresearch
