/*
 * Flushes a descriptor's data with fdatasync, repeating calls that a signal interrupted and
 * returning any other errno.
 */
#include "platform/system/FileSync.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

int syncFileData(int fileDescriptor)
{
    if (fileDescriptor < 0)
        return -1;
    int result = 0;
    do {
        result = ::fdatasync(fileDescriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace platform
