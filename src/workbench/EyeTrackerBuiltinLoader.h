#pragma once

#include <QString>

// Answers the eye-tracker host which plug-ins are built into the program.
// Seam: no plug-in is built in yet; the eye-tracker host asks through this object once it exists.
class EyeTrackerBuiltinLoader
{
public:
    bool isBuiltIn(const QString& name) const;
};
