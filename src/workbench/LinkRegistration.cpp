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
const char defaultsSection[] = "[Default Applications]";
const char addedSection[] = "[Added Associations]";
// The entry's names, in the order setup takes them: a user's own "vortelan.desktop" is left as it is,
// and setup writes its entry under the second name instead.
const char* const entryNames[] = {"vortelan.desktop", "vortelan-links.desktop"};
// Marks an entry as setup's own and says what setup added to mimeapps.list, so that uninstall takes
// away exactly that: "file" (the list itself), "section" (its defaults header), "line" (the handler
// line) or "first" (the entry's name in front of a handler line that was there before).
const char stateKey[] = "X-Vortelan-Setup";
// Entries written before the key existed carry this comment and no key.
const char ownComment[] = "Comment=Runs experiment scripts named by vortelan: web links";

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

QString entryPath(const char* name)
{
    const QString data = platform::dataHome();
    return data.isEmpty() ? QString() : data + QStringLiteral("/applications/") + QLatin1String(name);
}

// Whether the file at path is an entry setup wrote; state is what setup added to the list ("line"
// for an entry of an earlier version, which always added its own line).
bool isOwnEntry(const QString& path, QString* state = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool own = false;
    QString added = QStringLiteral("line");
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (keyOf(line) == QLatin1String(stateKey)) {
            own = true;
            added = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        } else if (line == QLatin1String(ownComment)) {
            own = true;
        }
    }
    if (own && state)
        *state = added;
    return own;
}

// The desktop ids listed in a "key=id;id;" line.
QStringList idsOf(const QString& line)
{
    QStringList ids;
    for (const QString& value : line.mid(line.indexOf(QLatin1Char('=')) + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        ids << value.trimmed();
    return ids;
}

// The line without the given id; empty when nothing else is left. The line setup made in front of
// an earlier value gives that value back as it was written.
QString lineWithout(const QString& line, const QString& id)
{
    const QString prefix = QLatin1String(schemeKey) + QLatin1Char('=') + id + QLatin1Char(';');
    if (line.startsWith(prefix)) {
        const QString rest = line.mid(prefix.size());
        return rest.trimmed().isEmpty() ? QString() : QLatin1String(schemeKey) + QLatin1Char('=') + rest;
    }
    QStringList ids = idsOf(line);
    ids.removeAll(id);
    return ids.isEmpty() ? QString() : QLatin1String(schemeKey) + QLatin1Char('=') + ids.join(QLatin1Char(';')) + QLatin1Char(';');
}

bool isSectionLine(const QString& line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

// Index of the section header, -1 when there is none.
int sectionIndex(const QStringList& lines, const char* section)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String(section))
            return i;
    return -1;
}

} // namespace

Action actionOf(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return Action::None;
    if (::strcasecmp(argv[1], "--setup") == 0)
        return Action::Setup;
    if (::strcasecmp(argv[1], "--resetup") == 0)
        return Action::Resetup;
    if (::strcasecmp(argv[1], "--uninstall") == 0)
        return Action::Uninstall;
    return Action::None;
}

