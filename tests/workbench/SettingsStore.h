#pragma once

#include "platform/system/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The test process's own settings file (its config folder is private to the process).
inline QString settingsStoreFile()
{
    return platform::openSettings()->fileName();
}

// Leaves no store behind: the next reader starts from the defaults.
inline void removeSettingsStore()
{
    const QString file = settingsStoreFile();
    QDir(file).removeRecursively();
    QFile::remove(file);
}

inline void writeSettingsStore(const QByteArray& text)
{
    removeSettingsStore();
    const QString file = settingsStoreFile();
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(text);
}
