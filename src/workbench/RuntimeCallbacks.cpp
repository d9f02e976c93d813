/*
 * Passes reports, debug requests and loader lookups from the runtime to
 * VTRuntimeProxy::instance(). Only a report changes threads on the way; the other two are plain
 * calls that run in the caller's thread.
 */
#include "workbench/RuntimeCallbacks.h"

#include "runtime/base/RuntimeHost.h"
#include "workbench/EyeTrackerBuiltinLoader.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/VTRuntimeProxy.h"

#include <QCoreApplication>
#include <QMetaObject>

void runtimeNotifyCallback(const vortelan::DiagnosticMessage& message)
{
    // Before the application object exists (or after it is gone) no event loop could deliver it.
    if (!QCoreApplication::instance()) {
        vortelan::defaultMessageSink(message);
        return;
    }
    // A queued call copies its argument by type name, so the registration has to come before the
    // call.
    RuntimeMessage::registerMetaType();
    QMetaObject::invokeMethod(VTRuntimeProxy::instance(), "onNotify", Qt::AutoConnection,
                              Q_ARG(RuntimeMessage, RuntimeMessage(message)));
}

void runtimeDebugCallback(vortelan::RunWindow* runWindow, vortelan::Script* script)
{
    VTRuntimeProxy::instance()->onDebug(runWindow, script);
}

vortelan::VTEyeTrackerBuiltinLoader* runtimeBuiltinEyeTrackerLoader()
{
    return VTRuntimeProxy::instance()->builtinLoader();
}
