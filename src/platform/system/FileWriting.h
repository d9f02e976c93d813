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

// Closes the descriptor: 0, or the system's error number (a failed close may be the first news of a
// failed write).
int closeFile(int fileDescriptor);

} // namespace platform
