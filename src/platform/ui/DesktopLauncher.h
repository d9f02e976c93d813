#pragma once

#include <QString>

#include <functional>

namespace platform {

// Opens local files and folders with the desktop's handler for their type (xdg-open underneath).
// Tests install a recorder that sees each request in place of the desktop.
struct LaunchRequest
{
    enum Kind {
        Open = 0,     // the desktop's default handler
        OpenWith = 1, // the desktop's chooser of an application
    };
    Kind kind = Open;
    // Absolute: a relative path would be taken from whatever folder the handler runs in.
    QString path;
};

bool openLocalFile(const QString& path);
// Asks the desktop portal to let the user choose an application for the file; without a portal, the
// default handler opens it.
bool openLocalFileWith(const QString& path);

using LaunchRecorder = std::function<bool(const LaunchRequest&)>;
void setLaunchRecorder(LaunchRecorder recorder);

} // namespace platform
