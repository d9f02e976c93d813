/*
 * Reads and writes the workbench settings in a group named after the program's major version. A
 * table maps each id to its stored key and default, and value() falls back to that default when
 * nothing is stored. The setters all go through store(), which writes at once, checks the outcome
 * and emits the change signal only after success. The group stays open from constructor to
 * destructor, so the keys used with m_settings are relative to it.
 */
#include "workbench/VTConfig.h"

#include "platform/system/Settings.h"
#include "workbench/WorkbenchFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

namespace {

// Both tables are filled together by add(), so an id has an entry in both or in neither.
struct SettingTables
{
    QHash<int, QString> keys;
    QHash<int, QVariant> defaults;
};

// The keys are those of stored files: they never change.
const SettingTables& tables()
{
    // Built on the first call and constant from then on. An id without a row here has an empty
    // key, and value() answers it with an invalid QVariant, so a new setting needs its row.
    static const SettingTables t = [] {
        SettingTables s;
        const auto add = [&s](int id, const char* key, const QVariant& value) {
            s.keys.insert(id, QString::fromLatin1(key));
            s.defaults.insert(id, value);
        };
        // The first two settings have no default: until something is stored, value() gives an
        // invalid QVariant for them.
        add(VTConfig::MainFramePerspective, "MainFramePerspective", QVariant());
        add(VTConfig::ScriptExplorerPaneInfo, "ScriptExplorerPaneInfo", QVariant());
        add(VTConfig::EnableLineNumbers, "EnableLineNumbers", false);
        add(VTConfig::TabWidth, "TabWidth", 4);
        add(VTConfig::EnableIndent, "EnableIndent", false);
        add(VTConfig::EnableFolding, "EnableFolding", true);
        add(VTConfig::ViewEOL, "ViewEOL", false);
        add(VTConfig::ShowIndentationGuides, "ShowIndentationGuides", false);
        add(VTConfig::ViewWhiteSpace, "ViewWhiteSpace", false);
        add(VTConfig::WordWrap, "WordWrap", false);
        add(VTConfig::EnableScriptExplorer, "EnableScriptExplorer", false);
        add(VTConfig::EnableScriptEditor, "EnableScriptEditor", false);
        add(VTConfig::ScriptEditorFontFamily, "ScriptEditorFontFamily", QString::fromLatin1(kEditorFontFamily));
        add(VTConfig::ScriptEditorFontSize, "ScriptEditorFontSize", 11);
        add(VTConfig::DataEditorFontFamily, "DataEditorFontFamily", QString::fromLatin1(kInterfaceFontFamily));
        add(VTConfig::DataEditorFontSize, "DataEditorFontSize", 13);
        add(VTConfig::DefaultExplorerMode, "DefaultExplorerMode", 0);
        add(VTConfig::ShowAnnotations, "ShowAnnotations", false);
        // With nothing stored, web links are off; once they are turned on, the question before
        // each run is on as well.
        add(VTConfig::LocalURLLaunchEnable, "LocalURLLaunchEnable", false);
        add(VTConfig::LocalURLLaunchPrompt, "LocalURLLaunchPrompt", true);
        add(VTConfig::SearchUseRegExp, "SearchUseRegExp", false);
        return s;
    }();
    return t;
}

// Lets store() compare the present setting with the new one in the setter's own type instead of
// comparing two QVariants.
template <typename T>
T converted(const QVariant& value)
{
    return value.value<T>();
}

// A settings file in text form hands back strings. toBool() takes "false", "0" and an empty text
// as false and other text as true.
template <>
bool converted<bool>(const QVariant& value)
{
    return value.toBool();
}

} // namespace

VTConfig* VTConfig::instance()
{
    // Lives until exit: listeners connect to it for the whole life of the program.
    static VTConfig* const config = new VTConfig;
    return config;
}

// The group is worked out once, here, so the application version must be set before the first call
// of instance().
VTConfig::VTConfig(QObject* parent)
    : QObject(parent), m_settings(platform::openSettings()),
      m_group(groupForVersion(QCoreApplication::applicationVersion()))
{
    m_settings->beginGroup(m_group);
}

VTConfig::~VTConfig()
{
    m_settings->endGroup();
}

QString VTConfig::groupForVersion(const QString& version)
{
    // "3.2.1" gives "3", and "7" stays "7". The search starts at the second character, so a
    // leading dot does not end the name: ".5" is kept whole. When only blanks stand before the
    // dot, the whole version is used.
    const int dot = version.indexOf(QLatin1Char('.'), 1);
    if (dot > 0) {
        const QString major = version.left(dot).trimmed();
        if (!major.isEmpty())
            return major;
    }
    return version;
}

QString VTConfig::unsavedReason()
{
    // An empty result means that nothing stands in the way of saving.
    const QString reason = platform::settingsUnwritableReason();
    return reason.isEmpty() ? QString() : unsavedText(reason);
}

QString VTConfig::unsavedText(const QString& reason)
{
    // The settings are opened here only to learn the file's name for the message.
    return tr("Settings cannot be saved to '%1': %2.")
        .arg(QDir::toNativeSeparators(platform::openSettings()->fileName()), reason);
}

QString VTConfig::key(int id)
{
    return tables().keys.value(id);
}

