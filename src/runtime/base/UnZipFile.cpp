/*
 * Unpacks a zip archive through minizip, checking that the folders it writes to lie inside the
 * target folder. After a successful open, extractAll walks the entries twice: the first pass only
 * checks names, so that one bad name ends the job before anything is written, and the second makes
 * the folders and writes the files. The helpers share one archive handle, whose position is the
 * current entry, and one error text. A failure reported through setError also closes the handle,
 * so open must come again before another extractAll.
 */
#include "runtime/base/UnZipFile.h"

#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

// minizip is used directly.
#include <unzip.h>

#include <cerrno>

namespace vortelan {

namespace {

constexpr int kInitialNameBufferSize = 1024;
constexpr int kDataBufferSize = 4096;

bool isFolderEntry(const QString& name)
{
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

// Entry names come from whoever made the package: nothing may land outside the target folder.
bool isSafeEntryName(const QString& name)
{
    // Backslashes become slashes first, so that "a\..\b" splits into segments and is refused just
    // as "a/../b" is.
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    // Refuses drive forms such as "C:x" or "C:/x", which do not begin with a slash and would pass
    // the test above.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128
        && path.at(0).isLetter())
        return false;
    // Whole segments are compared: "a..b" passes, while "a/../b" is refused although it would stay
    // inside.
    const QStringList segments = path.split(QLatin1Char('/'));
    return !segments.contains(QStringLiteral(".."));
}

// Both paths must already be canonical, since this compares text only. The slash after the root
// keeps "/outer/x" from counting as inside "/out"; a root that already ends in one, such as "/",
// gets no second, which would match nothing.
bool isInside(const QString& canonicalPath, const QString& canonicalRoot)
{
    return canonicalPath == canonicalRoot
        || canonicalPath.startsWith(canonicalRoot.endsWith(QLatin1Char('/'))
                                        ? canonicalRoot
                                        : canonicalRoot + QLatin1Char('/'));
}

// The deepest folder of `path` that exists, resolved through symbolic links.
QString canonicalExistingAncestor(const QString& path)
{
    // Climbs one segment at a time: for "/out/a/b" where only "/out" exists, it tries "/out/a/b",
    // then "/out/a", and answers with the canonical form of "/out".
    QString candidate = QDir::cleanPath(path);
    while (!candidate.isEmpty()) {
        const QFileInfo info(candidate);
        if (info.exists())
            return info.canonicalFilePath();
        const int slash = candidate.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QStringLiteral("/");
        candidate.truncate(slash);
    }
    return QString();
}

} // namespace

class UnZipFilePrivate
{
public:
    QString archivePath;
    QString password;
    QString errorText;
    unzFile archive = nullptr;

    // The archive goes with the error: the current entry and position are lost, and a later
    // extractAll answers that no file has been opened.
    void setError(const QString& text)
    {
        errorText = text;
        closeArchive();
    }

    void closeArchive()
    {
        // The null test and the reset below let this be called repeatedly, as open, close,
        // setError and the destructor do, without closing one handle twice.
        if (archive) {
            // Harmless when no entry is open: minizip answers with a parameter error.
            unzCloseCurrentFile(archive);
            unzClose(archive);
            archive = nullptr;
        }
    }

    // Reads the current entry's information and name, growing the name buffer for long names.
    bool readEntryInfo(unz_file_info64& info, QByteArray& nameBuffer, QString& name)
    {
        if (unzGetCurrentFileInfo64(archive, &info, nameBuffer.data(), uLong(nameBuffer.size()), nullptr,
                                    0, nullptr, 0)
            != UNZ_OK)
            return false;
        // size_filename is the full length of the name even when the buffer was too small for it.
        // A name of exactly 1024 bytes also takes this path, and is read again into 1025. The
        // buffer stays grown for later entries.
        if (info.size_filename >= uLong(nameBuffer.size())) {
            nameBuffer.resize(int(info.size_filename) + 1);
            if (unzGetCurrentFileInfo64(archive, &info, nameBuffer.data(), uLong(nameBuffer.size()),
                                        nullptr, 0, nullptr, 0)
                != UNZ_OK)
                return false;
        }
        // The explicit length keeps a null character inside the name, where isSafeEntryName can
        // find it; reading up to the terminator would hide the rest.
        name = QString::fromUtf8(nameBuffer.constData(), int(info.size_filename));
        return true;
    }

