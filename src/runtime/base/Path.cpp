#include "runtime/base/Path.h"

#include "runtime/base/BuildContext.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Computer.h"
#include "runtime/base/Path_win.h"

#include "platform/system/FileSync.h"
#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"
#include "platform/system/Settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>

// The build names the product's web site (CMake cache variables); these are its defaults.
#ifndef VORTELAN_PRIMARY_DOMAIN
#define VORTELAN_PRIMARY_DOMAIN "vortelan.example"
#endif
#ifndef VORTELAN_PRODUCT_SITE_HOST
#define VORTELAN_PRODUCT_SITE_HOST "www.vortelan.example"
#endif

namespace vortelan {

namespace {

const QString kSourceName = QStringLiteral("Path");

// A Windows drive path ("C:\exp", "a:b"): on this system it names no file, and opening it as written
// would find something below the current folder instead.
bool isDrivePath(const QString& path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

bool startsWithIgnoringCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

void reportDrivePath(const QString& path, int line)
{
    reportFileError(path, int(QFileDevice::OpenError), QStringLiteral("No such file or directory"), line, kSourceName);
}

// A Script's load progress belongs to the loading window, which lives on the GUI thread; the update
// check reads locations on a thread of its own.
void logProgress(const char* text)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        return;
    logBuildProgress(QLatin1String(text));
}

// The entry at path, found as written or else by looking up each missing component without regard to
// case, the exact spelling first. kinds restricts what the last component may be. Empty when none.
QString findIgnoringCase(const QString& path, QDir::Filters kinds)
{
    if (QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString found = absolute ? QStringLiteral("/") : QString();
    for (int i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        const bool last = i == components.size() - 1;
        const QString exact = found.isEmpty() ? component
            : found.endsWith(QLatin1Char('/')) ? found + component
                                               : found + QLatin1Char('/') + component;
        if (QFileInfo::exists(exact) && (last || QFileInfo(exact).isDir())) {
            found = exact;
            continue;
        }
        const QDir folder(found.isEmpty() ? QStringLiteral(".") : found);
        const QDir::Filters filter = (last ? kinds : QDir::Filters(QDir::Dirs)) | QDir::Hidden | QDir::System
            | QDir::NoDotAndDotDot;
        const QStringList names = folder.entryList(filter, QDir::Name | QDir::IgnoreCase);
        QString match;
        for (const QString& name : names) {
            if (name.compare(component, Qt::CaseInsensitive) == 0) {
                match = name;
                break;
            }
        }
        if (match.isEmpty())
            return QString();
        found = found.isEmpty() ? match
            : found.endsWith(QLatin1Char('/')) ? found + match
                                               : found + QLatin1Char('/') + match;
    }
    return found;
}

// The name a copy of location gets: for a URL the last component of its path, percent-decoded.
QString copyNameOf(const QString& location)
{
    if (hasUrlScheme(location)) {
        const QUrl url(location);
        if (url.isValid() && url.scheme().size() > 1) {
            const QString encoded = url.path(QUrl::FullyEncoded);
            return QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toLatin1());
        }
    }
    QString name;
    fileNameOf(location, name);
    return name;
}

// A name that stays inside the private folder: anything that could climb out of it or name the folder
// itself is replaced, keeping a plain suffix so that players still recognise the file's kind.
QString safeCopyName(const QString& name)
{
    const bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0));
    if (!unsafe)
        return name;
    QString generated = QStringLiteral("copy");
    static const QRegularExpression plainSuffix(QStringLiteral("\\.([A-Za-z0-9]{1,16})$"));
    const QRegularExpressionMatch suffix = plainSuffix.match(name);
    if (suffix.hasMatch())
        generated += QLatin1Char('.') + suffix.captured(1);
    return generated;
}

