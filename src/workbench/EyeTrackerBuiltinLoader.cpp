#include "workbench/EyeTrackerBuiltinLoader.h"

bool EyeTrackerBuiltinLoader::isBuiltIn(const QString&) const
{
    return false;
}
