#pragma once

#include "workbench/RuntimeMessage.h"

#include <QObject>
#include <QString>

#include <functional>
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

    // One script as the proxy drives it: in the program a runtime Script, in tests a stand-in that
    // answers as a run would and posts the messages a run would post. It lives from the run or load
    // that made it until deleteScript.
    class IRuntimeScript
    {
    public:
        virtual ~IRuntimeScript() = default;
        // Builds the script and, when the build counted no error, runs it; true when both succeeded.
        // The password is the one that deciphered the script: its enciphered includes open with it.
        virtual bool execute(const QString& path, const QString& text, const QString& groupId,
                             const QString& subjectId, const QString& runMode, const QString& finishPage,
                             const QString& password) = 0;
        // Builds without running; for a batch script every script file of every batch as well. The
        // password deciphers those files.
        virtual bool validate(const QString& path, const QString& text, const QString& groupId,
                              const QString& subjectId, const QString& password) = 0;
        // Builds without running, for element runs that follow.
        virtual bool load(const QString& path, const QString& text, const QString& groupId,
                          const QString& subjectId) = 0;
        // Runs one element of the built script by its element type: 0 when it ran, 1 otherwise.
        virtual int runElement(int elementType, const QString& name) = 0;
        // Stores the run's data and lets the script's elements go, before it is deleted: memory that
        // runs out on the way (std::bad_alloc) then reaches the caller, not a destructor.
        virtual void shutdown() {}
    };
    using ScriptFactory = std::function<std::unique_ptr<IRuntimeScript>()>;

    // The one proxy, made on first use on the GUI thread; it lives until the process ends.
    static VTRuntimeProxy* instance();

    // Where every run and load takes its script from; an empty factory restores the runtime's own.
    // Tests put a stand-in here and empty it when they end.
    static void setScriptFactory(ScriptFactory factory);

    // Position in "human", "monkey", "fast", "monkeysceencapture", ignoring case; -1 otherwise.
    static int runModeIndex(const QString& runMode);

    // Each of these refuses (RunCanceled, false, 1) while another of them is under way.
    // Asks for the ids unless both are given; on Run the dialog's texts replace them.
    int promptSubjectCodes(QString& subjectId, QString& groupId);
    // Loads and runs the whole script; the script stays until deleteScript. The password is the
    // script's own (empty: the default), which its enciphered includes are read with.
    int runScript(const QString& path, const QString& text, QString& groupId, QString& subjectId,
                  const QString& runMode, const QString& finishPage, const QString& password = QString());
    // Builds the script without running it (validate: with the checks of a validation), between
    // startRuntimeExecution and endRuntimeExecution; asks for no ids. The script stays until
    // deleteScript, so that runElement can run its elements.
    bool loadScript(const QString& path, const QString& text, const QString& groupId, const QString& subjectId,
                    bool validate, const QString& password);
    void deleteScript();
    // Runs one element of the script that the last load built, by its element type; 0 when it ran,
    // 1 otherwise (no script, no such element, or a kind that does not run on its own).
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

    // A new script from the factory; the one before goes first.
    IRuntimeScript* newScript();

    std::unique_ptr<EyeTrackerBuiltinLoader> m_loader;
    std::unique_ptr<IRuntimeScript> m_script;
    // A run, load or element run is under way. The windows answer while a script loads: another
    // that began meanwhile would delete the script being built, and is refused.
    bool m_busy = false;
};
