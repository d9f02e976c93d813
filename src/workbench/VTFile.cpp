#include "workbench/VTFile.h"

#include "runtime/base/BuildContext.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <filesystem>

#include <sys/stat.h>

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

const QHash<QString, int>& extensionKinds()
{
    static const QHash<QString, int> kinds = {
        {QStringLiteral("vtx"), ScriptDocument},  {QStringLiteral("vtxc"), ScriptDocument},
        {QStringLiteral("exp"), ScriptDocument},  {QStringLiteral("vrt"), ScriptDocument},
        {QStringLiteral("vtdat"), DataDocument},  {QStringLiteral("vtdatc"), DataDocument},
        {QStringLiteral("dat"), DataDocument},    {QStringLiteral("log"), LogDocument},
        {QStringLiteral("vtzip"), PackageDocument},
    };
    return kinds;
}

// Two sums of different kinds side by side: a change that one of them misses the other finds. Both
// run at gigabytes a second, so a large data file's save hardly notices them.
quint64 contentChecksum(const QByteArray& bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    uLong adler = adler32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.constData());
    qint64 left = bytes.size();
    while (left > 0) {
        const uInt chunk = uInt(qMin<qint64>(left, 1 << 30));
        crc = crc32(crc, data, chunk);
        adler = adler32(adler, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return (quint64(crc & 0xffffffffu) << 32) | quint64(adler & 0xffffffffu);
}

bool isLocalFile(const QString& path)
{
    return !path.isEmpty() && !path.contains(QLatin1String("://")) && QFileInfo(path).isAbsolute();
}

} // namespace

VTFile::VTFile(const QString& path) : m_path(path), m_documentType(kindOf(path)) {}

VTFile::~VTFile() = default;

VTFilePtr VTFile::create(const QString& path)
{
    const QString suffix = vortelan::suffixOfLocation(path).toLower();
    if (extensionKinds().contains(suffix) && vortelan::isEncryptedSuffix(suffix))
        return VTFilePtr(new VTencryptedFile(path));
    return VTFilePtr(new VTFile(path));
}

int VTFile::kindOf(const QString& path)
{
    // A web location's query or fragment ("s.vtx?v=2") is no part of its suffix.
    return extensionKinds().value(vortelan::suffixOfLocation(path).toLower(), UnknownDocument);
}

bool VTFile::isPackage(const QString& path)
{
    return vortelan::suffixOfLocation(path).compare(QLatin1String("vtzip"), Qt::CaseInsensitive) == 0;
}

QString VTFile::text() const
{
    if (m_hasText)
        return m_text;
    QString decoded;
    vortelan::decodeText(m_bytes, decoded,
                         vortelan::isCurrentFormatFile(m_path) ? vortelan::Utf8Only : vortelan::LocaleThenUtf8ThenAny);
    return decoded;
}

bool VTFile::load()
{
    m_text.clear();
    m_hasText = false;
    m_bytes.clear();
    m_errorText.clear();
    {
        // The opener's own message quotes the reason; the message list gets no reader's internals.
        const vortelan::FileErrorsNotedOnly noted;
        if (vortelan::readDocumentLocation(m_bytes, m_path))
            return true;
    }
    m_errorText = vortelan::lastErrorDetail;
    return false;
}

int VTFile::decrypt(const QString&)
{
    return 1;
}

bool VTFile::encrypt(const QString&)
{
    return false;
}

void VTFile::setText(const QString& text, const vortelan::CodePageInfo& encoding)
{
    m_text = text;
    m_encoding = encoding;
    m_hasText = true;
}

QString VTencryptedFile::text() const
{
    return m_decrypted || m_hasText ? VTFile::text() : QString();
}

bool VTencryptedFile::load()
{
    m_decrypted = false;
    return VTFile::load();
}

