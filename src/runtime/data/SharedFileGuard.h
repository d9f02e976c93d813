#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

namespace platform {
class ExclusiveFileLock;
} // namespace platform

namespace vortelan {

class DataFileBase;

// What keeps a plain data file whole where other runs append to it too (participants' machines
// writing one shared file, two versions of a script, another program): the file's lock for each
// record, the look before a run's first record that the file at the name is still the one it opened,
// that it ends soundly and holds this run's header (a file that does not is set aside and a new one
// begun), the count of what others appended as theirs, the file followed where another run set it
// aside, and the check at the close that every block this run wrote is whole where it went.
//
// It belongs to one DataFileBase and works on that file's open file and names.
class SharedFileGuard
{
public:
    explicit SharedFileGuard(DataFileBase& file) : m_data(file) {}
    SharedFileGuard(const SharedFileGuard&) = delete;
    SharedFileGuard& operator=(const SharedFileGuard&) = delete;

    // A stream that writes no header row gives the shape of its records instead.
    void setRecordLayout(int columnCount, const QString& delimiter);
    // Returns with the open file's lock held in lock, the file fit for this run's records: before the
    // first record since it was opened, it is the file at the path still, with a sound end and, when
    // it holds records, this run's header; a file that is not is set aside and the one at the path
    // taken.
    bool lockForRecords(std::unique_ptr<platform::ExclusiveFileLock>& lock);
    // The open file was found fit for this run's records, and one of them went in.
    bool isFileChecked() const { return m_fileChecked; }
    void noteFirstRecord() { m_fileChecked = true; }
    // The file is opened again: it is looked at before the next record.
    void forgetFileCheck() { m_fileChecked = false; }
    // Counts what the file grew by beyond this run's writes as other runs' (see ExclusiveFileLock);
    // true when it grew so.
    bool creditOtherRuns();
    // Another writer's last line that lacks its line end: the text that ends it before this run's
    // record, else empty.
    QByteArray endOfOthersLine();
    // Notes where a block this run wrote went (its end: end).
    void noteWrittenBlock(const QByteArray& bytes, std::int64_t end);
    // Every block this run wrote to a plain appended file is in it still, where it went.
    bool ownBlocksWhole();
    // The blocks noted so far were in a file that is closed now.
    void forgetWrittenBlocks() { m_stretches.clear(); }
    // This run's file was set aside by another run after its first record: the records are whole
    // there, and go on there.
    void followMovedFile(const QString& moved);

private:
    enum class FileCheck { Usable, Replaced, Failed };
    // With the lock held: the checks of lockForRecords on the open file. Replaced when the file was
    // set aside and another opened in its place, whose lock is still to be taken.
    FileCheck checkOpenFile();
    // The file's first line is what this run writes first: its header row (compared without a
    // byte-order mark before it and without blanks and tabs after it), or without one, a record of as
    // many cells as this run's.
    bool firstLineFits();
    // The name a damaged file is set aside under: stamped by this run, and free. error is the
    // rename's system error number when it fails.
    bool setAside(QString& renamed, int& error);
    // Why the file at path could not be renamed, for inside a sentence.
    static QString renameRefusal(const QString& path, int error);
    // After a failed rename of a damaged file: this run's records go to a file of their own beside it.
    bool openRunFile();

    DataFileBase& m_data;
    // What a file without a header row holds per record (setRecordLayout); 0 when unknown.
    int m_columnCount = 0;
    QString m_delimiter;
    // Where this run's bytes went in a plain appended file, for the check at its close: one stretch
    // for each run of blocks that no other writer came between, with a digest of its bytes.
    struct WrittenStretch {
        std::int64_t offset;
        std::int64_t size;
        std::uint64_t digest;
    };
    QVector<WrittenStretch> m_stretches;
    bool m_fileChecked = false;
};

} // namespace vortelan