    bool checkEntryNames(QByteArray& nameBuffer);
    bool makeFolderInside(const QString& folder, const QString& canonicalRoot, const QString& entryName);
    bool extractEntry(const QString& name, const QString& filePath);
};

// Needs the archive at its first entry and, on success, puts it back there for the extracting
// pass.
bool UnZipFilePrivate::checkEntryNames(QByteArray& nameBuffer)
{
    int number = 1;
    for (;;) {
        unz_file_info64 info;
        QString name;
        if (!readEntryInfo(info, nameBuffer, name)) {
            setError(QStringLiteral("Error occured while getting info for file number %1.").arg(number));
            return false;
        }
        if (!isSafeEntryName(name)) {
            setError(QStringLiteral("Unsafe file name '%1' in archive.").arg(name));
            return false;
        }
        const int result = unzGoToNextFile(archive);
        // Counted before the result is looked at, so that the message names the entry that could
        // not be reached.
        ++number;
        if (result == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (result != UNZ_OK) {
            setError(QStringLiteral("Failed to retrieve file number %1.").arg(number));
            return false;
        }
    }
    if (unzGoToFirstFile(archive) != UNZ_OK) {
        errorText = QStringLiteral("Failed to goto first file in '%1'.").arg(archivePath);
        return false;
    }
    return true;
}

bool UnZipFilePrivate::makeFolderInside(const QString& folder, const QString& canonicalRoot,
                                        const QString& entryName)
{
    // A folder (or a symbolic link to one) that already exists could lead elsewhere.
    if (!isInside(canonicalExistingAncestor(folder), canonicalRoot)) {
        setError(QStringLiteral("Unsafe file name '%1' in archive.").arg(entryName));
        return false;
    }
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        setError(QStringLiteral("Failed to make directory '%1'").arg(QFileInfo(folder).absoluteFilePath()));
        return false;
    }
    // Checked again now that the folder exists: canonicalFilePath resolves the complete path,
    // where the first check may have seen only an ancestor.
    if (!isInside(QFileInfo(folder).canonicalFilePath(), canonicalRoot)) {
        setError(QStringLiteral("Unsafe file name '%1' in archive.").arg(entryName));
        return false;
    }
    return true;
}

// Needs the current entry already opened in minizip; on success it has closed it again. The
// descriptor is closed on every way out once it is open.
bool UnZipFilePrivate::extractEntry(const QString& name, const QString& filePath)
{
    // A symbolic link planted under an entry's name would take the data elsewhere.
    int error = 0;
    const int fd = platform::openForWritingNoFollow(filePath, &error);
    if (fd < 0) {
        setError(QStringLiteral("Failed to open '%1' for write! Error: %2")
                     .arg(filePath, platform::lastErrorText(error)));
        return false;
    }

    QByteArray buffer(kDataBufferSize, Qt::Uninitialized);
    for (;;) {
        const int read = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()));
        if (read == 0)
            break;
        if (read < 0) {
            platform::closeFile(fd);
            closeArchive();
            archivePath.clear();
            errorText = QStringLiteral("Failure while reading '%1'").arg(name);
            return false;
        }
        error = platform::writeAllToFile(fd, buffer.constData(), read);
        if (error != 0) {
            platform::closeFile(fd);
            setError(QStringLiteral("Failed to write data to '%1'! Error: %2")
                         .arg(filePath, platform::lastErrorText(error)));
            return false;
        }
    }
    // The close can be the first to report a failed write, so its result decides as well.
    error = platform::closeFile(fd);
    if (error != 0) {
        setError(QStringLiteral("Failed to write data to '%1'! Error: %2")
                     .arg(filePath, platform::lastErrorText(error)));
        return false;
    }
    // The end of the data is where minizip compares the checksum: damaged bytes are a read failure.
    if (unzCloseCurrentFile(archive) != UNZ_OK) {
        closeArchive();
        archivePath.clear();
        errorText = QStringLiteral("Failure while reading '%1'").arg(name);
        return false;
    }
    return true;
}

