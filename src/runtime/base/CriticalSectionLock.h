#pragma once

#include <mutex>

namespace vortelan {

// Guards state shared with the edge threads. Re-entrant, because the run thread may take a lock it
// already holds (a draw inside a present, a nested record of a response).
using CriticalSection = std::recursive_mutex;

// Holds a critical section from construction until unlock() or destruction, whichever comes first.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection* section)
        : m_section(section)
    {
        if (m_section) {
            m_section->lock();
            m_held = true;
        }
    }
    explicit CriticalSectionLock(CriticalSection& section)
        : CriticalSectionLock(&section)
    {
    }
    ~CriticalSectionLock() { unlock(); }

    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void unlock()
    {
        if (m_held) {
            m_held = false;
            m_section->unlock();
        }
    }
    bool isHeld() const { return m_held; }

private:
    CriticalSection* m_section = nullptr;
    bool m_held = false;
};

} // namespace vortelan
