#include "platform/system/FileWriting.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int openForWritingNoFollow(const QString& path, int* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0 && error)
        *error = errno;
    return fd;
}

int writeAllToFile(int fileDescriptor, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fileDescriptor, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

int closeFile(int fileDescriptor)
{
    return ::close(fileDescriptor) == 0 ? 0 : errno;
}

} // namespace platform
