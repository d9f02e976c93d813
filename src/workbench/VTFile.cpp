#include "workbench/VTFile.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"

#include <QFileInfo>
#include <QHash>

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

} // namespace

VTFile::VTFile(const QString& path) : m_path(path), m_documentType(kindOf(path)) {}

VTFile::~VTFile() = default;

VTFilePtr VTFile::create(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (extensionKinds().contains(suffix) && vortelan::isEncryptedSuffix(suffix))
        return VTFilePtr(new VTencryptedFile(path));
    return VTFilePtr(new VTFile(path));
}

int VTFile::kindOf(const QString& path)
{
    return extensionKinds().value(QFileInfo(path).suffix().toLower(), UnknownDocument);
}

bool VTFile::isPackage(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("vtzip"), Qt::CaseInsensitive) == 0;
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
    if (vortelan::readDocumentLocation(m_bytes, m_path))
        return true;
    if (QFileInfo::exists(m_path))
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