QVariant VTConfig::defaultValue(int id)
{
    return tables().defaults.value(id);
}

QVariant VTConfig::value(int id) const
{
    const QString k = key(id);
    // An unknown id stops here, so QSettings is never asked for an empty key.
    if (k.isEmpty())
        return QVariant();
    return m_settings->value(k, defaultValue(id));
}

int VTConfig::tabWidth() const
{
    bool ok = false;
    const int width = value(TabWidth).toInt(&ok);
    // A stored text that is no number, such as "abc", gives the default of 4.
    return ok ? width : defaultValue(TabWidth).toInt();
}

QString VTConfig::scriptEditorFontFamily() const
{
    return value(ScriptEditorFontFamily).toString();
}

QString VTConfig::dataEditorFontFamily() const
{
    return value(DataEditorFontFamily).toString();
}

bool VTConfig::localURLLaunchPrompt() const
{
    return value(LocalURLLaunchPrompt).toBool();
}

// Returns false only when the write failed; a skipped write counts as success. T is deduced from
// both the new value and the signal's parameter, so the two types must agree exactly.
template <typename T>
bool VTConfig::store(int id, const T& newValue, bool skipWhenEqual, void (VTConfig::*changed)(T))
{
    // value() includes the default, so setting a default that was never stored writes nothing and
    // emits nothing.
    if (skipWhenEqual && converted<T>(value(id)) == newValue)
        return true;
    const QString k = key(id);
    // Tells a stored value from a mere default. After a failed write the first is put back and the
    // second removed, so that a default does not end up as a stored value.
    const QVariant before = m_settings->contains(k) ? m_settings->value(k) : QVariant();
    m_settings->setValue(k, QVariant::fromValue(newValue));
    // setValue() alone only changes the copy in memory. The status below can tell of a failed
    // write only after sync() has tried it.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        // QSettings keeps a change it could not write and would hand it to the next reader as if it
        // were stored: the failed write must not show anywhere.
        if (before.isValid())
            m_settings->setValue(k, before);
        else
            m_settings->remove(k);
        return false;
    }
    // Listeners are told last, so one that reads the setting in its handler already finds the new
    // value.
    emit(this->*changed)(newValue);
    return true;
}

bool VTConfig::setEnableLineNumbers(bool v) { return store(EnableLineNumbers, v, true, &VTConfig::EnableLineNumbersChanged); }
// From here to setWordWrap the setters pass false: each call writes and signals even when the
// value is unchanged. setTabWidth(4) on an empty store thus stores 4 and emits the signal, while
// the setters that pass true would do neither.
bool VTConfig::setTabWidth(int v) { return store(TabWidth, v, false, &VTConfig::TabWidthChanged); }
bool VTConfig::setEnableIndent(bool v) { return store(EnableIndent, v, false, &VTConfig::EnableIndentChanged); }
bool VTConfig::setEnableFolding(bool v) { return store(EnableFolding, v, false, &VTConfig::EnableFoldingChanged); }
bool VTConfig::setViewEOL(bool v) { return store(ViewEOL, v, false, &VTConfig::ViewEOLChanged); }
bool VTConfig::setShowIndentationGuides(bool v) { return store(ShowIndentationGuides, v, false, &VTConfig::ShowIndentationGuidesChanged); }
bool VTConfig::setViewWhiteSpace(bool v) { return store(ViewWhiteSpace, v, false, &VTConfig::ViewWhiteSpaceChanged); }
bool VTConfig::setWordWrap(bool v) { return store(WordWrap, v, false, &VTConfig::WordWrapChanged); }
// The text is taken by value because store() needs the same plain QString type in the setter and
// in the signal.
bool VTConfig::setScriptEditorFontFamily(QString v) { return store(ScriptEditorFontFamily, v, true, &VTConfig::ScriptEditorFontFamilyChanged); }
bool VTConfig::setScriptEditorFontSize(int v) { return store(ScriptEditorFontSize, v, true, &VTConfig::ScriptEditorFontSizeChanged); }
bool VTConfig::setDataEditorFontFamily(QString v) { return store(DataEditorFontFamily, v, true, &VTConfig::DataEditorFontFamilyChanged); }
bool VTConfig::setDataEditorFontSize(int v) { return store(DataEditorFontSize, v, true, &VTConfig::DataEditorFontSizeChanged); }
bool VTConfig::setDefaultExplorerMode(int v) { return store(DefaultExplorerMode, v, true, &VTConfig::DefaultExplorerModeChanged); }
bool VTConfig::setShowAnnotations(bool v) { return store(ShowAnnotations, v, true, &VTConfig::ShowAnnotationsChanged); }
// UrlLaunch::launch reads this setting anew for each link, so a change counts from the next link
// on.
bool VTConfig::setLocalURLLaunchEnable(bool v) { return store(LocalURLLaunchEnable, v, true, &VTConfig::LocalURLLaunchEnableChanged); }
bool VTConfig::setLocalURLLaunchPrompt(bool v) { return store(LocalURLLaunchPrompt, v, true, &VTConfig::LocalURLLaunchPromptChanged); }
bool VTConfig::setSearchUseRegExp(bool v) { return store(SearchUseRegExp, v, true, &VTConfig::SearchUseRegExpChanged); }
