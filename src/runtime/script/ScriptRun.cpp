#include "runtime/model/Script.h"
#include "runtime/script/DisplayLoss.h"
#include "runtime/script/StopRequest.h"

#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"
#include "platform/system/SingleRunLock.h"
#include "platform/system/TerminationSignals.h"
#include "runtime/events/Batch.h"
#include "runtime/model/ColorValue.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/data/DataManager.h"
#include "runtime/events/Defaults.h"
#include "runtime/events/Event.h"
#include "runtime/events/Instruct.h"
#include "runtime/expressions/Expression.h"
#include "runtime/events/GroupAssignment.h"
#include "runtime/events/Trial.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/input/Manager.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/Monkey.h"
#include "runtime/expressions/Parameters.h"
#include "runtime/base/Path.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/script/PropertyDiagnostics.h"
#include "runtime/input/RunDevices.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/expressions/Values.h"
#include "runtime/base/WebService.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/display/InterstitialWindow.h"
#include "runtime/display/ProgressWindow.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/SplashWnd.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/base/VTCrypt_win.h"

#include <QGuiApplication>

#include <memory>
#include <optional>
#include <utility>

#include <cstring>

namespace vortelan {

namespace {

// The source file the run's internal checks name; stored logs and their readers know it by this.
const QString& scriptSource()
{
    static const QString source = QStringLiteral("Script");
    return source;
}

// "<call> failed" with the place of the check; always false.
bool runCheckFailed(const char* call, int line)
{
    return reportAssertion(QStringLiteral("%1 failed").arg(QLatin1String(call)), line, scriptSource());
}

void logLine(const QString& text)
{
    if (Logger* logger = Logger::instance())
        logger->log(text);
}

// The run thread's real-time priority: above every thread of normal scheduling, below the kernel's
// interrupt threads (50) that its waits and the display server depend on.
constexpr int kRunPriority = 10;

void logRunPriority(const platform::RealTimeScheduling& priority)
{
    Logger* logger = Logger::instance();
    if (!logger || !logger->enabled)
        return;
    if (priority.granted())
        logger->writeLine(QStringLiteral("Timing\tPriority=realtime"));
    else
        logger->writeLine(QStringLiteral("Timing\tPriority=normal\tReason=%1")
                              .arg(QString::fromLocal8Bit(std::strerror(priority.error()))));
}

// The wait cursor while a batch's file loads; every way out restores it.
class LoadCursor
{
public:
    LoadCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
    }
    ~LoadCursor() { restore(); }
    LoadCursor(const LoadCursor&) = delete;
    LoadCursor& operator=(const LoadCursor&) = delete;

    void restore()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
        m_set = false;
    }

private:
    bool m_set = false;
};

Event* asEvent(Element* element)
{
    return dynamic_cast<Event*>(element);
}

bool isSkipped(Element* element)
{
    Event* event = asEvent(element);
    return event && event->checkSkip();
}

// An element of the run's maps that is no event (a placeholder of a kind not built yet) cannot run:
// that is a failed run of it, not a silent success.
bool runEvent(Element* element, int first, int second)
{
    Event* event = asEvent(element);
    return event && event->run(first, second);
}

// The expt an expt chose to branch to while it ran; the link is taken, so it is followed once.
Element* takeBranchTarget(Element* element)
{
    Event* event = asEvent(element);
    if (!event)
        return nullptr;
    return std::exchange(event->cachedBranchTarget, nullptr);
}

// The arrow cursor over the run windows again, whatever the run left.
void restoreCursor()
{
    if (RunWindow* window = primaryRunWindow())
        window->setCursor(window->mouseInput, true);
}

// Whether a script file of a batch is still to run after the current one, in this Script's batches or
// in those of the Scripts that run it.
bool moreBatchFilesToRun(const Script& script)
{
    if (programEndRequested())
        return false;
    for (const Script* s = &script; s; s = s->previousScript()) {
        if (!s->currentBatch)
            continue;
        bool afterCurrent = false;
        for (Batch* batch : s->runList) {
            if (batch == s->currentBatch)
                afterCurrent = true;
            if (afterCurrent && batch->hasMoreScriptFiles())
                return true;
        }
    }
    return false;
}

