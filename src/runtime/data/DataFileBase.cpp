#include "runtime/data/DataFileBase.h"

#include "platform/crypto/PasswordCipher.h"
#include "platform/system/FileSync.h"
#include "platform/system/FileSyncer.h"
#include "platform/system/FileWriting.h"
#include "platform/system/StandardFolders.h"
#include "platform/system/Clock.h"
#include "platform/system/TerminationSignals.h"
#include "platform/net/TransferCancel.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Timing.h"
#include "runtime/display/RunWindow.h"
#include "runtime/data/DataManager.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Script.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/base/WebService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("DataFileBase");

// Set once a run can no longer wait for the network (its display is gone).
std::atomic<bool> s_uploadsAbandoned{false};

// The pause between two attempts of a save to the network.
constexpr qint64 retryPauseMs = 5000;
constexpr int networkAttempts = 3;

// An upload belongs to the end of the run that a stop signal asked for: such a signal, taken before
// it began, does not cancel it; one taken while it goes on does.
class CancellableUpload
{
public:
    explicit CancellableUpload(bool active) : m_active(active)
    {
        if (m_active)
            platform::beginCancellableTransfer();
    }
    ~CancellableUpload()
    {
        if (m_active)
            platform::endCancellableTransfer();
    }
    CancellableUpload(const CancellableUpload&) = delete;
    CancellableUpload& operator=(const CancellableUpload&) = delete;

private:
    bool m_active;
};

// The folder part of a location, ending with "/": the location itself when it ends with a separator.
QString folderOf(const QString& location)
{
    const QString path = withSlashes(location);
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString scriptBaseFolder(const Script* script)
{
    if (!script || script->scriptPath.isEmpty() || locationType(script->scriptPath) != LocationType::LocalPath)
        return QString();
    return QFileInfo(withSlashes(script->scriptPath)).absolutePath();
}

// Writes bytes as a new file; false with detail set when any step failed. Nothing that exists is
// overwritten.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString& detail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        detail = file.errorString();
        return false;
    }
    qint64 written = file.write(bytes);
    // A write cut short (a full disk, the file-size limit) leaves no reason behind; writing the rest
    // gives it.
    if (written >= 0 && written < bytes.size()) {
        const qint64 more = file.write(bytes.constData() + written, bytes.size() - written);
        written = more < 0 ? more : written + more;
    }
    if (written != bytes.size() || !file.flush()) {
        detail = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    platform::syncFileData(file.handle());
    file.close();
    if (QFileInfo(path).size() != bytes.size()) {
        detail = QStringLiteral("Expected %1 bytes but found %2 bytes").arg(bytes.size()).arg(QFileInfo(path).size());
        return false;
    }
    return true;
}

} // namespace

DataFileBase::DataFileBase(Element* owner, bool encrypt, const QString& key, bool separateFiles, bool isLogFile)
    : m_owner(owner), m_encrypt(encrypt), m_separateFiles(separateFiles), m_isLogFile(isLogFile), m_encryptionKey(key)
{
    const Script* script = currentScript;
    const QDateTime start = script && script->startDateTime.isValid() ? script->startDateTime
                                                                     : QDateTime::currentDateTime();
    m_timeStamp = QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz"));
}

DataFileBase::~DataFileBase()
{
    closeAppend();
}

QString DataFileBase::unableToSaveText()
{
    // Nobody could click: the local copy is named by the line that follows. The text is a line of the
    // console and the log, where a dialog's blank lines would become double spaces.
    if (platform::isNonInteractive())
        return QStringLiteral("Vortelan was unable to save the data to: %1. Contact the researchers for instructions on how "
                              "to send the data file to them.");
    return QStringLiteral("Vortelan was unable to save the data to:\n\n%1.\n\nClick OK to save the data file to your "
                          "local computer. Contact the researchers for instructions on how to send the data file to them.");
}

QString DataFileBase::fileNamePart(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return result;
}