UnZipFile::UnZipFile()
    : d(new UnZipFilePrivate)
{
}

UnZipFile::~UnZipFile()
{
    d->closeArchive();
}

bool UnZipFile::open(const QString& archivePath, const QString& password)
{
    // A second open must not leak the first archive's handle.
    d->closeArchive();
    errno = 0;
    d->errorText.clear();
    d->archivePath = archivePath;
    d->password = password;

    d->archive = unzOpen64(archivePath.toUtf8().constData());
    if (!d->archive) {
        // minizip does not leave a dependable errno, so every failed open gets the text.
        d->errorText = QStringLiteral("Unable to open archive.");
        return false;
    }
    // Zeroed because the call's result is not looked at; the count serves only the log line.
    unz_global_info64 global = {};
    unzGetGlobalInfo64(d->archive, &global);
    qDebug().nospace() << global.number_entry << " entries in the zip file " << archivePath;
    return true;
}

bool UnZipFile::extractAll(const QString& directory)
{
    if (!d->archive) {
        d->errorText = QStringLiteral("Can't unzip when no file has been opened!");
        return false;
    }
    // Rewinds, since an earlier extractAll leaves the archive at its last entry.
    if (unzGoToFirstFile(d->archive) != UNZ_OK) {
        d->errorText = QStringLiteral("Failed to goto first file in '%1'.").arg(d->archivePath);
        return false;
    }

    QByteArray nameBuffer(kInitialNameBufferSize, '\0');
    if (!d->checkEntryNames(nameBuffer))
        return false;

    const QString root = QFileInfo(directory).absoluteFilePath();
    if (!QDir(root).exists() && !QDir().mkpath(root)) {
        d->setError(QStringLiteral("Failed to make directory '%1'").arg(root));
        return false;
    }
    // Taken only after the folder has been made: canonicalFilePath is empty for a path that does
    // not exist.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();

    int number = 1;
    for (;;) {
        unz_file_info64 info;
        QString name;
        if (!d->readEntryInfo(info, nameBuffer, name)) {
            d->setError(QStringLiteral("Error occured while getting info for file number %1.").arg(number));
            return false;
        }

        // For "docs\img\" the folder is root/docs/img and no file is written. For "docs/a.txt" it
        // is root/docs, which is made even if the archive has no entry for it.
        QString relative = name;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool folderEntry = isFolderEntry(name);
        while (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        const QString folder = folderEntry ? path : QFileInfo(path).absolutePath();
        if (!d->makeFolderInside(folder, canonicalRoot, name))
            return false;

        if (!folderEntry) {
            // Reading an enciphered entry needs its password scheme, which is not supported;
            // refusing it beats writing its enciphered bytes as if they were the file.
            const bool encrypted = (info.flag & 1) != 0;
            // A password given to open refuses plain files too, with the same error code as an
            // enciphered entry; folder entries are still made.
            const int openResult =
                (encrypted || !d->password.isEmpty()) ? UNZ_PARAMERROR : unzOpenCurrentFile(d->archive);
            if (openResult != UNZ_OK) {
                d->setError(QStringLiteral("Failed to open file '%1' from archive. Error: %2")
                                .arg(name, QString::number(openResult)));
                return false;
            }
            if (!d->extractEntry(name, path))
                return false;
        }

        // The end of the list is the only successful way out, and it leaves the archive open.
        const int next = unzGoToNextFile(d->archive);
        ++number;
        if (next == UNZ_END_OF_LIST_OF_FILE)
            return true;
        if (next != UNZ_OK) {
            d->setError(QStringLiteral("Failed to retrieve file number %1.").arg(number));
            return false;
        }
    }
}

bool UnZipFile::close()
{
    d->archivePath.clear();
    d->errorText.clear();
    d->password.clear();
    d->closeArchive();
    return true;
}

// Tells something only after a call that answered false: extractAll does not clear an earlier text
// when it succeeds.
QString UnZipFile::errorText() const
{
    return d->errorText;
}

} // namespace vortelan
