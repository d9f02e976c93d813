/*
 * Turns a simulation file or the environment variable into a SimulationConfig, builds gaze samples
 * from waypoints, and keeps the process-wide record of the simulated tracker. Control starts in
 * loadFromEnvironmentOnce, which parses a file when one is named and passes the result to install;
 * in-process code can call install directly and bypass the environment. From then on the
 * configuration is handed out as copies, while the backend reports browses, calibration points,
 * computations and connected trackers back to the same object. A mutex guards that shared state,
 * and it is not recursive, so a method holding it must not call another one that locks.
 */
#include "platform/eyetracking/tobii/TobiiSimulation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace platform {
namespace tobii {

namespace {

// Reads a comma-separated value whether QSettings has already split it (a, b gives a QStringList)
// or returned it as one string, as it does for a quoted "a, b". A missing key gives an empty list.
QStringList listValue(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    QStringList items = value.type() == QVariant::StringList ? value.toStringList()
                                                              : value.toString().split(QLatin1Char(','));
    QStringList result;
    // Blank entries are dropped, not kept as empty strings, so later entries move up: "0,,5"
    // yields two items, with 5 in second place.
    for (const QString& item : qAsConst(items))
        if (!item.trimmed().isEmpty())
            result << item.trimmed();
    return result;
}

// Base 0 lets the prefix choose the base: "0x20000502" is read as hexadecimal, "12" as decimal and
// "010" as octal 8. On malformed, negative or too large text ok becomes false and the result is 0,
// so callers have to test ok and not the value.
std::uint32_t codeValue(const QString& text, bool* ok)
{
    return text.trimmed().toUInt(ok, 0);
}

} // namespace

// Allocates a new item on each call, so a listener that keeps the pointer does not see it
// overwritten by a later sample. The waypoint's own ms is not used; the time comes from the
// caller, in microseconds.
GazeDataItem::pointer_t gazeItem(const GazeWaypoint& point, std::uint64_t timestampUs)
{
    auto item = std::make_shared<GazeDataItem>();
    item->timestamp = timestampUs;
    item->leftValidity = point.leftValidity;
    item->rightValidity = point.rightValidity;
    item->leftGazePoint2d = point.left;
    item->rightGazePoint2d = point.right;
    item->leftPupilDiameter = point.leftPupil;
    item->rightPupilDiameter = point.rightPupil;
    item->leftGazePoint3d = point.leftGaze;
    item->rightGazePoint3d = point.rightGaze;
    item->leftEyePosition3d = point.leftEye;
    item->rightEyePosition3d = point.rightEye;
    item->leftEyePosition3dRelative = point.leftBox;
    item->rightEyePosition3dRelative = point.rightBox;
    return item;
}

GazeWaypoint circleGaze(std::int64_t elapsedUs)
{
    // One turn in eight seconds on a circle of 1 % of the display: slow and small enough to stay
    // one fixation.
    const double angle = double(elapsedUs) / 8e6 * 2.0 * M_PI;
    GazeWaypoint point;
    // The centre is (0.5, 0.5) and the radius 0.01. After 2,000,000 us the angle is a quarter
    // turn, so both eyes look at about (0.5, 0.51).
    point.left = point.right = Point2D{0.5 + 0.01 * std::cos(angle), 0.5 + 0.01 * std::sin(angle)};
    point.leftValidity = point.rightValidity = 0;
    point.leftPupil = point.rightPupil = 3.2f;
    point.leftEye = Point3D{-32.0, 0.0, 600.0};
    point.rightEye = Point3D{32.0, 0.0, 600.0};
    point.leftGaze = point.rightGaze = Point3D{0.0, 150.0, 0.0};
    point.leftBox = Point3D{0.45, 0.5, 0.5};
    point.rightBox = Point3D{0.55, 0.5, 0.5};
    return point;
}

// Clears path first and appends as it goes, so after a failure it still holds the waypoints before
// the bad line. Input without data lines succeeds with an empty path. Waypoints keep the file's
// order; their times are neither sorted nor checked.
bool parseGazePath(const QByteArray& csv, std::vector<GazeWaypoint>& path, QString* error)
{
    path.clear();
    const QList<QByteArray> lines = csv.split('\n');
    int lineNumber = 0;
    for (const QByteArray& raw : lines) {
        // Counted before blank lines are skipped, so the number in the error message matches the
        // line in a text editor.
        ++lineNumber;
        // Trimming also removes the carriage return that a file with CRLF line ends leaves after
        // the split.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> cells = line.split(',');
        std::vector<double> values;
        bool numeric = true;
        for (const QByteArray& cell : cells) {
            bool ok = false;
            values.push_back(cell.trimmed().toDouble(&ok));
            numeric = numeric && ok;
        }
        if (!numeric && path.empty() && lineNumber == 1)
            continue;
        // 27 cells: 1 time, 4 display coordinates, 2 validities, 2 pupils and 6 points of 3
        // coordinates (1 + 4 + 2 + 2 + 18). The unchecked indexing below relies on this test.
        if (!numeric || values.size() != 27) {
            if (error)
                *error = QStringLiteral("Line %1 of the gaze path needs 27 numbers.").arg(lineNumber);
            return false;
        }
        GazeWaypoint p;
        int i = 0;
        p.ms = int(values[i++]);
        p.left.x = values[i++];
        p.left.y = values[i++];
        p.right.x = values[i++];
        p.right.y = values[i++];
        p.leftValidity = std::uint32_t(values[i++]);
        p.rightValidity = std::uint32_t(values[i++]);
        p.leftPupil = float(values[i++]);
        p.rightPupil = float(values[i++]);
        // The order of this list is the column order of the file; changing it would silently swap
        // eyes, gaze points and track-box positions.
        for (Point3D* point : {&p.leftEye, &p.rightEye, &p.leftGaze, &p.rightGaze, &p.leftBox, &p.rightBox}) {
            point->x = values[i++];
            point->y = values[i++];
            point->z = values[i++];
        }
        path.push_back(p);
    }
    return true;
}

// Lays the file's settings over the defaults. The first two checks leave config untouched, but a
// later failure leaves it partly filled, so the caller must discard it when the result is false.
// error may be null.
bool readSimulationFile(const QString& path, SimulationConfig& config, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // QSettings treats a missing file as empty settings and reports no error, so without this test
    // a mistyped path would quietly select the defaults.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The simulation file '%1' does not exist.").arg(path));
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return fail(QStringLiteral("The simulation file '%1' cannot be read.").arg(path));

    // Starts from the defaults, so nothing the caller had in config survives, and the fallbacks
    // below can be read from config itself.
    config = SimulationConfig();
    // The tracker list wins over a lone [Tracker] section, which is then read only if the list
    // names it. A list that is present but empty leaves no trackers to be found; with neither key
    // the default tracker stays.
    if (settings.contains(QStringLiteral("Browser/Trackers"))) {
        config.browsed.clear();
        for (const QString& section : listValue(settings, QStringLiteral("Browser/Trackers"))) {
            SimulatedTrackerAddress tracker;
            tracker.address = settings.value(section + QStringLiteral("/Address")).toString().toStdString();
            tracker.representation =
                settings.value(section + QStringLiteral("/Representation"), section).toString().toStdString();
            config.browsed.push_back(tracker);
        }
    } else if (settings.contains(QStringLiteral("Tracker/Address"))) {
        config.browsed = {{settings.value(QStringLiteral("Tracker/Address")).toString().toStdString(),
                           settings.value(QStringLiteral("Tracker/Representation"), QStringLiteral("Tracker"))
                               .toString()
                               .toStdString()}};
    }
    config.browseDelayMs = settings.value(QStringLiteral("Browser/DelayMs"), 0).toInt();
    for (const QString& address : listValue(settings, QStringLiteral("Connect/Addresses")))
        config.connects.push_back(address.toStdString());

    // Up to endGroup keys are relative to [Unit]; a full key such as Gaze/Source read in between
    // would be looked up inside that section.
    settings.beginGroup(QStringLiteral("Unit"));
    config.frameRate = settings.value(QStringLiteral("FrameRate"), double(config.frameRate)).toFloat();
    // A given list replaces the default rates instead of adding to them; the illumination modes
    // below follow the same rule.
    if (settings.contains(QStringLiteral("FrameRates"))) {
        config.frameRates.clear();
        for (const QString& rate : listValue(settings, QStringLiteral("FrameRates")))
            config.frameRates.push_back(rate.toFloat());
    }
    config.lowBlinkMode = settings.value(QStringLiteral("LowBlinkMode"), 0).toUInt();
    config.illuminationMode =
        settings.value(QStringLiteral("IlluminationMode"), QString::fromStdString(config.illuminationMode)).toString().toStdString();
    if (settings.contains(QStringLiteral("IlluminationModes"))) {
        config.illuminationModes.clear();
        for (const QString& mode : listValue(settings, QStringLiteral("IlluminationModes")))
            config.illuminationModes.push_back(mode.toStdString());
    }
    auto text = [&settings](const char* key, const std::string& fallback) {
        return settings.value(QLatin1String(key), QString::fromStdString(fallback)).toString().toStdString();
    };
    config.unit.serialNumber = text("SerialNumber", config.unit.serialNumber);
    config.unit.model = text("Model", config.unit.model);
    config.unit.generation = text("Generation", config.unit.generation);
    config.unit.firmwareVersion = text("FirmwareVersion", config.unit.firmwareVersion);
    config.unitName = text("UnitName", config.unitName);
    settings.endGroup();

    // The two keywords match in any letter case; any other text is taken as a file name.
    // GazeSource::Injected cannot be chosen here, only by a configuration built in code.
    const QString source = settings.value(QStringLiteral("Gaze/Source"), QStringLiteral("circle")).toString().trimmed();
    if (source.compare(QLatin1String("circle"), Qt::CaseInsensitive) == 0) {
        config.gazeSource = SimulationConfig::GazeSource::Circle;
    } else if (source.compare(QLatin1String("mouse"), Qt::CaseInsensitive) == 0) {
        config.gazeSource = SimulationConfig::GazeSource::Mouse;
    } else {
        // Resolved against the simulation file's directory, not the working directory: Source =
        // look.csv in /tmp/sim/a.ini opens /tmp/sim/look.csv. An absolute path is used as it
        // stands.
        const QString csvPath = QFileInfo(path).dir().absoluteFilePath(source);
        QFile file(csvPath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The gaze path '%1' cannot be read.").arg(csvPath));
        QString pathError;
        if (!parseGazePath(file.readAll(), config.path, &pathError))
            return fail(pathError);
        config.gazeSource = SimulationConfig::GazeSource::Path;
    }

    // Position matters, since the codes apply to the calibration points in turn.
    for (const QString& code : listValue(settings, QStringLiteral("Calibration/PointCodes"))) {
        bool ok = false;
        config.pointCodes.push_back(codeValue(code, &ok));
        if (!ok)
            return fail(QStringLiteral("Bad calibration point code '%1'.").arg(code));
    }
    bool ok = true;
    config.computeCode = codeValue(settings.value(QStringLiteral("Calibration/ComputeCode"), QStringLiteral("0")).toString(), &ok);
    if (!ok)
        return fail(QStringLiteral("Bad calibration compute code."));
    config.computeDelayMs = settings.value(QStringLiteral("Calibration/ComputeDelayMs"), config.computeDelayMs).toInt();
    config.connectionErrorAfterMs = settings.value(QStringLiteral("ConnectionError/AfterMs"), -1).toInt();
    if (settings.contains(QStringLiteral("ConnectionError/Code"))) {
        config.connectionErrorCode = codeValue(settings.value(QStringLiteral("ConnectionError/Code")).toString(), &ok);
        if (!ok)
            return fail(QStringLiteral("Bad connection error code."));
    }

    settings.beginGroup(QStringLiteral("Failures"));
    for (const QString& name : settings.childKeys()) {
        const QVariant value = settings.value(name);
        // An unquoted value arrives already split at its commas: "3, Busy, try later" becomes
        // three parts, of which the first is the code and the rest are joined again to "Busy, try
        // later". A value quoted as a whole stays one part and is rejected as a bad code.
        const QStringList parts = value.type() == QVariant::StringList ? value.toStringList()
                                                                        : QStringList{value.toString()};
        const QString codeText = parts.value(0);
        const QString failureText = parts.mid(1).join(QStringLiteral(", ")).trimmed();
        const std::uint32_t code = codeValue(codeText, &ok);
        if (!ok)
            return fail(QStringLiteral("Bad failure code for '%1'.").arg(name));
        config.failures[name.toStdString()] = {code, failureText.toStdString()};
    }
    settings.endGroup();
    return true;
}

// Created on first use and deliberately never deleted, so threads or static destructors still
// running at process exit can use it.
Simulation& Simulation::instance()
{
    static Simulation* simulation = new Simulation;
    return *simulation;
}

// Consults the variable at most once, and not at all after install or uninstall, which set the
// same flag; a choice made in process therefore wins over the environment.
void Simulation::loadFromEnvironmentOnce()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_environmentRead)
            return;
        m_environmentRead = true;
    }
    const QString value = qEnvironmentVariable("VORTELAN_TOBII_SIMULATION");
    if (value.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the file is read, so that after a failed read requested() is true while
        // installed() is false, which tells a broken simulation from none at all.
        m_requested = true;
    }
    SimulationConfig config;
    if (value != QLatin1String("1")) {
        QString error;
        if (!readSimulationFile(value, config, &error)) {
            qWarning().noquote() << QStringLiteral("Tobii simulation: %1").arg(error);
            return;
        }
    }
    // Called with the mutex released, because install locks it itself.
    install(config);
}