// Closes the run window of a batch's file that has ended; the interstitial window covers its place
// first when another file follows, so that the desktop does not show in between.
void closeBatchRunWindow(const Script& script)
{
    RunDevices& devices = RunDevices::instance();
    if (!devices.runWindow())
        return;
    if (moreBatchFilesToRun(script))
        InterstitialWindow::ensureInstance().show();
    devices.deleteRunWindow();
}

// Says which file stopped the batch and which of its files and those of the batches after it did not
// run, in the log and on the console.
void reportBatchStop(const Script& script, Batch* batch, const QString& path)
{
    QStringList notRun;
    bool after = false;
    for (Batch* each : script.runList) {
        after = after || each == batch;
        if (!after)
            continue;
        for (const Batch::ScriptFile& file : each->undrawnScriptFiles())
            notRun << QStringLiteral("'%1'").arg(shownLocation(file.path));
    }
    const QString text = QStringLiteral("Batch stopped by '%1', which did not complete. %2")
                             .arg(shownLocation(path),
                                  notRun.isEmpty() ? QStringLiteral("No script was left to run.")
                                                   : QStringLiteral("Not run: %1.").arg(notRun.join(QStringLiteral(", "))));
    postNewDiagnosticMessage(DiagnosticMessage::ScriptWarning, text, batch->typeId(), batch->name());
}

// The Script whose run has begun to store its data: a second store would save them twice.
const Script* s_storedRun = nullptr;

bool s_programEndRequested = false;

// From a run's start until its data files are written and closed, a second stop signal waits for them
// (the answers of a survey, for one, are kept in memory until it ends); then it ends the program as it
// would have at once.
class SecondSignalHold
{
public:
    SecondSignalHold() { platform::holdSecondSignal(); }
    ~SecondSignalHold()
    {
        if (const int signal = platform::releaseSecondSignal()) {
            logLine(QStringLiteral("Signal %1 received again: the data files are closed, the program ends.").arg(signal));
            platform::endWithSignal(signal);
        }
    }
    SecondSignalHold(const SecondSignalHold&) = delete;
    SecondSignalHold& operator=(const SecondSignalHold&) = delete;
};

} // namespace

void abortRunAfterDisplayLoss(Script& script, const QString& detail)
{
    logLine(QStringLiteral("The display connection was lost (%1): the run is aborted.").arg(detail));
    script.abortFlags.abort = true;
    // The run never gets back to the trial it cut: its verdict and record are made here, as a lost
    // device's are when the trial ends, and every record before it stays in the file.
    markRunDeviceLost();
    if (auto* trial = dynamic_cast<Trial*>(script.currentTrial)) {
        if (!trial->recordWritten) {
            trial->recordWritten = true;
            trial->takeResponse();
            trial->updateStatistics();
            trial->writeData();
        }
    }
    DataFileBase::abandonUploads();
    if (s_storedRun != &script && script._defaultDataManager) {
        s_storedRun = &script;
        script._defaultDataManager->storeRunData(nullptr);
    }
    logLine(QStringLiteral("Script aborted!"));
}

void requestProgramEnd()
{
    s_programEndRequested = true;
}

bool programEndRequested()
{
    return s_programEndRequested;
}

// ---- The run ----

