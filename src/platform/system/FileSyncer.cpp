/*
 * Syncs a file on a thread of its own, so that request returns without waiting for the device.
 * Requests and completions are counters under one mutex, and one sync serves all requests counted
 * when the thread picks up work. The first error stays until wait or takeError collects it.
 */
#include "platform/system/FileSyncer.h"

#include "platform/system/FileSync.h"

namespace platform {

FileSyncer::FileSyncer(int fileDescriptor) : m_fd(fileDescriptor), m_thread([this] { run(); }) {}

FileSyncer::~FileSyncer()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FileSyncer::request()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requested;
    }
    m_changed.notify_all();
}

int FileSyncer::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t target = m_requested;
    m_changed.wait(lock, [&] { return m_synced >= target; });
    const int error = m_error;
    m_error = 0;
    return error;
}

int FileSyncer::takeError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int error = m_error;
    m_error = 0;
    return error;
}

void FileSyncer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Stopping still serves what was asked for: the owner counts on it being on the device.
        m_changed.wait(lock, [this] { return m_synced < m_requested || m_stopping; });
        if (m_synced >= m_requested)
            return;
        // Requests arriving during the unlocked sync need another pass: if m_requested goes from 3
        // to 5 meanwhile, m_synced becomes 3 and the loop repeats.
        const std::uint64_t target = m_requested;
        lock.unlock();
        const int error = syncFileData(m_fd);
        lock.lock();
        m_synced = target;
        if (error != 0 && m_error == 0)
            m_error = error;
        m_changed.notify_all();
    }
}

} // namespace platform
