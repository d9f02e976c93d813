/*
 * Loads an eye-tracker plug-in, turns its records into the element's gaze properties and writes
 * them as rows of a gaze file. Reading the plugin setting loads the plug-in, whose attribute and
 * property names then decide where settings and reads go. In a run, initializeTracker hands over
 * display, settings and ids and connects; activateTracker and deactivateTracker bracket each
 * recording window, and its records pass through processEyeTrackerMessage. The newest record is
 * kept in m_lastRecord to drop repeats, while isGazeInAreas judges records against areas with hit
 * counts that resetGazeState clears at each activation.
 */
#include "runtime/eyetracking/EyeTrackerEngine.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/data/DataFile.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/eyetracking/EyeTrackerHost.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vortelan {

namespace {

// Plug-in properties become element properties from this id on, in the plug-in's order: the id of
// properties a script defines, and the ones after it.
constexpr int firstPluginPropertyId = 349;
// getProperty and setProperty turn an id back into a list index by subtracting this base, so it
// must equal the id at which custom properties start.
static_assert(firstPluginPropertyId == customPropertyId, "plug-in properties count on from the custom id");

const QString kUnsupportedDataAttribute =
    QStringLiteral("The '%1' attribute is unspported by this eye tracker plugin. Gaze data are saved by the eye "
                   "tracking system rather than by the plugin.");

// The gaze file's columns, each with the property it reads and the decimals of its real values (-1:
// written as its text).
struct GazeColumn
{
    // The name as it stands in the column list; bindColumn and isOwnColumnName compare it with its
    // case.
    const char* column;
    // What bindColumn resolves in place of the column name: the column focuspixelx, for one, reads
    // lastx.
    const char* property;
    // The constructor copies values of 0 and above into decimalPlaces and leaves the -1 columns
    // out of it.
    int decimals;
};

// The order here is the order of the columns, since initializeColumns appends the names as it
// walks the table. Properties such as lastleftgazex or lastlefteyez are not in ownProperties, so
// their columns stay unbound unless something else, such as the plug-in, registers them.
constexpr GazeColumn gazeColumns[] = {
    {"date", "script.startdate", -1},
    {"time", "script.starttime", -1},
    {"groupid", "script.groupid", -1},
    {"subjectid", "script.subjectid", -1},
    {"timestamp", "lasttimestamp", -1},
    {"marker", "lastmarker", -1},
    {"leftpixelx", "lastleftx", 2},
    {"leftpixely", "lastlefty", 2},
    {"rightpixelx", "lastrightx", 2},
    {"rightpixely", "lastrighty", 2},
    {"focuspixelx", "lastx", 2},
    {"focuspixely", "lasty", 2},
    {"leftgazex", "lastleftgazex", 2},
    {"leftgazey", "lastleftgazey", 2},
    {"leftgazez", "lastleftgazez", 2},
    {"rightgazex", "lastrightgazex", 2},
    {"rightgazey", "lastrightgazey", 2},
    {"rightgazez", "lastrightgazez", 2},
    {"lefteyex", "lastlefteyex", 2},
    {"lefteyey", "lastlefteyey", 2},
    {"lefteyez", "lastlefteyez", 2},
    {"righteyex", "lastrighteyex", 2},
    {"righteyey", "lastrighteyey", 2},
    {"righteyez", "lastrighteyez", 2},
    {"leftpupilwidth", "lastleftpupilwidth", 4},
    {"leftpupilheight", "lastleftpupilheight", 4},
    {"rightpupilwidth", "lastrightpupilwidth", 4},
    {"rightpupilheight", "lastrightpupilheight", 4},
    {"leftvalidity", "lastleftvalidity", -1},
    {"rightvalidity", "lastrightvalidity", -1},
    {"hasleftfixation", "lastlefthasfixation", -1},
    {"leftfixationpixelx", "lastleftfixationx", 2},
    {"leftfixationpixely", "lastleftfixationy", 2},
    {"hasrightfixation", "lastrighthasfixation", -1},
    {"rightfixationpixelx", "lastrightfixationx", 2},
    {"rightfixationpixely", "lastrightfixationy", 2},
    {"hasfocusfixation", "lasthasfixation", -1},
    {"focusfixationpixelx", "lastfixationx", 2},
    {"focusfixationpixely", "lastfixationy", 2},
};
// initializeColumns compares the size of the column list with this count to see whether the list
// is already filled; if the two differed, it would build the list again at every call.
static_assert(sizeof(gazeColumns) / sizeof(gazeColumns[0]) == gazeColumnNameCount, "the gaze file has 39 columns");

// The element's own read-only properties; framerate and the two thresholds can be set.
constexpr int ownProperties[] = {
    PropertyId::plugin, PropertyId::framerate, PropertyId::framerates, PropertyId::aoidurationthreshold,
    PropertyId::aoihitcountthreshold, PropertyId::lastmarker, PropertyId::lasttimestamp, PropertyId::lastx,
    PropertyId::lastex, PropertyId::lasty, PropertyId::lastey, PropertyId::lastleftx, PropertyId::lastlefty,
    PropertyId::lastrightx, PropertyId::lastrighty, PropertyId::lastleftpupilwidth, PropertyId::lastleftpupilheight,
    PropertyId::lastrightpupilwidth, PropertyId::lastpupilwidth, PropertyId::lastrightpupilheight,
    PropertyId::lastpupilheight, PropertyId::lastleftvalidity, PropertyId::lastrightvalidity,
    PropertyId::maxleftpupilwidth, PropertyId::maxrightpupilwidth, PropertyId::maxleftpupilheight,
    PropertyId::maxrightpupilheight, PropertyId::maxpupilwidth, PropertyId::maxpupilheight,
    PropertyId::minleftpupilwidth, PropertyId::minrightpupilwidth, PropertyId::minleftpupilheight,
    PropertyId::minrightpupilheight, PropertyId::minpupilwidth, PropertyId::minpupilheight,
    PropertyId::meanleftpupilwidth, PropertyId::meanleftpupilheight, PropertyId::meanrightpupilwidth,
    PropertyId::meanrightpupilheight, PropertyId::meanpupilwidth, PropertyId::meanpupilheight,
    PropertyId::lasthasfixation, PropertyId::lastlefthasfixation, PropertyId::lastrighthasfixation,
    PropertyId::lastfixationx, PropertyId::lastfixationy, PropertyId::lastleftfixationx,
    PropertyId::lastleftfixationy, PropertyId::lastrightfixationx, PropertyId::lastrightfixationy,
};

// registerOwnProperties uses the opposite of this as the read-only flag, so an id added here also
// needs a case in setProperty.
bool isWritableProperty(int id)
{
    return id == PropertyId::framerate || id == PropertyId::aoidurationthreshold
        || id == PropertyId::aoihitcountthreshold;
}

// parseAttribute accepts these settings only when the plug-in delivers gaze data, and passes them
// on to DataStream, except columns, which it takes without effect.
constexpr int dataFileAttributes[] = {
    AttributeId::audit,  AttributeId::columns,  AttributeId::encrypt,       AttributeId::file,   AttributeId::format,
    AttributeId::header, AttributeId::labels,   AttributeId::password,      AttributeId::separatefiles,
    AttributeId::userid,
};

bool isDataFileAttribute(int id)
{
    return std::find(std::begin(dataFileAttributes), std::end(dataFileAttributes), id) != std::end(dataFileAttributes);
}

// Some data-file attributes are not in the element type's own list, whose other names are the
// plug-in's: they are known here by name.
int dataFileAttributeId(const QString& name)
{
    // An attribute's id is also its index in attributeNames.
    for (const int id : dataFileAttributes) {
        if (name.compare(QLatin1String(attributeNames[id]), Qt::CaseInsensitive) == 0)
            return id;
    }
    return -1;
}

// Zero stands for an eye without a measurement and must not win as the minimum: 0 and 3.1 give
// 3.1, 2.5 and 3.1 give 2.5, and two zeros give 0.
float smallerNonZero(float a, float b)
{
    if (a != 0.0f && b != 0.0f)
        return a < b ? a : b;
    return a != 0.0f ? a : b;
}

// An eye without counted samples has the mean 0, which also avoids a division by zero.
double meanOf(float sum, std::int32_t count)
{
    return count < 1 ? 0.0 : double(sum) / double(count);
}

// Averages the two eyes' means, so each eye weighs the same however many samples it has: a left
// sum of 30 over 10 samples and a right sum of 20 over 5 give (3 + 4) / 2 = 3.5, not 50 / 15. An
// eye without samples is left out.
double meanOfEyes(float leftSum, std::int32_t leftCount, float rightSum, std::int32_t rightCount)
{
    int eyes = 0;
    double total = 0.0;
    if (leftCount >= 1) {
        total += meanOf(leftSum, leftCount);
        ++eyes;
    }
    if (rightCount >= 1) {
        total += meanOf(rightSum, rightCount);
        ++eyes;
    }
    return eyes == 0 ? 0.0 : total / eyes;
}

// Updates one eye's running figures. A size of 0 enters the sum and the count but not the minimum,
// where 0 means none yet: the widths 3, 0 and 2 give count 3, sum 5, maximum 3 and minimum 2.
void takePupilStatistics(float width, float height, float& maxWidth, float& minWidth, float& maxHeight,
                         float& minHeight, float& sumWidth, float& sumHeight, std::int32_t& count)
{
    ++count;
    sumWidth += width;
    sumHeight += height;
    if (width > maxWidth)
        maxWidth = width;
    if (height > maxHeight)
        maxHeight = height;
    if (width > 0.0f && (minWidth == 0.0f || minWidth > width))
        minWidth = width;
    if (height > 0.0f && (minHeight == 0.0f || minHeight > height))
        minHeight = height;
}

// The plug-in interface takes char pointers, so a caller must keep the returned array alive until
// the plug-in call is over.
QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

} // namespace