int VTencryptedFile::decrypt(const QString& password)
{
    bool empty = false;
    if (!vortelan::decipherScript(m_bytes, password, empty) && !empty)
        return 2;
    // The plain content ends with the one NUL every writer appends; a file of no bytes at all has
    // nothing to protect and opens as an empty script.
    if (!empty)
        m_bytes.chop(1);
    m_decrypted = true;
    m_password = password;
    const char* data = m_bytes.constData();
    const void* nul = std::memchr(data, '\0', size_t(m_bytes.size()));
    const int length = nul ? int(static_cast<const char*>(nul) - data) : m_bytes.size();
    m_documentType = detectDocumentType(QString::fromLatin1(data, length));
    return 0;
}

bool VTencryptedFile::encrypt(const QString& password)
{
    m_errorText.clear();
    QByteArray cipher;
    if (!vortelan::encryptData(m_bytes + QByteArray(1, '\0'), vortelan::passwordBytes(password), cipher)) {
        m_errorText = QStringLiteral("Unable to encrypt '%1'.").arg(m_path);
        return false;
    }
    m_bytes = cipher;
    return true;
}

int detectDocumentType(const QString& text)
{
    int currentTabs = 0;
    int lastTabs = 0;
    int matches = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t')) {
            ++currentTabs;
        } else if (c == QLatin1Char('\n')) {
            if (lastTabs > 0) {
                if (currentTabs != lastTabs)
                    return ScriptDocument;
                if (++matches == 3)
                    return DataDocument;
            }
            lastTabs = currentTabs;
            currentTabs = 0;
        }
    }
    return ScriptDocument;
}

bool fileSizeAndTime(const QString& path, qint64& size, qint64& modified)
{
    const DiskEntry entry = DiskEntry::at(path);
    if (entry.type != int(std::filesystem::file_type::regular))
        return false;
    size = entry.size;
    modified = entry.modified;
    return true;
}

DiskEntry DiskEntry::at(const QString& path)
{
    using std::filesystem::file_type;
    // One look: the kind, the size and the time all come from the same moment.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // Something there that could not be looked at is told from nothing.
        return DiskEntry{int(errno == ENOENT || errno == ENOTDIR ? file_type::not_found : file_type::none), 0, 0};
    }
    DiskEntry entry;
    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
        entry.type = int(file_type::regular);
        entry.size = qint64(status.st_size);
        break;
    case S_IFDIR:
        entry.type = int(file_type::directory);
        break;
    case S_IFBLK:
        entry.type = int(file_type::block);
        break;
    case S_IFCHR:
        entry.type = int(file_type::character);
        break;
    case S_IFIFO:
        entry.type = int(file_type::fifo);
        break;
    case S_IFSOCK:
        entry.type = int(file_type::socket);
        break;
    default:
        entry.type = int(file_type::unknown);
        break;
    }
    entry.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return entry;
}

FileStamp FileStamp::of(const QString& path, const QByteArray& bytes)
{
    FileStamp stamp;
    qint64 size = 0;
    if (!isLocalFile(path) || !fileSizeAndTime(path, size, stamp.m_modified))
        return FileStamp();
    stamp.m_path = path;
    // The bytes in hand, not the file's size now: should the file have grown between the read and
    // this look, the next comparison finds it changed, as it is.
    stamp.m_size = bytes.size();
    stamp.m_checksum = contentChecksum(bytes);
    return stamp;
}

FileStamp::Change FileStamp::compareWithDisk()
{
    if (!isKnown())
        return Unchanged;
    qint64 size = 0;
    qint64 modified = 0;
    if (!fileSizeAndTime(m_path, size, modified))
        return QFileInfo::exists(m_path) ? Changed : Missing;
    if (size != m_size)
        return Changed;
    if (modified == m_modified)
        return Unchanged;
    // Touched, or rewritten with as many bytes: only the bytes tell.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return Changed;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != m_size || contentChecksum(bytes) != m_checksum)
        return Changed;
    m_modified = modified;
    return Unchanged;
}
