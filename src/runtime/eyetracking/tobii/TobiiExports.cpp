// The two functions every eye-tracker plug-in library exports; only the module carries them.
#include "runtime/eyetracking/tobii/TobiiEyeTracker.h"

extern "C" __attribute__((visibility("default"))) bool CreateEyeTracker(IVTEyeTracker** eyeTracker)
{
    return tobiiplugin::createEyeTracker(eyeTracker);
}

extern "C" __attribute__((visibility("default"))) bool DestroyEyeTracker(IVTEyeTracker* eyeTracker)
{
    return tobiiplugin::destroyEyeTracker(eyeTracker);
}