// Compares coordinates exactly, without a tolerance. A NaN equals nothing, itself included, so a
// record that holds one among the compared fields does not count as a repeat.
bool sameGazeRecord(const EYETRACKERMSG& a, const EYETRACKERMSG& b)
{
    // Pupil sizes and padding take no part: a record that differs only in them is a repeat.
    return a.timestamp == b.timestamp && a.flags == b.flags && a.marker == b.marker
        && a.leftValidity == b.leftValidity && a.rightValidity == b.rightValidity
        && a.leftHasFixation == b.leftHasFixation && a.rightHasFixation == b.rightHasFixation
        && a.hasFixation == b.hasFixation && a.valid == b.valid && a.monitor == b.monitor && a.leftX == b.leftX
        && a.leftY == b.leftY && a.rightX == b.rightX && a.rightY == b.rightY && a.gazeX == b.gazeX
        && a.gazeY == b.gazeY && a.leftFixationStart == b.leftFixationStart
        && a.rightFixationStart == b.rightFixationStart && a.fixationStart == b.fixationStart
        && a.leftFixationX == b.leftFixationX && a.leftFixationY == b.leftFixationY
        && a.rightFixationX == b.rightFixationX && a.rightFixationY == b.rightFixationY
        && a.fixationX == b.fixationX && a.fixationY == b.fixationY;
}

EyeTrackerEngine::EyeTrackerEngine() : DataStream(QString(), ElementType::eyetracker)
{
    for (const GazeColumn& column : gazeColumns) {
        if (column.decimals >= 0)
            decimalPlaces.insert(QString::fromLatin1(column.column), column.decimals);
    }
    // Called directly because a virtual call from a base constructor would not reach this class's
    // registerProperties.
    registerOwnProperties();
    // Gives elapsedMs a starting point before the first activation sets its own.
    m_dwellStart = platform::clockTicks();
}

EyeTrackerEngine::~EyeTrackerEngine()
{
    // Must come before the host is deleted, since plugin() reaches the tracker through it.
    disconnectTracker();
    delete m_host;
    m_host = nullptr;
}

void EyeTrackerEngine::endRun()
{
    // The window is closed while the link still stands, so that its queued samples and rows are
    // taken first. Both calls return at once when their work is already done, which makes a second
    // endRun harmless.
    deactivateTracker();
    disconnectTracker();
}

void EyeTrackerEngine::disconnectTracker()
{
    // A plug-in is disconnected once before its destroy entry point: one of another vendor may not
    // take a second disconnect of a link it has already closed.
    if (std::exchange(m_disconnected, true))
        return;
    if (IVTEyeTracker* tracker = plugin())
        tracker->disconnect();
}

void EyeTrackerEngine::registerOwnProperties()
{
    for (int id : ownProperties)
        registerProperty(id, !isWritableProperty(id), -1, -1);
}

void EyeTrackerEngine::registerProperties()
{
    DataStream::registerProperties();
    registerOwnProperties();
}

IVTEyeTracker* EyeTrackerEngine::plugin() const
{
    // createHost deletes the host again after a failed load, so a plug-in that failed to load
    // looks the same to callers as none at all.
    return m_host ? m_host->tracker() : nullptr;
}

