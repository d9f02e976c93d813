#pragma once

#include <QString>
#include <QUrl>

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

// Hands a local file or folder, or a link, to the desktop's opener (xdg-open), which runs on its own;
// its output and that of the program it starts stay off the console. True when it could be handed
// on. When the opener ends in failure (no program for the file, no browser for the link), a box
// says so with the path or address; nothing opens then.
bool openWithDesktop(const QUrl& url);

// Makes QDesktopServices::openUrl take openWithDesktop for web, mail and file links, so that a link
// that cannot be opened is reported like a file. The application calls it once; a handler a test
// sets for a scheme afterwards replaces it.
void routeDesktopLinksThroughOpener();

} // namespace platform