QString desktopEntryPath()
{
    for (const char* name : entryNames) {
        const QString path = entryPath(name);
        if (path.isEmpty() || !QFileInfo::exists(path) || isOwnEntry(path))
            return path;
    }
    return QString();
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
    if (entryPath(entryNames[0]).isEmpty() || list.isEmpty()) {
        error = QStringLiteral("No home folder to register the link handler in.");
        return false;
    }
    if (entry.isEmpty()) {
        error = QStringLiteral("Unable to register the link handler: '%1' and '%2' belong to another program.")
                    .arg(entryPath(entryNames[0]), entryPath(entryNames[1]));
        return false;
    }
    const QString id = QFileInfo(entry).fileName();
    // What an earlier setup added stays what there is to take away.
    QString added;
    if (!isOwnEntry(entry, &added))
        added.clear();

    QStringList lines;
    if (!readLines(list, lines, error))
        return false;
    const QStringList before = lines;
    const QString setting = QLatin1String(schemeKey) + QLatin1Char('=') + id + QLatin1Char(';');
    int section = sectionIndex(lines, defaultsSection);
    if (section < 0) {
        if (added.isEmpty())
            added = QFileInfo::exists(list) ? QStringLiteral("section") : QStringLiteral("file");
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1String(defaultsSection) << setting;
    } else {
        int handler = -1;
        for (int i = section + 1; i < lines.size() && !isSectionLine(lines[i]); ++i)
            if (keyOf(lines[i]) == QLatin1String(schemeKey) && handler < 0)
                handler = i;
        if (handler < 0) {
            if (added.isEmpty())
                added = QStringLiteral("line");
            lines.insert(section + 1, setting);
        } else if (!lines[handler].startsWith(setting)) {
            // The handler there before stays behind ours, and is the one again once ours is gone.
            const QString rest = lineWithout(lines[handler], id);
            if (added.isEmpty())
                added = rest.isEmpty() ? QStringLiteral("line") : QStringLiteral("first");
            lines[handler] = setting + (rest.isEmpty() ? QString() : rest.mid(rest.indexOf(QLatin1Char('=')) + 1));
        } else if (added.isEmpty()) {
            added = idsOf(lines[handler]).size() > 1 ? QStringLiteral("first") : QStringLiteral("line");
        }
    }

    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vortelan\n"
                                        "%1\n"
                                        "Exec=%2 %u\n"
                                        "Terminal=false\n"
                                        "NoDisplay=true\n"
                                        "MimeType=x-scheme-handler/vortelan;\n"
                                        "%3=%4\n")
                             .arg(QLatin1String(ownComment), execArgument(QFileInfo(executable).absoluteFilePath()),
                                  QLatin1String(stateKey), added);
    if (!writeWhole(entry, text.toUtf8(), error))
        return false;
    if (lines == before)
        return true;
    return writeWhole(list, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

bool uninstall(QString& error)
{
    // Only entries setup wrote go, and only what they say setup added to the list.
    QStringList ids;
    bool madeSection = false;
    bool madeFile = false;
    for (const char* name : entryNames) {
        const QString entry = entryPath(name);
        QString added;
        if (entry.isEmpty() || !isOwnEntry(entry, &added))
            continue;
        if (!QFile::remove(entry)) {
            error = QStringLiteral("Unable to remove '%1'.").arg(entry);
            return false;
        }
        ids << QLatin1String(name);
        madeSection = madeSection || added == QLatin1String("section");
        madeFile = madeFile || added == QLatin1String("file");
    }
    const QString list = mimeAppsListPath();
    if (ids.isEmpty() || list.isEmpty() || !QFile::exists(list))
        return true;
    QStringList lines;
    if (!readLines(list, lines, error))
        return false;
    QString section;
    QStringList kept;
    for (const QString& line : qAsConst(lines)) {
        if (isSectionLine(line))
            section = line.trimmed();
        QString rest = line;
        if ((section == QLatin1String(defaultsSection) || section == QLatin1String(addedSection))
            && keyOf(line) == QLatin1String(schemeKey)) {
            for (const QString& id : qAsConst(ids))
                if (!rest.isEmpty())
                    rest = lineWithout(rest, id);
            if (rest.isEmpty())
                continue;
        }
        kept << rest;
    }
    // The header setup added goes with its last line, and the blank line setup put before it.
    const int header = sectionIndex(kept, defaultsSection);
    if ((madeSection || madeFile) && header >= 0) {
        bool empty = true;
        for (int i = header + 1; i < kept.size() && !isSectionLine(kept[i]); ++i)
            empty = empty && kept[i].trimmed().isEmpty();
        if (empty && (header + 1 == kept.size() || isSectionLine(kept[header + 1]))) {
            kept.removeAt(header);
            if (header > 0 && header == kept.size() && kept[header - 1].trimmed().isEmpty())
                kept.removeAt(header - 1);
        }
    }
    if (kept == lines)
        return true;
    if (madeFile && kept.join(QString()).trimmed().isEmpty()) {
        if (!QFile::remove(list)) {
            error = QStringLiteral("Unable to remove '%1'.").arg(list);
            return false;
        }
        return true;
    }
    return writeWhole(list, kept.isEmpty() ? QByteArray() : (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                      error);
}

int run(Action action, const QString& executable, int extraArguments)
{
    QString error;
    bool ok = true;
    if (extraArguments > 0) {
        error = QStringLiteral("--setup, --resetup and --uninstall stand alone: nothing is registered or run.");
        ok = false;
    }
    if (ok && (action == Action::Uninstall || action == Action::Resetup))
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