bool EyeTrackerEngine::hasPlugin() const
{
    return plugin() != nullptr;
}

bool EyeTrackerEngine::deliversGazeData() const
{
    IVTEyeTracker* tracker = plugin();
    return tracker && tracker->deliversGazeData();
}

// ---- Loading ----

bool EyeTrackerEngine::createHost()
{
    if (m_pluginName.isEmpty()) {
        scriptError(QStringLiteral("Can't create eye tracker without pluginName!"));
        return false;
    }
    if (!m_host)
        m_host = new EyeTrackerHost(this);
    // An existing host is used again, so a second plugin setting loads through the same one.
    const bool loaded = m_host->load(m_pluginName);
    // Recording follows the plug-in: with one that delivers no gaze data there is nothing to
    // write.
    recordData = loaded && deliversGazeData();
    if (loaded)
        return true;
    // Posted before the host is deleted, because the error text comes from it.
    postDiagnosticMessage(DiagnosticMessage::forElement(
        DiagnosticMessage::ExecutionError,
        QStringLiteral("Unable to load eyetracker plugin '%1' due to error: '%2'.").arg(m_pluginName, m_host->lastError()),
        this));
    delete m_host;
    m_host = nullptr;
    return false;
}

bool EyeTrackerEngine::loadPlugin()
{
    if (!createHost())
        return false;
    IVTEyeTracker* tracker = plugin();
    const char* const* names = nullptr;
    int count = 0;
    if (!tracker->attributeNames(&names, &count))
        return false;
    // The names are copied into strings of our own. A null entry becomes an empty name, and a
    // repeated name is kept once.
    for (int i = 0; names && i < count; ++i) {
        const QString name = QString::fromUtf8(names[i] ? names[i] : "");
        if (!m_pluginAttributeNames.contains(name))
            m_pluginAttributeNames.append(name);
    }
    // Cleared so that a plug-in that succeeds without writing them does not have its attribute
    // names taken for properties.
    names = nullptr;
    count = 0;
    if (!tracker->propertyNames(&names, &count))
        return false;
    for (int i = 0; names && i < count; ++i) {
        const QString name = QString::fromUtf8(names[i] ? names[i] : "");
        if (m_pluginPropertyNames.contains(name))
            continue;
        m_pluginPropertyNames.append(name);
        // The name has just been appended, so size - 1 is its index: the first property gets id
        // 349, the third 351. Names already known are skipped above and keep their ids when a
        // plug-in is loaded again.
        registerCustomProperty(name, firstPluginPropertyId + int(m_pluginPropertyNames.size()) - 1);
    }
    return true;
}

// ---- Attributes ----

void EyeTrackerEngine::parse()
{
    DataStream::parse();
    // Set after the base has parsed, when the data file may exist. Writing each row through to
    // disk is left out; deactivateTracker asks for the sync at the end of a window.
    if (dataFile)
        dataFile->setSyncPolicy(DataFileBase::SyncOnRequest);
}

// Handles the element's own settings first, then the data-file settings, then those named by the
// plug-in, and leaves the rest to DataStream. The plug-in's names are known only once its setting
// has been read.
int EyeTrackerEngine::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::plugin: {
        const int end = parseQuotedString(value, m_pluginName);
        // Loaded at once, so that the settings after this one can be checked against the plug-in's
        // names. The result is not needed here, since createHost reports a failed load itself.
        loadPlugin();
        return end;
    }
    case AttributeId::framerate: {
        double number = 0.0;
        const int end = readNumberSetting(value, 0, number);
        if (end < 0)
            return -1;
        // Kept as well as passed on: when the plug-in is loaded later than this setting is read,
        // initializeTracker still sends the rate.
        m_frameRate = float(number);
        if (IVTEyeTracker* tracker = plugin())
            tracker->setFrameRate(m_frameRate);
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::calibrationstimulus: {
        QString text;
        const int end = parseQuotedString(value, text);
        if (end < 0)
            return end;
        // An empty path makes calibrate pass null instead of a file that was not found.
        if (!resolveFileLocation(text, m_calibrationStimulus))
            m_calibrationStimulus.clear();
        return end;
    }
    case AttributeId::aoidurationthreshold: {
        const int end = readIntegerInRange(value, 0, 0, INT_MAX, m_aoiDurationThreshold);
        // Switches isGazeInAreas from accepting any fixation on an area to counting hits and
        // measuring dwell time.
        m_thresholdsSet = true;
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::aoihitcountthreshold: {
        // Out of range is reported, and the value stands all the same.
        const int end = readIntegerInRange(value, 0, 1, INT_MAX, m_aoiHitCountThreshold);
        m_thresholdsSet = true;
        return checkTrailingText(value, end, -1);
    }
    default:
        break;
    }
    // A name the element type does not know may still be a data-file setting. The plug-in's own
    // names go first, and the id is written into the setting because DataStream::parseAttribute
    // receives that same setting.
    if (setting.id == -1 && !m_pluginAttributeNames.contains(setting.name))
        setting.id = dataFileAttributeId(setting.name);
    if (isDataFileAttribute(setting.id)) {
        if (!deliversGazeData()) {
            scriptErrorArg(kUnsupportedDataAttribute, setting.name);
            return -1;
        }
        // The gaze file's columns are fixed.
        if (setting.id == AttributeId::columns)
            return value.size();
        return DataStream::parseAttribute(setting);
    }
    if (m_pluginAttributeNames.contains(setting.name)) {
        // Held until initializeTracker, which gives the values to the plug-in before it connects.
        m_pluginAttributes.insert(setting.name.toLower(), value);
        return value.size();
    }
    return DataStream::parseAttribute(setting);
}

// ---- Properties ----

bool EyeTrackerEngine::pluginPropertyText(const QString& name, QString& text) const
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const QByteArray key = utf8(name);
    std::size_t length = 0;
    // The plug-in is asked twice: with a null buffer it gives the length needed, then it fills a
    // buffer of that size. A length of 0 counts as no value.
    if (!tracker->propertyValue(key.constData(), nullptr, &length) || length == 0)
        return false;
    std::vector<char> buffer(length, '\0');
    if (!tracker->propertyValue(key.constData(), buffer.data(), &length))
        return false;
    // Ends the text inside the buffer even if the plug-in wrote no terminator. The length must
    // therefore include one: "abc" needs 4, or its last letter would be overwritten.
    buffer.back() = '\0';
    text = QString::fromUtf8(buffer.data());
    return true;
}

