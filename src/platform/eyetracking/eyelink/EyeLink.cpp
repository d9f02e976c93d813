/*
 * Stands in for the EyeLink library with a simulated tracker that produces gaze samples, fixation
 * updates, calibration hook calls and a text transcript. The exported functions reach one shared
 * Simulation through simulation(), which builds it from an environment setting when none exists;
 * without that setting, functions that return a status give -1. Many go through call(), which
 * applies configured failures, runs the operation and logs the result. Recording, transcript and
 * fixation state is shared between threads under one mutex. Samples and updates appear only after
 * start_recording, and closeLibrary drops the session.
 */
#include "platform/eyetracking/eyelink/EyeLink.h"

#include "platform/system/Clock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace eyelink {

namespace {

const char kNoLibraryText[] = "EyeLink library is not available on this system.";
// First line of each transcript. receive_data_file saves that text under an .edf name, so this
// line tells a reader that the content is not in that format.
const char kTranscriptHeader[] = "SIMULATED EYELINK DATA FILE - NOT EDF";
constexpr std::uint32_t kTrackerClockStart = 100000; // ms; a real tracker's clock is never near 0

struct GazePoint
{
    // Counted from the start of the recording; pointAt compares it with the elapsed time.
    double ms = 0;
    float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    float leftPupil = 0, rightPupil = 0;
    float resolutionX = 0, resolutionY = 0;
};

// Both times are milliseconds from the start of the recording; itemData adds the recording's
// tracker time to them.
struct FixationUpdate
{
    double ms = 0;
    int eye = 0;
    double startMs = 0;
    float x = 0, y = 0;
};

struct Failure
{
    QString operation;
    int code = 0;
    QString text; // empty: every call
};

// The defaults describe a complete tracker. They apply as they stand when the setting is "1" or
// the file cannot be opened, and for each key the file leaves out.
struct Configuration
{
    int majorVersion = 4;
    QString versionText = QStringLiteral("EYELINK CL 4.56");
    int samplingRate = 500;
    QString modeList = QStringLiteral("250 500 1000");
    int replyResult = 0;
    int displayWidth = 1024;
    int displayHeight = 768;
    double refresh = 60;
    // Empty selects the circle that pointAt computes.
    std::vector<GazePoint> path;
    bool samples = true;
    // Milliseconds into the recording at which newestSample blocks once; a negative value means no
    // stall.
    double stallAtMs = -1;
    double stallMs = 0;
    std::vector<FixationUpdate> fixations;
    // Until the tracker is told otherwise; a file that sets the interval or lists the updates keeps
    // them whatever the tracker is told.
    double fixationInterval = 100;
    bool fixationsFixed = false;
    int calibrationResult = 0;
    QString calibrationMessage;
    QStringList setupCalls;
    int receiveResult = 0; // 0: the file's size
    std::vector<Failure> failures;
    QString logFile;
};

// Plain INI: sections, "key = value" lines, keys that may repeat, ";" and "#" start comments.
Configuration readConfiguration(const QString& path)
{
    Configuration config;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return config;
    QString section;
    bool gotFixations = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        // Only the first "=" splits the line, so a value may contain more of them, as a failure
        // entry for the command "fixation_update_interval = 50" needs.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A column the line leaves out reads as 0, as does text that is not a number.
        auto number = [&parts](int i) { return i < parts.size() ? parts.at(i).toDouble() : 0.0; };
        // Section and key are lower-cased, so "[Tracker]" with "Sampling_Rate = 1000" matches
        // "tracker/sampling_rate". Unknown pairs match no branch and are ignored.
        const QString at = section + QLatin1Char('/') + key;
        if (at == QLatin1String("tracker/major_version"))
            config.majorVersion = value.toInt();
        else if (at == QLatin1String("tracker/version_text"))
            config.versionText = value;
        else if (at == QLatin1String("tracker/sampling_rate"))
            config.samplingRate = value.toInt();
        else if (at == QLatin1String("tracker/mode_list"))
            config.modeList = value;
        else if (at == QLatin1String("tracker/reply_result"))
            config.replyResult = value.toInt();
        else if (at == QLatin1String("display/width"))
            config.displayWidth = value.toInt();
        else if (at == QLatin1String("display/height"))
            config.displayHeight = value.toInt();
        else if (at == QLatin1String("display/refresh"))
            config.refresh = value.toDouble();
        else if (at == QLatin1String("gaze/point")) {
            // The columns are time, left x and y, right x and y, left and right pupil, resolution
            // x and y. "0 500 400 520 400 800 810" therefore leaves both resolutions at 0.
            GazePoint point;
            point.ms = number(0);
            point.leftX = float(number(1));
            point.leftY = float(number(2));
            point.rightX = float(number(3));
            point.rightY = float(number(4));
            point.leftPupil = float(number(5));
            point.rightPupil = float(number(6));
            point.resolutionX = float(number(7));
            point.resolutionY = float(number(8));
            config.path.push_back(point);
        } else if (at == QLatin1String("gaze/samples"))
            config.samples = value.compare(QLatin1String("off"), Qt::CaseInsensitive) != 0;
        else if (at == QLatin1String("gaze/stall")) {
            config.stallAtMs = number(0);
            config.stallMs = number(1);
        } else if (at == QLatin1String("fixations/update")) {
            // Remembered until the loop ends, so that listed updates win over an interval key
            // wherever either stands in the file.
            gotFixations = true;
            config.fixations.push_back({number(0), int(number(1)), number(2), float(number(3)), float(number(4))});
        } else if (at == QLatin1String("fixations/interval")) {
            config.fixationInterval = value.toDouble();
            config.fixationsFixed = true;
        }
        else if (at == QLatin1String("calibration/result"))
            config.calibrationResult = value.toInt();
        else if (at == QLatin1String("calibration/message"))
            config.calibrationMessage = value;
        else if (at == QLatin1String("setup/call"))
            config.setupCalls.append(value);
        else if (at == QLatin1String("receive/result"))
            config.receiveResult = value.toInt();
        else if (at == QLatin1String("failures/fail") && parts.size() >= 2)
            config.failures.push_back({parts.at(0), parts.at(1).toInt(), value.section(QLatin1Char(' '), 2).trimmed()});
        else if (at == QLatin1String("log/file"))
            config.logFile = value;
    }
    if (gotFixations) {
        config.fixationInterval = 0;
        config.fixationsFixed = true;
    }
    return config;
}

