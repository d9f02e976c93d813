#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace vortelan {

// Every file a script names is a location: a local path, a network (UNC) path or a URL. Scripts are
// often written on Windows, so a location is classified by its text as written: "\" and "/" both
// separate folders, "\\server" and "//server" are UNC paths, and a drive path ("C:\exp") names no
// file on this system.
enum class LocationType : int {
    Empty = 0,
    LocalPath = 1,
    UncPath = 2,
    Ftp = 3,
    MailTo = 4,
    Http = 5,
    Https = 6,
};

// The kind of the location; isFull (may be null) tells whether it stands on its own. A local path is
// full when it starts with "/" or is a URL whose scheme has two or more letters, unless a file of that
// name exists (then it is a relative path); everything but an empty text is full otherwise.
LocationType locationType(const QString& location, bool* isFull = nullptr);

// The path with each "\" as "/", since scripts written on Windows separate folders so; a path that
// names an existing file as written ("back\slash.vtx") comes back as it is.
QString withSlashes(const QString& path);

// Whether the text begins like a URL: a scheme of two or more characters and a colon ("http:",
// "ab:"); a drive letter ("C:") is none.
bool hasUrlScheme(const QString& text);

// Whether the location is at a web or ftp server (http, https, ftp) rather than on this computer or
// its network shares.
bool isWebLocation(const QString& location);

// The location that path names when read relative to baseLocation (a folder or folder URL, ftp
// included). A full path is returned cleaned (local) or unchanged (URL). False for an empty path and
// for a relative path against a mailto base. The result need not exist.
bool resolvePath(const QString& path, const QString& baseLocation, QString& out);

// directory, name and the optional suffix joined and cleaned ("/" separators).
void makeFilePath(QString& out, const QString& directory, const QString& name, const QString& suffix);

// Ends a path with the separator it already uses; a path with no separator is left alone.
void appendPathSeparator(QString& path);

// The folder of a full location, with its trailing separator; a last segment without a point is taken
// to be a folder already and kept. URLs (ftp ones too) lose their query and fragment. A relative
// location is an internal error (reported); mailto locations fail.
bool directoryOfLocation(const QString& location, QString& directory);

// File-name part ("a.tar.gz") and base name ("a") of a path; either separator counts. Of a web or
// ftp URL they are those of its path: a query or a fragment is no part of a file's name. The file-name
// part of a URL is as written (percent-encoded); its base name, which names the files made from it,
// is percent-decoded, with "/", "\", NUL and the other control characters it may then hold as "_".
void fileNameOf(const QString& path, QString& out);
void baseNameOf(const QString& path, QString& out);
// kept + cut + tail as one file name. Where it is longer than the file systems here take (255 bytes),
// cut loses characters at its end (whole characters) until the name leaves room for the "_N" of a
// name already taken (247 bytes); kept and tail (a time stamp, numbers, the extension) stay whole. A
// name that cutting all of cut does not make so short comes back whole: what makes it too long is
// not the part that may be cut.
QString fittedFileName(const QString& kept, const QString& cut, const QString& tail);
// Whether name is longer than a file system here takes.
bool isFileNameTooLong(const QString& name);
// The suffix of the location's file name ("vtx"), as fileNameOf takes the name; empty when it has none.
QString suffixOfLocation(const QString& location);
bool hasFileName(const QString& path);

// Where a temporary copy of path goes: "<hash of the whole path>-<percent-decoded last component>" in
// this process's private temporary folder (mode 0700, made on first use, removed at exit). A last
// component that could step out of that folder (empty, ".", "..", or holding "/", "\" or NUL) becomes
// "copy" with its plain suffix. One path always gives one name. False when the private folder cannot
// be made.
bool tempFilePathFor(const QString& path, QString& out);

// The private temporary folder of tempFilePathFor; empty when it cannot be made.
QString privateTempFolder();

// The location with the path of a URL on the product's own web site lower-cased (that site serves
// its files under lower-case names); other locations come back unchanged.
QString normalizeUrl(const QString& location);

// The location as it may be shown or logged (messages, the log, boxes, titles, anything stored for
// display): a URL without the user name and password it may carry, a local or network path as
// written. Reading and resolving keep using the location itself, credentials and all.
QString shownLocation(const QString& location);

// The product's own web domain ("vortelan.example" unless the build sets another).
QString productDomain();