void Simulation::install(const SimulationConfig& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_environmentRead = true;
    m_installed = true;
    m_config = config;
    m_browseCount = 0;
    m_computeCount = 0;
    m_points.clear();
    // Drops only weak references: trackers that others still hold live on but no longer belong to
    // this simulation.
    m_trackers.clear();
}

void Simulation::update(const SimulationConfig& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
}

// The configuration and the records are left as they are; the next install resets them.
void Simulation::uninstall()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_environmentRead = true;
    m_installed = false;
    m_requested = false;
}

bool Simulation::installed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installed;
}

bool Simulation::requested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested || m_installed;
}

// Returns a copy, so the caller works on one consistent set of settings even if update replaces
// them meanwhile.
SimulationConfig Simulation::config()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

int Simulation::browseCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_browseCount;
}

std::vector<Point2D> Simulation::calibrationPoints()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_points;
}

int Simulation::computeCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_computeCount;
}

void Simulation::setLoopsIgnoreQuit(bool ignore)
{
    // Atomic and outside the mutex, since loopsIgnoreQuit reads it without locking. Neither
    // install nor uninstall resets it.
    m_ignoreQuit = ignore;
}

void Simulation::addTracker(const std::shared_ptr<TrackerState>& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept as a weak pointer, so this list does not prolong the life of a tracker's state.
    m_trackers.push_back(state);
}

void Simulation::countBrowse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_browseCount;
}

void Simulation::recordPoint(const Point2D& point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_points.push_back(point);
}

void Simulation::countCompute()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_computeCount;
}

// Lets an operation fail on request: it throws if the configuration lists exactly this name, case
// included, and otherwise returns. An entry with code 0 throws too, since its presence decides and
// not its value.
void Simulation::failIfAsked(const char* operation)
{
    std::pair<std::uint32_t, std::string> failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_config.failures.find(operation);
        if (it == m_config.failures.end())
            return;
        // Copied under the lock, as update or install may replace the map as soon as it is
        // released.
        failure = it->second;
    }
    throw EyeTrackerException(failure.first, failure.second);
}

} // namespace tobii
} // namespace platform