void searchFolder(const QString& directory, const QStringList& suffixes, QStringList& out, QSet<QString>& visited)
{
    const QFileInfoList entries = QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString canonical = entry.canonicalFilePath();
        if (canonical.isEmpty())
            continue; // a dangling link
        if (entry.isDir()) {
            if (!visited.contains(canonical)) {
                visited.insert(canonical);
                searchFolder(canonical, suffixes, out, visited);
            }
            continue;
        }
        for (const QString& suffix : suffixes) {
            if (canonical.endsWith(suffix, Qt::CaseInsensitive))
                out.append(canonical);
        }
    }
}

} // namespace

QString withSlashes(const QString& path)
{
    if (path.contains(QLatin1Char('\\')) && QFileInfo::exists(path))
        return path;
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

bool hasUrlScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

LocationType locationType(const QString& location, bool* isFull)
{
    if (isFull)
        *isFull = true;
    if (location.isEmpty()) {
        if (isFull)
            *isFull = false;
        return LocationType::Empty;
    }
    if (startsWithIgnoringCase(location, "http://"))
        return LocationType::Http;
    if (startsWithIgnoringCase(location, "https://"))
        return LocationType::Https;
    if (startsWithIgnoringCase(location, "ftp://"))
        return LocationType::Ftp;
    if (startsWithIgnoringCase(location, "mailto:"))
        return LocationType::MailTo;
    if (location.startsWith(QLatin1String("\\\\")) || location.startsWith(QLatin1String("//")))
        return LocationType::UncPath;
    // A name that only begins like a URL ("ab:x.vtx") is the file where a file of that name exists.
    if (isFull)
        *isFull = location.startsWith(QLatin1Char('/')) || (hasUrlScheme(location) && !QFileInfo::exists(location));
    return LocationType::LocalPath;
}

bool isWebLocation(const QString& location)
{
    const LocationType type = locationType(location);
    return type == LocationType::Http || type == LocationType::Https || type == LocationType::Ftp;
}

bool resolvePath(const QString& path, const QString& baseLocation, QString& out)
{
    if (path.isEmpty())
        return false;
    bool full = false;
    const LocationType type = locationType(path, &full);
    if (full) {
        const bool filePath = type == LocationType::UncPath || (type == LocationType::LocalPath && !hasUrlScheme(path));
        out = filePath ? QDir::cleanPath(withSlashes(path)) : path;
        return true;
    }
    const LocationType baseType = baseLocation.isEmpty() ? LocationType::LocalPath : locationType(baseLocation);
    switch (baseType) {
    case LocationType::LocalPath:
    case LocationType::UncPath:
        makeFilePath(out, baseLocation, path, QString());
        return true;
    // A script at an ftp location names its files beside it as one at a web location does.
    case LocationType::Http:
    case LocationType::Https:
    case LocationType::Ftp: {
        QString result = baseLocation;
        appendPathSeparator(result);
        result += path;
        out = withSlashes(result);
        return true;
    }
    default:
        return false;
    }
}

void makeFilePath(QString& out, const QString& directory, const QString& name, const QString& suffix)
{
    QString result = directory.isEmpty() ? name : directory + QLatin1Char('\\') + name;
    if (!suffix.isEmpty())
        result += QLatin1Char('.') + suffix;
    out = QDir::cleanPath(withSlashes(result));
}

void appendPathSeparator(QString& path)
{
    for (const QChar separator : {QLatin1Char('\\'), QLatin1Char('/')}) {
        if (path.contains(separator)) {
            if (!path.endsWith(separator))
                path += separator;
            return;
        }
    }
}

bool directoryOfLocation(const QString& location, QString& directory)
{
    directory.clear();
    if (location.isEmpty())
        return false;
    bool full = false;
    const LocationType type = locationType(location, &full);
    if (!full)
        return reportAssertion(QStringLiteral("fIsFullPath failed"), __LINE__, kSourceName);

    const auto folderPart = [](const QString& path) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return path.lastIndexOf(QLatin1Char('.')) > slash ? path.left(slash + 1) : path;
    };
    const bool url = type == LocationType::Http || type == LocationType::Https || type == LocationType::Ftp
        || (type == LocationType::LocalPath && hasUrlScheme(location));
    if (url) {
        QUrl parsed(location);
        parsed.setPath(folderPart(parsed.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
        directory = parsed.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        return true;
    }
    if (type == LocationType::LocalPath || type == LocationType::UncPath) {
        directory = folderPart(QDir::cleanPath(withSlashes(location)));
        return true;
    }
    return false;
}

namespace {

// The part of a location that names a file: the path of a web or ftp URL as written (percent
// encoding kept), a local or network path as it is.
QString filePartOf(const QString& location)
{
    if (!isWebLocation(location))
        return withSlashes(location);
    const QUrl url(location);
    return url.isValid() ? url.path(QUrl::FullyEncoded) : withSlashes(location);
}

} // namespace

void fileNameOf(const QString& path, QString& out)
{
    out = QFileInfo(filePartOf(path)).fileName();
}

void baseNameOf(const QString& path, QString& out)
{
    QString name;
    fileNameOf(path, name);
    if (isWebLocation(path)) {
        // The server's file is named by the decoded text, as its folders are; decoded, a name must
        // still be one name, whatever "%2F", "%5C" or "%00" it held. A part of it that names a folder
        // by dots alone ("../", "..\\") keeps its place as underscores: a name that began with a dot
        // would lose the rest (its base name ends there) or name a hidden file.
        name = QUrl::fromPercentEncoding(name.toUtf8());
        int partStart = 0;
        for (int i = 0; i <= name.size(); ++i) {
            const bool end = i == name.size();
            const QChar c = end ? QChar() : name.at(i);
            if (!end && c != QLatin1Char('/') && c != QLatin1Char('\\'))
                continue;
            const QStringRef part = name.midRef(partStart, i - partStart);
            if (!part.isEmpty() && part.count(QLatin1Char('.')) == part.size())
                name.replace(partStart, part.size(), QString(part.size(), QLatin1Char('_')));
            partStart = i + 1;
        }
        for (QChar& c : name) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char('_');
        }
    }
    out = QFileInfo(name).baseName();
}

namespace {

// Every file system here takes names of up to 255 bytes, as the C library encodes them.
constexpr int maxFileNameBytes = 255;

int fileNameBytes(const QString& name)
{
    return int(QFile::encodeName(name).size());
}

} // namespace

QString fittedFileName(const QString& kept, const QString& cut, const QString& tail)
{
    if (fileNameBytes(kept + cut + tail) <= maxFileNameBytes)
        return kept + cut + tail;
    // Room for the "_N" that a name already taken gets.
    constexpr int fitBytes = maxFileNameBytes - 8;
    QString part = cut;
    while (!part.isEmpty() && fileNameBytes(kept + part + tail) > fitBytes) {
        // Many characters at a time while far too long: an id of 100,000 characters.
        const int over = fileNameBytes(kept + part + tail) - fitBytes;
        part.chop(qMax(1, qMin(over / 4, int(part.size()))));
        if (!part.isEmpty() && part.at(part.size() - 1).isHighSurrogate())
            part.chop(1);
    }
    if (fileNameBytes(kept + part + tail) > fitBytes)
        return kept + cut + tail;
    return kept + part + tail;
}

bool isFileNameTooLong(const QString& name)
{
    return fileNameBytes(name) > maxFileNameBytes;
}

QString suffixOfLocation(const QString& location)
{
    return QFileInfo(filePartOf(location)).suffix();
}

bool hasFileName(const QString& path)
{
    QString name;
    fileNameOf(path, name);
    return !name.isEmpty();
}

QString privateTempFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vortelan-XXXXXX"));
        if (made->isValid())
            QFile::setPermissions(made->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return made;
    }();
    return folder->isValid() ? folder->path() : QString();
}

