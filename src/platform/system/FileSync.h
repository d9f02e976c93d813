#pragma once

namespace platform {

// Hands a file's written data to the storage device and waits until it is there (not its time stamps,
// which nobody reads back), so that what was written survives a power cut, not only a killed process.
// 0 on success, else the system's error number; -1 for a descriptor that is no open file.
int syncFileData(int fileDescriptor);

} // namespace platform
