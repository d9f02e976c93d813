#include "workbench/LinkRegistration.h"

#include "platform/system/StandardFolders.h"
#include "runtime/base/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace LinkRegistration {

namespace {

const char schemeKey[] = "x-scheme-handler/vortelan";
const char entryName[] = "vortelan.desktop";
const char defaultsSection[] = "[Default Applications]";
const char addedSection[] = "[Added Associations]";

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

// The Exec key's own quoting: a path with a blank or a reserved character goes in double quotes,
// with the four characters that stay special inside them escaped; a percent sign is doubled.
QString execArgument(const QString& path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return quoted;
    QString escaped;
    // Inside quotes these four take a backslash, and the file's own string escapes double every
    // backslash once more.
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            escaped += QStringLiteral("\\\\") + c;
        else
            escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString& error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("Unable to create the folder of '%1'.").arg(path);
        return false;
    }
    vortelan::WriteFileFailure failure;
    if (!vortelan::writeFileBytes(path, bytes, vortelan::WriteFileOptions::forDocument(nullptr, &failure))) {
        error = QStringLiteral("Unable to write '%1': %2").arg(path, failure.reason);
        return false;
    }
    return true;
}

bool readLines(const QString& path, QStringList& lines, QString& error)
{
    lines.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Unable to read '%1': %2").arg(path, file.errorString());
        return false;
    }
    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

QString keyOf(const QString& line)
{
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

bool namesOurEntry(const QString& line)
{
    const QStringList values = line.mid(line.indexOf(QLatin1Char('=')) + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& value : values)
        if (value.trimmed() == QLatin1String(entryName))
            return true;
    return false;
}

} // namespace

Action actionOf(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (::strcasecmp(argv[i], "--setup") == 0)
            return Action::Setup;
        if (::strcasecmp(argv[i], "--resetup") == 0)
            return Action::Resetup;
        if (::strcasecmp(argv[i], "--uninstall") == 0)
            return Action::Uninstall;
    }
    return Action::None;
}

QString desktopEntryPath()
{
    const QString data = platform::dataHome();
    return data.isEmpty() ? QString() : data + QStringLiteral("/applications/") + QLatin1String(entryName);
}

QString mimeAppsListPath()
{
    const QString config = configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/mimeapps.list");
}

bool install(const QString& executable, QString& error)
{
    const QString entry = desktopEntryPath();
    const QString list = mimeAppsListPath();
    if (entry.isEmpty() || list.isEmpty()) {
        error = QStringLiteral("No home folder to register the link handler in.");
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vortelan\n"
                                        "Comment=Runs experiment scripts named by vortelan: web links\n"
                                        "Exec=%1 %u\n"
                                        "Terminal=false\n"
                                        "NoDisplay=true\n"
                                        "MimeType=x-scheme-handler/vortelan;\n")
                             .arg(execArgument(QFileInfo(executable).absoluteFilePath()));
    if (!writeWhole(entry, text.toUtf8(), error))
        return false;

    QStringList lines;
    if (!readLines(list, lines, error))
        return false;
    const QString setting = QLatin1String(schemeKey) + QLatin1Char('=') + QLatin1String(entryName) + QLatin1Char(';');
    int section = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String(defaultsSection))
            section = i;
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1String(defaultsSection) << setting;
    } else {
        int i = section + 1;
        bool replaced = false;
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1Char('[')); ++i) {
            if (keyOf(lines[i]) == QLatin1String(schemeKey)) {
                lines[i] = setting;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(section + 1, setting);
    }
    return writeWhole(list, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

bool uninstall(QString& error)
{
    const QString entry = desktopEntryPath();
    if (!entry.isEmpty() && QFile::exists(entry) && !QFile::remove(entry)) {
        error = QStringLiteral("Unable to remove '%1'.").arg(entry);
        return false;
    }
    const QString list = mimeAppsListPath();
    if (list.isEmpty() || !QFile::exists(list))
        return true;
    QStringList lines;
    if (!readLines(list, lines, error))
        return false;
    QString section;
    QStringList kept;
    for (const QString& line : qAsConst(lines)) {
        if (line.trimmed().startsWith(QLatin1Char('[')))
            section = line.trimmed();
        const bool ours = (section == QLatin1String(defaultsSection) || section == QLatin1String(addedSection))
                          && keyOf(line) == QLatin1String(schemeKey) && namesOurEntry(line);
        if (!ours)
            kept << line;
    }
    if (kept == lines)
        return true;
    return writeWhole(list, (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

int run(Action action, const QString& executable)
{
    QString error;
    bool ok = true;
    if (action == Action::Uninstall || action == Action::Resetup)
        ok = uninstall(error);
    if (ok && (action == Action::Setup || action == Action::Resetup))
        ok = install(executable, error);
    if (ok)
        return 0;
    const QByteArray bytes = (QStringLiteral("vortelan: ") + error + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 2;
}

} // namespace LinkRegistration