bool EyeTrackerEngine::getProperty(const Property& property, ExpressionValue& out)
{
    IVTEyeTracker* tracker = plugin();
    switch (property.id()) {
    case PropertyId::plugin:
        out.setQuotedString(m_pluginName);
        return true;
    case PropertyId::framerate:
        // A loaded plug-in is asked for its actual rate, which can differ from the one requested;
        // without it the requested rate is given.
        out.setDouble(tracker ? double(tracker->frameRate()) : double(m_frameRate));
        return true;
    case PropertyId::framerates: {
        int count = 0;
        const float* rates = tracker ? tracker->frameRates(&count) : nullptr;
        // Without a plug-in, or with one that lists no rates, the property is the number 0 rather
        // than an empty text.
        if (!rates || count <= 0) {
            out.setInt(0);
            return true;
        }
        QStringList texts;
        // Six significant digits without trailing zeros: the rates 60 and 59.94 become "60,59.94".
        for (int i = 0; i < count; ++i)
            texts.append(QString::number(double(rates[i]), 'g', 6));
        out.setString(texts.join(QLatin1Char(',')));
        return true;
    }
    case PropertyId::aoidurationthreshold:
        out.setInt(m_aoiDurationThreshold);
        return true;
    case PropertyId::aoihitcountthreshold:
        out.setInt(m_aoiHitCountThreshold);
        return true;
    case PropertyId::lastmarker:
        out.setInt(m_lastMarker);
        return true;
    case PropertyId::lasttimestamp:
        out.setInt64(m_lastTimestamp);
        return true;
    case PropertyId::lastx:
    case PropertyId::lastex:
        out.setDouble(m_lastX);
        return true;
    case PropertyId::lasty:
    case PropertyId::lastey:
        out.setDouble(m_lastY);
        return true;
    case PropertyId::lastleftx:
        out.setDouble(m_lastLeftX);
        return true;
    case PropertyId::lastlefty:
        out.setDouble(m_lastLeftY);
        return true;
    case PropertyId::lastrightx:
        out.setDouble(m_lastRightX);
        return true;
    case PropertyId::lastrighty:
        out.setDouble(m_lastRightY);
        return true;
    case PropertyId::lastleftpupilwidth:
        out.setDouble(m_lastLeftPupilWidth);
        return true;
    case PropertyId::lastleftpupilheight:
        out.setDouble(m_lastLeftPupilHeight);
        return true;
    case PropertyId::lastrightpupilwidth:
    case PropertyId::lastpupilwidth:
        out.setDouble(m_lastRightPupilWidth);
        return true;
    case PropertyId::lastrightpupilheight:
    case PropertyId::lastpupilheight:
        out.setDouble(m_lastRightPupilHeight);
        return true;
    case PropertyId::lastleftvalidity:
        out.setInt(m_lastLeftValidity);
        return true;
    case PropertyId::lastrightvalidity:
        out.setInt(m_lastRightValidity);
        return true;
    case PropertyId::maxleftpupilwidth:
        out.setDouble(m_maxLeftPupilWidth);
        return true;
    case PropertyId::maxrightpupilwidth:
        out.setDouble(m_maxRightPupilWidth);
        return true;
    case PropertyId::maxleftpupilheight:
        out.setDouble(m_maxLeftPupilHeight);
        return true;
    case PropertyId::maxrightpupilheight:
        out.setDouble(m_maxRightPupilHeight);
        return true;
    case PropertyId::maxpupilwidth:
        out.setDouble(qMax(m_maxLeftPupilWidth, m_maxRightPupilWidth));
        return true;
    case PropertyId::maxpupilheight:
        out.setDouble(qMax(m_maxLeftPupilHeight, m_maxRightPupilHeight));
        return true;
    case PropertyId::minleftpupilwidth:
        out.setDouble(m_minLeftPupilWidth);
        return true;
    case PropertyId::minrightpupilwidth:
        out.setDouble(m_minRightPupilWidth);
        return true;
    case PropertyId::minleftpupilheight:
        out.setDouble(m_minLeftPupilHeight);
        return true;
    case PropertyId::minrightpupilheight:
        out.setDouble(m_minRightPupilHeight);
        return true;
    // A plain minimum would give 0 whenever one eye has no measurement.
    case PropertyId::minpupilwidth:
        out.setDouble(smallerNonZero(m_minLeftPupilWidth, m_minRightPupilWidth));
        return true;
    case PropertyId::minpupilheight:
        out.setDouble(smallerNonZero(m_minLeftPupilHeight, m_minRightPupilHeight));
        return true;
    case PropertyId::meanleftpupilwidth:
        out.setDouble(meanOf(m_sumLeftPupilWidth, m_leftCount));
        return true;
    case PropertyId::meanleftpupilheight:
        out.setDouble(meanOf(m_sumLeftPupilHeight, m_leftCount));
        return true;
    case PropertyId::meanrightpupilwidth:
        out.setDouble(meanOf(m_sumRightPupilWidth, m_rightCount));
        return true;
    case PropertyId::meanrightpupilheight:
        out.setDouble(meanOf(m_sumRightPupilHeight, m_rightCount));
        return true;
    case PropertyId::meanpupilwidth:
        out.setDouble(meanOfEyes(m_sumLeftPupilWidth, m_leftCount, m_sumRightPupilWidth, m_rightCount));
        return true;
    case PropertyId::meanpupilheight:
        out.setDouble(meanOfEyes(m_sumLeftPupilHeight, m_leftCount, m_sumRightPupilHeight, m_rightCount));
        return true;
    case PropertyId::lasthasfixation:
        out.setInt(m_lastHasFixation ? 1 : 0);
        return true;
    case PropertyId::lastlefthasfixation:
        out.setInt(m_lastLeftHasFixation ? 1 : 0);
        return true;
    case PropertyId::lastrighthasfixation:
        out.setInt(m_lastRightHasFixation ? 1 : 0);
        return true;
    case PropertyId::lastfixationx:
        out.setDouble(m_lastFixationX);
        return true;
    case PropertyId::lastfixationy:
        out.setDouble(m_lastFixationY);
        return true;
    case PropertyId::lastleftfixationx:
        out.setDouble(m_lastLeftFixationX);
        return true;
    case PropertyId::lastleftfixationy:
        out.setDouble(m_lastLeftFixationY);
        return true;
    case PropertyId::lastrightfixationx:
        out.setDouble(m_lastRightFixationX);
        return true;
    case PropertyId::lastrightfixationy:
        out.setDouble(m_lastRightFixationY);
        return true;
    default:
        break;
    }
    // Ids below the base give a negative index and ids past the plug-in's list one that is too
    // large; both go on to DataStream.
    const int index = property.id() - firstPluginPropertyId;
    if (index >= 0 && index < m_pluginPropertyNames.size()) {
        QString text;
        if (!pluginPropertyText(m_pluginPropertyNames.at(index), text))
            return false;
        out.setString(text);
        return true;
    }
    return DataStream::getProperty(property, out);
}

