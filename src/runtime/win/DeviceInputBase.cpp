/*
 * Supplies defaults for a device layer without command keys: registering does nothing,
 * unregistering only flushes.
 */
#include "runtime/win/DeviceInputBase.h"

namespace vortelan {

DeviceInputBase::DeviceInputBase() = default;

DeviceInputBase::~DeviceInputBase() = default;

bool DeviceInputBase::registerScriptHotkeys()
{
    return true;
}

bool DeviceInputBase::unregisterScriptHotkeys()
{
    flush();
    return true;
}

} // namespace vortelan
