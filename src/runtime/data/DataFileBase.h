#pragma once

#include "runtime/data/SharedFileGuard.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QUrl;

namespace platform {
class ExclusiveFileLock;
class FileSyncer;
class PasswordCipherStream;
} // namespace platform

namespace vortelan {

class DataStream;
class Element;

// One output file of a data stream or a survey: it names the file from a location, takes the header
// and the records as they come and sees that they reach their destination.
//
// A local, plain file is appended to record by record and each record is in the file (flushed) before
// the run moves on; a thread of the file takes it on to the device, and closing the file waits for that. A local encrypted file is a new file per run, written the same way
// with one key stream, so that it reads back exactly as if it had been enciphered whole. Everything
// else (network shares, ftp, mail and web locations) is kept in memory and written or sent whole when
// the file is saved. Whatever cannot reach its destination ends in a local copy, never nowhere; for a
// file that leaves the computer (ftp, mail, web) that copy is written record by record as the records
// come, so that a crash or a killed process keeps them, and removed once the file was sent.
class DataFileBase
{
public:
    // The kinds of LocationType, as the file keeps them.
    enum Kind : int { NoKind = 0, Local = 1, Unc = 2, Ftp = 3, MailTo = 4, Http = 5, Https = 6 };

    // Takes the time stamp from the current Script's start.
    DataFileBase(Element* owner, bool encrypt, const QString& key, bool separateFiles, bool isLogFile);
    virtual ~DataFileBase();
    DataFileBase(const DataFileBase&) = delete;
    DataFileBase& operator=(const DataFileBase&) = delete;

    virtual QString fileName() const { return m_fileName; }
    virtual int locationKind() const { return m_locationKind; }
    // The file is saved by sending it to a server, which may take long.
    bool isUploaded() const { return m_locationKind == Ftp || m_locationKind == Http || m_locationKind == Https; }
    // Names the file (kindHint only decides whether a location without a suffix names a folder; 5 and
    // 6 never do). Where a local file does not exist yet, its folder is tested by making a file
    // without a name there; no name is ever made or removed here.
    virtual bool open(int kindHint, const QString& location, const QString& name);
    // Why open found the folder unable to take the file ("the folder '...' is read-only"), for the
    // end of a sentence; empty when it did not or cannot say.
    QString folderRefusal() const;
    virtual bool hasCommittedData() const { return m_committed; }
    // When the blocks of an appended file reach the disk: each one as it is written, or only at sync()
    // and when the file is closed (a stream of many small rows, whose per-row sync would land in frame
    // waits; a power cut may then lose the rows since the last sync).
    enum SyncPolicy : int { SyncEachBlock = 0, SyncOnRequest = 1 };
    void setSyncPolicy(SyncPolicy policy) { m_syncPolicy = policy; }
    // Starts putting what was written so far on the disk; closing the file waits until it is there.
    void sync();
    // One block to the open file: written and flushed, and its sync to the device started by the sync
    // policy. False when any step failed; the caller then takes back whatever part of the block reached
    // the file.
    virtual bool writeBlock(const QByteArray& bytes);
    virtual bool uploadFtp(const QByteArray& bytes) = 0;
    virtual bool uploadHttp(const QUrl& url, const QByteArray& bytes) = 0;
    // What becomes of the data after every attempt of a save failed; the result is the save's.
    virtual bool saveFallback() = 0;

    // Text that is not committed is the header row; the first one given is this run's. It waits for
    // the first committed text, so that a file without records is never made. A file written as it
    // comes gets it when the file is new. One that holds records takes this run's when its header is
    // this run's own; else (a script changed between runs, another script's file of the same name) it
    // is set aside as a damaged file is and a new one begun. False when the text could not reach the
    // file now; it is kept and tried again with the next text and at the save.
    bool append(const QString& text, bool commit);
    // A stream that writes no header row gives the shape of its records instead: a file that holds
    // records of another number of cells is set aside as one under another header is.
    void setRecordLayout(int columnCount, const QString& delimiter) { m_guard.setRecordLayout(columnCount, delimiter); }
    // The final save: true when every committed byte is where the location says.
    bool save();
    // The size of an appended file (validated, and set aside when damaged); for a file held whole (and
    // written or sent at the save), the size of what it holds so far.
    std::int64_t fileSize();
    // url = the file's URL with the upload fields as query items; false (no items) when the base
    // name, the script path or the account name is empty.
    bool formFields(QUrl& url);
    // The account an upload is made under: the owner's own (a stream with an account of its own that
    // names one), else the batch run's, else the data element's /userid.
    QString uploadAccountName() const;
    // A web location, whose upload needs an account, without one.
    bool lacksUploadAccount() const;
    // The script an upload names: the launch location of a batch run, else the running script's own
    // location; lower case, without user name and password.
    static QString uploadScriptPath();
    // The user name and password the upload logs in with: the owner's own /userid and /password when
    // it has an account of its own, else the data element's, which the run's uploads share.
    void uploadCredentials(QString& user, QString& password) const;