bool EyeTrackerEngine::setProperty(const Property& property, const ExpressionValue& value)
{
    IVTEyeTracker* tracker = plugin();
    switch (property.id()) {
    case PropertyId::aoidurationthreshold:
        m_aoiDurationThreshold = std::int32_t(value.toInt64());
        return true;
    case PropertyId::aoihitcountthreshold:
        m_aoiHitCountThreshold = std::int32_t(value.toInt64());
        return true;
    case PropertyId::framerate:
        m_frameRate = float(value.toDouble());
        // Without a plug-in the rate is just remembered and the assignment succeeds; with one, the
        // plug-in decides whether it does.
        return !tracker || tracker->setFrameRate(m_frameRate);
    default:
        break;
    }
    const int index = property.id() - firstPluginPropertyId;
    if (tracker && index >= 0 && index < m_pluginPropertyNames.size()) {
        // A plug-in property is assigned as text, whatever the type of the value.
        const QByteArray name = utf8(m_pluginPropertyNames.at(index));
        const QByteArray text = utf8(value.toString());
        return tracker->setPropertyValue(name.constData(), text.constData());
    }
    // Other properties are refused here, not passed on to DataStream as getProperty does.
    return false;
}

// ---- The run ----

bool EyeTrackerEngine::initializeTracker()
{
    // The build is over, so the element's own message list would never be posted.
    auto fail = [this] {
        postDiagnosticMessage(DiagnosticMessage::forElement(DiagnosticMessage::ScriptError,
                                                            QStringLiteral("Initialization of eye tracker failed"), this));
        return false;
    };
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return fail();

    int width = 0;
    int height = 0;
    double widthMm = 0.0;
    double heightMm = 0.0;
    if (GraphicsBase* display = currentGraphics) {
        // The physical size is read only for a monitor in the list, since at() needs a valid
        // index. Without it, or without a display, the plug-in gets zeros for the sizes not known.
        width = display->screenWidth(m_monitor);
        height = display->screenHeight(m_monitor);
        if (m_monitor < display->monitorCount()) {
            widthMm = display->monitors.at(m_monitor)->_screenSizeX;
            heightMm = display->monitors.at(m_monitor)->_screenSizeY;
        }
    }
    if (!tracker->setDisplayInfo(width, height, widthMm, heightMm))
        return fail();

    for (auto it = m_pluginAttributes.cbegin(); it != m_pluginAttributes.cend(); ++it) {
        QString text = it.value().trimmed();
        // Takes off one pair of enclosing quotes. The length test keeps a lone quote mark, which
        // both starts and ends its text, from being taken for a pair.
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            text = text.mid(1, text.size() - 2);
        // The temporary byte arrays live until the whole call has returned, so the plug-in can
        // read the pointers during it but must copy what it wants to keep.
        if (!tracker->setAttributeValue(utf8(it.key()).constData(), utf8(text).constData()))
            return fail();
    }
    // Zero means that no rate was asked for, and the tracker keeps its own.
    if (m_frameRate != 0.0f && !tracker->setFrameRate(m_frameRate))
        return fail();

    const Script* script = currentScript;
    // A data file name that is already set comes first; otherwise the tracker gets the name made
    // from script, subject and start time.
    QString baseName = dataFileBaseName();
    if (baseName.isEmpty())
        baseName = defaultFileName();
    // Named arrays, so that all four pointers are valid throughout the call to initialize. A
    // missing script gives empty texts, not null pointers.
    const QByteArray scriptPath = utf8(script ? script->scriptPath : QString());
    const QByteArray groupId = utf8(script ? script->groupId : QString());
    const QByteArray subjectId = utf8(script ? script->subjectId : QString());
    const QByteArray fileName = utf8(baseName);
    tracker->initialize(scriptPath.constData(), groupId.constData(), subjectId.constData(), fileName.constData());
    // Cleared before connecting, so that disconnectTracker also closes a link whose connect failed
    // half way.
    m_disconnected = false;
    if (!tracker->connect())
        return fail();
    return true;
}

bool EyeTrackerEngine::calibrate()
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const QByteArray path = utf8(m_calibrationStimulus);
    // Null tells the plug-in that the script gives no calibration stimulus.
    return tracker->calibrate(m_calibrationStimulus.isEmpty() ? nullptr : path.constData());
}

namespace {
// Longer than a tracker's own start of a recording takes.
constexpr std::int64_t kLateActivationMs = 100;
// Long enough for any tracker's first sample.
constexpr std::int64_t kSilentActivationMs = 500;
// A pause in the samples longer than this many of the tracker's frames, and than the bound below,
// is a gap worth a line of the log; shorter ones are a busy link's usual jitter.
constexpr int kGapFrames = 5;
// 100 ms, in the microseconds of the tracker's time stamps.
constexpr std::int64_t kMinimumSampleGapUs = 100000;
} // namespace

bool EyeTrackerEngine::activateTracker()
{
    // Done before the tracker is started, so that nothing it sends afterwards is wiped.
    resetGazeState();
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const Script* script = currentScript;
    const QByteArray block = utf8(script && script->currentBlock ? script->currentBlock->name() : QString());
    const QByteArray trial = utf8(script && script->currentTrial ? script->currentTrial->name() : QString());
    const std::int64_t asked = platform::clockTicks();
    const bool activated = tracker->activate(block.constData(), trial.constData(), script ? script->trialNumber : 0);
    if (!activated) {
        // A tracker that cannot start gives no gaze: every trial would wait out its time as a
        // participant who never looked. It ends the run as a lost tracker does.
        abortRunAfterDeviceLoss(QStringLiteral("eye tracker '%1'").arg(m_pluginName));
        return false;
    }
    // A tracker that takes long to begin (a call of its link that returned late) holds the trial
    // back: its times are measured from when it did begin, and the log says what the wait was.
    const std::int64_t heldMs = (platform::clockTicks() - asked) * 1000 / platform::clockFrequency();
    if (heldMs >= kLateActivationMs) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Trial %1 (%2) started %3 ms late: the eye tracker '%4' took that long to begin recording.")
                            .arg(script ? script->trialNumber : 0)
                            .arg(QString::fromUtf8(trial))
                            .arg(heldMs)
                            .arg(m_pluginName));
    }
    m_active = true;
    m_activationSamples = 0;
    // Taken after activate has returned, so that a slow start does not count towards the time in
    // which deactivateTracker expects a sample.
    m_activatedAt = platform::clockTicks();
    // -1 means that the window has no sample yet; the gap test is skipped until there is one.
    m_firstSampleUs = m_lastSampleUs = -1;
    const float rate = tracker->frameRate();
    // Five frames at 30 Hz are 166666 µs and set the limit; at 60 Hz they are 83333 µs, so the
    // minimum of 100000 holds, as it does when the tracker gives no rate.
    m_sampleGapUs = std::max<std::int64_t>(kMinimumSampleGapUs, rate > 0.0f ? std::int64_t(kGapFrames * 1e6 / double(rate)) : 0);
    return true;
}

