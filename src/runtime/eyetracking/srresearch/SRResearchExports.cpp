// The two functions every eye-tracker plug-in library exports; only the module carries them.
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

extern "C" __attribute__((visibility("default"))) bool CreateEyeTracker(IVTEyeTracker** eyeTracker)
{
    return srresearch::createEyeTracker(eyeTracker);
}

extern "C" __attribute__((visibility("default"))) bool DestroyEyeTracker(IVTEyeTracker* eyeTracker)
{
    return srresearch::destroyEyeTracker(eyeTracker);
}