QString quoted(const char* text)
{
    // NULL without quotes keeps a null argument apart from an empty string in the log.
    return text ? QStringLiteral("\"%1\"").arg(QString::fromUtf8(text)) : QStringLiteral("NULL");
}

// The simulated tracker: one per library session (from the first call to closeLibrary). Calls come
// from the run thread, the polling thread and the calibration thread.
class Simulation
{
public:
    // m_config is declared before the members that read it, so it is initialised first; the
    // parameter itself has been moved from by then. The span starts equal to the interval: at 100
    // ms, each update covers the 100 ms before it.
    explicit Simulation(Configuration config)
        : m_config(std::move(config)), m_openTicks(monotonicClockTicks()), m_fixationInterval(m_config.fixationInterval),
          m_fixationSpan(m_config.fixationInterval)
    {
    }

    const Configuration& config() const { return m_config; }

    // The configured failure of this operation for that argument, else 0.
    int failure(const char* operation, const char* text = nullptr) const
    {
        // The first matching entry decides, so one for a particular text must stand before a
        // general one for the same operation. With "eyelink_send_command 27 abc", only the command
        // "abc" gets 27.
        for (const Failure& f : m_config.failures) {
            if (f.operation != QLatin1String(operation))
                continue;
            if (f.text.isEmpty() || (text && f.text == QString::fromUtf8(text)))
                return f.code;
        }
        return 0;
    }

    void log(const QString& call, int result)
    {
        if (m_config.logFile.isEmpty())
            return;
        // A mutex of its own keeps file writing from holding up the recording state.
        std::lock_guard<std::mutex> lock(m_logMutex);
        QFile file(m_config.logFile);
        // Both arguments are placed in one pass, so a "%2" inside a logged text is not taken for a
        // placeholder. If the file cannot be opened, the line is dropped and the call's result
        // stays the same.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(QStringLiteral("%1 = %2\n").arg(call, QString::number(result)).toUtf8());
    }

    // Reads only members fixed at construction, so it takes no lock and can be called while
    // m_mutex is held. With 10,000,000 ticks a second, 25,000,000 ticks after opening give 102500.
    std::uint32_t trackerTime() const
    {
        return kTrackerClockStart + std::uint32_t((monotonicClockTicks() - m_openTicks) / (clockFrequency() / 1000));
    }

    void addToTranscript(const QString& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lines that arrive while no data file is open are dropped, START and END included.
        if (m_dataFileOpen)
            m_transcript.append(line);
    }

    void openDataFile(const QString& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dataFileOpen = true;
        m_dataFileName = name;
        // Replaces the transcript of an earlier file. Closing the file keeps the text, because
        // receive_data_file can read it afterwards.
        m_transcript = QStringList{QString::fromLatin1(kTranscriptHeader)};
    }
    void closeDataFile()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dataFileOpen = false;
    }
    QByteArray transcript() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return (m_transcript.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    }

    // The parser's settings that shape the fixation updates, as the tracker takes them by command:
    // "fixation_update_interval = ms" (how often an update comes) and "fixation_update_accumulate = ms"
    // (how much gaze each one averages, back from its own time).
    void applyCommand(const QString& command)
    {
        const int equals = command.indexOf(QLatin1Char('='));
        if (equals < 0 || m_config.fixationsFixed)
            return;
        const QString name = command.left(equals).trimmed();
        bool ok = false;
        const double ms = command.mid(equals + 1).trimmed().toDouble(&ok);
        if (!ok || ms < 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // An interval of 0 is accepted and ends the updates: fixationAt then turns to the
        // configured list, which is empty here because a file with listed updates returns above.
        if (name == QLatin1String("fixation_update_interval"))
            m_fixationInterval = ms;
        else if (name == QLatin1String("fixation_update_accumulate"))
            m_fixationSpan = ms;
    }

    // Sets a new time base. Sample and fixation times count from m_recordStart, so the state that
    // depends on it is cleared under the same lock.
    void startRecording()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = true;
        m_recordStart = trackerTime();
        m_lastSampleTime = 0;
        m_nextFixation = 0;
        m_pendingFixation = -1;
        m_stalled = false;
    }
    void stopRecording()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = false;
    }
    bool recording() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_recording;
    }
    // Forgets what was delivered last but keeps the recording. The current sample counts as new
    // again, and an update that was announced but not read is announced again, because
    // m_nextFixation stays.
    void resetData()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastSampleTime = 0;
        m_pendingFixation = -1;
    }

    std::int16_t newestSample(FloatSample* sample)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_recording || !m_config.samples)
            return 0;
        double elapsed = double(trackerTime() - m_recordStart);
        // The stall happens once per recording. The flag is set before the lock is released, so a
        // second poll does not stall as well, and calls from other threads can proceed during the
        // sleep.
        if (!m_stalled && m_config.stallAtMs >= 0 && elapsed >= m_config.stallAtMs) {
            m_stalled = true;
            lock.unlock();
            QThread::usleep((unsigned long)(m_config.stallMs * 1000));
            lock.lock();
            // Read again so that the sample jumps ahead by the length of the stall; the sample
            // times that passed meanwhile are skipped.
            elapsed = double(trackerTime() - m_recordStart);
        }
        // The time is rounded down to the sampling grid: at 500 Hz the interval is 2 ms, so 7 ms
        // elapsed gives the sample at 6 ms. Rates below 1 count as 1, which avoids a division by
        // zero.
        const double interval = 1000.0 / std::max(1, m_config.samplingRate);
        const std::uint32_t time = m_recordStart + std::uint32_t(std::floor(elapsed / interval) * interval);
        // Like the library, the newest sample is copied even when it is not newer than the last one.
        fillSample(sample, time, time - m_recordStart);
        // Zero means nothing was delivered yet; the clock starts at 100000, so it does not clash
        // with a sample time. Two polls within one interval return 1, then 0.
        if (time <= m_lastSampleTime && m_lastSampleTime != 0)
            return 0;
        m_lastSampleTime = time;
        return 1;
    }

    // Announces the next due update without consuming it. Listed updates are taken in file order,
    // so one with a late time holds back those after it.
    std::int16_t nextItem()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_recording)
            return 0;
        const double elapsed = double(trackerTime() - m_recordStart);
        FixationUpdate update;
        if (!fixationAt(m_nextFixation, update) || update.ms > elapsed) {
            m_pendingFixation = -1;
            return 0;
        }
        // The item stays first in line until it is read.
        m_pendingFixation = m_nextFixation;
        return kFixationUpdate;
    }

    std::int16_t itemData(FloatEvent* event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        FixationUpdate update;
        // Needs a preceding nextItem that found an update; otherwise the event is left untouched.
        // Only a successful read moves m_nextFixation on, and it clears the announcement, so a
        // second read without another nextItem returns 0.
        if (m_pendingFixation < 0 || !fixationAt(m_pendingFixation, update))
            return 0;
        m_nextFixation = m_pendingFixation + 1;
        m_pendingFixation = -1;
        event->time = m_recordStart + std::uint32_t(update.ms);
        event->type = kFixationUpdate;
        event->eye = std::int16_t(update.eye);
        event->startTime = m_recordStart + std::uint32_t(update.startMs);
        event->averageX = update.x;
        event->averageY = update.y;
        return kFixationUpdate;
    }

    // Atomic, because set-up polls it in one thread while exit_calibration sets it from another,
    // without m_mutex.
    std::atomic<bool> exitRequested{false};
    // Only the pointer is kept, so the table must stay valid while set-up can use it. A new
    // session starts without one.
    std::atomic<const DisplayHooks*> hooks{nullptr};

