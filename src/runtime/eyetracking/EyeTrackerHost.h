#pragma once

#include "runtime/eyetracking/IVTEyeTracker.h"

#include <QString>

class QLibrary;

namespace vortelan {

class Element;

// What the embedding program offers as built-in plug-ins. The runtime only declares it; the workbench
// implements it and the runtime reaches that object through the host record (builtinEyeTrackerLoader).
class VTEyeTrackerBuiltinLoader
{
public:
    // True when the name is a built-in plug-in that can be used on this machine.
    virtual bool isBuiltIn(const QString& name) = 0;
    // The named built-in plug-in's two entry points; false when it cannot be had.
    virtual bool loadBuiltin(const QString& name, CreateEyeTrackerFunction& create, DestroyEyeTrackerFunction& destroy) = 0;
    virtual ~VTEyeTrackerBuiltinLoader() = default;
};

// The installed loader, null when the program installed none (every plug-in then comes from a file).
VTEyeTrackerBuiltinLoader* builtinEyeTrackerLoader();

// The full path of a plug-in's library found by name (the folder VTEYETRACKERS names, then the
// settings group "4/EyeTrackers" of the user, then of the system), or empty. A name that is not 1 to 64
// characters of letters, digits, "_" and "-" finds nothing: a script's name never becomes a path.
QString findEyeTrackerPlugin(const QString& name);

// Finds, loads and later unloads the eyetracker element's plug-in, and is the plug-in's host: its
// messages become diagnostic messages and its gaze records thread messages for the run thread.
class EyeTrackerHost final : public IVTEyeTrackerHost
{
public:
    explicit EyeTrackerHost(Element* owner);
    ~EyeTrackerHost() override;
    EyeTrackerHost(const EyeTrackerHost&) = delete;
    EyeTrackerHost& operator=(const EyeTrackerHost&) = delete;

    // Any thread.
    void postMessage(int type, const char* text) override;
    // Any thread. The copy belongs to the queued message; a refused post frees it and gives 0.
    int postEvent(const EYETRACKERMSG* record) override;

    // Always starts from unloaded. False with lastError set on any failure.
    bool load(const QString& name);
    void unload();

    IVTEyeTracker* tracker() const { return m_tracker; }
    const QString& lastError() const { return m_lastError; }
    bool hasLibrary() const { return m_library != nullptr; }

private:
    Element* m_owner = nullptr;
    // None for a built-in plug-in.
    QLibrary* m_library = nullptr;
    IVTEyeTracker* m_tracker = nullptr;
    CreateEyeTrackerFunction m_create = nullptr;
    DestroyEyeTrackerFunction m_destroy = nullptr;
    QString m_lastError;
};

} // namespace vortelan