QString DataFileBase::freePath(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const int point = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = point > 0 ? name.left(point) : name;
    const QString suffix = point > 0 ? name.mid(point) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = dir.filePath(QStringLiteral("%1_%2%3").arg(stem, QString::number(n), suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString DataFileBase::extension() const
{
    if (m_isLogFile)
        return QStringLiteral("log");
    const Script* script = currentScript;
    if (script && isLegacyFormatFile(script->scriptPath))
        return m_encrypt ? QStringLiteral("vrt") : QStringLiteral("dat");
    return m_encrypt ? QStringLiteral("vtdatc") : QStringLiteral("vtdat");
}

bool DataFileBase::isWrittenAsItComes() const
{
    return m_locationKind == Local;
}

bool DataFileBase::keepsWorkingCopy() const
{
    // A network share is written whole at the save under the very name a copy could take here.
    return m_locationKind == Ftp || m_locationKind == MailTo || m_locationKind == Http || m_locationKind == Https;
}

QByteArray DataFileBase::keyBytes() const
{
    // The cipher hashes 8-bit text; readers try ISO 8859-1 first and UTF-8 after it.
    for (const QChar c : m_encryptionKey) {
        if (c.unicode() > 0xff)
            return m_encryptionKey.toUtf8();
    }
    return m_encryptionKey.toLatin1();
}

void DataFileBase::log(const QString& text) const
{
    // Its texts name paths, which may hold tabs and line feeds; none of them is a field separator.
    if (Logger* logger = Logger::instance())
        logger->log(escapeLogValue(text));
}

void DataFileBase::postFileMessage(int type, const QString& text) const
{
    if (m_owner)
        postNewDiagnosticMessage(type, text, m_owner->typeId(), m_owner->name(), QStringLiteral("file"));
    else
        postNewDiagnosticMessage(type, text);
}

// ---- Naming ----

bool DataFileBase::open(int kindHint, const QString& location, const QString& name)
{
    const Script* script = currentScript;
    m_location = location;
    if (m_location.isEmpty() && script)
        m_location = script->scriptPath;
    bool full = false;
    locationType(m_location, &full);
    if (!full) {
        QString resolved;
        const QString folder = scriptBaseFolder(script);
        if (!resolvePath(m_location, folder.isEmpty() && script ? script->currentFile.folder : folder, resolved))
            return false;
        m_location = resolved;
    }

    QString base;
    baseNameOf(m_location, base);
    const QString suffix = QFileInfo(withSlashes(m_location)).suffix();
    if (!base.isEmpty() && suffix.isEmpty() && kindHint != Http && kindHint != Https)
        appendPathSeparator(m_location);

    m_locationKind = int(locationType(m_location));
    m_baseName = name;
    if (m_baseName.isEmpty() && (m_locationKind == Local || m_locationKind == Unc || m_locationKind == Ftp))
        m_baseName = base;
    const QString ext = extension();
    // A base name that carries the run's stamp already (the gaze file's) does not take it twice.
    QString stem = m_baseName;
    if (stem.endsWith(QLatin1Char('_') + m_timeStamp))
        stem.chop(m_timeStamp.size() + 1);

    switch (m_locationKind) {
    case Local:
        if (m_encrypt || m_separateFiles) {
            m_fileName = runFileName();
            m_path = folderOf(m_location) + m_fileName;
        } else {
            makeFilePath(m_path, folderOf(m_location), m_baseName, ext);
            fileNameOf(m_path, m_fileName);
        }
        break;
    case Unc:
        m_fileName = runFileName();
        m_path = folderOf(m_location) + m_fileName;
        break;
    case Ftp:
        m_fileName = QStringLiteral("%1.%2.%3").arg(stem, m_timeStamp, ext);
        // The name is text, which the URL carries encoded: a "%" or "#" in it stays part of the name.
        m_path = QStringLiteral("%1%2.%3.%4")
                     .arg(folderOf(m_location), QString::fromLatin1(QUrl::toPercentEncoding(stem)), m_timeStamp, ext);
        break;
    case MailTo:
    case Http:
    case Https:
        m_fileName = QStringLiteral("%1.%2.%3").arg(stem, m_timeStamp, ext);
        m_path = m_location;
        break;
    default:
        m_locationKind = NoKind;
        return false;
    }

    if (m_locationKind != Local)
        return true;
    // Names from the script and the subject id must not lead the file out of its folder.
    if (QFileInfo(m_path).absolutePath() != QDir::cleanPath(folderOf(m_location)))
        return reportAssertion(QStringLiteral("path inside data folder failed"), __LINE__, kSource);
    if (QFileInfo::exists(m_path))
        return true;
    // The folder is tested by making a file there as the first record will, but one without a name: a
    // name of its own could be left behind (a folder that takes no removals, a run killed meanwhile),
    // and the file's own, which another run starting beside this one may open the moment it exists,
    // could not be removed again without taking that run's records with it.
    if (isFileNameTooLong(m_fileName))
        return false;
    m_folderError = platform::newFileError(QFileInfo(m_path).absolutePath());
    return m_folderError == 0 || QFileInfo::exists(m_path);
}

QString DataFileBase::folderRefusal() const
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    switch (m_folderError) {
    case 0:
        return QString();
    case EROFS:
    case EACCES:
    case EPERM:
        return QStringLiteral("the folder '%1' is read-only").arg(folder);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk of the folder '%1' is full").arg(folder);
    default:
        return QString();
    }
}

// ---- Appending ----

bool DataFileBase::append(const QString& text, bool commit)
{
    if (text.isEmpty())
        return true;
    if (!commit) {
        // The header row: the first one given is this run's. A file written as it comes takes it at
        // its first record, when the file is new; a file held whole starts with it.
        if (!m_header.isEmpty())
            return true;
        m_header = text;
        if (!isPlainAppended() && !m_committed)
            m_pending = text;
        return true;
    }
    m_committed = true;
    if (isPlainAppended())
        return appendToFile(text);
    QString chunk = text;
    if (!m_pending.isEmpty()) {
        chunk = m_pending + text;
        m_pending.clear();
    }
    m_buffer += chunk;
    if (m_locationKind == Local)
        return appendEnciphered(chunk);
    if (keepsWorkingCopy())
        appendToWorkingCopy(chunk);
    return true;
}

bool DataFileBase::isPlainAppended() const
{
    return m_locationKind == Local && !m_encrypt;
}

bool DataFileBase::appendToFile(const QString& text)
{
    m_unsaved += text;
    if (!m_file.isOpen() && !openAppend()) {
        reportWriteFailure();
        return false;
    }
    if (!writeRecords()) {
        reportWriteFailure();
        return false;
    }
    m_unsaved.clear();
    m_writeFailing = false;
    return true;
}

bool DataFileBase::writeRecords()
{
    std::unique_ptr<platform::ExclusiveFileLock> lock;
    if (!m_guard.lockForRecords(lock))
        return false;
    QByteArray bytes = m_unsaved.toUtf8();
    // What others appended since this run's last record may end in the middle of a line (a program
    // that wrote no line end): this run's record begins a line of its own.
    if (m_guard.creditOtherRuns())
        bytes.prepend(m_guard.endOfOthersLine());
    const bool startsFile = !m_guard.isFileChecked() && m_file.size() == 0;
    if (startsFile)
        bytes.prepend(m_header.toUtf8());
    if (!writeBytes(bytes))
        return false;
    m_guard.noteFirstRecord();
    m_guard.noteWrittenBlock(bytes, platform::fileOffset(m_file.handle()));
    return true;
}

bool DataFileBase::appendEnciphered(const QString& text)
{
    if (m_cipherClosed) {
        // The file already ends with its NUL; the buffer keeps the text for the local copy.
        m_cipherBroken = true;
        reportWriteFailure();
        return false;
    }
    m_unsentBytes += streamBytes(text);
    return flushUnsent();
}

QByteArray DataFileBase::streamBytes(const QString& text)
{
    if (!m_encrypt)
        return text.toUtf8();
    if (!m_cipher)
        m_cipher = std::make_unique<platform::PasswordCipherStream>(keyBytes());
    return m_cipher->apply(text.toUtf8());
}

void DataFileBase::endCipherStream()
{
    // An enciphered file ends with an enciphered NUL, which readers take for its end.
    if (!m_cipherClosed && m_cipher) {
        m_unsentBytes += m_cipher->apply(QByteArray(1, '\0'));
        m_cipherClosed = true;
    }
}

bool DataFileBase::flushUnsent()
{
    if (m_unsentBytes.isEmpty())
        return true;
    const bool opened = m_file.isOpen() || (keepsWorkingCopy() ? openWorkingCopy() : openCipherFile());
    const bool written =
        opened && (writeStreamBytes(m_unsentBytes) || (keepsWorkingCopy() && m_diskFull && moveWorkingCopy()));
    if (!written) {
        reportWriteFailure();
        return false;
    }
    m_unsentBytes.clear();
    m_writeFailing = false;
    return true;
}

bool DataFileBase::writeStreamBytes(const QByteArray& bytes)
{
    // The reader takes the NUL after the text as the proof of its password, so a file that may still
    // grow ends with the NUL the key stream gives next, which the next bytes then take the place of:
    // a run killed at any moment leaves a file that opens.
    const QByteArray mark =
        m_encrypt && m_cipher && !m_cipherClosed ? m_cipher->peek(QByteArray(1, '\0')) : QByteArray();
    const std::int64_t at = m_sizeAtOpen + m_bytesWritten;
    if (!m_endMark.isEmpty() && !m_file.seek(at))
        return false;
    if (!writeBytes(bytes + mark)) {
        // The file was cut back to its last whole record: its mark goes back after it.
        if (!m_endMark.isEmpty()
            && (!m_file.seek(at) || m_file.write(m_endMark) != m_endMark.size() || !m_file.flush()))
            m_endMark.clear();
        return false;
    }
    m_bytesWritten -= mark.size();
    m_endMark = mark;
    return true;
}

void DataFileBase::appendToWorkingCopy(const QString& text)
{
    if (!m_file.isOpen()) {
        // A new copy holds everything committed so far, enciphered from the start of the key stream,
        // so that it reads back as the whole file.
        m_cipher.reset();
        m_cipherClosed = false;
        m_unsentBytes = streamBytes(m_buffer);
    } else {
        m_unsentBytes += streamBytes(text);
    }
    flushUnsent();
}

bool DataFileBase::moveWorkingCopy()
{
    // Once the copy is closed with its NUL, the save makes a whole copy wherever one can be made.
    if (m_cipherClosed)
        return false;
    const QString failed = m_file.fileName();
    closeAppend();
    m_copyRefusedFolders << QFileInfo(failed).absolutePath();
    // The new copy starts afresh with everything committed, enciphered from the start of the key stream.
    m_cipher.reset();
    m_unsentBytes = streamBytes(m_buffer);
    if (!openWorkingCopy() || !writeStreamBytes(m_unsentBytes))
        return false;
    log(QStringLiteral("Moved the working copy of DataFile='%1' from '%2' to '%3'.").arg(m_fileName, failed, m_workingCopyPath));
    QFile::remove(failed);
    return true;
}

bool DataFileBase::openWorkingCopy()
{
    QString tried;
    QString detail;
    m_workingCopyPath = storeCopy(QByteArray(), tried, detail, &m_file);
    if (m_workingCopyPath.isEmpty()) {
        if (!m_writeFailing)
            log(QStringLiteral("No working copy of DataFile='%1' could be made at '%2'. %3").arg(m_fileName, tried, detail));
        return false;
    }
    m_sizeAtOpen = 0;
    m_bytesWritten = 0;
    m_endMark.clear();
    m_fileLost = false;
    log(QStringLiteral("Opened new DataFile='%1'. FileSize=%2 bytes.").arg(m_workingCopyPath, QString::number(0)));
    return true;
}

void DataFileBase::finishWorkingCopy()
{
    if (!keepsWorkingCopy())
        return;
    const QString copy = std::exchange(m_workingCopyPath, QString());
    bool whole = false;
    if (m_file.isOpen()) {
        endCipherStream();
        whole = flushUnsent();
        closeAppend();
        whole = whole && !m_fileLost;
    }
    // Records after this save start a copy of their own, which holds these too.
    m_unsentBytes.clear();
    m_cipher.reset();
    m_cipherClosed = false;
    m_writeFailing = false;

    const QByteArray bytes = fallbackBytes();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    if (whole) {
        if (m_pendingCopyPath != copy)
            dropPendingCopy();
        // The copy left by an earlier save holds only records this one holds too: one copy stays for
        // the file, under the name the first took, also where the program ends during the transfer.
        QString kept = copy;
        if (holdsWholeFile() && !m_localCopyPath.isEmpty() && m_localCopyPath != copy && QFile::remove(m_localCopyPath)
            && QFile::rename(copy, m_localCopyPath))
            kept = m_localCopyPath;
        m_pendingCopyPath = kept;
        m_pendingCopyDigest = digest;
        return;
    }
    keepPendingCopy(bytes);
    // The copy that missed records goes once a whole one stands in its place; else it is all there is.
    if (!copy.isEmpty() && m_pendingCopyPath != copy && m_pendingCopyDigest == digest)
        QFile::remove(copy);
}

void DataFileBase::reportWriteFailure()
{
    if (m_writeFailing)
        return;
    m_writeFailing = true;
    // The records are in memory still and go to their location at the save, which makes a whole
    // copy again when it must: a working copy that cannot be written fails nothing.
    if (keepsWorkingCopy()) {
        log(QStringLiteral("Records of DataFile='%1' wait in memory: its working copy could not be written.").arg(m_fileName));
        return;
    }
    postExecutionErrorWith(unableToSaveText(), shownLocation(m_path));
}

bool DataFileBase::writeBytes(const QByteArray& bytes)
{
    const std::int64_t before = m_sizeAtOpen + m_bytesWritten;
    if (writeBlock(bytes))
        return true;
    // A record either reaches the file whole or not at all; the whole text is tried again later.
    if (m_file.isOpen() && m_file.size() != before)
        m_file.resize(before);
    m_bytesWritten = before - m_sizeAtOpen;
    return false;
}

bool DataFileBase::writeBlock(const QByteArray& bytes)
{
    qint64 written = m_file.write(bytes);
    if (written >= 0 && written < bytes.size()) {
        // A write cut short by a full disk leaves no reason behind; writing the rest gives it (or,
        // when there is room again, completes the block).
        const qint64 more = m_file.write(bytes.constData() + written, bytes.size() - written);
        if (more > 0)
            written += more;
    }
    if (written > 0)
        m_bytesWritten += written;
    m_diskFull = false;
    if (written != bytes.size() || !m_file.flush()) {
        m_diskFull = m_file.error() == QFileDevice::ResourceError;
        // Said once while writing fails: every record after it meets the same reason.
        if (!m_writeFailing) {
            if (keepsWorkingCopy())
                log(QStringLiteral("Failed to write DataFile='%1'. Error: %2").arg(m_file.fileName(), m_file.errorString()));
            else
                reportFileError(m_file, __LINE__, kSource);
        }
        return false;
    }
    if (m_syncPolicy == SyncEachBlock)
        sync();
    return true;
}

void DataFileBase::sync()
{
    if (!m_file.isOpen())
        return;
    // The record survives a killed process once flushed; the way to the device is the syncer's, so
    // that a slow disk does not hold up the next trial.
    if (!m_syncer)
        m_syncer = std::make_unique<platform::FileSyncer>(m_file.handle());
    else if (const int error = m_syncer->takeError())
        reportSyncFailure(error);
    m_syncer->request();
}

void DataFileBase::reportSyncFailure(int error)
{
    log(QStringLiteral("Failed to sync DataFile='%1' to disk. Error: %2")
            .arg(m_file.fileName(), QString::fromLocal8Bit(strerror(error))));
    // A working copy is not where the data are saved: the save stands or falls by the transfer.
    if (keepsWorkingCopy())
        return;
    // The writes after it succeed, so the failed-write flag would not hold the report back.
    if (!std::exchange(m_syncFailed, true))
        postExecutionErrorWith(unableToSaveText(), shownLocation(m_path));
}

void DataFileBase::finishSyncs()
{
    if (!m_syncer)
        return;
    if (const int error = m_syncer->wait())
        reportSyncFailure(error);
    m_syncer.reset();
}

bool DataFileBase::openAppend()
{
    closeAppend();
    if (m_locationKind != Local || m_encrypt) {
        postExecutionErrorWith(QStringLiteral("Vortelan could not open the data file for writing. %1"), m_fileName);
        return false;
    }
    if (!openPathForAppending(false))
        return false;
    // Looked at now, so that a damaged file is set aside before anyone asks its size; looked at again
    // under the lock of the first record, since another run may write it meanwhile.
    std::unique_ptr<platform::ExclusiveFileLock> lock;
    return m_guard.lockForRecords(lock);
}

bool DataFileBase::openPathForAppending(bool afresh)
{
    const QString couldNotOpen = QStringLiteral("Vortelan could not open the data file for writing. %1");
    m_guard.forgetFileCheck();
    m_file.setFileName(m_path);
    m_madeAtOpen = !m_file.exists();
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        // Said once while the file stays closed to this run; the new file after a rename, always.
        if (afresh || !m_openFailing) {
            m_openFailing = m_openFailing || !afresh;
            reportFileError(m_file, __LINE__, kSource);
            postExecutionErrorWith(couldNotOpen, m_fileName);
        }
        return false;
    }
    m_openFailing = false;
    m_guard.forgetWrittenBlocks();
    m_sizeAtOpen = m_file.size();
    m_bytesWritten = 0;
    if (afresh)
        log(QStringLiteral("Opened new DataFile='%1'. FileSize=%2 bytes.").arg(m_path, QString::number(m_sizeAtOpen)));
    else
        log(QStringLiteral("Opened DataFile='%1'. Found FileSize=%2 bytes.").arg(m_path, QString::number(m_sizeAtOpen)));
    return true;
}

void DataFileBase::dropOpenFile()
{
    finishSyncs();
    m_file.close();
}

QString DataFileBase::runFileName() const
{
    // A long subject id is cut in the name to what the file system takes; the data hold it whole.
    const Script* script = currentScript;
    return fittedFileName(m_baseName + QLatin1Char('_'), fileNamePart(script ? script->subjectId : QString()),
                          QStringLiteral("_%1.%2").arg(m_timeStamp, extension()));
}

bool DataFileBase::openCipherFile()
{
    // Each run enciphers its own file from the start of the key stream, so it never appends.
    const QString path = freePath(QFileInfo(m_path).absolutePath(), m_fileName);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        reportFileError(m_file, __LINE__, kSource);
        postExecutionErrorWith(QStringLiteral("Vortelan could not open the data file for writing. %1"), m_fileName);
        return false;
    }
    m_path = path;
    fileNameOf(m_path, m_fileName);
    m_madeAtOpen = true;
    m_sizeAtOpen = 0;
    m_bytesWritten = 0;
    m_endMark.clear();
    log(QStringLiteral("Opened new DataFile='%1'. FileSize=%2 bytes.").arg(m_path, QString::number(0)));
    return true;
}