bool tempFilePathFor(const QString& path, QString& out)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty())
        return false;
    // The whole location's hash keeps two locations that end alike apart, and gives one location the
    // same copy each time it is asked for.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    out = folder + QLatin1Char('/') + hash + QLatin1Char('-') + safeCopyName(copyNameOf(path));
    return true;
}

QString productDomain()
{
    return QStringLiteral(VORTELAN_PRIMARY_DOMAIN);
}

QString normalizeUrl(const QString& location)
{
    QUrl url(location);
    if (!url.scheme().startsWith(QLatin1String("http")))
        return location;
    const QString host = url.host();
    const QString domain = productDomain();
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
        return location;
    url.setPath(url.path(QUrl::FullyEncoded).toLower(), QUrl::TolerantMode);
    return url.toString();
}

QString shownLocation(const QString& location)
{
    // A path is shown as written; any URL may carry an account, whether this program reads its kind or not.
    const LocationType type = locationType(location);
    if (type == LocationType::UncPath || type == LocationType::Empty
        || (type == LocationType::LocalPath && !hasUrlScheme(location)))
        return location;
    // Cut from the text as written, not from a parsed URL: a URL the parser refuses must not show its
    // account either, and the rest stays as the user wrote it. The account ends at the authority's last
    // "@", since a password may hold one of its own.
    const int authority = location.indexOf(QLatin1String("://")) + 3;
    if (authority < 3)
        return location;
    int end = authority;
    while (end < location.size() && !QStringLiteral("/?#").contains(location.at(end)))
        ++end;
    const int at = location.lastIndexOf(QLatin1Char('@'), end - 1);
    return at < authority ? location : location.left(authority) + location.mid(at + 1);
}

