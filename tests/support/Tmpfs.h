#pragma once

// A small tmpfs mounted over a test's folder for the test's life: a disk that fills up, or one that
// turns read-only. Mounting needs root (or the capability); where it is refused, mounted() says so
// and error() why, and the test skips.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace testsupport {

class Tmpfs
{
public:
    explicit Tmpfs(const QString& folder, const char* options = "size=256k") : m_folder(folder.toLocal8Bit())
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // What is in it stays; nothing more can be written there.
    bool remountReadOnly()
    {
        if (::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            return true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace testsupport
