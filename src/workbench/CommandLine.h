#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The runner's command line: "vortelan <script> [-s subject] [-g group] [-m mode] [-p password]",
// "vortelan -h", or a web link in place of the script.
struct CommandLine
{
    QString helpOption;
    QString scriptPath;
    QString subjectId;
    QString groupId;
    QString runMode;
    QString password;
    QUrl launchUrl;
    // Why the command line cannot be taken as it is (an option the program does not know, a run mode
    // it has no such word for); empty when it can.
    QString error;

    // Only the first argument after the program name names the script, the help request or a web
    // link; the options come in pairs from the second on, compared exactly, a later pair winning. A
    // known name without a value after it is ignored. Anything else in a name's place, a value that is
    // itself an option or command, and a run mode that is none of the program's, is an error: taken
    // as it was, it would shift the pairs after it or run in a mode nobody asked for. True when a help
    // request or a script path was found.
    bool parse(const QStringList& arguments);

    // When no password was given with -p, the one in VORTELAN_SCRIPT_PASSWORD: unlike -p it cannot be
    // read from the process list by other users of the machine.
    void takePasswordFromEnvironment();
};

// A web link: begins with "vortelan:" in any letter case and is not the name of an existing file
// (a script may well be called "vortelan_pilot.vtx").
bool isWebLink(const QString& argument);

// The link as the system handed it over; invalid when it cannot be read as a URL.
QUrl parseWebLink(const QString& argument);