// The bytes of a location, whole or (maxBytes > 0) at most maxBytes. user and password serve ftp,
// sendUserAgent http(s). A local path that does not exist as written is looked up again without
// regard to the case of its missing components. Failures are reported; lastErrorDetail then holds
// their detail.
bool readLocation(QByteArray& out, const QString& location, const QString& user, const QString& password,
                  qint64 maxBytes, bool sendUserAgent);
bool readLocalFile(QByteArray& out, const QString& path, qint64 maxBytes);

// The text of a script or an include, read as readLocation reads it, but only from a regular file (never
// a device, a pipe or a folder, which could be read for ever) or a URL, and of at most
// scriptSizeLimit() bytes; failures are reported the same way.
bool readScriptLocation(QByteArray& out, const QString& location, const QString& user, const QString& password);
// The reason given for a location that holds nothing (an empty file, a server's answer without
// content): no script can be read from it.
QString emptyFileDetail();
// The reason given for a file or a download, unpacked or not, of more than limit bytes.
QString tooLargeDetail(qint64 limit);
// "Unable to open file '<shown>'." followed by the reason, if any, as a sentence of its own.
QString unableToOpenText(const QString& shown, const QString& detail);
// The setting "Transfer/MaxScriptBytes" (group "5"), 256 MiB unless set.
qint64 scriptSizeLimit();
// The most bytes a document the workbench opens may have: as many as one text holds characters.
qint64 documentSizeLimit();
// A document the workbench opens, read as readLocation reads it, but only from a regular file or a URL,
// as a script is; of at most documentSizeLimit() bytes, a larger one refused before it is read.
// Failures are reported the same way.
bool readDocumentLocation(QByteArray& out, const QString& location);

// Whether a file or folder is at the location. Names are taken literally ("*" and "?" are plain
// characters); the case of missing local components plays no part.
bool locationExists(const QString& location, const QString& user, const QString& password);

// Replaces the file with bytes. The new content is written aside, under a short name of its own in the
// same folder, and renamed into place once it is on the disk, so a failed write leaves the old file as
// it was and any name the file system takes can be written; only where the folder refuses new files
// is the file written in place. No folder is made. False for an empty path or empty bytes, without
// touching the disk.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// What stopped a write: the step (a QFileDevice::FileError: OpenError, WriteError or RenameError, or
// ReadError when the leading part could not be read), the system's error number and its text.
struct WriteFileFailure {
    int fileError = 0;
    int systemError = 0;
    QString reason;
};

// How a document is saved: the user's own file is at stake, so nothing is ever written in place (a
// folder that refuses new files fails the save and the old file stays whole), an empty document
// writes an empty file, and a failure is not posted but handed back, for the one box the user sees or
// the caller's own report. Any other file that must be replaced whole or not at all is saved so too.
struct WriteFileOptions {
    bool allowEmpty = false;
    bool directWriteFallback = true;
    bool postErrors = true;
    // Receives the failure's text; may be null.
    QString* errorText = nullptr;
    // Receives what failed, for callers that report it in words of their own; may be null.
    WriteFileFailure* failure = nullptr;
    // The first leadingBytes of this device are written ahead of the bytes, copied a piece at a time
    // so that a file larger than memory can be saved; may be null. Its position is left as it was.
    QIODevice* leading = nullptr;
    qint64 leadingBytes = 0;

    static WriteFileOptions forDocument(QString* errorText, WriteFileFailure* failure = nullptr);
};
bool writeFileBytes(const QString& path, const QByteArray& bytes, const WriteFileOptions& options);

// Copies a location into the private temporary folder (see tempFilePathFor), for players that open
// local files only.
bool saveTempCopy(const QString& location, QString& tempPath, const QString& user, const QString& password);

// Appends the canonical path of every file below directory that ends with one of the suffixes (case
// plays no part), once per matching suffix. Each folder is searched once, so symbolic-link loops end.
void findFilesRecursive(const QString& directory, const QStringList& suffixes, QStringList& out);

// A path given on the command line, made absolute against the current folder when it is relative.
// URLs, UNC paths and full paths come back unchanged, and so does a drive path, which names no local
// file here and must be reported as such rather than found below the current folder.
QString absoluteCommandLinePath(const QString& argument);

// "Mozilla/5.0 (compatible; <product token>; <operating system>)", built on first use.
const QString& userAgent();
// The product's page on its maker's web site; the referrer of data uploads.
const QString& productHomeUrl();

} // namespace vortelan
