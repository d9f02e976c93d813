#include "runtime/data/SharedFileGuard.h"

#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/model/Script.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("SharedFileGuard");

} // namespace

namespace {

// FNV-1a over bytes, going on from digest: a stretch's digest grows with its blocks.
constexpr std::uint64_t digestStart = 14695981039346656037ULL;

std::uint64_t extendDigest(std::uint64_t digest, const char* bytes, std::int64_t size)
{
    for (std::int64_t i = 0; i < size; ++i) {
        digest ^= static_cast<unsigned char>(bytes[i]);
        digest *= 1099511628211ULL;
    }
    return digest;
}

} // namespace

void SharedFileGuard::setRecordLayout(int columnCount, const QString& delimiter)
{
    m_columnCount = columnCount;
    m_delimiter = delimiter;
}

bool SharedFileGuard::lockForRecords(std::unique_ptr<platform::ExclusiveFileLock>& lock)
{
    // Each round follows a file that another run set aside, or that this run set aside, to the
    // file at the name now; a name that keeps changing hands is taken as it is after a few.
    constexpr int rounds = 8;
    for (int round = 1;; ++round) {
        lock = std::make_unique<platform::ExclusiveFileLock>(m_data.m_file.handle());
        if (m_fileChecked || round == rounds)
            return true;
        if (!platform::namesOpenFile(m_data.m_path, m_data.m_file.handle())) {
            lock.reset();
            m_data.dropOpenFile();
            if (!m_data.openPathForAppending(false))
                return false;
            continue;
        }
        switch (checkOpenFile()) {
        case FileCheck::Usable:
            return true;
        case FileCheck::Replaced:
            lock.reset();
            continue;
        case FileCheck::Failed:
            lock.reset();
            return false;
        }
    }
}

SharedFileGuard::FileCheck SharedFileGuard::checkOpenFile()
{
    const std::int64_t size = m_data.m_file.size();
    // Nothing of this run is in it yet: whatever it holds came before.
    m_data.m_sizeAtOpen = size;
    m_data.m_bytesWritten = 0;
    if (size == 0)
        return FileCheck::Usable;

    bool valid = false;
    if (size <= 2) {
        m_data.log(QStringLiteral("Invalid content length of %1 byte(s) for DataFile='%2'!").arg(QString::number(size), m_data.m_path));
    } else if (!m_data.m_file.seek(size - 2)) {
        m_data.log(QStringLiteral("Failed seek to validate data from DataFile='%1'. Error: %2").arg(m_data.m_path, m_data.m_file.errorString()));
    } else {
        const QByteArray tail = m_data.m_file.read(2);
        if (tail.size() != 2)
            m_data.log(QStringLiteral("Failed to read validation data from DataFile='%1'. Error: %2").arg(m_data.m_path, m_data.m_file.errorString()));
        else if (tail != "\r\n")
            m_data.log(QStringLiteral("Found invalid line termination at end of DataFile='%1'.").arg(m_data.m_path));
        else
            valid = m_data.m_file.seek(size);
    }
    // Records under another layout's column names would be read as that layout's: a file whose
    // header is not this run's own is set aside as a damaged one is.
    if (valid && !firstLineFits()) {
        if (!m_data.m_header.isEmpty())
            m_data.log(QStringLiteral("Found a header other than this run's in DataFile='%1'.").arg(m_data.m_path));
        else
            m_data.log(QStringLiteral("Found records of other than %1 cells in DataFile='%2'.").arg(QString::number(m_columnCount), m_data.m_path));
        valid = false;
    }
    if (valid)
        return FileCheck::Usable;

    m_data.log(QStringLiteral("Closed invalid DataFile='%1'. Final FileSize=%2 bytes!").arg(m_data.m_path, QString::number(size)));
    // The stamp its new name takes is this run's; the log keeps when its data were written too.
    const QDateTime lastWritten = QFileInfo(m_data.m_path).lastModified();
    QString renamed;
    // Renamed while its lock is held: a run waiting for it finds the name free and looks again.
    int error = 0;
    const bool moved = setAside(renamed, error);
    m_data.dropOpenFile();
    if (!moved) {
        // The file stays as it was; this run's records must still go somewhere.
        const QString kept = m_data.m_path;
        if (!openRunFile())
            return FileCheck::Failed;
        const QString text = QStringLiteral("The data file '%1' holds other data and could not be set aside (%2): "
                                            "the data of this run are written to '%3'.")
                                 .arg(kept, renameRefusal(kept, error), m_data.m_path);
        m_data.log(text);
        m_data.postFileMessage(DiagnosticMessage::ScriptWarning, text);
        return FileCheck::Replaced;
    }
    const QString renamedText = QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(m_data.m_path, renamed);
    m_data.postFileMessage(DiagnosticMessage::ScriptWarning, renamedText);
    m_data.postFileMessage(DiagnosticMessage::Data, renamed);
    const QString stampFormat = QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz");
    m_data.log(renamedText
        + QStringLiteral(" Its name holds %1, the start of the run that set it aside; its data were last written at %2.")
              .arg(m_data.m_timeStamp, QLocale::c().toString(lastWritten, stampFormat)));
    // Not emptied: another run may have begun the new file already.
    return m_data.openPathForAppending(true) ? FileCheck::Replaced : FileCheck::Failed;
}