void EyeTrackerEngine::noteSampleGap(std::int64_t timestampUs)
{
    // Before the first activation nothing is measured.
    if (m_sampleGapUs <= 0)
        return;
    // The tracker's own times: a run thread that takes the samples late makes no gap of them.
    if (m_lastSampleUs >= 0 && timestampUs - m_lastSampleUs > m_sampleGapUs) {
        // A gaze response in the gap is seen when the samples come again, and its latency with it.
        const Script* script = currentScript;
        // With a first sample at 1,000,000 µs, the last at 3,000,000 and this one at 3,400,000,
        // the line says 400 ms of silence, 2000 ms after the first sample.
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Trial %1 (%2): the gaze samples of the eye tracker '%3' stopped for %4 ms, %5 ms after "
                                       "the trial's first one: a gaze response in that time was seen when they came again.")
                            .arg(script ? script->trialNumber : 0)
                            .arg(script && script->currentTrial ? script->currentTrial->name() : QString())
                            .arg(m_pluginName)
                            .arg((timestampUs - m_lastSampleUs) / 1000)
                            .arg((m_lastSampleUs - m_firstSampleUs) / 1000));
    }
    if (m_firstSampleUs < 0)
        m_firstSampleUs = timestampUs;
    // A sample that arrives with an earlier time does not move the mark back, which would make the
    // next gap look longer than it was.
    if (timestampUs > m_lastSampleUs)
        m_lastSampleUs = timestampUs;
}

void EyeTrackerEngine::deactivateTracker()
{
    // Closing a window twice, or one that was never opened, does nothing.
    if (!m_active)
        return;
    // The tracker is stopped before the queue is emptied, so that the loop below takes what is
    // left of the window instead of chasing new samples.
    if (IVTEyeTracker* tracker = plugin())
        tracker->deactivate();
    m_active = false;
    // The window's gaze still queued for the run thread (a busy run takes it late) is recorded now:
    // the next activation resets the gaze state, and its first rows must not carry this window's
    // last fixation.
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // The range holds this one message type, so other messages stay in the queue.
    while (std::optional<platform::QueuedMessage> sample = queue.takeFirstInRange(WM_EYETRACKER_SAMPLE, WM_EYETRACKER_SAMPLE)) {
        if (const EYETRACKERMSG* record = gazeSample(*sample)) {
            // A responder's gaze is stored for the area tests but gets no row and no part in the
            // statistics.
            if (isResponderGaze(*sample))
                takeResponderGaze(*record);
            else
                processEyeTrackerMessage(*record);
        }
    }
    // A tracker that records but sends nothing (its samples switched off, a link that carries
    // none) leaves every gaze trial to time out as if nobody looked: the log says so once.
    const std::int64_t activeMs = (platform::clockTicks() - m_activatedAt) * 1000 / platform::clockFrequency();
    // Judged after the queue is emptied, so that samples taken late still count. The exchange
    // stands last in the condition, so the flag is set only when there is something to log.
    if (m_activationSamples == 0 && activeMs >= kSilentActivationMs && !std::exchange(m_silenceLogged, true)) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("The eye tracker '%1' gave no gaze sample in %2 ms of trial %3: gaze responses and "
                                       "gaze data are missing wherever it gives none.")
                            .arg(m_pluginName)
                            .arg(activeMs)
                            .arg(currentScript ? currentScript->trialNumber : 0));
    }
    // The rows of the window reach the disk here rather than one by one.
    if (dataFile)
        dataFile->sync();
}

void EyeTrackerEngine::resetGazeState()
{
    m_lastX = m_lastY = m_lastLeftX = m_lastLeftY = m_lastRightX = m_lastRightY = 0.0;
    // Zero is the start for both: any positive size exceeds it as a maximum, and
    // takePupilStatistics reads a minimum of 0 as none yet.
    m_maxLeftPupilWidth = m_maxRightPupilWidth = m_minLeftPupilWidth = m_minRightPupilWidth = 0.0f;
    m_maxLeftPupilHeight = m_maxRightPupilHeight = m_minLeftPupilHeight = m_minRightPupilHeight = 0.0f;
    m_lastTimestamp = 0;
    m_lastMarker = 0;
    m_lastLeftPupilWidth = m_lastRightPupilWidth = m_lastLeftPupilHeight = m_lastRightPupilHeight = 0.0f;
    m_sumLeftPupilHeight = m_sumRightPupilHeight = m_sumLeftPupilWidth = m_sumRightPupilWidth = 0.0f;
    m_leftCount = m_rightCount = 0;
    m_lastLeftValidity = m_lastRightValidity = 0;
    m_hitCounts.clear();
    m_firstHitTimes.clear();
    m_countedSample.clear();
    m_hitSample = EYETRACKERMSG();
    // A new number for the emptied sample: updateAreaHits takes an equal number to mean that an
    // area has already been judged for the current one.
    ++m_hitSampleSerial;
    // The last trial's look is not this one's: a gaze response reads the last record.
    m_lastRecord = EYETRACKERMSG();
    m_hasResponderRecord = false;
    // Dwell times and first-hit times count in milliseconds from here.
    m_dwellStart = platform::clockTicks();
    m_lastLeftFixationX = m_lastLeftFixationY = m_lastRightFixationX = m_lastRightFixationY = 0.0;
    m_lastFixationX = m_lastFixationY = 0.0;
    m_lastLeftFixationStart = m_lastRightFixationStart = m_lastFixationStart = 0;
    m_lastLeftHasFixation = m_lastRightHasFixation = m_lastHasFixation = false;
}