void DataFileBase::closeAppend()
{
    if (m_syncPolicy == SyncOnRequest)
        sync();
    finishSyncs();
    if (!m_file.isOpen())
        return;
    // The name the logs give it: where it is now.
    QString name = m_file.fileName();
    if (m_bytesWritten > 0 && !platform::namesOpenFile(name, m_file.handle())) {
        const QString moved = platform::currentPathOfOpenFile(m_file.handle());
        if (moved.isEmpty() || m_encrypt || keepsWorkingCopy()) {
            keepLostFile();
        } else {
            m_guard.followMovedFile(moved);
            name = moved;
        }
    }
    // The size is compared under the lock, with what other runs appended counted as theirs: the
    // size of the file this run wrote, wherever it is now.
    std::int64_t found = 0;
    std::int64_t expected = 0;
    bool ownBytesWhole = false;
    bool removedEmpty = false;
    {
        const platform::ExclusiveFileLock lock(m_file.handle());
        if (isPlainAppended())
            m_guard.creditOtherRuns();
        found = m_file.size();
        expected = m_sizeAtOpen + m_bytesWritten + m_endMark.size();
        // Where the file system takes no locks, another run may append between this run's look and
        // its close: only bytes of this run that are missing are a failure.
        ownBytesWhole = found != expected && isPlainAppended() && !m_fileLost && m_guard.ownBlocksWhole();
        // A file this run made that the disk never took a whole record into holds nothing of the
        // run's; left behind it would pass for a run without data, and take the name of the copy.
        // Its name goes while the lock is held and only while it is still this empty file's: another
        // run that opened it meanwhile looks at the name under the lock before its first record.
        if (found == expected && found == 0 && std::exchange(m_madeAtOpen, false)
            && platform::namesOpenFile(name, m_file.handle()))
            removedEmpty = QFile::remove(name);
        m_endMark.clear();
        m_file.close();
    }
    m_guard.forgetWrittenBlocks();
    if (ownBytesWhole) {
        log(QStringLiteral("Closed DataFile='%1'. Final FileSize=%2 bytes; expected %3, the difference written by others, "
                           "this run's records whole.")
                .arg(name, QString::number(found), QString::number(expected)));
        return;
    }
    if (found == expected) {
        log(QStringLiteral("Closed DataFile='%1'. Final FileSize=%2 bytes.").arg(name, QString::number(found)));
        if (removedEmpty)
            log(QStringLiteral("Removed the empty DataFile='%1'.").arg(name));
        return;
    }
    log(QStringLiteral("Closed DataFile='%1'. Write size validation failure! Expected %2 bytes but found %3 bytes!")
            .arg(name, QString::number(expected), QString::number(found)));
    postFileMessage(DiagnosticMessage::ScriptWarning,
                    QStringLiteral("Data file write validation failure! Expected %1 bytes but found %2 bytes in file '%3'")
                        .arg(QString::number(expected), QString::number(found), name));
}

