#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace platform {

// The one settings store of the program: the INI file Cobaltwerks/Vortelan.ini in the user's config
// folder (XDG_CONFIG_HOME, ~/.config when it is unset or empty). The runtime's readers and the
// workbench all open it here, so that every setting of a user lands in the same file. The system
// scope is the same file in the system's config folder, which some lookups read after the user's.
std::unique_ptr<QSettings> openSettings(QSettings::Scope scope = QSettings::UserScope);

// What the store was found to be before anything wrote to it.
struct SettingsStoreCheck
{
    QString file;
    // The store could not be read whole (bytes no settings file holds, lines or values the store
    // drops): the first write would lose what it could not read, so a copy was kept beside it.
    bool unreadable = false;
    QString keptCopy;    // the copy's path; empty when none could be made
    QString copyError;   // why no copy could be made
    // Why nothing can be stored there; empty when it can.
    QString unwritableReason;
};

// Looks at the store and, when it cannot be read whole, keeps a copy of it beside it named
// "Vortelan.ini.unreadable-<stamp>" (an identical copy kept at an earlier start is used again).
// Call it once, before anything writes settings.
SettingsStoreCheck checkSettingsStore();

// Why settings cannot be stored now (the system's text of the cause); empty when they can.
QString settingsUnwritableReason();

} // namespace platform
