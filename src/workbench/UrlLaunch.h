#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class MainWindow;

// A web link that asks to run a script on this computer ("vortelan:///path/study.vtx?SubjectId=3").
// It runs only a script file that already exists here, only when the user has enabled such links,
// and, unless the user turned the question off, only after the user agreed.
class UrlLaunch
{
public:
    // What the link does not say is taken from the command line.
    struct Defaults
    {
        QString runMode;
        QString groupId;
        QString subjectId;
        QString password;
    };

    // What the link asks the run for.
    struct Request
    {
        QString runMode;
        QString groupId;
        QString subjectId;
        // Opens an enciphered script; the run itself never sees it.
        QString encryptionKey;
        QString finishPage;
    };

    // The value of the first item of that name, ignoring letter case; defaultValue when there is none.
    static QString queryItemValue(const QList<QPair<QString, QString>>& items, const QString& name,
                                  const QString& defaultValue);

    // The link as it may be written to logs: without user information, and with the value of
    // EncryptionKey as "***".
    static QString loggableUrl(const QUrl& url);

    // The script the link names: its own path when that file exists, else its ScriptPath item. False,
    // after saying so in a box, unless that is an existing script file on this computer.
    static bool localScriptPath(const QUrl& url, QString& path);

    // Asks as the settings say whether the link may run its script; request receives what the link
    // asks for. The caller opens and runs the script. While links are off, the box's "Preferences..."
    // opens the settings through mainWindow (or on their own without one).
    static bool launch(const QUrl& url, const QString& scriptPath, const Defaults& defaults, Request& request,
                       MainWindow* mainWindow = nullptr);
};