bool readLocation(QByteArray& out, const QString& location, const QString& user, const QString& password,
                  qint64 maxBytes, bool sendUserAgent)
{
    out.clear();
    // The reason a reader quotes is this read's, never one left by an earlier failure.
    lastErrorDetail.clear();
    switch (locationType(location)) {
    case LocationType::LocalPath:
    case LocationType::UncPath:
        logProgress("Reading file");
        if (!readLocalFile(out, location, maxBytes))
            return false;
        logProgress("Finished reading file");
        return true;
    case LocationType::Ftp:
        return ftpRead(out, location, user, password, maxBytes);
    case LocationType::Http:
    case LocationType::Https:
        logProgress("Downloading file");
        if (!httpGet(out, location, user, password, maxBytes, sendUserAgent))
            return false;
        logProgress("Finished downloading file");
        return true;
    default:
        return false;
    }
}

bool readLocalFile(QByteArray& out, const QString& path, qint64 maxBytes)
{
    out.clear();
    const QString local = withSlashes(path);
    if (isDrivePath(local)) {
        reportDrivePath(path, __LINE__);
        return false;
    }
    QString found = findIgnoringCase(local, QDir::Files | QDir::Readable);
    QFile file(found.isEmpty() ? local : found);
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(file, __LINE__, kSourceName);
        return false;
    }
    // A file is read whole into one byte array, which holds a little under 2 GiB: a larger one would
    // come back empty, as if the file were.
    constexpr qint64 kMaxWholeFileBytes = std::numeric_limits<int>::max() - 64;
    if (maxBytes <= 0 && file.size() > kMaxWholeFileBytes) {
        // Every reader says it, with the limit, in its own words ("Unable to open file"): the file
        // error's line and source would only repeat it.
        lastErrorDetail = tooLargeDetail(kMaxWholeFileBytes);
        return false;
    }
    out = maxBytes > 0 ? file.read(maxBytes) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.clear();
        reportFileError(file, __LINE__, kSourceName);
        return false;
    }
    return true;
}

QString emptyFileDetail()
{
    return QStringLiteral("The file is empty");
}

QString tooLargeDetail(qint64 limit)
{
    return QStringLiteral("The file is larger than the limit of %1 bytes").arg(limit);
}

