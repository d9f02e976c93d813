// A library that must never be loaded: when it is, it leaves a file where VORTELAN_CANARY_FILE says,
// so a test can tell that a script's plug-in name reached a library outside the plug-in folder.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void announceLoad()
{
    if (const char* path = std::getenv("VORTELAN_CANARY_FILE")) {
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fputs("loaded\n", file);
            std::fclose(file);
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool CreateEyeTracker(void**)
{
    return false;
}

extern "C" __attribute__((visibility("default"))) bool DestroyEyeTracker(void*)
{
    return false;
}