namespace {

// A header line as compared: without its line end and the blanks and tabs before it.
QByteArray comparableHeader(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r') || line.endsWith(' ') || line.endsWith('\t'))
        line.chop(1);
    return line;
}

} // namespace

bool SharedFileGuard::firstLineFits()
{
    const QByteArray header = m_data.m_header.toUtf8();
    if (header.isEmpty() && m_columnCount <= 0)
        return true;
    // Enough for this run's header after a byte-order mark, with room for blanks an editor left.
    constexpr int slack = 4096;
    const int limit = header.isEmpty() ? 1 << 20 : header.size() + slack;
    if (!m_data.m_file.seek(0))
        return false;
    QByteArray line = m_data.m_file.read(limit);
    m_data.m_file.seek(m_data.m_file.size());
    const int end = line.indexOf('\n');
    if (end < 0)
        return false;
    line.truncate(end + 1);
    // An editor that saved the file again may have put a byte-order mark before it.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    if (!header.isEmpty())
        return comparableHeader(line) == comparableHeader(header);
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    const QByteArray delimiter = m_delimiter.toUtf8();
    return delimiter.isEmpty() || line.count(delimiter) + 1 == m_columnCount;
}

bool SharedFileGuard::setAside(QString& renamed, int& error)
{
    const QFileInfo info(m_data.m_path);
    // Two files set aside by one run (two streams of it met one name) keep their stamp and a number.
    // Only renamed: a copy where the rename fails would stay beside the file for good.
    for (int n = 0; n < 1000; ++n) {
        const QString stamp = n == 0 ? m_data.m_timeStamp : QStringLiteral("%1_%2").arg(m_data.m_timeStamp).arg(n);
        renamed = info.dir().filePath(QStringLiteral("%1_%2.altered.%3").arg(info.completeBaseName(), stamp, info.suffix()));
        error = platform::renameToFreeName(m_data.m_path, renamed);
        if (error == 0)
            return true;
        if (error != EEXIST)
            return false;
    }
    return false;
}