private:
    GazePoint pointAt(double ms) const
    {
        if (!m_config.path.empty()) {
            // Each point holds until the next: with points at 0 and 500, 700 ms gives the one at
            // 500. Times before the first point use the first. The last match in file order wins,
            // so points belong in ascending time.
            GazePoint found = m_config.path.front();
            for (const GazePoint& p : m_config.path) {
                if (p.ms <= ms)
                    found = p;
            }
            return found;
        }
        // Both eyes on a small circle about the centre, once round in four seconds.
        const double angle = 2 * M_PI * ms / 4000.0;
        // On the default 1024 by 768 display the gaze is at (532, 384) at 0 ms and at (512, 404)
        // at 1000 ms, so a sample's position can be worked out from its time.
        GazePoint p;
        p.leftX = p.rightX = float(m_config.displayWidth / 2.0 + 20 * std::cos(angle));
        p.leftY = p.rightY = float(m_config.displayHeight / 2.0 + 20 * std::sin(angle));
        p.leftPupil = p.rightPupil = 800;
        p.resolutionX = p.resolutionY = 36.5f;
        return p;
    }

    void fillSample(FloatSample* sample, std::uint32_t time, double ms) const
    {
        const GazePoint p = pointAt(ms);
        sample->time = time;
        // Index 0 is the left eye, index 1 the right.
        sample->pupil[0] = p.leftPupil;
        sample->pupil[1] = p.rightPupil;
        sample->gazeX[0] = p.leftX;
        sample->gazeY[0] = p.leftY;
        sample->gazeX[1] = p.rightX;
        sample->gazeY[1] = p.rightY;
        sample->resolutionX = p.resolutionX;
        sample->resolutionY = p.resolutionY;
    }

    bool fixationAt(int index, FixationUpdate& update) const
    {
        // A positive interval gives an endless computed series. For an interval of 100 and a span
        // of 250, index 0 covers 0 to 100 and index 3 covers 150 to 400; the minimum keeps the
        // start from falling below 0. The position is the left eye's at the update's own time.
        if (m_fixationInterval > 0) {
            // Times follow from the index, so a changed interval moves the updates not yet read:
            // index 4 goes from 500 to 250 ms when 100 becomes 50.
            const double ms = (index + 1) * m_fixationInterval;
            const GazePoint p = pointAt(ms);
            update = {ms, 0, ms - std::min(m_fixationSpan, ms), p.leftX, p.leftY};
            return true;
        }
        if (index < 0 || index >= int(m_config.fixations.size()))
            return false;
        update = m_config.fixations.at(std::size_t(index));
        return true;
    }

    // Constant, so threads read it without a lock.
    const Configuration m_config;
    const std::int64_t m_openTicks;
    // Guards the recording, transcript and fixation state below. It is not recursive, so methods
    // that hold it call only helpers that do not lock it.
    mutable std::mutex m_mutex;
    std::mutex m_logMutex;
    bool m_dataFileOpen = false;
    QString m_dataFileName;
    QStringList m_transcript;
    bool m_recording = false;
    std::uint32_t m_recordStart = 0;
    std::uint32_t m_lastSampleTime = 0;
    // Index of the first update not yet read.
    int m_nextFixation = 0;
    // Index that nextItem announced and itemData has not read; -1 for none.
    int m_pendingFixation = -1;
    bool m_stalled = false;
    double m_fixationInterval;
    double m_fixationSpan;
};

std::mutex sessionMutex;
// Running calls hold their own reference, so a session dropped by closeLibrary lives until the
// last of them returns.
std::shared_ptr<Simulation> session;

std::shared_ptr<Simulation> simulation()
{
    std::lock_guard<std::mutex> lock(sessionMutex);
    if (!session) {
        // Consulted only while no session exists. Unset or empty means no backend, "1" the
        // defaults, and anything else is the path of a configuration file. A changed setting or
        // file takes effect after closeLibrary.
        const QByteArray setting = qgetenv("VORTELAN_EYELINK_SIMULATION");
        if (setting.isEmpty())
            return nullptr;
        session = std::make_shared<Simulation>(setting == "1" ? Configuration() : readConfiguration(QString::fromLocal8Bit(setting)));
    }
    return session;
}

// Runs one operation: -1 without a backend, the configured failure, else the simulation's answer;
// logged either way.
template <typename Operation>
std::int16_t call(const QString& logText, const char* name, const char* text, Operation operation)
{
    const std::shared_ptr<Simulation> sim = simulation();
    if (!sim)
        return -1;
    // A configured failure replaces the operation, so its effects are missing too: a failing
    // stopRecording leaves the recording running.
    int result = sim->failure(name, text);
    if (result == 0)
        result = operation(*sim);
    sim->log(logText, result);
    // The log shows the full int, but the caller gets 16 bits, so configured codes should stay
    // within -32768 to 32767.
    return std::int16_t(result);
}

