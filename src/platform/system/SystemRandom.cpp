#include "platform/system/SystemRandom.h"

#include "platform/system/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

// Kernels before 3.17, or sandboxes that filter the system call, answer ENOSYS; the device file holds
// the same pool.
bool readUrandom(unsigned char* out, std::size_t size)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        captureErrno();
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            captureErrno();
            ::close(fd);
            return false;
        }
        if (n == 0) {
            setLastError(EIO);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

} // namespace

bool systemRandomBytes(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // A signal may cut a read short (or before it starts) while the pool is still being seeded.
        const ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSYS)
                return readUrandom(out + done, size - done);
            captureErrno();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool systemRandom32(std::uint32_t& value)
{
    return systemRandomBytes(&value, sizeof value);
}

} // namespace platform