void DataFileBase::keepLostFile()
{
    log(QStringLiteral("DataFile='%1' was removed or replaced while it was written.").arg(m_file.fileName()));
    m_fileLost = true;
    // An encrypted file's buffer holds the whole run already.
    if (m_encrypt)
        return;
    // The records of earlier runs went with the file too: the copy holds all of it.
    if (m_file.seek(0))
        m_lostBytes = m_file.readAll();
}

std::int64_t DataFileBase::fileSize()
{
    // A file held whole is as long as what it was given: its header is in it once.
    if (holdsWholeFile())
        return m_buffer.size();
    if (m_file.isOpen())
        return m_file.size();
    const QFileInfo info(m_path);
    if (!info.exists() || info.size() == 0)
        return 0;
    // A file that cannot be opened now keeps its size: a header written later would land mid-file.
    if (!openAppend())
        return info.size();
    const std::int64_t size = m_file.size();
    closeAppend();
    return size;
}

// ---- Saving ----

bool DataFileBase::writeWhole(const QByteArray& bytes)
{
    // A network share is a plain path here; written as given it names no share and fails into the copy.
    const QString target = withSlashes(m_path);
    WriteFileFailure failure;
    if (!writeFileBytes(target, bytes, WriteFileOptions::forDocument(nullptr, &failure))) {
        reportFileError(target, failure.fileError, failure.reason, __LINE__, kSource);
        postExecutionErrorWith(unableToSaveText(), m_fileName);
        return false;
    }
    const std::int64_t found = QFileInfo(target).size();
    if (found == bytes.size()) {
        log(QStringLiteral("Wrote DataFile='%1'. Final FileSize=%2 bytes.").arg(m_path, QString::number(found)));
        return true;
    }
    log(QStringLiteral("Wrote DataFile='%1'. File size validation failure! Expected %2 bytes but found %3 bytes!")
            .arg(m_path, QString::number(bytes.size()), QString::number(found)));
    postFileMessage(DiagnosticMessage::ScriptWarning,
                    QStringLiteral("Data file write size validation failure! Expected %1 bytes but found %2 bytes in file '%3'")
                        .arg(QString::number(bytes.size()), QString::number(found), m_path));
    return false;
}

