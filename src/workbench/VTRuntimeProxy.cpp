#include "workbench/VTRuntimeProxy.h"

#include "runtime/MessagePosting.h"

namespace {
VTRuntimeProxy* s_instance = nullptr;
}

VTRuntimeProxy::VTRuntimeProxy(QObject* parent) : QObject(parent)
{
    RuntimeMessage::registerMetaType();
    s_instance = this;
}

VTRuntimeProxy::~VTRuntimeProxy()
{
    if (s_instance == this)
        s_instance = nullptr;
}

VTRuntimeProxy* VTRuntimeProxy::instance()
{
    return s_instance;
}

void VTRuntimeProxy::onNotify(const RuntimeMessage& message)
{
    emit notify(message);
}

void VTRuntimeProxy::onDebug(vortelan::RunWindow*, vortelan::Script*)
{
    // Seam: the debug-watch dialog comes with the workbench's run support.
    vortelan::reportAssertion(QStringLiteral("VTRuntimeProxy::onDebug failed"), __LINE__, QStringLiteral("VTRuntimeProxy"));
}