bool Script::run(int errorsBeforeLoad)
{
    ProgressWindow progress(QStringLiteral("Vortelan"), QStringLiteral("Storing results. Please wait..."));
    const SecondSignalHold hold;
    logLine(QStringLiteral("Script starting..."));
    if (s_storedRun == this)
        s_storedRun = nullptr;
    // An error reported only as a message (an internal check of the input, a device lost part-way)
    // fails the run as much as one an element counted.
    const int errorsBefore = errorsBeforeLoad >= 0 ? errorsBeforeLoad : postedErrorCount();
    // A batch whose group could not be chosen at load time runs nothing, and that is no completed run.
    if (isBatchScript) {
        const bool completed = runBatch() && postedErrorCount() == errorsBefore;
        // The batch's own end, after those of its files.
        logLine(completed ? QStringLiteral("Script completed successfully.") : QStringLiteral("Script failed!"));
        return completed;
    }

    resetRunFrameTiming();
    // Under load the tail of the frame timing depends on it; a user grants it with the rtprio limit.
    const platform::RealTimeScheduling priority(kRunPriority);
    logRunPriority(priority);
    bool result = runEvents(progress);
    // A window still over the run when it ends (a signal ended it) belongs to the run's lines.
    logOpenCoverings();
    logRunFrameTiming();
    if (eyeTracker)
        eyeTracker->endRun();

    // Every run that is not a batch ends here, however far it came.
    writePropertyDiagnostics();
    if (DeviceInput* input = DeviceInput::instance())
        input->unregisterScriptHotkeys();
    restoreCursor();
    if (abortFlags.skip)
        logLine(QStringLiteral("Script had Skip."));
    if (abortFlags.experimentQuit)
        logLine(QStringLiteral("Script had Experiment Quit."));
    if (abortFlags.blockQuit)
        logLine(QStringLiteral("Script had Block Quit."));
    if (abortFlags.trialQuit)
        logLine(QStringLiteral("Script had Trial Quit."));
    if (postedErrorCount() != errorsBefore)
        result = false;
    if (abortFlags.abort) {
        logLine(QStringLiteral("Script aborted!"));
        result = false;
    } else {
        logLine(result ? QStringLiteral("Script completed successfully.") : QStringLiteral("Script failed!"));
    }
    return result;
}

bool Script::runEvents(ProgressWindow& progress)
{
    Manager* manager = Manager::instance();
    if (!manager || !manager->prepare()) {
        // The box of the run that holds the screen has told the user; no internal check failed.
        if (platform::SingleRunLock::refusedSinceForget()) {
            logLine(QStringLiteral("A Vortelan Experiment is already running: this run does not start."));
            return false;
        }
        // The device that failed has said why; this says what it means for the run, in words a
        // participant's experimenter can act on rather than a place in this program's source.
        postExecutionError(QStringLiteral("The run's devices could not be made ready: the run does not start."));
        return false;
    }
    if (DeviceInput* input = DeviceInput::instance()) {
        if (!input->registerScriptHotkeys())
            return runCheckFailed("DeviceInput::instance()->setup()", 2172);
    }

    // The renderer of the pages starts with the run, while the first trials prepare, rather than
    // holding up the first page by seconds.
    bool withPages = false;
    for (Element* stimulus : qAsConst(stimulusMap))
        withPages = withPages || (stimulus && stimulus->typeId() == ElementType::html && !isSkipped(stimulus));
    // The pointer shows over the run only where an event of the script shows it: not through the
    // start of the renderer, before the first event says.
    if (withPages) {
        if (RunWindow* window = primaryRunWindow())
            window->setCursor(window->mouseInput, false);
    }
    WebBrowser::startRun(withPages);

    screenColor = defaults ? &defaults->screenColor : nullptr;
    if (screenColor)
        setInterstitialColor(screenColor->toColorRef());
    clearAllScreens();
    if (RunWindow* window = primaryRunWindow())
        window->bringToFront();
    // The next run window is up: the plain screen between the scripts of a batch can go.
    if (InterstitialWindow* interstitial = InterstitialWindow::instance())
        interstitial->hide();
    if (runTimer)
        runTimer->startReading = platform::clockTicks();

    bool result = true;
    if (exptMap.size() > 1) {
        if (!runExpts(result))
            return false;
    } else if (blockMap.size() > 1) {
        if (!runBlocks(result))
            return false;
    } else if (trialMap.size() > 1) {
        if (!runTrials(result))
            return false;
    } else if (!stimulusMap.isEmpty()) {
        runStimuli(result);
    }

    restoreCursor();
    s_storedRun = this;
    if (_defaultDataManager)
        _defaultDataManager->storeRunData(&progress);
    if (errorCount > 0)
        result = false;
    return result;
}

bool Script::runExpts(bool& result)
{
    // Every expt learns its group before any runs, so that the random code is drawn once for all.
    for (Element* expt : qAsConst(exptMap)) {
        if (!expt || expt == defaultExpt || isSkipped(expt))
            continue;
        if (auto* assigned = dynamic_cast<IGroupAssigned*>(expt)) {
            SubjectGroups& groups = assigned->subjectGroups();
            groups.assignedGroup = assignGroupNumber(groupId, subjectId, randomGroupCode(), groups.groupCount,
                                                     groups.method);
        }
    }
    if (_defaultDataManager && !_defaultDataManager->prepare())
        return runCheckFailed("this->_defaultDataManager->prepare()", 2203);

    auto passedOver = [](Element* expt) {
        if (!expt || expt == defaultExpt || isSkipped(expt))
            return true;
        auto* assigned = dynamic_cast<IGroupAssigned*>(expt);
        return assigned && !assigned->subjectGroups().serves(assigned->subjectGroups().assignedGroup);
    };
    auto stopped = [this]() { return abortFlags.abort || abortFlags.experimentQuit || abortFlags.skip; };

    for (Element* start : qAsConst(exptMap)) {
        // A chain of branches starts at each expt in turn and goes on while each expt names the next.
        for (Element* expt = start; expt;) {
            if (passedOver(expt) || stopped())
                break;
            if (!runEvent(expt, 1, 0))
                result = runCheckFailed("pCurrentExpt->run(1, 0)", 2214);
            expt = takeBranchTarget(expt);
        }
        if (stopped())
            break;
    }
    return true;
}

bool Script::runBlocks(bool& result)
{
    // The Script's block counter, as an expt advances it: selectors that draw once a block read it.
    for (Element* block : qAsConst(blockMap)) {
        if (!block || block == defaultBlock || isSkipped(block))
            continue;
        if (block->typeId() != ElementType::survey && _defaultDataManager && !_defaultDataManager->prepare())
            return runCheckFailed("this->_defaultDataManager->prepare()", 2240);
        if (!runEvent(block, ++blockNumber, 0))
            result = WebBrowser::reportRunFailure(QStringLiteral("pBlock->run(++blockNum, 0) failed"), 2242,
                                                  scriptSource());
        if (abortFlags.abort || abortFlags.experimentQuit || abortFlags.skip)
            break;
    }
    return true;
}

bool Script::runTrials(bool& result)
{
    if (_defaultDataManager && !_defaultDataManager->prepare())
        return runCheckFailed("this->_defaultDataManager->prepare()", 2256);
    // The trials' own count; a trial run outside a block advances the Script's counter itself.
    int trialNum = 0;
    for (Element* trial : qAsConst(trialMap)) {
        if (!trial || trial == defaultTrial)
            continue;
        if (!isSkipped(trial) && !runEvent(trial, 1, ++trialNum))
            result = runCheckFailed("pTrial->run(1, ++trialNum)", 2261);
        if (abortFlags.abort || abortFlags.experimentQuit || abortFlags.blockQuit || abortFlags.skip)
            break;
    }
    return true;
}

void Script::runStimuli(bool& result)
{
    for (Element* element : qAsConst(stimulusMap)) {
        auto* stimulus = dynamic_cast<Stimulus*>(element);
        if (!stimulus || !stimulus->isDefined())
            continue;
        if (!stimulus->run(1))
            result = runCheckFailed("pStimulus->run(1)", 2276);
        // The hot keys set these while a stimulus shows; without this test nothing would stop a script
        // of many stimuli.
        if (abortFlags.abort || abortFlags.experimentQuit || abortFlags.blockQuit || abortFlags.skip)
            break;
    }
}

// ---- Batches ----

bool Script::runBatch()
{
    bool result = true;
    for (Batch* batch : qAsConst(runList)) {
        currentBatch = batch;
        while (std::optional<Batch::ScriptFile> file = batch->nextScriptFile()) {
            // The program is to end: the file that ran ended as a quit, and no other follows.
            if (programEndRequested()) {
                logLine(QStringLiteral("A stop signal ended the batch: no further script runs."));
                break;
            }
            QString path;
            if (!resolvePath(file->path, QString(), path)) {
                reportBatchStop(*this, batch, file->path);
                result = false;
                break;
            }
            // The canonical path: neither a link nor another spelling of a running script's name
            // gets past this, so a batch cannot run itself into a stack overflow.
            if (runningScripts.contains(runningScriptKey(path))) {
                batch->scriptErrorArg(QStringLiteral("Re-entering file '%1' in batch."), shownLocation(path));
                reportBatchStop(*this, batch, path);
                result = false;
                break;
            }
            fileNameOf(path, batch->currentScriptName);
            evaluateExpressionList(&batch->onScriptBegin);

            // Deleted also when memory runs out on the way: its data files are closed before the
            // program ends.
            auto script = std::make_unique<Script>();
            const bool ran = script->runBatchScript(path, file->secondLocation, accountName, groupId, subjectId,
                                                    monkeyMode, scriptPassword, finishPage, parameters, values);
            script.reset();
            // The file's Script set the log's context to itself.
            if (Logger* logger = Logger::instance())
                logger->setContext(scriptPath, groupId, subjectId);
            if (!ran) {
                reportBatchStop(*this, batch, path);
                result = false;
                break;
            }
            closeBatchRunWindow(*this);
            if (Manager* manager = Manager::instance())
                manager->release();
            evaluateExpressionList(&batch->onScriptEnd);
        }
        if (!result || programEndRequested())
            break;
    }
    currentBatch = nullptr;
    if (!previousScript())
        InterstitialWindow::release();
    return result;
}

