#pragma once

#include "runtime/eyetracking/EyeTrackerHost.h"

#include <QString>

// The program's built-in eye-tracker plug-ins: "tobii" and "srresearch", each a library in the folder
// "eyetrackers" beside the executable. They are loaded by absolute path and never unloaded, since they
// register resources of their own.
class EyeTrackerBuiltinLoader final : public vortelan::VTEyeTrackerBuiltinLoader
{
public:
    bool isBuiltIn(const QString& name) override;
    bool loadBuiltin(const QString& name, CreateEyeTrackerFunction& create, DestroyEyeTrackerFunction& destroy) override;

    // "<folder of the executable>/eyetrackers".
    static QString pluginFolder();
};