    const QString& path() const { return m_path; }
    const QString& baseName() const { return m_baseName; }
    const QString& location() const { return m_location; }
    const QString& timeStamp() const { return m_timeStamp; }
    QString extension() const;
    // The name of a file of this run's own: the base name, the subject id (cut to what the file system
    // takes) and the run's stamp.
    QString runFileName() const;
    int attempts() const { return m_attempts; }
    // The attempt under way is the save's last: its failure ends with the local copy.
    bool isLastAttempt() const;
    bool isEncrypted() const { return m_encrypt; }
    // Records go straight into a local file as they come (plain or enciphered).
    bool isWrittenAsItComes() const;

    // From now on every transfer of a save ends at once and no further attempt starts (the run
    // thread's cancel flag is set): the data go to their local copies. For a run that cannot go on
    // (its display is gone).
    static void abandonUploads();
    // The run thread's cancel flag is set: by a stop signal during the upload (or a second one), or by
    // abandonUploads.
    static bool uploadsCancelled();

    // The text "Vortelan was unable to save the data to: ...", with %1 for the destination.
    static QString unableToSaveText();
    // A subject id or element name made fit for a file name: path separators, colons and control
    // characters become "_".
    // name in folder, or with "_1", "_2" ... before its extension when that is taken.
    static QString freePath(const QString& folder, const QString& name);
    static QString fileNamePart(const QString& text);

protected:
    bool openAppend();
    void closeAppend();
    bool writeWhole(const QByteArray& bytes);
    // The bytes a local copy of this file holds: everything committed, enciphered when the file is, or
    // for a plain appended file the header and what never reached the file.
    QByteArray fallbackBytes() const;
    // Writes bytes as a new file under this file's name (never over another file) in the script's
    // folder, else in the user's data folder, and reports where. False when no copy could be made.
    // The copy written before an upload, when it holds these bytes, becomes this one.
    bool writeLocalCopy(const QByteArray& bytes);

    Element* m_owner = nullptr;

private:
    // A local file without encryption, appended to record by record by every run.
    bool isPlainAppended() const;
    bool appendToFile(const QString& text);
    // Writes the records that wait (m_unsaved) under the file's lock, with this run's header in
    // front when they begin the file.
    bool writeRecords();
    // Opens m_path for appending (creating it, never emptying it); afresh after the file before was
    // set aside.
    bool openPathForAppending(bool afresh);
    void dropOpenFile();
    bool appendEnciphered(const QString& text);
    // text as it goes into a file written as it comes: UTF-8, enciphered when the file is, the key
    // stream carried on from the text before it.
    QByteArray streamBytes(const QString& text);
    // Writes the bytes that have not reached the file written as it comes (opening it first).
    bool flushUnsent();
    // Writes bytes of the key stream at the end of the open file, which an enciphered one still
    // growing ends with the stream's next NUL.
    bool writeStreamBytes(const QByteArray& bytes);
    // Adds the end of the key stream to what waits to be written, once.
    void endCipherStream();
    bool openCipherFile();
    // The file leaves this computer at the save (ftp, mail, web): until then a working copy on disk,
    // the local copy it becomes when the data cannot be sent, holds every record.
    bool keepsWorkingCopy() const;
    void appendToWorkingCopy(const QString& text);
    bool openWorkingCopy();
    // The working copy's disk is full: the copy starts again, whole, in the next folder that takes
    // it, and the one that failed goes.
    bool moveWorkingCopy();
    // The name of a working or local copy: the file's name, shortened to what a file system takes.
    QString copyName() const;
    // Every committed byte is in the buffer (the file is written or sent whole, or enciphered): a
    // local copy of a later save holds everything an earlier copy held.
    bool holdsWholeFile() const;
    // Closes the working copy (an enciphered one ends with its NUL) and hands it to the save as the
    // copy that stays until the data reached their location; one that missed records is made whole.
    void finishWorkingCopy();
    // Writes through writeBlock; on failure the file is cut back to its last whole record.
    bool writeBytes(const QByteArray& bytes);
    bool finishAppended();
    bool finishCipherFile();
    void reportWriteFailure();
    // The open file is no longer at its path (deleted, or replaced by another file): what was written
    // is read back through the still open file before it is closed, for the local copy.
    void keepLostFile();
    // A sync that failed is said as a failed write is, and the save cannot count as complete.
    void reportSyncFailure(int error);
    // Returns once every record written is on the device (or its sync failed and was reported).
    void finishSyncs();
    QString localFolder() const;
    // Writes bytes as a new file (the script's folder, else the user's data folder); its path, or
    // empty with the last folder tried and the reason. With keepOpen the new file is opened there for
    // appending instead (bytes must be empty), and stays open.
    QString storeCopy(const QByteArray& bytes, QString& tried, QString& detail, QFile* keepOpen = nullptr) const;
    // The copy that waits for a transfer: written unannounced, removed when the transfer succeeds.
    void keepPendingCopy(const QByteArray& bytes);
    void dropPendingCopy();
    // The pause between two attempts; a stop signal ends it at once.
    void pauseBeforeRetry();
    QByteArray keyBytes() const;
    // The owner when it is a stream that uploads under an account of its own and names one.
    const DataStream* ownAccountStream() const;
    void log(const QString& text) const;
    void postFileMessage(int type, const QString& text) const;

