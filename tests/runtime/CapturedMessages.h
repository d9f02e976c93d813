/*
 * Swaps the host's notify callback for one that stores messages, so a test can read what was
 * posted by text or by type. The list is static and shared, so constructing another object empties
 * it. Objects have to be destroyed in reverse order of construction, since each puts back the
 * callback it found.
 */
#pragma once

#include "runtime/DiagnosticMessage.h"
#include "runtime/RuntimeHost.h"

#include <QString>
#include <QStringList>

#include <vector>

// Collects every message posted while it lives, in place of the host's notify callback.
class CapturedMessages
{
public:
    CapturedMessages() : m_previous(vortelan::RuntimeHost::notifyCallback)
    {
        messages().clear();
        vortelan::RuntimeHost::notifyCallback = &collect;
    }
    ~CapturedMessages() { vortelan::RuntimeHost::notifyCallback = m_previous; }
    // A copy would put the callback back a second time.
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    // The callback is a static function without an object, so the list it fills cannot be an
    // ordinary member.
    static std::vector<vortelan::DiagnosticMessage>& messages()
    {
        static std::vector<vortelan::DiagnosticMessage> collected;
        return collected;
    }

    QStringList texts() const
    {
        QStringList result;
        for (const vortelan::DiagnosticMessage& message : messages())
            result.append(message.text());
        return result;
    }

    QStringList textsOfType(int type) const
    {
        QStringList result;
        for (const vortelan::DiagnosticMessage& message : messages()) {
            if (message.type() == type)
                result.append(message.text());
        }
        return result;
    }

    void clear() { messages().clear(); }

private:
    static void collect(const vortelan::DiagnosticMessage& message) { messages().push_back(message); }

    vortelan::NotifyCallback m_previous;
};