bool DataFileBase::save()
{
    m_attempts = 0;
    if (!m_committed)
        return true;
    const auto logDataFile = [this](const QString& path) {
        // A save tried again (at shutdown) that ends where the last one did is not said twice.
        const QString shown = shownLocation(path);
        if (shown == std::exchange(m_loggedLocation, shown))
            return;
        if (Logger* logger = Logger::instance())
            logger->logMessage(DiagnosticMessage::create(DiagnosticMessage::Text, QStringLiteral("Data file: %1\n").arg(shown)));
    };
    // The message list offers the file to open as saved: it names a location only once the data are
    // there, and a local copy made in its place names itself.
    if (m_locationKind == Local) {
        const bool saved = m_encrypt ? finishCipherFile() : finishAppended();
        // Named once closed: a file set aside by another run while this one wrote it, where it is now;
        // data that could not reach it, by the local copy that holds them.
        logDataFile(!saved && !m_localCopyPath.isEmpty() ? m_localCopyPath : m_path);
        if (saved)
            postFileMessage(DiagnosticMessage::Data, shownLocation(m_path));
        return saved;
    }
    const QString shown = shownLocation(m_path);

    QByteArray bytes = m_buffer.toUtf8();
    if (bytes.isEmpty())
        return false;
    if (m_encrypt) {
        // The NUL after the text is what tells a reader that the password was right.
        QByteArray cipher;
        if (!encryptData(bytes + QByteArray(1, '\0'), keyBytes(), cipher))
            return false;
        bytes = cipher;
    }

    // Saved again after a failure (when the script ends, at shutdown): these data are in a local copy
    // already, and a server that refused them three times is not asked again; only a local copy that
    // could not be made is tried once more.
    const QByteArray digest = QCryptographicHash::hash(fallbackBytes(), QCryptographicHash::Md5);
    if (m_copyDigest == digest)
        return false;
    // The log names where the data are: data that did not reach their location are in the local copy
    // of them, where one could be made.
    const auto keepLocally = [&]() {
        const bool saved = saveFallback();
        if (m_copyDigest == digest)
            logDataFile(m_localCopyPath);
        return saved;
    };
    if (m_refusedDigest == digest)
        return keepLocally();
    // The data are on this computer's disk before the network is tried: a transfer that hangs, and a
    // second signal that ends the program while it does, must not take them along.
    finishWorkingCopy();
    if (m_locationKind == MailTo) {
        // Nothing can be sent by mail from here: the data must not count as saved.
        postExecutionErrorWith(unableToSaveText(), shown);
        return keepLocally();
    }

    const bool upload = m_locationKind == Ftp || m_locationKind == Http || m_locationKind == Https;
    if (!upload && m_locationKind != Unc)
        return reportAssertion(QStringLiteral("Invalid path scheme"), __LINE__, kSource);
    const CancellableUpload cancellable(upload && !s_uploadsAbandoned.load());

    const int maxAttempts = m_locationKind == Unc ? 1 : networkAttempts;
    for (;;) {
        if (upload && uploadsCancelled()) {
            log(QStringLiteral("Upload of DataFile='%1' cancelled.").arg(m_fileName));
            // The signal's own call (the run's end as on Ctrl+Q, and its log line) waits in the queue;
            // a run that lost its display has nothing more to take from it.
            if (!s_uploadsAbandoned.load())
                pumpOneMessage();
            break;
        }
        bool saved = false;
        bool hopeless = false;
        switch (m_locationKind) {
        case Unc:
            saved = writeWhole(bytes);
            break;
        case Ftp:
            saved = uploadFtp(bytes);
            break;
        default: {
            QUrl url;
            if (formFields(url)) {
                saved = uploadHttp(url, bytes);
            } else if (uploadAccountName().isEmpty()) {
                // Without an account no attempt can succeed: say why once, and try no more.
                postExecutionErrorWith(QStringLiteral("Must specify /userid for data location '%1'."), shown);
                postExecutionErrorWith(unableToSaveText(), m_fileName);
                hopeless = true;
            } else if (isLastAttempt()) {
                postExecutionErrorWith(unableToSaveText(), m_fileName);
            }
            break;
        }
        }
        ++m_attempts;
        if (saved) {
            dropPendingCopy();
            logDataFile(m_path);
            postFileMessage(DiagnosticMessage::Data, shown);
            return true;
        }
        if (m_attempts >= maxAttempts || hopeless)
            break;
        pauseBeforeRetry();
    }
    m_refusedDigest = digest;
    return keepLocally();
}

