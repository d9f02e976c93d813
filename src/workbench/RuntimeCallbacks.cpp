#include "workbench/RuntimeCallbacks.h"

#include "runtime/RuntimeHost.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/VTRuntimeProxy.h"

#include <QMetaObject>

void runtimeNotifyCallback(const vortelan::DiagnosticMessage& message)
{
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    if (!proxy) {
        vortelan::defaultMessageSink(message);
        return;
    }
    QMetaObject::invokeMethod(proxy, "onNotify", Qt::AutoConnection, Q_ARG(RuntimeMessage, RuntimeMessage(message)));
}

void runtimeDebugCallback(vortelan::RunWindow* runWindow, vortelan::Script* script)
{
    if (VTRuntimeProxy* proxy = VTRuntimeProxy::instance())
        proxy->onDebug(runWindow, script);
}
