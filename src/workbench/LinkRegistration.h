#pragma once

#include <QString>

// Registration of the program as the desktop's handler of "vortelan:" web links: a desktop entry
// "vortelan.desktop" in the user's applications folder and the x-scheme-handler/vortelan default in
// the user's mimeapps.list.
namespace LinkRegistration {

enum class Action { None, Setup, Resetup, Uninstall };

// The first argument (the program name included) that is "--setup", "--resetup" or "--uninstall" in
// any letter case; None when there is none.
Action actionOf(int argc, char** argv);

QString desktopEntryPath();
QString mimeAppsListPath();

// Writes the desktop entry for the executable and makes it the default handler of the scheme.
bool install(const QString& executable, QString& error);
// Removes the desktop entry and the handler default that names it; another program's default stays.
bool uninstall(QString& error);

// Performs the action; 0, or 2 with the reason on stderr.
int run(Action action, const QString& executable);

} // namespace LinkRegistration