void copyText(char* buffer, std::size_t size, const QString& text)
{
    // Cut to size - 1 bytes to leave room for the final zero: a size of 40 takes at most 39. The
    // buffer must hold the size passed here.
    const QByteArray bytes = text.toUtf8().left(int(size) - 1);
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
}

// A hook call from the set-up, logged; false when set-up was told to end.
bool callHook(Simulation& sim, const QString& line)
{
    // The first word picks the hook and the rest are its arguments: "draw_cal_target 512 384"
    // draws at (512, 384). Missing arguments read as 0.
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto arg = [&parts](int i) { return std::int16_t(i < parts.size() ? parts.at(i).toInt() : 0); };
    // A stretch of the library's own work does not listen for the request to end, even one made just
    // before it began: how soon the set-up's thread got this far must not decide whether it is deaf.
    if (!parts.isEmpty() && parts.at(0) == QLatin1String("sleep")) {
        QThread::msleep(unsigned(arg(1)));
        return true;
    }
    if (sim.exitRequested)
        return false;
    const DisplayHooks* hooks = sim.hooks;
    if (parts.isEmpty())
        return true;
    const QString name = parts.at(0);
    int result = 0;
    if (name == QLatin1String("wait_key")) {
        InputEvent event;
        // Polls every 5 ms until a key comes or set-up is told to end. Without a table or a key
        // hook, only the request to end leaves the loop.
        for (;;) {
            if (sim.exitRequested)
                return false;
            if (hooks && hooks->getInputKey && hooks->getInputKey(&event) > 0)
                break;
            QThread::msleep(5);
        }
        sim.log(QStringLiteral("get_input_key(key %1, state %2, modifier %3)").arg(event.key).arg(event.state).arg(event.modifier), 1);
        return true;
    } else if (!hooks) {
        // Without a table there is nothing to call; the line is passed over with no log entry.
        return true;
    } else if (name == QLatin1String("setup_cal_display") && hooks->setupCalibrationDisplay) {
        // The hook's result is only logged; it does not end set-up.
        result = hooks->setupCalibrationDisplay();
    } else if (name == QLatin1String("exit_cal_display") && hooks->exitCalibrationDisplay) {
        hooks->exitCalibrationDisplay();
    } else if (name == QLatin1String("clear_cal_display") && hooks->clearCalibrationDisplay) {
        hooks->clearCalibrationDisplay();
    } else if (name == QLatin1String("erase_cal_target") && hooks->eraseCalibrationTarget) {
        hooks->eraseCalibrationTarget();
    } else if (name == QLatin1String("draw_cal_target") && hooks->drawCalibrationTarget) {
        hooks->drawCalibrationTarget(arg(1), arg(2));
    } else if (name == QLatin1String("cal_target_beep") && hooks->calibrationTargetBeep) {
        hooks->calibrationTargetBeep();
    } else if (name == QLatin1String("cal_done_beep") && hooks->calibrationDoneBeep) {
        hooks->calibrationDoneBeep(arg(1));
    } else if (name == QLatin1String("dc_target_beep") && hooks->driftCorrectTargetBeep) {
        hooks->driftCorrectTargetBeep();
    } else if (name == QLatin1String("dc_done_beep") && hooks->driftCorrectDoneBeep) {
        hooks->driftCorrectDoneBeep(arg(1));
    }
    // A name that matches no branch, or whose hook is null, also gets here and is logged with 0.
    sim.log(QStringLiteral("hook %1").arg(line), result);
    return true;
}

} // namespace

std::int16_t set_eyelink_address(const char* address)
{
    return call(QStringLiteral("set_eyelink_address(%1)").arg(quoted(address)), "set_eyelink_address", address,
                [](Simulation&) { return 0; });
}

std::int16_t open_eyelink_connection(std::int16_t mode)
{
    return call(QStringLiteral("open_eyelink_connection(%1)").arg(mode), "open_eyelink_connection", nullptr,
                [](Simulation&) { return 0; });
}

std::int16_t setOfflineMode()
{
    return call(QStringLiteral("setOfflineMode()"), "setOfflineMode", nullptr, [](Simulation& sim) {
        // Ends the recording without an END line in the transcript, unlike the exported
        // stopRecording.
        sim.stopRecording();
        return 0;
    });
}

void delayMs(std::uint32_t milliseconds)
{
    // The sleep is part of the operation, so the call returns at once without a backend or with a
    // configured failure. No simulation lock is held meanwhile.
    call(QStringLiteral("delayMs(%1)").arg(milliseconds), "delayMs", nullptr, [milliseconds](Simulation&) {
        QThread::msleep(milliseconds);
        return 0;
    });
}