QString unableToOpenText(const QString& shown, const QString& detail)
{
    QString text = QStringLiteral("Unable to open file '%1'.").arg(shown);
    const QString reason = detail.trimmed();
    if (reason.isEmpty())
        return text;
    text += QLatin1Char(' ') + reason;
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')) && !reason.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

qint64 scriptSizeLimit()
{
    constexpr qint64 defaultLimit = qint64(256) << 20;
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5"));
    bool ok = false;
    const qint64 limit = settings->value(QStringLiteral("Transfer/MaxScriptBytes")).toLongLong(&ok);
    return ok && limit > 0 ? limit : defaultLimit;
}

namespace {

// The local file a location names, found as readLocalFile finds it, when that is a regular file or
// nothing yet: a device or a pipe would be read for ever, a folder not at all. false with the failure
// reported otherwise; a URL passes with an empty info.
bool checkLocalRegularFile(const QString& location, QFileInfo& info)
{
    info = QFileInfo();
    const LocationType type = locationType(location);
    if (type != LocationType::LocalPath && type != LocationType::UncPath)
        return true;
    const QString local = withSlashes(location);
    if (isDrivePath(local)) {
        reportDrivePath(location, __LINE__);
        return false;
    }
    const QString found = findIgnoringCase(local, QDir::AllEntries | QDir::System | QDir::Readable);
    info.setFile(found.isEmpty() ? local : found);
    if (info.exists() && !info.isFile()) {
        reportFileError(info.filePath(), int(QFileDevice::OpenError), QStringLiteral("Not a regular file"), __LINE__,
                        kSourceName);
        return false;
    }
    return true;
}

// Reads the location as readLocation does, refusing, with the failure reported, a file or a download
// of more than limit bytes.
bool readWithinLimit(QByteArray& out, const QString& location, const QString& user, const QString& password,
                     qint64 limit)
{
    out.clear();
    lastErrorDetail.clear();
    // The caller says it, with the limit, in its own words: the file error's line and source would
    // only repeat it.
    const auto tooLarge = [&] {
        out.clear();
        lastErrorDetail = tooLargeDetail(limit);
        return false;
    };
    QFileInfo info;
    if (!checkLocalRegularFile(location, info))
        return false;
    if (!info.filePath().isEmpty() && info.size() > limit)
        return tooLarge();
    // One byte past the limit tells a download that is too large. A file is read whole, as large as
    // it is then: a block as large as the limit would be reserved for every read; one that grew past
    // the limit meanwhile is told below.
    if (!readLocation(out, location, user, password, info.exists() ? 0 : limit + 1, true))
        return false;
    if (out.size() > limit)
        return tooLarge();
    return true;
}

} // namespace

bool readScriptLocation(QByteArray& out, const QString& location, const QString& user, const QString& password)
{
    return readWithinLimit(out, location, user, password, scriptSizeLimit());
}

qint64 documentSizeLimit()
{
    // A document's bytes become one text of at most one character for each byte, and a text is one
    // block of UTF-16 of at most 2 GiB: past this, decoding fails, with nothing for the caller to
    // catch but running out of memory.
    return (qint64(std::numeric_limits<int>::max()) - qint64(sizeof(QArrayData))) / qint64(sizeof(QChar)) - 1;
}

bool readDocumentLocation(QByteArray& out, const QString& location)
{
    return readWithinLimit(out, location, QString(), QString(), documentSizeLimit());
}

bool locationExists(const QString& location, const QString& user, const QString& password)
{
    switch (locationType(location)) {
    case LocationType::LocalPath:
    case LocationType::UncPath: {
        const QString local = withSlashes(location);
        if (isDrivePath(local))
            return false;
        if (QFileInfo::exists(local))
            return true;
        const QString found = findIgnoringCase(local, QDir::AllEntries | QDir::Readable);
        return !found.isEmpty() && QFileInfo(found).isReadable();
    }
    case LocationType::Ftp:
        return ftpLocationExists(location, user, password, false);
    case LocationType::Http:
    case LocationType::Https:
        return httpLocationExists(location, false);
    default:
        return false;
    }
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    return writeFileBytes(path, bytes, WriteFileOptions());
}

WriteFileOptions WriteFileOptions::forDocument(QString* errorText, WriteFileFailure* failure)
{
    WriteFileOptions options;
    options.allowEmpty = true;
    options.directWriteFallback = false;
    options.postErrors = false;
    options.errorText = errorText;
    options.failure = failure;
    return options;
}

bool writeFileBytes(const QString& path, const QByteArray& bytes, const WriteFileOptions& options)
{
    if (options.errorText)
        options.errorText->clear();
    if (options.failure)
        *options.failure = WriteFileFailure();
    const qint64 leadingBytes = options.leading ? options.leadingBytes : 0;
    if (path.isEmpty() || (bytes.isEmpty() && leadingBytes <= 0 && !options.allowEmpty))
        return false;
    const QString local = withSlashes(path);
    if (isDrivePath(local)) {
        if (options.postErrors)
            reportDrivePath(path, __LINE__);
        else if (options.errorText)
            *options.errorText = QStringLiteral("Unable to save file '%1'.").arg(path);
        if (options.failure)
            *options.failure = {int(QFileDevice::OpenError), ENOENT, platform::lastErrorText(ENOENT)};
        return false;
    }
    // code is a QFileDevice::FileError, systemError the system's error number, whose text says why.
    const auto fail = [&](QFileDevice::FileError code, int systemError, int line) {
        const QString reason = platform::lastErrorText(systemError);
        if (options.postErrors)
            reportFileError(local, int(code), reason, line, kSourceName);
        if (options.errorText)
            *options.errorText = QStringLiteral("Unable to save file '%1'.\nError: %2").arg(path, reason);
        if (options.failure)
            *options.failure = {int(code), systemError, reason};
        return false;
    };
    // Why the leading part could not be read, once it could not.
    QString readFailure;
    const auto failRead = [&](int line) {
        if (options.postErrors)
            reportFileError(local, int(QFileDevice::ReadError), readFailure, line, kSourceName);
        if (options.errorText)
            *options.errorText = QStringLiteral("Unable to save file '%1'.\nError: %2").arg(path, readFailure);
        if (options.failure)
            *options.failure = {int(QFileDevice::ReadError), 0, readFailure};
        return false;
    };
    // Copies the leading part to fd in bounded pieces: 0, or the first error number (EIO, with
    // readFailure set, when the device gave less than it was asked for).
    const auto writeLeading = [&](int fd) {
        if (leadingBytes <= 0)
            return 0;
        QIODevice* device = options.leading;
        const qint64 kept = device->pos();
        int error = 0;
        if (!device->seek(0)) {
            readFailure = device->errorString();
            error = EIO;
        }
        constexpr qint64 kPiece = 1 << 20;
        QByteArray piece;
        for (qint64 left = leadingBytes; error == 0 && left > 0;) {
            piece = device->read(qMin(left, kPiece));
            if (piece.isEmpty()) {
                // A device at its end says nothing of why: the part is shorter than it was.
                readFailure = device->atEnd() || device->errorString().isEmpty()
                    ? platform::lastErrorText(EIO) : device->errorString();
                error = EIO;
                break;
            }
            error = platform::writeAllToFile(fd, piece.constData(), piece.size());
            left -= piece.size();
        }
        device->seek(kept);
        return error;
    };
    // Writes all of bytes to fd and closes it: 0, or the first error number.
    const auto writeAndClose = [&](int fd) {
        int error = writeLeading(fd);
        if (error == 0)
            error = platform::writeAllToFile(fd, bytes.constData(), bytes.size());
        // A file system that cannot sync (EINVAL) still holds what was written.
        if (error == 0 && (error = platform::syncFileData(fd)) == EINVAL)
            error = 0;
        const int closed = platform::closeFile(fd);
        return error != 0 ? error : closed;
    };

    // A link is followed to its file, which takes the new content; the link stays a link.
    QString target;
    if (const int loop = platform::fileBehindLinks(local, &target))
        return fail(QFileDevice::OpenError, loop, __LINE__);
    const QFileInfo existing(target);
    if (existing.isDir())
        return fail(QFileDevice::OpenError, EISDIR, __LINE__);
    if (existing.exists()) {
        if (const int denied = platform::writeAccessError(target))
            return fail(QFileDevice::OpenError, denied, __LINE__);
    }

    // The new content is written aside under a short name of its own, so a name as long as the file
    // system takes can be saved, and it takes the file's name only once all of it is on the disk.
    QString aside;
    int error = 0;
    const int fd = platform::createFileAside(existing.path(), existing.exists() ? 0600 : 0666, &aside, &error);
    if (fd < 0) {
        // Some folders take writes to existing files but no new files; there the file is written in place.
        if (error != EACCES || !options.directWriteFallback)
            return fail(QFileDevice::OpenError, error, __LINE__);
        const int direct = platform::openForWritingNoFollow(target, &error);
        if (direct < 0)
            return fail(QFileDevice::OpenError, error, __LINE__);
        if ((error = writeAndClose(direct)) != 0)
            return readFailure.isEmpty() ? fail(QFileDevice::WriteError, error, __LINE__) : failRead(__LINE__);
        return true;
    }
    if (existing.exists())
        platform::takeOwnerAndMode(fd, target);
    if ((error = writeAndClose(fd)) != 0) {
        QFile::remove(aside);
        return readFailure.isEmpty() ? fail(QFileDevice::WriteError, error, __LINE__) : failRead(__LINE__);
    }
    if ((error = platform::renameReplacing(aside, target)) != 0) {
        QFile::remove(aside);
        return fail(QFileDevice::RenameError, error, __LINE__);
    }
    return true;
}

bool saveTempCopy(const QString& location, QString& tempPath, const QString& user, const QString& password)
{
    if (location.isEmpty())
        return false;
    QByteArray bytes;
    if (!readLocation(bytes, location, user, password, 0, true)) {
        postExecutionError(unableToOpenText(shownLocation(location), lastErrorDetail));
    }
    if (!tempFilePathFor(location, tempPath)) {
        postExecutionErrorTexts(QStringLiteral("Unable to save temporary file '%1'. %2"), QDir::tempPath(),
                                lastErrorDetail);
        return false;
    }
    if (!writeFileBytes(tempPath, bytes)) {
        postExecutionErrorTexts(QStringLiteral("Unable to save temporary file '%1'. %2"), tempPath, lastErrorDetail);
        return false;
    }
    return true;
}

void findFilesRecursive(const QString& directory, const QStringList& suffixes, QStringList& out)
{
    if (directory.isEmpty())
        return;
    const QString local = withSlashes(directory);
    if (isDrivePath(local))
        return;
    QSet<QString> visited;
    const QString canonical = QFileInfo(local).canonicalFilePath();
    if (!canonical.isEmpty())
        visited.insert(canonical);
    searchFolder(local, suffixes, out, visited);
}

QString absoluteCommandLinePath(const QString& argument)
{
    bool full = false;
    if (locationType(argument, &full) != LocationType::LocalPath || full || isDrivePath(argument))
        return argument;
    // A file whose name holds a backslash is that file, not a folder and a file.
    const QString named = QFileInfo::exists(argument) ? argument : withSlashes(argument);
    return QDir::cleanPath(QDir::current().absoluteFilePath(named));
}

const QString& userAgent()
{
    static const QString agent = QStringLiteral("Mozilla/5.0 (compatible; %1; %2)")
                                     .arg(hostUserAgentToken(), Computer::instance()->osName());
    return agent;
}

const QString& productHomeUrl()
{
    static const QString url = QStringLiteral("https://%1/%2")
                                   .arg(QStringLiteral(VORTELAN_PRODUCT_SITE_HOST), hostApplicationName());
    return url;
}

} // namespace vortelan