// Takes one record through fixed steps: a lost tracker ends the run, a sample is counted, events
// before any sample and repeats are dropped, and what remains updates the properties and gives a
// row. The properties must be set before writeRecord, because the columns read them.
void EyeTrackerEngine::processEyeTrackerMessage(const EYETRACKERMSG& record)
{
    if (record.flags & trackerLost) {
        abortRunAfterDeviceLoss(QStringLiteral("eye tracker '%1'").arg(m_pluginName));
        return;
    }
    // Counted before the repeat test, so that a tracker which sends the same look again is neither
    // silent nor in a gap.
    if (record.flags & 1) {
        ++m_activationSamples;
        noteSampleGap(record.timestamp);
    }
    // A fixation is the tracker's reading of its samples: one that comes while the run has had none
    // (a link that carries events but no samples) is no look the run saw, and must answer nothing.
    if (!(record.flags & 1) && m_activationSamples == 0)
        return;
    if (sameGazeRecord(record, m_lastRecord))
        return;
    // Stored even when the record is not valid, so that a repeat of an unusable sample is dropped
    // too.
    m_lastRecord = record;
    // A sample the tracker could not use (both eyes lost) is still a sample: its row says when and
    // how it was seen, while the gaze values hold the last usable ones. Its row was a copy of the
    // sample before, time stamp and validity too, a look nobody took.
    if (!record.valid && (record.flags & 1)) {
        m_lastTimestamp = record.timestamp;
        m_lastMarker = record.marker;
        m_lastLeftValidity = record.leftValidity;
        m_lastRightValidity = record.rightValidity;
    }
    if (record.valid) {
        if (record.flags & 1) {
            m_lastTimestamp = record.timestamp;
            m_lastMarker = record.marker;
            m_lastLeftX = record.leftX;
            m_lastLeftY = record.leftY;
            m_lastRightX = record.rightX;
            m_lastRightY = record.rightY;
            m_lastX = record.gazeX;
            m_lastY = record.gazeY;
            m_lastLeftPupilWidth = record.leftPupilWidth;
            m_lastLeftPupilHeight = record.leftPupilHeight;
            m_lastRightPupilWidth = record.rightPupilWidth;
            m_lastRightPupilHeight = record.rightPupilHeight;
            m_lastLeftValidity = record.leftValidity;
            m_lastRightValidity = record.rightValidity;
            // Only the validities 0 and 1 enter the statistics. The unsigned cast turns a negative
            // one into a very large number, so -1 is left out as well.
            if (std::uint32_t(record.leftValidity) < 2)
                takePupilStatistics(record.leftPupilWidth, record.leftPupilHeight, m_maxLeftPupilWidth,
                                    m_minLeftPupilWidth, m_maxLeftPupilHeight, m_minLeftPupilHeight,
                                    m_sumLeftPupilWidth, m_sumLeftPupilHeight, m_leftCount);
            if (std::uint32_t(record.rightValidity) < 2)
                takePupilStatistics(record.rightPupilWidth, record.rightPupilHeight, m_maxRightPupilWidth,
                                    m_minRightPupilWidth, m_maxRightPupilHeight, m_minRightPupilHeight,
                                    m_sumRightPupilWidth, m_sumRightPupilHeight, m_rightCount);
        }
        // Fixation values change only with a record that carries them; plain samples in between
        // leave the last fixation in the properties, and so in their rows.
        if (record.flags & 2) {
            m_lastLeftFixationX = record.leftFixationX;
            m_lastLeftFixationY = record.leftFixationY;
            m_lastRightFixationX = record.rightFixationX;
            m_lastRightFixationY = record.rightFixationY;
            m_lastFixationX = record.fixationX;
            m_lastFixationY = record.fixationY;
            m_lastLeftFixationStart = record.leftFixationStart;
            m_lastRightFixationStart = record.rightFixationStart;
            m_lastFixationStart = record.fixationStart;
            m_lastLeftHasFixation = record.leftHasFixation;
            m_lastRightHasFixation = record.rightHasFixation;
            m_lastHasFixation = record.hasFixation;
        }
    }
    // One row for each record that gets this far, including an unusable sample, which repeats the
    // last usable gaze values.
    writeRecord();
}

bool EyeTrackerEngine::setMarker(int value)
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    // lastmarker does not change here: it follows the marker in the records, and so shows the new
    // value once the tracker sends it back.
    m_marker = value;
    return tracker->setMarker(value);
}

bool EyeTrackerEngine::stimulusOnset(const QString& stimulusName, const QString& itemText, int left, int top,
                                     int right, int bottom)
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const QByteArray name = utf8(stimulusName);
    const QByteArray item = utf8(itemText);
    // The area is passed as its four edges, not as a position and a size.
    return tracker->stimulusOnset(name.constData(), item.constData(), left, top, right, bottom);
}

bool EyeTrackerEngine::showImage(const QString& imagePath)
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const QByteArray path = utf8(imagePath);
    return tracker->showImage(path.constData());
}

bool EyeTrackerEngine::response(const QString& responseText, bool correct)
{
    IVTEyeTracker* tracker = plugin();
    if (!tracker)
        return false;
    const QByteArray text = utf8(responseText);
    return tracker->response(text.constData(), correct);
}

// ---- Areas of interest ----

std::int64_t EyeTrackerEngine::elapsedMs() const
{
    // Measured on the computer's clock, not the tracker's, so the result can be compared only with
    // other times from this function.
    return (platform::clockTicks() - m_dwellStart) * 1000 / platform::clockFrequency();
}

// Leaves out the repeat test, statistics and gaze file of processEyeTrackerMessage. The second
// copy lets isGazeInAreas recognise the record by its content when it is asked about it.
void EyeTrackerEngine::takeResponderGaze(const EYETRACKERMSG& record)
{
    m_lastRecord = record;
    m_responderRecord = record;
    m_hasResponderRecord = true;
}

bool EyeTrackerEngine::isGazeInAreas(const QList<VisualStimulus*>& areas, const EYETRACKERMSG& record)
{
    // The responder answers with one record where a tracker sends the samples of a whole look: its
    // fixation stands for one that met the hit-count and duration thresholds.
    const bool responder = m_hasResponderRecord && sameGazeRecord(record, m_responderRecord);
    // Without thresholds one fixation on any of the areas is enough, and no counts are kept.
    if (!m_thresholdsSet || responder) {
        if (!record.hasFixation)
            return false;
        for (VisualStimulus* stimulus : areas) {
            if (isFixationOn(stimulus, record))
                return true;
        }
        return false;
    }
    // Counting needs a record that brings fixation data itself; a plain sample neither adds a hit
    // nor ends a run of them.
    if (!(record.flags & 2) || !record.hasFixation)
        return false;
    // The same record may be asked about several times, by different callers or with different
    // areas. It keeps its serial, and so counts once for each area.
    if (!sameGazeRecord(record, m_hitSample)) {
        m_hitSample = record;
        ++m_hitSampleSerial;
    }
    // Both times are on the tracker's clock, so their difference is how long the fixation had
    // lasted at this record, in microseconds.
    return updateAreaHits(areas, record.fixationX, record.fixationY, record.timestamp - record.fixationStart);
}

