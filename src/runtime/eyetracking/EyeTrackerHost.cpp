/*
 * Turns a plug-in name into a live tracker object and ends it again. load asks the built-in loader
 * for the two entry points first and otherwise resolves them from a library, found through the
 * environment's folder or the settings. Both ways then create the tracker, keep its pointer and
 * hand it this object as host. The plug-in calls back through postMessage and postEvent, which
 * pass data on and use no member. A failed load leaves what it had obtained in place, and the next
 * load or the destructor clears it through unload.
 */
#include "runtime/eyetracking/EyeTrackerHost.h"

#include "platform/system/Settings.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/input/InputMessage.h"
#include "runtime/model/KeywordTables.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <memory>

namespace vortelan {

namespace {

// Appears only in the debug lines; the lookup itself reads kSettingsGroup.
const QString kRegistryKey = QStringLiteral("Software\\Cobaltwerks\\Vortelan\\4\\EyeTrackers");
const QString kSettingsGroup = QStringLiteral("4/EyeTrackers");
// What the system answers for a key or value that is not there; the debug lines keep its number.
constexpr int kNotFound = 2;

bool isPluginName(const QString& name)
{
    // Neither a dot nor a slash can match, so the file name built from the name has no folder
    // part.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The folder's file, only when its real path stays inside the folder (a link may point elsewhere).
QString fileInFolder(const QString& folder, const QString& fileName)
{
    const QString folderPath = QFileInfo(folder).canonicalFilePath();
    if (folderPath.isEmpty())
        return QString();
    const QFileInfo file(QDir(folderPath).filePath(fileName));
    if (!file.exists())
        return QString();
    // Both paths are canonical here, so links and ".." are resolved before they are compared. The
    // added slash keeps a sibling out: with the folder /opt/eye, a file in /opt/eye2 does not
    // match.
    const QString real = file.canonicalFilePath();
    if (!real.startsWith(folderPath + QLatin1Char('/')))
        return QString();
    return QDir(folderPath).filePath(fileName);
}

// One scope's value for the plug-in name. found: whether a text named an existing file; lastText: the
// last text read, which stands as the result when no text names a file.
bool searchSettings(QSettings::Scope scope, const QString& name, QString& result, QString& lastText)
{
    const std::unique_ptr<QSettings> store = platform::openSettings(scope);
    QSettings& settings = *store;
    settings.beginGroup(kSettingsGroup);
    // A group without direct keys is treated like a missing one. lastText keeps what an earlier
    // scope put there.
    if (settings.childKeys().isEmpty()) {
        qDebug().noquote() << QStringLiteral("Failed to open registry key %1 res=%2").arg(kRegistryKey).arg(kNotFound);
        return false;
    }
    if (!settings.contains(name)) {
        qDebug().noquote() << QStringLiteral("Failed to find '%1' under registry key %2 res=%3")
                                  .arg(quoted(name), kRegistryKey, QString::number(kNotFound));
        return false;
    }
    const QVariant value = settings.value(name);
    QStringList texts;
    if (value.type() == QVariant::StringList) {
        texts = value.toStringList();
        // A list ends at its first empty entry, which then stands as the last text read.
        const int empty = texts.indexOf(QString());
        // The empty entry is kept: with it at index 1 of three, mid(0, 2) leaves the first text
        // and the empty one.
        if (empty >= 0)
            texts = texts.mid(0, empty + 1);
    } else if (value.canConvert<QString>()) {
        texts.append(value.toString());
    } else {
        qDebug().noquote() << QStringLiteral("Failed to query '%1' value under registry key %2 res=%3")
                                  .arg(quoted(name), kRegistryKey, QString::number(kNotFound));
        return false;
    }
    for (const QString& text : qAsConst(texts)) {
        lastText = text;
        if (!text.isEmpty() && QFileInfo(text).isFile()) {
            // A relative text is resolved against the process's current directory.
            result = QFileInfo(text).absoluteFilePath();
            return true;
        }
    }
    return false;
}

} // namespace

VTEyeTrackerBuiltinLoader* builtinEyeTrackerLoader()
{
    return RuntimeHost::builtinEyeTrackerLoaderCallback ? RuntimeHost::builtinEyeTrackerLoaderCallback() : nullptr;
}

// A file in the environment's folder wins. If that folder is unset or lacks the file, the search
// goes on in the settings, whose texts may name a file in any folder.
QString findEyeTrackerPlugin(const QString& name)
{
    if (!isPluginName(name))
        return QString();
    const QString fileName = name + QStringLiteral(".so");

    const QString folder = qEnvironmentVariable("VTEYETRACKERS");
    if (!folder.isEmpty()) {
        const QString path = fileInFolder(folder, fileName);
        if (!path.isEmpty())
            return path;
    }

    QString result;
    QString lastText;
    // The user's setting comes before the system's. Both calls share lastText, so a text read from
    // the system scope replaces the user's.
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        if (searchSettings(scope, name, result, lastText))
            return result;
    }
    // This text named no existing file when it was tested, so a non-empty result is no proof of a
    // file; the caller must still expect the library load to fail.
    return lastText;
}

EyeTrackerHost::EyeTrackerHost(Element* owner) : m_owner(owner) {}

// The plug-in was given this object as its host, so its tracker is ended before the host goes
// away.
EyeTrackerHost::~EyeTrackerHost()
{
    unload();
}

void EyeTrackerHost::postMessage(int type, const char* text)
{
    postDiagnosticMessage(DiagnosticMessage::create(type, QString::fromUtf8(text ? text : ""),
                                                    ElementType::eyetracker, QString(), QString()));
}

int EyeTrackerHost::postEvent(const EYETRACKERMSG* record)
{
    if (!record)
        return 0;
    return postGazeSample(*record) ? 1 : 0;
}

bool EyeTrackerHost::load(const QString& name)
{
    m_lastError.clear();
    // Any one of the four can be left over from a load that stopped halfway, so each is tested.
    if (m_library || m_create || m_destroy || m_tracker)
        unload();

    bool builtin = false;
    if (VTEyeTrackerBuiltinLoader* loader = builtinEyeTrackerLoader()) {
        if (loader->isBuiltIn(name)) {
            builtin = true;
            // The loader fills both entry points directly and m_library stays null. A built-in
            // that fails ends the load here, with no search for a file of that name.
            if (!loader->loadBuiltin(name, m_create, m_destroy)) {
                m_lastError = QStringLiteral("Failed to load builtin plugin '%1'!").arg(name);
                return false;
            }
        }
    }
    qDebug().noquote() << QStringLiteral("load(%1) gotBuiltin=%2").arg(quoted(name), builtin ? QStringLiteral("true") : QStringLiteral("false"));

    if (!builtin) {
        const QString path = findEyeTrackerPlugin(name);
        // Only a plug-in name that found a file is ever opened: a script's text never names a path.
        if (path.isEmpty()) {
            m_lastError = QStringLiteral("Unable to find eye tracker plugin '%1'!").arg(name);
            qDebug().noquote() << m_lastError;
            return false;
        }
        m_library = new QLibrary(path);
        if (!m_library->load()) {
            m_lastError = QStringLiteral("Failed to load eye tracker: %1 Error: %2").arg(m_library->fileName(), m_library->errorString());
            qDebug().noquote() << m_lastError;
            return false;
        }
        qDebug().noquote() << QStringLiteral("\tLoaded library");
        // resolve gives null for a symbol the library lacks; the checks below catch that for
        // built-in plug-ins too.
        m_create = reinterpret_cast<CreateEyeTrackerFunction>(m_library->resolve(VT_EYETRACKER_CREATE_NAME));
        m_destroy = reinterpret_cast<DestroyEyeTrackerFunction>(m_library->resolve(VT_EYETRACKER_DESTROY_NAME));
    }

    if (!m_create) {
        m_lastError = QStringLiteral("Failed to resove CreateEyeTracker from %1!").arg(name);
        return false;
    }
    // Checked before m_create runs, so no tracker is made that could not be ended.
    if (!m_destroy) {
        m_lastError = QStringLiteral("Failed to resove DestroyEyeTracker from %1!").arg(name);
        return false;
    }

    // Starts as null so that a plug-in reporting success without writing a pointer is caught
    // below.
    IVTEyeTracker* tracker = nullptr;
    const bool created = m_create(&tracker);
    qDebug().noquote() << QStringLiteral("_createPlugin() res=%1 eyeTracker=0x%2")
                              .arg(created ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(quintptr(tracker), 0, 16);
    // Stored before the result is checked, so unload passes on whatever the plug-in handed out.
    // tracker() can therefore be non-null after a failed load; go by load's result.
    m_tracker = tracker;
    if (!created) {
        m_lastError = QStringLiteral("Failed to create eye tracker from %1!").arg(name);
        return false;
    }
    if (!tracker) {
        m_lastError = QStringLiteral("Failed to create eye tracker from %1! Got success, but no eye tracker pointer.").arg(name);
        return false;
    }
    const bool hosted = tracker->setHost(this);
    qDebug().noquote() << QStringLiteral("_eyeTracker(0x%1)->setHost(0x%2)")
                              .arg(quintptr(tracker), 0, 16)
                              .arg(quintptr(static_cast<IVTEyeTrackerHost*>(this)), 0, 16);
    if (hosted)
        return true;
    m_lastError = QStringLiteral("Failed to set eye tracker host from %1!").arg(name);
    return false;
}

void EyeTrackerHost::unload()
{
    m_lastError.clear();
    if (!m_destroy) {
        // Without the destroy entry point a created object cannot be ended, so its library stays
        // mapped; deleting the QLibrary object does not unload it.
        delete m_library;
        m_library = nullptr;
        m_create = nullptr;
        m_tracker = nullptr;
        return;
    }
    // The tracker's code lives in the library, so it must end before the library is unloaded. The
    // pointer may be null after a failed creation, which the entry point's contract answers with a
    // refusal; the result is not used.
    m_destroy(m_tracker);
    m_create = nullptr;
    m_destroy = nullptr;
    m_tracker = nullptr;
    if (m_library) {
        // A refused unload is only recorded in m_lastError; the QLibrary object is deleted either
        // way, and the host is back in its empty state.
        if (m_library->isLoaded() && !m_library->unload())
            m_lastError = QStringLiteral("Failed to unload eye tracker: %1! Error: %2").arg(m_library->fileName(), m_library->errorString());
        delete m_library;
        m_library = nullptr;
    }
}

} // namespace vortelan