bool Script::batchHasMoreScripts() const
{
    if (programEndRequested())
        return false;
    for (const Script* script = this; script; script = script->m_previousScript) {
        if (script->currentBatch && script->currentBatch->hasMoreScriptFiles())
            return true;
    }
    return false;
}

bool Script::runBatchScript(const QString& path, const QString& secondLocation, const QString& accountName,
                            const QString& groupId, const QString& subjectId, int runMode, const QString& password,
                            const QString& finishPage, Values* batchParameters, Values* batchValues)
{
    if (path.isEmpty() || runningScripts.contains(runningScriptKey(path)) || !checkDirect2DSupport())
        return false;

    bool result = false;
    const QString second = secondLocation.isEmpty() ? path : secondLocation;
    setLaunchLocation(second.toLower());
    this->accountName = accountName;
    monkeyMode = runMode;
    scriptPassword = password;

    LoadCursor cursor;
    // Each file of a batch loads as a script run alone: its loading window, made within the load, has
    // the Cancel, and the load ends where the file's run begins.
    std::optional<LoadPhase> loading(std::in_place);
    splash = new SplashWnd;
    if (splash->create()) {
        if (loadTimer)
            loadTimer->startReading = platform::clockTicks();
        logLoadProgress(QStringLiteral("Start loading"));
        QString text;
        const int errorsBeforeLoad = postedErrorCount();
        if (readScriptFile(text, path, password, QString(), QString())
            && load(path, second, text, groupId, subjectId, QString(), finishPage)) {
            if (parameters && batchParameters && batchParameters != parameters)
                parameters->copyValuesFrom(batchParameters);
            logLoadProgress(QStringLiteral("Finished loading"));
            cursor.restore();
            delete splash;
            splash = nullptr;
            loading.reset();
            // A stop signal while the file loaded: the batch ends before it.
            if (programEndRequested()) {
                result = true;
            } else if (run(errorsBeforeLoad)) {
                if (values && batchValues && batchValues != values)
                    batchValues->copyValuesFrom(values);
                result = true;
            }
        }
    }

    if (!scriptPath.isEmpty() && !runningScriptEntry.isEmpty())
        runningScripts.remove(std::exchange(runningScriptEntry, QString()));
    delete splash;
    splash = nullptr;
    monkeyMode = RunModeNone;
    return result;
}

void Script::shutdown()
{
    if ((monkeyMode == RunModeMonkey || monkeyMode == RunModeFast || monkeyMode == RunModeScreenCapture) && monkey)
        monkey->stop();
    if (_defaultDataManager)
        _defaultDataManager->saveFiles();
    releaseElements();
    if (Manager* manager = Manager::instance()) {
        manager->release();
        delete manager;
    }
}

// Here rather than beside the Script's other questions: the answer is the defaults', the instruct
// element's and the trials' input devices, which the model cannot see.
bool Script::usesKeyboard() const
{
    if (!defaults)
        return false;
    if (defaults->inputDevice.kind == InputKind::Keyboard)
        return true;
    if (instruct && !pageMap.isEmpty() && instruct->inputDevice().kind == InputKind::Keyboard)
        return true;
    for (Element* element : trialMap) {
        if (auto* trial = dynamic_cast<Trial*>(element); trial && trial->isKeyboardInput())
            return true;
    }
    return false;
}

} // namespace vortelan