void DataFileBase::abandonUploads()
{
    s_uploadsAbandoned.store(true);
    if (!platform::threadCancelFlag())
        platform::setThreadCancelFlag(platform::makeCancelFlag());
    platform::threadCancelFlag()->store(true);
}

bool DataFileBase::uploadsCancelled()
{
    // The run thread's cancel flag: the runner's stop signal sets it while a transfer blocks the event
    // loop, and the transfer itself ends on it (a signal taken before the upload began leaves it clear
    // for the upload: CancellableUpload).
    return platform::threadCancelled();
}

void DataFileBase::pauseBeforeRetry()
{
    const std::int64_t frequency = platform::clockFrequency();
    const std::int64_t deadline = readCounter() + retryPauseMs * frequency / 1000;
    for (std::int64_t now = readCounter(); now < deadline && !uploadsCancelled(); now = readCounter())
        pumpOneMessageWait(qMin(100.0, double(deadline - now) * 1000.0 / double(frequency)));
}

bool DataFileBase::finishAppended()
{
    if (!m_unsaved.isEmpty()) {
        // One more try before the data goes to a copy: the disk may have room again.
        if (m_file.isOpen() || openAppend()) {
            if (writeRecords()) {
                m_unsaved.clear();
                m_writeFailing = false;
            }
        }
    }
    closeAppend();
    if (m_fileLost) {
        reportWriteFailure();
        return saveFallback();
    }
    if (m_unsaved.isEmpty())
        return !m_syncFailed; // the records are in the file, but not known to be on the device
    return saveFallback();
}

bool DataFileBase::finishCipherFile()
{
    endCipherStream();
    const bool written = !m_cipherBroken && flushUnsent();
    closeAppend();
    if (m_fileLost)
        reportWriteFailure();
    else if (written)
        return !m_syncFailed;
    return saveFallback();
}

bool DataFileBase::holdsWholeFile() const
{
    return m_locationKind != Local || m_encrypt;
}

QByteArray DataFileBase::fallbackBytes() const
{
    if (m_locationKind == Local && !m_encrypt) {
        if (!m_lostBytes.isEmpty())
            return m_lostBytes + m_unsaved.toUtf8();
        QString text = m_unsaved;
        if (!m_header.isEmpty() && !text.startsWith(m_header))
            text.prepend(m_header);
        return text.toUtf8();
    }
    const QByteArray plain = m_buffer.toUtf8();
    if (!m_encrypt)
        return plain;
    QByteArray cipher;
    if (!encryptData(plain + QByteArray(1, '\0'), keyBytes(), cipher))
        return QByteArray();
    return cipher;
}

QString DataFileBase::localFolder() const
{
    const QString folder = scriptBaseFolder(currentScript);
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder).isWritable())
        return folder;
    return QString();
}

