/*
 * Forwards script errors, script warnings, execution errors and debug messages to the parent
 * console and drops other message types.
 */
#include "workbench/ConsoleSink.h"

#include "runtime/base/WinUtil.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/VTRuntimeProxy.h"

void writeMessageToConsole(const RuntimeMessage& message)
{
    switch (message.type()) {
    case vortelan::DiagnosticMessage::ScriptError:
    case vortelan::DiagnosticMessage::ScriptWarning:
    case vortelan::DiagnosticMessage::ExecutionError:
    case vortelan::DiagnosticMessage::Debug:
        vortelan::writeToParentConsole(message.type(), message.text());
        break;
    default:
        break;
    }
}

void connectConsoleSink()
{
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    // Each call adds another connection, so a second call would print these messages twice.
    QObject::connect(proxy, &VTRuntimeProxy::notify, proxy, &writeMessageToConsole);
}
