#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

// Hands a file's flushed data to the storage device on a thread of its own, so that a slow disk
// never holds up the thread that writes: that thread asks for a sync after each flush and goes on.
// The descriptor must stay open until wait() returned or the syncer is gone.
class FileSyncer
{
public:
    explicit FileSyncer(int fileDescriptor);
    // Waits for every sync asked for, then ends the thread.
    ~FileSyncer();
    FileSyncer(const FileSyncer&) = delete;
    FileSyncer& operator=(const FileSyncer&) = delete;

    // Everything flushed before this call reaches the device; several requests during one sync are
    // served by the next one.
    void request();
    // Blocks until every requested sync is done; returns takeError().
    int wait();
    // The system's error number of the first sync that failed since the last call, else 0.
    int takeError();

private:
    void run();

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_requested = 0;
    std::uint64_t m_synced = 0;
    int m_error = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform
