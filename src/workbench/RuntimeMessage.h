#pragma once

#include "runtime/base/DiagnosticMessage.h"
#include "workbench/DocumentHandle.h"

#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

// The document a runtime message belongs to, shared between copies until one of them is stamped.
class RuntimeMessageData : public QSharedData
{
public:
    DocumentHandleRef document;
};

// A runtime report as the workbench holds it: the message list, the output pane and the editor's
// annotations read it. It shares the runtime's data, so it may cross to the GUI thread in a queued call.
class RuntimeMessage
{
public:
    RuntimeMessage() : m_data(new RuntimeMessageData) {}
    explicit RuntimeMessage(const vortelan::DiagnosticMessage& message)
        : m_message(message), m_data(new RuntimeMessageData)
    {
    }

    const vortelan::DiagnosticMessage& message() const { return m_message; }
    int type() const { return m_message.type(); }
    QString typeName() const { return m_message.typeName(); }
    QString text() const { return m_message.text(); }
    QString elementDisplayName() const { return m_message.elementDisplayName(); }
    QString attributeName() const { return m_message.attributeName(); }
    QString scriptPath() const { return m_message.scriptPath(); }
    QString scriptFileName() const { return m_message.scriptFileName(); }

    // The document the message belongs to: none until the running document stamps it. Stamping one
    // copy leaves the copies made before it as they were.
    DocumentHandleRef document() const { return m_data->document; }
    void setDocument(const DocumentHandleRef& document) { m_data->document = document; }

    // Registers the type for queued calls; safe to call more than once.
    static void registerMetaType();

private:
    vortelan::DiagnosticMessage m_message = vortelan::DiagnosticMessage::null();
    QSharedDataPointer<RuntimeMessageData> m_data;
};

Q_DECLARE_METATYPE(RuntimeMessage)
