#pragma once

#include "runtime/base/DiagnosticMessage.h"

#include <QMetaType>
#include <QString>

// A runtime report as the workbench holds it: the message list, the output pane and the editor's
// annotations read it. It shares the runtime's data, so it may cross to the GUI thread in a queued call.
class RuntimeMessage
{
public:
    RuntimeMessage() = default;
    explicit RuntimeMessage(const vortelan::DiagnosticMessage& message) : m_message(message) {}

    const vortelan::DiagnosticMessage& message() const { return m_message; }
    int type() const { return m_message.type(); }
    QString typeName() const { return m_message.typeName(); }
    QString text() const { return m_message.text(); }
    QString elementDisplayName() const { return m_message.elementDisplayName(); }
    QString attributeName() const { return m_message.attributeName(); }
    QString scriptPath() const { return m_message.scriptPath(); }
    QString scriptFileName() const { return m_message.scriptFileName(); }

    // Registers the type for queued calls; safe to call more than once.
    static void registerMetaType();

private:
    vortelan::DiagnosticMessage m_message = vortelan::DiagnosticMessage::null();
};

Q_DECLARE_METATYPE(RuntimeMessage)