QString SharedFileGuard::renameRefusal(const QString& path, int error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (platform::isAppendOnlyFolder(folder))
        return QStringLiteral("the folder '%1' takes new files but no removals").arg(folder);
    if (platform::isOthersFileInStickyFolder(path))
        return QStringLiteral("it belongs to another user, and in the folder '%1' only a file's owner may rename it").arg(folder);
    if (error == EROFS || error == EACCES || error == EPERM)
        return QStringLiteral("the folder '%1' is read-only").arg(folder);
    QString text = platform::lastErrorText(error);
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

bool SharedFileGuard::openRunFile()
{
    const QString path = DataFileBase::freePath(QFileInfo(m_data.m_path).absolutePath(), m_data.runFileName());
    m_data.m_file.setFileName(path);
    if (!m_data.m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        reportFileError(m_data.m_file, __LINE__, kSource);
        postExecutionErrorWith(QStringLiteral("Vortelan could not open the data file for writing. %1"), m_data.m_fileName);
        return false;
    }
    m_data.m_path = path;
    fileNameOf(m_data.m_path, m_data.m_fileName);
    m_data.m_madeAtOpen = true;
    m_data.m_sizeAtOpen = 0;
    m_data.m_bytesWritten = 0;
    m_data.log(QStringLiteral("Opened new DataFile='%1'. FileSize=%2 bytes.").arg(m_data.m_path, QString::number(0)));
    return true;
}

void SharedFileGuard::noteWrittenBlock(const QByteArray& bytes, std::int64_t end)
{
    const std::int64_t offset = end - bytes.size();
    if (offset < 0)
        return;
    if (!m_stretches.isEmpty() && m_stretches.last().offset + m_stretches.last().size == offset) {
        WrittenStretch& last = m_stretches.last();
        last.size += bytes.size();
        last.digest = extendDigest(last.digest, bytes.constData(), bytes.size());
        return;
    }
    m_stretches.append({offset, bytes.size(), extendDigest(digestStart, bytes.constData(), bytes.size())});
}

bool SharedFileGuard::creditOtherRuns()
{
    // Appended under the lock since this run's last write: other runs' records, which are no
    // failure of this run's writes and which a failed write must not cut away.
    const std::int64_t size = m_data.m_file.size();
    const std::int64_t mine = m_data.m_sizeAtOpen + m_data.m_bytesWritten + m_data.m_endMark.size();
    if (size <= mine)
        return false;
    m_data.m_sizeAtOpen += size - mine;
    return true;
}

QByteArray SharedFileGuard::endOfOthersLine()
{
    const std::int64_t size = m_data.m_file.size();
    if (size == 0 || !m_data.m_file.seek(size - qMin<std::int64_t>(size, 2)))
        return QByteArray();
    const QByteArray tail = m_data.m_file.read(2);
    m_data.m_file.seek(m_data.m_file.size());
    // A line ended by a line feed alone is ended.
    if (tail.isEmpty() || tail.endsWith('\n'))
        return QByteArray();
    m_data.log(QStringLiteral("Found a line without its end at the end of DataFile='%1'; it is ended before this run's record.")
            .arg(m_data.m_path));
    return tail.endsWith('\r') ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
}

void SharedFileGuard::followMovedFile(const QString& moved)
{
    m_data.log(QStringLiteral("DataFile='%1' was set aside as '%2' while this run wrote it; this run's records are there.")
            .arg(m_data.m_file.fileName(), moved));
    m_data.postFileMessage(DiagnosticMessage::ScriptWarning, QStringLiteral("Data of this run are written to '%1'.").arg(moved));
    m_data.m_path = moved;
    fileNameOf(m_data.m_path, m_data.m_fileName);
}

bool SharedFileGuard::ownBlocksWhole()
{
    if (m_stretches.isEmpty())
        return false;
    const std::int64_t size = m_data.m_file.size();
    constexpr std::int64_t chunk = 1 << 20;
    bool whole = true;
    for (const WrittenStretch& stretch : qAsConst(m_stretches)) {
        if (stretch.offset + stretch.size > size || !m_data.m_file.seek(stretch.offset)) {
            whole = false;
            break;
        }
        std::uint64_t digest = digestStart;
        for (std::int64_t done = 0; whole && done < stretch.size;) {
            const QByteArray bytes = m_data.m_file.read(qMin(chunk, stretch.size - done));
            whole = !bytes.isEmpty();
            digest = extendDigest(digest, bytes.constData(), bytes.size());
            done += bytes.size();
        }
        if (!whole || digest != stretch.digest) {
            whole = false;
            break;
        }
    }
    m_data.m_file.seek(size);
    return whole;
}

} // namespace vortelan
