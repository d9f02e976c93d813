#pragma once

#include <QString>

// Answers the eye-tracker host which plug-ins are built into the program.
// Seam: "Eye tracking: the plug-in interface, host, eyetracker element and gaze data"
// No plug-in is built in yet; the eye-tracker host asks through this object once it exists.
class EyeTrackerBuiltinLoader
{
public:
    bool isBuiltIn(const QString& name) const;
};