    QString m_location;
    QString m_fileName;
    QString m_buffer;
    int m_locationKind = NoKind;
    QString m_timeStamp;
    QString m_baseName;
    QString m_path;
    bool m_encrypt = false;
    bool m_separateFiles = false;
    bool m_isLogFile = false;
    QString m_encryptionKey;
    int m_attempts = 0;
    bool m_committed = false;
    QString m_pending;
    QFile m_file;
    std::int64_t m_sizeAtOpen = 0;
    // What making a new file in the folder met at open (an errno value), 0 when it worked.
    int m_folderError = 0;
    // The open file did not exist before this run opened it.
    bool m_madeAtOpen = false;
    std::int64_t m_bytesWritten = 0;

    // This run's header row: a local copy of a plain file starts with it, and an appended file that
    // holds records takes this run's only under it.
    QString m_header;
    // Committed text that has not reached the appended file yet.
    QString m_unsaved;
    // Bytes that have not reached the encrypted file or the working copy yet; they are enciphered once,
    // in order, so the key stream never skips or repeats.
    QByteArray m_unsentBytes;
    std::unique_ptr<platform::PasswordCipherStream> m_cipher;
    // The enciphered NUL that ends an encrypted file has been added; nothing may follow it.
    bool m_cipherClosed = false;
    // The enciphered NUL at the open file's end, which the next bytes replace; not counted as written.
    QByteArray m_endMark;
    bool m_cipherBroken = false;
    // Syncs the open file's flushed records off the writing thread; made with the first record.
    std::unique_ptr<platform::FileSyncer> m_syncer;
    bool m_syncFailed = false;
    // The file was deleted or replaced while open: the save fails and the data go to a local copy.
    bool m_fileLost = false;
    // A plain file's bytes as they were when it was found lost.
    QByteArray m_lostBytes;
    // The last failed write found the disk full.
    bool m_diskFull = false;
    // A write failure is reported once until writing works again.
    bool m_writeFailing = false;
    // The same for a file that cannot be opened: every record and the save try again, silently.
    bool m_openFailing = false;
    SyncPolicy m_syncPolicy = SyncEachBlock;
    // Digest of the bytes of the last local copy, so that a second save of the same data makes none.
    QByteArray m_copyDigest;
    // Digest of the bytes no local copy could be made of: a second save that fails with them says
    // nothing new.
    QByteArray m_failedCopyDigest;
    // Digest of the bytes whose transfer failed every attempt (or was cancelled): a second save of the
    // same data does not send them again.
    QByteArray m_refusedDigest;
    QString m_pendingCopyPath;
    QByteArray m_pendingCopyDigest;
    // The working copy that m_file holds open, until the save takes it.
    QString m_workingCopyPath;
    // Folders in which a working copy could not be written (a full disk): later copies go elsewhere.
    QStringList m_copyRefusedFolders;
    // The local copy of the last failed save, which the next one replaces.
    QString m_localCopyPath;
    // Where the log's last "Data file:" line of this file said its data are.
    QString m_loggedLocation;
    // What keeps this file whole where other runs write it too.
    SharedFileGuard m_guard{*this};

    friend class SharedFileGuard;
};

// The path of a capture or recording file (screen and photo captures, sound captures, voice
// recordings): a file named by the data file, the subject, the start of the run and the trial or page
// shown, in the subfolder `folder` beside the data file, which is made when missing. With takeName the
// name is taken by making the file there, empty, for a capture written whole that takes its place;
// madeFile tells whether this call made it, so that a capture that fails removes its own file only.
bool makeCaptureFilePath(QString& outPath, const QString& folder, const QString& extension, bool takeName = false,
                         bool* madeFile = nullptr);

} // namespace vortelan
