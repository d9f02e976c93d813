#pragma once

#include <QString>

class QWidget;
struct CommandLine;

// How a run started from the command line or a web link ends: with an exit code, or by opening the
// workbench on a path instead.
struct RunnerOutcome
{
    bool openWorkbench = false;
    QString path;
    // 1 when the run completed, 0 otherwise.
    int exitCode = 0;
    // The workbench opens because the run failed (not because Edit was chosen): the run has said why.
    bool runFailed = false;
};

// The runner path: reads the script named on the command line (asking for a password if it is
// enciphered and none was given) and runs it through the runtime proxy. Data, log and package files
// go to the workbench.
RunnerOutcome runCommandLineScript(const CommandLine& commandLine, QWidget* dialogParent);

// Reads the script with the password and runs it; the end the runner path shares with web links.
RunnerOutcome readAndRunScript(const QString& path, const QString& password, QString groupId, QString subjectId,
                               const QString& runMode, const QString& finishPage, bool encrypted);

// The exit code of a RunResult: completed 1; errors and cancel 0; Edit (or a failed human run) the
// workbench.
RunnerOutcome outcomeOfRun(int runResult, const QString& path);