namespace {

// All four edges belong to the area: a fixation on the right or bottom edge is on it.
bool areaContains(const VisualStimulus* area, double x, double y)
{
    // Fractions are cut off towards zero, so an area with x 100 and width 50 takes positions from
    // 100 up to just below 151.
    const int px = int(x);
    const int py = int(y);
    const Rect r = area->rectangle();
    return r.x <= px && r.y <= py && py - r.y <= r.h && px - r.x <= r.w;
}

} // namespace

bool EyeTrackerEngine::isFixationOn(const VisualStimulus* area, const EYETRACKERMSG& record) const
{
    return area && areaContains(area, record.fixationX, record.fixationY);
}

// Goes through all the areas even after a hit, because each one's count and first-hit time must
// follow the sample. The pointers are used unchecked, so the list must hold no null.
bool EyeTrackerEngine::updateAreaHits(const QList<VisualStimulus*>& areas, double x, double y, std::int64_t durationUs)
{
    bool result = false;
    for (VisualStimulus* stimulus : areas) {
        const bool inside = areaContains(stimulus, x, y);
        CountedSample& counted = m_countedSample[stimulus];
        // Already judged for this sample: the stored answer is given again, and the count does not
        // rise.
        if (counted.serial == m_hitSampleSerial) {
            result = result || counted.hit;
            continue;
        }
        counted.serial = m_hitSampleSerial;
        counted.hit = false;
        // One fixation outside ends the run: hits must follow each other without a break, and the
        // next one inside starts at 1.
        if (!inside) {
            m_hitCounts.insert(stimulus, 0);
            m_firstHitTimes.insert(stimulus, 0);
            continue;
        }
        std::int32_t count = 1;
        std::int64_t first = 0;
        // Stays 0 for the first hit of a run, so with a duration threshold above 0 at least two
        // samples are needed, however long the fixation had lasted.
        std::int64_t dwell = 0;
        const std::int64_t elapsed = elapsedMs();
        const auto known = m_hitCounts.constFind(stimulus);
        if (known != m_hitCounts.constEnd()) {
            count = *known + 1;
            first = m_firstHitTimes.value(stimulus);
        }
        m_hitCounts.insert(stimulus, count);
        // The first hit of a run inside, told by its count: a fixation whose back-dated start falls in
        // the activation's own millisecond has a first-hit time of 0, and is hit all the same.
        if (count == 1)
            m_firstHitTimes.insert(stimulus, elapsed - durationUs / 1000);
        else
            dwell = elapsed - first;
        // With thresholds of 3 hits and 200 ms: a first hit at 500 ms with a fixation 100 ms old
        // sets the start to 400; at 550 there are 2 hits and 150 ms; at 600 there are 3 hits and
        // 200 ms, and the area is hit.
        if (count >= m_aoiHitCountThreshold && dwell >= m_aoiDurationThreshold) {
            counted.hit = true;
            result = true;
        }
    }
    return result;
}

// ---- The gaze file ----

QString EyeTrackerEngine::defaultFileName()
{
    const Script* script = currentScript;
    QString base;
    QString subject;
    // The present time serves when there is no script or its start time is not valid.
    QDateTime start = QDateTime::currentDateTime();
    if (script) {
        baseNameOf(script->scriptPath, base);
        subject = script->subjectId;
        if (script->startDateTime.isValid())
            start = script->startDateTime;
    }
    // The subject id is the participant's text: it names a part of the file, never a folder.
    return QStringLiteral("%1_gaze_%2_%3")
        .arg(base, DataFileBase::fileNamePart(subject), QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz")));
}

void EyeTrackerEngine::initializeColumns()
{
    // A full list is kept as it is, together with the bindings made for it.
    if (columns.size() == gazeColumnNameCount)
        return;
    columns.clear();
    for (const GazeColumn& column : gazeColumns)
        columns.append(QString::fromLatin1(column.column));
    // Bindings match the columns by position, so the old ones mean nothing for a new list.
    boundColumns.clear();
    columnsSet = true;
}

bool EyeTrackerEngine::bindColumns()
{
    const bool bound = DataStream::bindColumns();
    // The plug-in contract lets a tracker leave out properties (a 2-D tracker has no eye positions), and
    // a script cannot change the gaze file's columns: those columns stay empty, which is no error.
    QStringList missing;
    // Equal positions in the two lists belong together, and a null binding marks a column without
    // a property. Each name goes into m_reportedColumns, so binding again does not repeat the
    // warning.
    for (int i = 0; i < columns.size() && i < boundColumns.size(); ++i) {
        if (!boundColumns.at(i) && !m_reportedColumns.contains(columns.at(i))) {
            missing << columns.at(i);
            m_reportedColumns.insert(columns.at(i));
        }
    }
    if (!missing.isEmpty()) {
        const QString text = QStringLiteral("The eyetracker plugin '%1' does not provide the gaze columns %2: they stay "
                                            "empty.")
                                 .arg(m_pluginName, missing.join(QStringLiteral(", ")));
        postScriptWarning(text);
    }
    return bound;
}

void EyeTrackerEngine::bindColumn(const QString& name)
{
    for (const GazeColumn& column : gazeColumns) {
        if (name == QLatin1String(column.column)) {
            // Appended even when nothing was found, since leaving the entry out would shift all
            // later columns by one.
            boundColumns.append(resolveColumn(QString::fromLatin1(column.property), false));
            return;
        }
    }
    DataStream::bindColumn(name);
}

// The match is exact, case included; the table's names are all in lower case.
bool EyeTrackerEngine::isOwnColumnName(const QString& column) const
{
    for (const GazeColumn& gaze : gazeColumns) {
        if (column == QLatin1String(gaze.column))
            return true;
    }
    return false;
}

void EyeTrackerEngine::reportUnboundColumn(const QString& column)
{
    // A column bound to nothing would otherwise be reported with every sample.
    if (m_reportedColumns.contains(column))
        return;
    // bindColumns fills the same set, so a column named in its warning is not reported again here.
    m_reportedColumns.insert(column);
    DataStream::reportUnboundColumn(column);
}

} // namespace vortelan
