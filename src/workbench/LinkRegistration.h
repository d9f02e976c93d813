#pragma once

#include <QString>

// Registration of the program as the desktop's handler of "vortelan:" web links: a desktop entry
// "vortelan.desktop" in the user's applications folder (or "vortelan-links.desktop" where the user has
// a "vortelan.desktop" of their own) and the x-scheme-handler/vortelan default in the user's
// mimeapps.list. Uninstall undoes exactly what setup did: a handler that was there before is the
// default again, and a file setup did not write is never changed.
namespace LinkRegistration {

enum class Action { None, Setup, Resetup, Uninstall };

// "--setup", "--resetup" or "--uninstall" in any letter case as the first argument after the program
// name; None otherwise (elsewhere on a command line they are no command).
Action actionOf(int argc, char** argv);

// Where setup writes its entry; empty when both names hold another program's entry.
QString desktopEntryPath();
QString mimeAppsListPath();

// Writes the desktop entry for the executable and puts it first in the scheme's default, before a
// handler that was there.
bool install(const QString& executable, QString& error);
// Removes setup's entry and its name from the defaults, and what setup added to mimeapps.list.
bool uninstall(QString& error);

// Performs the action, which takes no further arguments; 0, or 2 with the reason on stderr.
int run(Action action, const QString& executable, int extraArguments = 0);

} // namespace LinkRegistration
