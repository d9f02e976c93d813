/*
 * Collects the diagnostic messages sent to the runtime host while a recorder object lives, so a
 * test can check their texts, types and threads. The constructor swaps the host's callback for
 * record and the destructor puts the old one back, so nested recorders must end in reverse order.
 * The entries and their mutex are static and thus shared by all recorders.
 */
#pragma once

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Element.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <vector>

namespace testsupport {

// Stands in for the host's notify callback while it lives, and keeps every message delivered to it
// together with the thread it arrived on.
class MessageRecorder
{
public:
    struct Entry
    {
        vortelan::DiagnosticMessage message;
        QThread* thread;
    };

    MessageRecorder() : m_previous(vortelan::RuntimeHost::notifyCallback)
    {
        // The entries outlive a recorder, so what an earlier one left is dropped before messages
        // start to arrive.
        clear();
        vortelan::RuntimeHost::notifyCallback = &MessageRecorder::record;
    }
    ~MessageRecorder() { vortelan::RuntimeHost::notifyCallback = m_previous; }

    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    static void record(const vortelan::DiagnosticMessage& message)
    {
        QMutexLocker lock(&mutex());
        entries().push_back({message, QThread::currentThread()});
    }

    // Returns a copy taken under the lock, so the methods built on it can loop while other threads
    // go on recording.
    std::vector<Entry> all() const
    {
        QMutexLocker lock(&mutex());
        return entries();
    }

    std::vector<vortelan::DiagnosticMessage> messages() const
    {
        std::vector<vortelan::DiagnosticMessage> result;
        for (const Entry& entry : all())
            result.push_back(entry.message);
        return result;
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Entry& entry : all())
            result << entry.message.text();
        return result;
    }

    QStringList textsOfType(int type) const
    {
        QStringList result;
        for (const Entry& entry : all()) {
            if (entry.message.type() == type)
                result << entry.message.text();
        }
        return result;
    }

    void clear()
    {
        QMutexLocker lock(&mutex());
        entries().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<Entry>& entries()
    {
        static std::vector<Entry> e;
        return e;
    }

    vortelan::NotifyCallback m_previous;
};

// The texts of the messages a top element keeps.
inline QStringList textsOf(const vortelan::Element& element)
{
    QStringList texts;
    for (const vortelan::DiagnosticMessage& message : element.messages)
        texts << message.text();
    return texts;
}

// The pointer is dereferenced unchecked, so it must not be null.
inline QStringList textsOf(const vortelan::Element* element)
{
    return textsOf(*element);
}

} // namespace testsupport