QString DataFileBase::storeCopy(const QByteArray& bytes, QString& tried, QString& detail, QFile* keepOpen) const
{
    QStringList folders;
    const QString scriptFolder = localFolder();
    if (!scriptFolder.isEmpty())
        folders << scriptFolder;
    const QString home = platform::dataHome();
    if (!home.isEmpty())
        folders << QDir(home).filePath(QStringLiteral("Vortelan/Data"));

    const QString name = copyName();
    detail = QStringLiteral("No folder for a local copy.");
    for (const QString& folder : qAsConst(folders)) {
        if (keepOpen && m_copyRefusedFolders.contains(QFileInfo(folder).absoluteFilePath()))
            continue;
        if (!QFileInfo(folder).isDir()) {
            if (!QDir().mkpath(folder)) {
                tried = folder;
                detail = QStringLiteral("The folder could not be made.");
                continue;
            }
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        tried = freePath(folder, name);
        if (!keepOpen) {
            if (writeNewFile(tried, bytes, detail))
                return tried;
            continue;
        }
        keepOpen->setFileName(tried);
        // Not opened for appending: an enciphered copy's last byte is written over by the next record.
        if (keepOpen->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return tried;
        detail = keepOpen->errorString();
    }
    return QString();
}

QString DataFileBase::copyName() const
{
    const QString name = m_fileName.isEmpty() ? QStringLiteral("data.%1").arg(extension()) : m_fileName;
    // Every file system here takes names of up to 255 bytes; room is left for the "_N" that a name
    // already taken gets. A longer name loses characters at the end of its base name, so that the
    // time stamp and the extension after it stay.
    constexpr int maxNameBytes = 255 - 8;
    if (name.toLocal8Bit().size() <= maxNameBytes)
        return name;
    const bool baseFirst = !m_baseName.isEmpty() && name.startsWith(m_baseName);
    const QString tail = baseFirst ? name.mid(m_baseName.size()) : name.mid(qMax(0, name.lastIndexOf(QLatin1Char('.'))));
    QString base = name.left(name.size() - tail.size());
    while (!base.isEmpty() && (base + tail).toLocal8Bit().size() > maxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate())
            base.chop(1);
    }
    return base + tail;
}

void DataFileBase::keepPendingCopy(const QByteArray& bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    if (!m_pendingCopyPath.isEmpty() && digest == m_pendingCopyDigest)
        return;
    QString tried;
    QString detail;
    const QString written = storeCopy(bytes, tried, detail);
    // An older copy goes only once the new one, which holds its records too, is on disk.
    if (written.isEmpty())
        return;
    dropPendingCopy();
    m_pendingCopyPath = written;
    m_pendingCopyDigest = digest;
}

void DataFileBase::dropPendingCopy()
{
    if (!m_pendingCopyPath.isEmpty())
        QFile::remove(m_pendingCopyPath);
    m_pendingCopyPath.clear();
    m_pendingCopyDigest.clear();
}

bool DataFileBase::writeLocalCopy(const QByteArray& bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // Saved again at shutdown: the same data need no second copy.
    if (!m_copyDigest.isEmpty() && digest == m_copyDigest)
        return true;

    QString tried;
    QString detail;
    // The copy made before the upload holds these very bytes: it is the local copy now.
    QString written;
    if (!m_pendingCopyPath.isEmpty() && digest == m_pendingCopyDigest) {
        written = std::exchange(m_pendingCopyPath, QString());
        m_pendingCopyDigest.clear();
    } else {
        written = storeCopy(bytes, tried, detail);
        // An older copy stays when the new one could not be written: it is all there is.
        if (!written.isEmpty())
            dropPendingCopy();
    }
    if (!written.isEmpty()) {
        // A later save's copy holds every record of the one before (the buffer only grows): one copy
        // stays for the file, under the name the first one took.
        if (holdsWholeFile() && !m_localCopyPath.isEmpty() && m_localCopyPath != written && QFile::remove(m_localCopyPath)
            && QFile::rename(written, m_localCopyPath))
            written = m_localCopyPath;
        m_localCopyPath = written;
        m_copyDigest = digest;
        m_failedCopyDigest.clear();
        // The records that reached the file before writing failed (a disk that filled) stay there:
        // the copy holds only the rest, and both places are named.
        const bool split = isPlainAppended() && !m_fileLost && m_guard.isFileChecked();
        const QString savedText = split ? QStringLiteral("The data were saved locally to '%1'; the records written "
                                                         "before it are in '%2'.")
                                              .arg(written, shownLocation(m_path))
                                        : QStringLiteral("The data were saved locally to '%1'.").arg(written);
        postNewDiagnosticMessage(DiagnosticMessage::ExecutionError, savedText,
                                 m_owner ? m_owner->typeId() : -1, m_owner ? m_owner->name() : QString(),
                                 QStringLiteral("file"));
        postFileMessage(DiagnosticMessage::Data, written);
        log(QStringLiteral("Wrote DataFile='%1'. Final FileSize=%2 bytes.").arg(written, QString::number(bytes.size())));
        if (Script* script = currentScript)
            ++script->errorCount;
        return true;
    }
    // Tried again at every later save (the disk may have room then), but said once.
    if (digest == std::exchange(m_failedCopyDigest, digest))
        return false;
    postNewDiagnosticMessage(DiagnosticMessage::ExecutionError,
                             QStringLiteral("The data could not be saved locally either: '%1'. %2").arg(tried, detail),
                             m_owner ? m_owner->typeId() : -1, m_owner ? m_owner->name() : QString(),
                             QStringLiteral("file"));
    if (Script* script = currentScript)
        ++script->errorCount;
    return false;
}

bool DataFileBase::formFields(QUrl& url)
{
    url = QUrl(m_path);
    const Script* script = currentScript;
    UploadDescription upload;
    upload.extension = QLatin1Char('.') + extension();
    upload.altName = m_baseName;
    upload.signatureKey = uploadSignatureKey();
    upload.scriptPath = uploadScriptPath();
    upload.accountName = uploadAccountName();
    upload.groupId = script ? script->groupId : QString();
    upload.subjectId = script ? script->subjectId : QString();
    if (upload.altName.isEmpty() || upload.scriptPath.isEmpty() || upload.accountName.isEmpty())
        return false;
    url = addUploadQueryItems(url, upload);
    return true;
}

const DataStream* DataFileBase::ownAccountStream() const
{
    const auto* stream = dynamic_cast<const DataStream*>(m_owner);
    return stream && stream->hasOwnUploadAccount() && !stream->userId.isEmpty() ? stream : nullptr;
}

bool DataFileBase::lacksUploadAccount() const
{
    return (m_locationKind == Http || m_locationKind == Https) && uploadAccountName().isEmpty();
}

QString DataFileBase::uploadAccountName() const
{
    if (const DataStream* own = ownAccountStream())
        return own->userId;
    const Script* script = currentScript;
    if (!script)
        return QString();
    if (!script->accountName.isEmpty())
        return script->accountName;
    return script->_defaultDataManager ? script->_defaultDataManager->userId : QString();
}

QString DataFileBase::uploadScriptPath()
{
    const QString launched = launchLocation();
    if (!launched.isEmpty())
        return launched;
    const Script* script = currentScript;
    if (!script)
        return QString();
    const QString own = script->scriptLocation.isEmpty() ? script->scriptPath : script->scriptLocation;
    return shownLocation(own).toLower();
}

void DataFileBase::uploadCredentials(QString& user, QString& password) const
{
    const Script* script = currentScript;
    const DataStream* own = ownAccountStream();
    const DataStream* data = own ? own : script ? script->_defaultDataManager : nullptr;
    user = data ? data->userId : QString();
    password = data ? data->password : QString();
}

bool DataFileBase::isLastAttempt() const
{
    return m_attempts + 1 >= networkAttempts;
}

// ---- Capture files ----

namespace {

// The element whose page list is being shown, and the page shown; the instruct element's type name
// for either when there is none.
QString instructionOwnerName()
{
    Element* owner = currentScript ? currentScript->instructionPageOwner : nullptr;
    return owner ? owner->qualifiedName() : QStringLiteral("instruct");
}

QString instructionPageName()
{
    Element* page = currentScript ? currentScript->instructionPage : nullptr;
    return page && page->isNamed() ? page->qualifiedName() : QStringLiteral("instruct");
}

bool makeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(folder)) {
            postExecutionErrorWith(QStringLiteral("Failed to create output directory: '%1'"), folder);
            return false;
        }
        return true;
    }
    if (!info.isDir()) {
        postExecutionErrorWith(QStringLiteral("Output directory is not a directory: '%1'"), folder);
        return false;
    }
    if (!info.isReadable() || !info.isExecutable()) {
        postExecutionErrorWith(QStringLiteral("Can not access output directory: '%1'"), folder);
        return false;
    }
    return true;
}

// A block's run position as its own property gives it; "0" for an element without one.
QString ownNumber(Element* element, int propertyId)
{
    Property* property = element->findOwnProperty(propertyId);
    return property ? QString::number(ExpressionValue(property->getValue()).toInt64()) : QStringLiteral("0");
}

} // namespace

bool makeCaptureFilePath(QString& outPath, const QString& folder, const QString& extension, bool takeName,
                         bool* madeFile)
{
    if (madeFile)
        *madeFile = false;
    Script* script = currentScript;
    if (!script || !script->_defaultDataManager)
        return reportAssertion(QStringLiteral("currentScript->_defaultDataManager failed"), __LINE__, kSource);
    const QString dataPath = script->_defaultDataManager->dataFilePath();
    // Data that go to a server leave no folder here: their captures go where their local copies would.
    QString dataFolder;
    if (locationType(dataPath) == LocationType::LocalPath)
        dataFolder = QFileInfo(withSlashes(dataPath)).absolutePath();
    else if (isWebLocation(dataPath) && !platform::dataHome().isEmpty())
        dataFolder = QDir(platform::dataHome()).filePath(QStringLiteral("Vortelan/Data"));
    if (dataPath.isEmpty() || dataFolder.isEmpty())
        return reportAssertion(QStringLiteral("local data file path failed"), __LINE__, kSource);

    QString base;
    baseNameOf(dataPath, base);
    // A file of its own per run carries the subject id and the run's stamp after the name it was
    // given: they stay whole, dots and all (a base name would end at the id's first dot).
    const QString given = script->_defaultDataManager->dataFileBaseName();
    QString dataName;
    fileNameOf(dataPath, dataName);
    if (locationType(dataPath) == LocationType::LocalPath && !given.isEmpty() && dataName.startsWith(given)
        && dataName.size() > given.size() && dataName.at(given.size()) == QLatin1Char('_')) {
        QString runPart = dataName.mid(given.size());
        if (const int point = runPart.lastIndexOf(QLatin1Char('.')); point >= 0)
            runPart.truncate(point);
        base = QFileInfo(given).baseName() + runPart;
    }
    base.remove(QLatin1Char('_'));
    const QString time = QString(script->startTime).remove(QLatin1Char(':'));
    const QString subject = DataFileBase::fileNamePart(script->subjectId);
    const QString date = DataFileBase::fileNamePart(script->startDate);

    QString tail;
    if (script->currentTrial) {
        std::int32_t blockNumber = 0;
        std::int32_t trialNumber = 0;
        script->_defaultDataManager->runNumbers(script->currentTrial, blockNumber, trialNumber);
        tail = QStringLiteral("_%1_%2_%3_%4.%5")
                   .arg(date, time, QString::number(blockNumber), QString::number(trialNumber), extension);
    } else if (script->currentBlock) {
        tail = QStringLiteral("_%1_%2_%3_%4_%5_%6.%7")
                   .arg(date, time, ownNumber(script->currentBlock, PropertyId::currentblocknumber),
                        ownNumber(script->currentBlock, PropertyId::currenttrialnumber),
                        DataFileBase::fileNamePart(instructionOwnerName()),
                        DataFileBase::fileNamePart(instructionPageName()), extension);
    } else {
        tail = QStringLiteral("_%1_%2_%3_%4.%5")
                   .arg(date, time, DataFileBase::fileNamePart(instructionOwnerName()),
                        DataFileBase::fileNamePart(instructionPageName()), extension);
    }
    // A long subject id is cut to what the file system takes.
    const QString name = fittedFileName(QString(), QStringLiteral("%1_%2").arg(base, subject), tail);

    const QString subfolder = QDir::cleanPath(QDir(dataFolder).filePath(DataFileBase::fileNamePart(folder)));
    if (!makeFolder(subfolder))
        return false;
    // Runs in the same second (a batch running a script again, machines of one lab sharing the folder
    // under one id) never overwrite each other's captures: the name is taken by making the file, which
    // only one of them can; the capture then takes its place.
    QString path;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = DataFileBase::freePath(subfolder, name);
        if (QFileInfo(path).absolutePath() != subfolder)
            return reportAssertion(QStringLiteral("path inside capture folder failed"), __LINE__, kSource);
        if (!takeName)
            break;
        QFile reserved(path);
        // A folder that takes no new file says so when the capture is written.
        if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (madeFile)
                *madeFile = true;
            break;
        }
        if (!QFileInfo::exists(path))
            break;
    }
    outPath = path;
    return true;
}

} // namespace vortelan
