#include "platform/system/Settings.h"

#include "platform/system/FileWriting.h"

#include "platform/system/LastError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>


namespace platform {

std::unique_ptr<QSettings> openSettings(QSettings::Scope scope)
{
    // Stored files rely on these names: they decide the folder and the file name of the store.
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("Cobaltwerks"),
                                                QStringLiteral("Vortelan"));
    // The file is text in UTF-8, as users edit it (device paths, plug-in paths): values are read and
    // written so, not as Latin-1 and escapes.
    settings->setIniCodec("UTF-8");
    return settings;
}

namespace {

// Whether every line of the file is one the store reads back and writes again: a blank line, a
// comment, a "[group]" or a "key=value" of text. Anything else (bytes of no text file, a line
// without "=") the store drops at its next write.
bool linesReadWhole(QByteArray bytes)
{
    // A file saved by a text editor may begin with a UTF-8 byte order mark, which the store skips.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        for (const char c : line) {
            const uchar u = uchar(c);
            if ((u < 0x20 && u != '\t') || u == 0x7f)
                return false;
        }
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[')) {
            if (!trimmed.endsWith(']'))
                return false;
            continue;
        }
        if (!trimmed.contains('='))
            return false;
    }
    return true;
}

// Whether the store hands every stored value out: a value it cannot decode comes back invalid and
// would be written again as "@Invalid()".
bool valuesReadWhole(const QString& file, const QByteArray& bytes)
{
    QSettings store(file, QSettings::IniFormat);
    store.setIniCodec("UTF-8");
    if (store.status() != QSettings::NoError)
        return false;
    int invalid = 0;
    for (const QString& key : store.allKeys())
        if (!store.value(key).isValid())
            ++invalid;
    // A value stored as invalid on purpose reads back so.
    return invalid <= bytes.count("=@Invalid()");
}

// The copy of the store kept at an earlier start, when it holds the same bytes.
QString earlierCopy(const QFileInfo& store, const QByteArray& bytes)
{
    const QDir folder = store.absoluteDir();
    const QStringList copies =
        folder.entryList({store.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Name);
    for (const QString& name : copies) {
        QFile copy(folder.filePath(name));
        if (copy.size() == bytes.size() && copy.open(QIODevice::ReadOnly) && copy.readAll() == bytes)
            return copy.fileName();
    }
    return QString();
}

} // namespace

QString settingsUnwritableReason()
{
    const QFileInfo store(openSettings()->fileName());
    if (store.exists()) {
        if (store.isDir())
            return lastErrorText(EISDIR);
        if (const int refused = writeAccessError(store.absoluteFilePath()))
            return lastErrorText(refused);
    }
    // The store is written as a new file beside the old one and renamed over it: its folder, or the
    // nearest one that exists above it, must take new files.
    // What is said names that folder, not the file, which may not even be there.
    QString folder = store.absolutePath();
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("'%1' is not a folder").arg(shown);
    if (const int refused = writeAccessError(folder))
        return QStringLiteral("the folder '%1' takes no new files (%2)").arg(shown, lastErrorText(refused));
    return QString();
}

SettingsStoreCheck checkSettingsStore()
{
    SettingsStoreCheck check;
    check.file = openSettings()->fileName();
    check.unwritableReason = settingsUnwritableReason();
    const QFileInfo store(check.file);
    if (!store.isFile())
        return check;
    QFile in(check.file);
    if (!in.open(QIODevice::ReadOnly))
        return check;
    const QByteArray bytes = in.readAll();
    in.close();
    if (linesReadWhole(bytes) && valuesReadWhole(check.file, bytes))
        return check;
    check.unreadable = true;
    check.keptCopy = earlierCopy(store, bytes);
    if (!check.keptCopy.isEmpty())
        return check;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copyPath = check.file + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(copyPath); ++n)
        copyPath = check.file + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        check.copyError = copy.errorString();
    } else if (copy.write(bytes) != bytes.size() || !copy.flush()) {
        check.copyError = copy.errorString();
        copy.close();
        copy.remove();
    } else {
        copy.close();
        check.keptCopy = copyPath;
    }
    return check;
}

} // namespace platform