std::int16_t trackerVersion(char* buffer)
{
    // Emptied first, so the caller finds an empty string even when the operation does not run.
    if (buffer)
        buffer[0] = '\0';
    return call(QStringLiteral("trackerVersion()"), "trackerVersion", nullptr, [buffer](Simulation& sim) {
        // The caller's buffer must have room for 40 bytes.
        if (buffer)
            copyText(buffer, 40, sim.config().versionText);
        return sim.config().majorVersion;
    });
}

std::int16_t eyelink_send_command(const char* text)
{
    return call(QStringLiteral("eyelink_send_command(%1)").arg(quoted(text)), "eyelink_send_command", text,
                [text](Simulation& sim) {
                    const QString command = QString::fromUtf8(text);
                    const QString preamble = QStringLiteral("add_file_preamble_text ");
                    // "add_file_preamble_text abc" becomes "** abc", kept only when a data file is
                    // already open. Other text goes to applyCommand, which ignores what it does
                    // not know; the result is 0 either way.
                    if (command.startsWith(preamble))
                        sim.addToTranscript(QStringLiteral("** ") + command.mid(preamble.size()));
                    else
                        sim.applyCommand(command);
                    return 0;
                });
}

std::int16_t eyelink_send_message(const char* text)
{
    return call(QStringLiteral("eyelink_send_message(%1)").arg(quoted(text)), "eyelink_send_message", text,
                [text](Simulation& sim) {
                    // The text is inserted last, so a "%1" inside it stays as written.
                    sim.addToTranscript(QStringLiteral("MSG\t%1 %2").arg(sim.trackerTime()).arg(QString::fromUtf8(text)));
                    return 0;
                });
}

std::int16_t eyelink_read_request(const char* text)
{
    // The question is only logged: readReply gives the configured mode list whatever was asked.
    return call(QStringLiteral("eyelink_read_request(%1)").arg(quoted(text)), "eyelink_read_request", text,
                [](Simulation&) { return 0; });
}

std::int16_t readReply(char* buffer)
{
    return call(QStringLiteral("readReply()"), "readReply", nullptr, [buffer](Simulation& sim) {
        // A non-zero reply result leaves the buffer untouched; on 0 it must have room for 1024
        // bytes.
        if (sim.config().replyResult == 0 && buffer)
            copyText(buffer, 1024, sim.config().modeList);
        return sim.config().replyResult;
    });
}

std::int16_t open_data_file(const char* name)
{
    return call(QStringLiteral("open_data_file(%1)").arg(quoted(name)), "open_data_file", name, [name](Simulation& sim) {
        sim.openDataFile(QString::fromUtf8(name));
        return 0;
    });
}

std::int16_t close_data_file()
{
    return call(QStringLiteral("close_data_file()"), "close_data_file", nullptr, [](Simulation& sim) {
        sim.closeDataFile();
        return 0;
    });
}

std::int16_t receive_data_file(const char* name, const char* destination, std::int16_t destinationIsFolder)
{
    return call(QStringLiteral("receive_data_file(%1, %2, %3)").arg(quoted(name), quoted(destination), QString::number(destinationIsFolder)),
                "receive_data_file", name, [name, destination](Simulation& sim) {
                    const QByteArray bytes = sim.transcript();
                    // The destination is taken as a folder whatever the flag says, and the suffix
                    // is added to the name as given.
                    QFile file(QDir(QString::fromUtf8(destination)).filePath(QString::fromUtf8(name) + QStringLiteral(".edf")));
                    // A short write counts as a failure like a failed open, and no partial file is
                    // left behind.
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                        file.remove();
                        return -110;
                    }
                    // Checked after writing, so a configured result comes with a complete file on
                    // disk.
                    if (sim.config().receiveResult != 0)
                        return sim.config().receiveResult;
                    // The size has to fit the 16-bit result: 40000 bytes are reported as 32767.
                    return int(std::min<qint64>(bytes.size(), 32767));
                });
}

std::int16_t start_recording(std::int16_t fileSamples, std::int16_t fileEvents, std::int16_t linkSamples,
                             std::int16_t linkEvents)
{
    // The four flags are only logged; they do not change what the simulation delivers.
    return call(QStringLiteral("start_recording(%1, %2, %3, %4)").arg(fileSamples).arg(fileEvents).arg(linkSamples).arg(linkEvents),
                "start_recording", nullptr, [](Simulation& sim) {
                    sim.startRecording();
                    sim.addToTranscript(QStringLiteral("START\t%1").arg(sim.trackerTime()));
                    return 0;
                });
}

