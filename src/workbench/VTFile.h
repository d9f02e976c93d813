#pragma once

#include "runtime/base/TextEncoding.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

// The kinds of document the workbench knows. The values are stored with open documents and compared
// by the main window, so they never change.
enum DocumentType : int {
    UnknownDocument = -1,
    DataDocument = 0,
    ScriptDocument = 1,
    LogDocument = 2,
    PackageDocument = 3,
    StartPageDocument = 4,
};

class VTFile;
using VTFilePtr = QSharedPointer<VTFile>;

// One file that the workbench opens or saves as a document: its location, its kind, its bytes and
// their text. Always held through a VTFilePtr.
class VTFile
{
public:
    virtual ~VTFile();

    // A plain or an enciphered file for the path, by its extension; nothing is read yet.
    static VTFilePtr create(const QString& path);
    // The document kind of the path's extension (after its last dot, any letter case);
    // UnknownDocument when the extension is not one of the workbench's.
    static int kindOf(const QString& path);
    static bool isPackage(const QString& path);

    // The text set by the opener; until then the bytes decoded afresh (UTF-8 for the current
    // formats, else the locale's encoding, UTF-8, then any that fits), empty when nothing fits.
    virtual QString text() const;
    virtual bool isEncrypted() const { return false; }
    // Reads the location (a regular file, or an ftp, http or https URL) into bytes; false when it
    // cannot. A pipe, a device or a folder is refused at once: it would be read for ever, or not at all.
    virtual bool load();
    // 0 deciphered, 1 the cipher failed, 2 the password is wrong. A plain file answers 1.
    virtual int decrypt(const QString& password);
    // Replaces the bytes with their cipher; false (bytes unchanged) when that fails. A plain file
    // answers false.
    virtual bool encrypt(const QString& password);

    QString path() const { return m_path; }
    int documentType() const { return m_documentType; }
    QByteArray bytes() const { return m_bytes; }
    void setBytes(const QByteArray& bytes) { m_bytes = bytes; }
    bool hasText() const { return m_hasText; }
    // The decoded text, and the encoding that decoded it (a legacy file is saved back in it).
    void setText(const QString& text, const vortelan::CodePageInfo& encoding);
    vortelan::CodePageInfo encoding() const { return m_encoding; }
    QString password() const { return m_password; }
    // Why the last encrypt failed, or why the last load failed for a file that is there.
    QString errorText() const { return m_errorText; }

protected:
    explicit VTFile(const QString& path);

    QString m_path;
    int m_documentType = UnknownDocument;
    QString m_text;
    QByteArray m_bytes;
    bool m_hasText = true;
    QString m_password;
    vortelan::CodePageInfo m_encoding;
    QString m_errorText;
};

// A password-protected file ("vtxc", "vtdatc", "vrt"): the cipher of its plain bytes and one NUL.
class VTencryptedFile : public VTFile
{
public:
    explicit VTencryptedFile(const QString& path) : VTFile(path) {}

    QString text() const override;
    bool isEncrypted() const override { return true; }
    bool load() override;
    int decrypt(const QString& password) override;
    bool encrypt(const QString& password) override;

    bool isDecrypted() const { return m_decrypted; }

private:
    bool m_decrypted = false;
};

// A document's file as the workbench last read or wrote it, so that a save can tell whether another
// program (a run appending records, another editor, a checkout) has changed it since. Only a local
// file has one; a web location or a new document has none, and nothing is compared for it.
class FileStamp
{
public:
    enum Change {
        // Nothing is known, or the file holds what was read or written (a touch with the same bytes
        // included).
        Unchanged,
        Changed,
        // Deleted or moved away.
        Missing,
    };

    FileStamp() = default;
    // The file at path as it holds these bytes, which were just read from it or written to it; no
    // stamp for a path that is not a local file.
    static FileStamp of(const QString& path, const QByteArray& bytes);

    bool isKnown() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The file on disk now against the stamp. Costs a look at the file's size and time; its bytes are
    // read only when the size is the same and the time is not. A file touched with the same bytes
    // takes its new time into the stamp, so that the next look is a look again.
    Change compareWithDisk();

private:
    QString m_path;
    qint64 m_size = -1;
    // In nanoseconds: a program that rewrites the file within the same millisecond still moves it.
    qint64 m_modified = 0;
    quint64 m_checksum = 0;
};

// The file's size and modification time in nanoseconds; false when there is no regular file at path.
bool fileSizeAndTime(const QString& path, qint64& size, qint64& modified);

// What lies at a path as seen at one moment: whether anything does, of which kind (a file, a folder,
// a pipe...), how large and when last changed. Two looks tell whether it changed in between, whatever
// it has become.
struct DiskEntry
{
    static DiskEntry at(const QString& path);
    bool operator==(const DiskEntry& other) const
    {
        return type == other.type && size == other.size && modified == other.modified;
    }
    bool operator!=(const DiskEntry& other) const { return !(*this == other); }

    int type = 0; // a std::filesystem::file_type; not_found: nothing there, none: not looked at
    qint64 size = 0;
    qint64 modified = 0;
};

// Tells a data file (DataDocument) from a script (ScriptDocument) by its text: data is four
// line-feed-ended lines with the same, non-zero number of tabs, counted from the first such line.
int detectDocumentType(const QString& text);
