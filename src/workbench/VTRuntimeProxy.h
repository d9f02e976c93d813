#pragma once

#include "workbench/RuntimeMessage.h"

#include <QObject>
#include <QString>

#include <memory>

class EyeTrackerBuiltinLoader;

// The workbench's only door into the runtime. It runs a whole script, or one element of the loaded
// script, as a synchronous call on the GUI thread; asks for missing subject and group ids first; and
// hands the runtime's messages on, on the GUI thread, to the message list, the output pane and the
// editor.
class VTRuntimeProxy : public QObject
{
    Q_OBJECT

public:
    // The outcome of a run, and of the subject and group prompt (0 then means: go ahead).
    enum RunResult {
        RunCompleted = 0,
        RunWithErrors = 1,  // a run in an automatic mode failed
        RunCanceled = 2,    // the prompt was cancelled
        RunEditorOpened = 3, // Edit chosen at the prompt, or a human-mode run failed
    };

    // The one proxy, made on first use on the GUI thread; it lives until the process ends.
    static VTRuntimeProxy* instance();

    // Position in "human", "monkey", "fast", "monkeysceencapture", ignoring case; -1 otherwise.
    static int runModeIndex(const QString& runMode);

    // Asks for the ids unless both are given; on Run the dialog's texts replace them.
    int promptSubjectCodes(QString& subjectId, QString& groupId);
    // Loads and runs the whole script; the Script stays current until deleteScript.
    int runScript(const QString& path, const QString& text, QString& groupId, QString& subjectId,
                  const QString& runMode, const QString& finishPage);
    void deleteScript();
    // Runs one element of the current Script by its element type; 0 when it ran, 1 otherwise.
    int runElement(int elementType, const QString& name);

    EyeTrackerBuiltinLoader* builtinLoader() const { return m_loader.get(); }

public slots:
    void onNotify(const RuntimeMessage& message);
    void onDebug(void* runWindow, void* script);

signals:
    // Lets the running script document stamp itself on the message before it goes out.
    void decorate(RuntimeMessage& message);
    void notify(const RuntimeMessage& message);
    void debug(void* runWindow, void* script);
    void startRuntimeExecution();
    void endRuntimeExecution();

private:
    VTRuntimeProxy();
    ~VTRuntimeProxy() override;

    int runStimulus(const QString& name);
    int runTrial(const QString& name);
    int runBlock(const QString& name);
    int runExpt(const QString& name);
    int runPage(const QString& name);

    std::unique_ptr<EyeTrackerBuiltinLoader> m_loader;
};
