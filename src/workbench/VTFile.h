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

// Tells a data file (DataDocument) from a script (ScriptDocument) by its text: data is four
// line-feed-ended lines with the same, non-zero number of tabs, counted from the first such line.
int detectDocumentType(const QString& text);