std::int16_t stopRecording()
{
    return call(QStringLiteral("stopRecording()"), "stopRecording", nullptr, [](Simulation& sim) {
        // Tested before the recording ends, so a second stop adds no further END line.
        if (sim.recording())
            sim.addToTranscript(QStringLiteral("END\t%1").arg(sim.trackerTime()));
        sim.stopRecording();
        return 0;
    });
}

std::int16_t eyelink_reset_data(std::int16_t clear)
{
    return call(QStringLiteral("eyelink_reset_data(%1)").arg(clear), "eyelink_reset_data", nullptr, [](Simulation& sim) {
        sim.resetData();
        return 0;
    });
}

std::int16_t eyelink_wait_for_block_start(std::uint32_t timeoutMs, std::int16_t samples, std::int16_t events)
{
    // Answers at once from the recording state; the timeout is only logged.
    return call(QStringLiteral("eyelink_wait_for_block_start(%1, %2, %3)").arg(timeoutMs).arg(samples).arg(events),
                "eyelink_wait_for_block_start", nullptr, [](Simulation& sim) { return sim.recording() ? 1 : 0; });
}

std::int16_t eyelink2_mode_data(std::int16_t* sampleRate, std::int16_t* secondMode, std::int16_t* third, std::int16_t* fourth)
{
    return call(QStringLiteral("eyelink2_mode_data()"), "eyelink2_mode_data", nullptr,
                [sampleRate, secondMode, third, fourth](Simulation& sim) {
                    // Outside a recording the outputs are left as they were.
                    if (!sim.recording())
                        return -1;
                    if (sampleRate)
                        *sampleRate = std::int16_t(sim.config().samplingRate);
                    if (secondMode)
                        *secondMode = 0;
                    if (third)
                        *third = 0;
                    if (fourth)
                        *fourth = 0;
                    return 0;
                });
}

// The three data calls run up to hundreds of times a second: only what they return is logged.
std::int16_t newestFloatSample(void* record)
{
    const std::shared_ptr<Simulation> sim = simulation();
    if (!sim)
        return -1;
    if (const int code = sim->failure("newestFloatSample"))
        return std::int16_t(code);
    const std::int16_t result = sim->newestSample(static_cast<FloatSample*>(record));
    // A configured failure or a repeated sample leaves no log line.
    if (result)
        sim->log(QStringLiteral("newestFloatSample(time %1)").arg(static_cast<FloatSample*>(record)->time), result);
    return result;
}

std::int16_t nextDataItem(void*)
{
    const std::shared_ptr<Simulation> sim = simulation();
    if (!sim)
        return -1;
    // The argument is unused: the content of the announced update comes from floatData.
    if (const int code = sim->failure("nextDataItem"))
        return std::int16_t(code);
    return sim->nextItem();
}

std::int16_t floatData(void* record)
{
    const std::shared_ptr<Simulation> sim = simulation();
    if (!sim)
        return -1;
    // Consumes the update that nextDataItem announced. Configured failures are not consulted here.
    const std::int16_t result = sim->itemData(static_cast<FloatEvent*>(record));
    sim->log(QStringLiteral("floatData(time %1)").arg(static_cast<FloatEvent*>(record)->time), result);
    return result;
}

std::int16_t do_tracker_setup()
{
    const std::shared_ptr<Simulation> sim = simulation();
    if (!sim)
        return -1;
    // Lets set-up run again after an earlier exit_calibration; a flag still set would end it at
    // the first line that is not a sleep.
    sim->exitRequested = false;
    const int code = sim->failure("do_tracker_setup");
    // Logged before the hooks run, so their lines fall between this one and the end line; call()
    // would log only after the work.
    sim->log(QStringLiteral("do_tracker_setup()"), code);
    if (code != 0)
        return std::int16_t(code);
    // Runs in the caller's thread and blocks until the lines are used up or set-up is told to end.
    // Both cases return 0.
    for (const QString& line : sim->config().setupCalls) {
        if (!callHook(*sim, line))
            break;
    }
    sim->log(QStringLiteral("end do_tracker_setup()"), 0);
    return 0;
}

std::int16_t exit_calibration()
{
    return call(QStringLiteral("exit_calibration()"), "exit_calibration", nullptr, [](Simulation& sim) {
        // Only raises the flag. do_tracker_setup returns later, once a hook or sleep in progress
        // has finished.
        sim.exitRequested = true;
        return 0;
    });
}

void setDisplayHooks(const DisplayHooks* hooks)
{
    call(QStringLiteral("setDisplayHooks(%1)").arg(hooks ? QStringLiteral("table") : QStringLiteral("NULL")),
         "setDisplayHooks", nullptr, [hooks](Simulation& sim) {
             sim.hooks = hooks;
             return 0;
         });
}

