#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Writing a file at a path that someone else may have prepared, such as a folder being filled from
// an archive: a symbolic link planted as the file's own name is refused, so the data cannot land
// wherever the link points. Folders on the way are followed; the caller checks those.

// Creates the file, or empties the one that is there, for writing (mode 0666 less the umask), never
// through a symbolic link as its last component. The open descriptor, or -1 with the system's error
// number in *error (ELOOP for such a link).
int openForWritingNoFollow(const QString& path, int* error);

// Writes all of data, going on after signals: 0, or the system's error number.
int writeAllToFile(int fileDescriptor, const char* data, std::int64_t size);

// Creates a new, empty file with a short name of its own (".vortelan-" and eight random letters and
// digits) in the folder, for writing: the place where a file's new content is written before it
// takes the file's name, which works whatever the length of that name. mode is 0666 or 0600 (the
// umask applies). The open descriptor with the file's path in *createdPath, or -1 with the
// system's error number in *error.
int createFileAside(const QString& folder, unsigned mode, QString* createdPath, int* error);

// The file that a save at a name the user chose replaces: a symbolic link is followed, link by link,
// to the file it names, which need not exist yet, so that the link stays a link and that file takes the new content
// in its own folder. 0 with the file's path in *file, or ELOOP for a chain of links without an end.
int fileBehindLinks(const QString& path, QString* file);

// Gives the file open at the descriptor, which is to replace the file at path, that file's permission
// bits and, as far as this process may give them, its owner and group. A group that cannot be kept
// gets no more access than every other user has, so the new file is never more open than the old one.
// 0, or the system's error number (the new file then keeps the mode it was made with).
int takeOwnerAndMode(int fileDescriptor, const QString& path);

// Gives the file at from the name to, replacing what is there in one step: a reader finds the old
// file or the new one, never neither and never a part. 0, or the system's error number.
int renameReplacing(const QString& from, const QString& to);

// Whether the file that is there may be written by this process: 0, or the system's error number
// that says why not (EACCES for its permissions, EROFS for a read-only file system, ...).
int writeAccessError(const QString& path);

// Whether the folder takes a new file from this process: 0, or the system's error number that says why
// not (EROFS for a read-only file system, EACCES for its permissions, ENOSPC, ...). Tested by making a
// file without a name there, which goes when it is closed, so that no name is ever left behind, not
// even by a process killed meanwhile; a file system that cannot make one is asked instead whether it
// would let this process write there.
int newFileError(const QString& folder);

// Gives the file at from the name to, which must be free: 0, or the system's error number (EEXIST
// when to is taken). Nothing is copied where the rename fails.
int renameToFreeName(const QString& from, const QString& to);

// The folder keeps every name it holds, taking new ones only (append-only).
bool isAppendOnlyFolder(const QString& folder);

// The file, which belongs to another user, is in a folder where only a file's owner may remove or
// rename it (a sticky folder).
bool isOthersFileInStickyFolder(const QString& path);

// Whether the two paths name one file: the same path, another spelling of it, or a link (symbolic or
// hard) to it. False when either cannot be found.
bool isSameFile(const QString& first, const QString& second);

// Whether path still names the file open at the descriptor: false when nothing is there any more or
// another file has taken the name (the file was deleted, or replaced by a save), so that what was
// written to the descriptor is in no file anyone can open. True when the name cannot be looked up for
// another reason (a folder on the way that may not be searched).
bool namesOpenFile(const QString& path, int fileDescriptor);

// Where the file open at the descriptor is now, followed through a rename (another process set it
// aside under a new name while it was written): its path, or empty when it has no name any more (it
// was deleted) or the system cannot say.
QString currentPathOfOpenFile(int fileDescriptor);

// The descriptor's file offset: after a write to a file opened for appending, the end of what that
// write put in the file. -1 when it cannot be read.
std::int64_t fileOffset(int fileDescriptor);

// An exclusive lock (flock) on the file open at a descriptor, held while the object lives: processes
// that append to one file (runs of several participants into a shared folder) take turns with it, so
// that what one of them looks at and writes is not changed by another meanwhile. The lock waits for
// its turn. It is taken through a duplicate of the descriptor, so that closing the file while it is
// held (to set it aside) neither ends the lock early nor lets it fall on a file opened after.
// A file system without locks leaves it not held, and the writing goes on as it would without.
class ExclusiveFileLock
{
public:
    explicit ExclusiveFileLock(int fileDescriptor);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Closes the descriptor: 0, or the system's error number (a failed close may be the first news of a
// failed write).
int closeFile(int fileDescriptor);

} // namespace platform
