#include "workbench/CommandLineRunner.h"

#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/CommandLine.h"
#include "workbench/OpenPasswordDialog.h"
#include "workbench/VTFile.h"
#include "workbench/VTRuntimeProxy.h"


namespace {

RunnerOutcome workbenchOn(const QString& path)
{
    RunnerOutcome outcome;
    outcome.openWorkbench = true;
    outcome.path = path;
    return outcome;
}

RunnerOutcome exitWith(int code)
{
    RunnerOutcome outcome;
    outcome.exitCode = code;
    return outcome;
}

} // namespace

RunnerOutcome outcomeOfRun(int runResult, const QString& path)
{
    switch (runResult) {
    case VTRuntimeProxy::RunWithErrors:
    case VTRuntimeProxy::RunCanceled:
        return exitWith(0);
    case VTRuntimeProxy::RunEditorOpened:
        return workbenchOn(path);
    default:
        return exitWith(1);
    }
}

RunnerOutcome readAndRunScript(const QString& path, const QString& password, QString groupId, QString subjectId,
                               const QString& runMode, const QString& finishPage, bool encrypted)
{
    QString text;
    if (!vortelan::readScriptFile(text, path, password, QString(), QString()))
        return exitWith(0);
    int documentType = VTFile::kindOf(path);
    // A name whose suffix tells nothing (a web location ending in "/" that serves a script) is taken
    // by what it holds, as an enciphered file is.
    if (encrypted || documentType == UnknownDocument)
        documentType = detectDocumentType(text);
    if (documentType != ScriptDocument)
        return workbenchOn(path);
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    // Asked here, so that Edit at the prompt is told apart from a run that failed.
    const int prompt = proxy->promptSubjectCodes(subjectId, groupId);
    if (prompt != VTRuntimeProxy::RunCompleted)
        return outcomeOfRun(prompt, path);
    const int result = proxy->runScript(path, text, groupId, subjectId, runMode, finishPage, password);
    proxy->deleteScript();
    RunnerOutcome outcome = outcomeOfRun(result, path);
    outcome.runFailed = outcome.openWorkbench;
    return outcome;
}

RunnerOutcome runCommandLineScript(const CommandLine& commandLine, QWidget* dialogParent)
{
    // A relative path is taken from the current folder before anything else: every later lookup
    // (data file, includes, media) needs the script's folder.
    QString path = vortelan::absoluteCommandLinePath(commandLine.scriptPath);
    QString resolved;
    if (vortelan::resolvePath(path, QString(), resolved))
        path = resolved;

    const bool encrypted = vortelan::isEncryptedSuffix(vortelan::suffixOfLocation(path));
    const int kind = VTFile::kindOf(path);
    if (kind != ScriptDocument && kind != UnknownDocument)
        return workbenchOn(path);

    QString password = commandLine.password;
    if (encrypted && password.isEmpty()) {
        QString name;
        vortelan::fileNameOf(path, name);
        OpenPasswordDialog dialog(name, dialogParent);
        if (dialog.exec() != QDialog::Accepted)
            return exitWith(0);
        password = dialog.password();
    }
    return readAndRunScript(path, password, commandLine.groupId, commandLine.subjectId, commandLine.runMode,
                            QString(), encrypted);
}