std::int16_t calibrationResult()
{
    return call(QStringLiteral("calibrationResult()"), "calibrationResult", nullptr,
                [](Simulation& sim) { return sim.config().calibrationResult; });
}

std::int16_t calibrationMessage(char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    return call(QStringLiteral("calibrationMessage()"), "calibrationMessage", nullptr, [buffer](Simulation& sim) {
        // The caller's buffer must have room for 256 bytes.
        if (buffer)
            copyText(buffer, 256, sim.config().calibrationMessage);
        return 0;
    });
}

const char* errorText(std::int32_t code, const char* functionName)
{
    // One buffer per thread, so the returned pointer holds until the same thread calls errorText
    // again.
    thread_local QByteArray text;
    if (!simulation())
        return kNoLibraryText;
    text = QStringLiteral("Simulated tracker error %1 in %2").arg(code).arg(QString::fromUtf8(functionName ? functionName : ""))
               .toUtf8();
    return text.constData();
}

std::int16_t closeConnection()
{
    return call(QStringLiteral("closeConnection()"), "closeConnection", nullptr, [](Simulation& sim) {
        // The session stays, with its transcript and hooks, until closeLibrary.
        sim.stopRecording();
        return 0;
    });
}

std::int16_t closeLibrary()
{
    // Logged while the session still exists. The reset follows even after a configured failure,
    // and the next call builds a fresh session with no hooks, transcript or recording.
    const std::int16_t result = call(QStringLiteral("closeLibrary()"), "closeLibrary", nullptr, [](Simulation&) { return 0; });
    std::lock_guard<std::mutex> lock(sessionMutex);
    session.reset();
    return result;
}

std::int16_t init_expt_graphics(void* window, void* options)
{
    // Pointers are logged as words, so the line does not vary with memory addresses from run to
    // run.
    return call(QStringLiteral("init_expt_graphics(%1, %2)")
                    .arg(window ? QStringLiteral("window") : QStringLiteral("NULL"),
                         options ? QStringLiteral("options") : QStringLiteral("NULL")),
                "init_expt_graphics", nullptr, [](Simulation&) { return 0; });
}

std::int16_t displayInformation(DisplayInformation* information)
{
    return call(QStringLiteral("displayInformation()"), "displayInformation", nullptr, [information](Simulation& sim) {
        if (information) {
            information->left = 0;
            information->top = 0;
            // The edges are inclusive: a width of 1024 gives a right edge of 1023.
            information->right = sim.config().displayWidth - 1;
            information->bottom = sim.config().displayHeight - 1;
            information->width = sim.config().displayWidth;
            information->height = sim.config().displayHeight;
            information->refresh = float(sim.config().refresh);
        }
        return 0;
    });
}

std::int16_t setTargetSize(std::uint16_t diameter, std::uint16_t holeSize)
{
    return call(QStringLiteral("setTargetSize(%1, %2)").arg(diameter).arg(holeSize), "setTargetSize", nullptr,
                [](Simulation&) { return 0; });
}

std::int16_t setCalibrationColours(const CalibrationColour* foreground, const CalibrationColour* background)
{
    auto colour = [](const CalibrationColour* c) {
        // Two hexadecimal digits per channel: red 255, green 128 and blue 0 are logged as
        // "0xff8000".
        return c ? QStringLiteral("0x%1%2%3").arg(c->red, 2, 16, QLatin1Char('0')).arg(c->green, 2, 16, QLatin1Char('0')).arg(c->blue, 2, 16, QLatin1Char('0'))
                 : QStringLiteral("NULL");
    };
    return call(QStringLiteral("setCalibrationColours(%1, %2)").arg(colour(foreground), colour(background)),
                "setCalibrationColours", nullptr, [](Simulation&) { return 0; });
}

std::int16_t setCalibrationSounds(const char* target, const char* good, const char* error)
{
    // The names are only logged; no sound is loaded or played.
    return call(QStringLiteral("setCalibrationSounds(%1, %2, %3)").arg(quoted(target), quoted(good), quoted(error)),
                "setCalibrationSounds", nullptr, [](Simulation&) { return 0; });
}

std::int16_t setDriftCorrectSounds(const char* target, const char* good, const char* error)
{
    return call(QStringLiteral("setDriftCorrectSounds(%1, %2, %3)").arg(quoted(target), quoted(good), quoted(error)),
                "setDriftCorrectSounds", nullptr, [](Simulation&) { return 0; });
}

std::int16_t closeExptGraphics()
{
    return call(QStringLiteral("closeExptGraphics()"), "closeExptGraphics", nullptr, [](Simulation&) { return 0; });
}

} // namespace eyelink
} // namespace platform
