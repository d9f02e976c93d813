#pragma once

#include "runtime/model/PropertyBag.h"
#include "runtime/base/Timing.h"
#include "runtime/base/VTHash.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vortelan {

// Types of the element model and of the run; they are defined by their own subsystems.
class Batch;
class Block;
class ClearScreen;
class ColorValue;
class DataManager;
class Defaults;
struct DefaultsSettings;
class Element;
class Expression;
class ExpressionNode;
class ExpressionParser;
class Expressions;
class IEyeTrackerEngine;
class Include;
class Instruct;
class Item;
class Joystick;
class Monkey;
class Mouse;
class Page;
class Parameters;
class ProgressWindow;
class Response;
class ResponseValues;
class Selector;
class SplashWnd;
class Stimulus;
class SummaryData;
class SystemBeep;
class TcpIpListener;
class Trial;
class TrialCodeIndex;
class Value;
class Values;
class VariableManager;
class VisualStimulus;
class VortelanElement;
class VTSet;
struct IncludeFile;
class DataFile;
namespace survey {
class Survey;
class SurveyItem;
} // namespace survey

// The loaded experiment script and the root of the runtime's object tree. Scripts nest (a batch's
// Script stays alive while each of its files runs in its own); currentScript names the innermost.
// This folder keeps the registry of elements; what needs the layers above it is defined in script/:
// the Script's start and the release of every kind of element (ScriptLifetime.cpp), the load's
// progress steps (LoadProgress.cpp), the lookups by the names a script writes (ElementLookup.cpp) and
// the message pump (MessagePump.cpp).
class Script : public PropertyBag
{
public:
    // The five ways a run is cut short, in the order the run tests them. Only abort makes the run a
    // failure; the others end parts of it.
    struct AbortFlags
    {
        bool abort = false;
        bool skip = false;
        bool experimentQuit = false;
        bool blockQuit = false;
        bool trialQuit = false;

        bool any() const { return abort || skip || experimentQuit || blockQuit || trialQuit; }
        void clear() { *this = AbortFlags(); }
    };

    // Single-instance elements the script text has defined (a second definition is refused).
    struct DefinedFlags
    {
        bool data = false;
        bool defaults = false;
        bool monkey = false;
        bool variables = false;
        bool instruct = false;
    };

    // The file being read and the second location it stands for, with their folders.
    struct CurrentFile
    {
        QString path;
        QString secondLocation;
        QString folder;
        QString secondFolder;
    };

    // Run modes; the numbers are what /monkeymode and the command line store.
    enum RunMode { RunModeNone = -1, RunModeHuman = 0, RunModeMonkey = 1, RunModeFast = 2, RunModeScreenCapture = 3 };

    Script();
    ~Script() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    const QString& name() const override;
    const QString& qualifiedName() const override;
    const QString& displayName() const override;
    const QString& typeName() const override;
    int typeId() const override;
    bool isImplicit() const override;
    bool isElement() const override;
    bool isNamed() const override;
    void registerProperties() override;
    void scriptError(const QString& text) override;
    void scriptWarning(const QString& text) override;
    bool isStimulus() const override;
    bool isVisualStimulus() const override;

    void releaseElements();
    // The property a script names: by its qualified name, as a trial's property of a trial-like
    // element, or else by its local name on bag. Elements' properties are made at their first lookup.
    Property* findProperty(const QString& qualifiedName, PropertyBag* bag) const;
    Function* findFunction(const QString& name, PropertyBag* bag) const;
    // Makes every property the elements registered by id (the diagnostics dump lists them all).
    void makeAllRegisteredProperties();
    bool setCurrentFile(const QString& path, const QString& secondLocation);
    // Enters a new element in the maps under its qualified name and in the maps of its type (the
    // first element registered under a key keeps it); false only for a null element.
    bool registerElement(Element* element);
    // The element factory: the element that receives the next definition of that type and name, or
    // null for a type it does not make and for a refused second definition (reported on the Script).
    Element* createElement(int type, const QString& name);
    // The objects every script has before its text is read; each is made once.
    void createBuiltInElements();
    // Gives the element (may be null) the body starting at bodyStart and reports a missing close tag;
    // returns what findElementCloseTag returned.
    int findCloseTag(Element* element, const QString& text, int bodyStart, int type, const QString& name);
    // Makes the elements of every file in includeFiles, then empties it.
    void extractElements();
    // One step of the load on the loading window; nothing without one.
    void logLoadProgress(const QString& text);

    // ==== Loading and building (ScriptBuild.cpp) ====
    // The workbench's two entries. execute loads and, when the build counted no error, runs; validate
    // only builds, and for a batch script also every script file of every batch. The unnamed
    // arguments are not used.
    bool execute(const QString& scriptPath, const QString& text, const QString&, const QString& groupId,
                 const QString& subjectId, const QString& runMode, const QString&, const QString& finishPage);
    bool validate(const QString& scriptPath, const QString& text, const QString& groupId, const QString& subjectId,
                  const QString& password);
    bool load(const QString& scriptPath, const QString& secondLocation, const QString& text, const QString& groupId,
              const QString& subjectId, const QString&, const QString& finishPage);
    bool prepareBuild(const QString& scriptPath, const QString& secondLocation, const QString& text,
                      const QString& groupId, const QString& subjectId);
    // True when no error was counted. Every problem of the text is a message, posted at the end.
    bool build(const QString& scriptPath, const QString& secondLocation, const QString& text);
    bool setScriptPaths(const QString& scriptPath, const QString& secondLocation);
    // True for a batch script, whose batches are then made, parsed, posted and selected.
    bool loadBatchElements(const QString& text);
    // Reads the include tags of one file's text and, where their preconditions hold, the files they
    // name, to any depth; each file once.
    void loadIncludes(const QString& path, const QString& secondLocation, const QString& text);
    // Whether the file was read already; files are compared by canonical path.
    bool isIncluded(const QString& path) const;
    // Whether the files named now must be at web locations: those of a script from the web, and those of
    // a file read from the web, which a local script may include; every file below a web file is then
    // at a web location itself, so a chain of any depth holds.
    bool takesFilesFromWebOnly() const;
    // Whether the script itself was read from a web location.
    bool isWebScript() const;
    // Posts the Script's own texts, then each defined element's block in the order of definition.
    void reportErrors();
    // Sizes the name maps for the elements the read files define.
    void reserveForElements();

    // ==== The run (ScriptRun.cpp) ====
    // Runs the built script: the expts (when the script defines one), else the blocks, else the trials,
    // else the stimuli, each kind in name order, then stores the data and logs how the run ended. A
    // batch script runs its batches instead. True when the run completed: no failed step, no counted
    // error, not aborted. An error shown since errorsBeforeLoad (postedErrorCount() before the load; by
    // default the count when the run begins) fails the run too: one shown while the script loaded is
    // as much the run's error as one shown by a trial.
    bool run(int errorsBeforeLoad = -1);
    // Each file of each selected batch in its own Script, one after another; stops at the first file
    // that cannot run. True when every file ran.
    bool runBatch();
    // Loads and runs one file of a batch on this fresh Script. The batch's parameters go in and this
    // script's values come back out under the same names.
    bool runBatchScript(const QString& path, const QString& secondLocation, const QString& accountName,
                        const QString& groupId, const QString& subjectId, int runMode, const QString& password,
                        const QString& finishPage, Values* batchParameters, Values* batchValues);
    // Whether this Script's batch, or that of a Script it nests in, has a script file still to run.
    bool batchHasMoreScripts() const;
    // Ends the Script's life after the workbench's run or validation: the responder stops, the data
    // are saved, the elements and the Manager are released.
    void shutdown();

    // ==== Between-subjects groups (GroupAssignment.cpp) ====
    // The random code of this Script, 1 to 32768, drawn on first use.
    int randomGroupCode();
    // 1 to groupCount, or 0 for no group (also after a non-numeric id, which is reported). method:
    // 0 group id, 1 random code, 2 subject id.
    int assignGroupNumber(const QString& groupId, const QString& subjectId, int randomCode, int groupCount,
                          int method);
    // Warns about every group number no expt serves; true when all are served.
    bool checkGroups();

    // The text of the html page at a location, read and prepared on first use (HtmlPageCache.cpp). An
    // empty location leaves text alone; false with a warning posted when the page cannot be read or
    // decoded.
    bool htmlContent(const QString& location, QString& text);
    // Reads, decodes, prepares and keeps one page; "about:" pages and pages already kept need nothing.
    bool loadHtmlContent(const QString& location);
    // Whether the "<% %>" sections of the page text at the location are run: only when it has some
    // and the page is a local file or comes from the script's own origin (scheme, host and port). A
    // page of another site is shown as it is, its sections never compiled or run.
    bool htmlHasRunnableSections(const QString& location, const QString& text) const;
    // Enters a media file (a picture, sound, video or html item, resolved) in mediaFiles unless it is
    // there; false when it was. Paths compare exactly: on this system "A.png" and "a.png" are two files.
    bool addMediaFile(const QString& resolvedPath);

    bool usesKeyboard() const;
    int maxSurveyPageHeight() const;
    void useMonitor(VisualStimulus* stimulus, int monitor);
    std::int64_t elapsedMs() const;
    QString dateTimeText(const QString& format) const;

    Script* previousScript() const { return m_previousScript; }

    // Entries that the script's values make in bulk: the numbers of its ranges and the positions of its
    // event and frame lists, over all its elements together. Each is bounded on its own elsewhere; the
    // budget keeps many of them, each allowed alone, from taking the machine's memory together.
    static constexpr std::int64_t maxGeneratedEntries = 1000000;
    // A list item is a compiled expression, about ten times a number's memory and build time.
    static constexpr std::int64_t listItemEntryWeight = 10;
    // Takes count entries from the budget; false, taking nothing, when they would exceed it.
    bool chargeGeneratedEntries(std::int64_t count);
    std::int64_t generatedEntries = 0;

    // 1. Messages collected during a build.
    QStringList errorTexts;
    QStringList warningTexts;
    std::int32_t errorCount = 0;
    bool isBuilding = false;
    bool batchScan = false;

    // 2. Element maps. elementMap owns the elements; the others only refer to them.
    VTHash<PropertyBag*> elementMap;
    VTHash<Element*> elementLookup;
    VTHash<bool> batchNames;
    QMap<QString, Element*> blockMap;
    QMap<QString, Element*> exptMap;
    QMap<QString, Element*> trialMap;
    // The trials by code, made by the first trial validated in a build; dropped when a build starts
    // and with the elements.
    TrialCodeIndex* trialCodeIndex = nullptr;
    QMap<QString, Element*> stimulusMap;
    // The maps by name of the other kinds hold elements as registered; users cast to the kind they
    // know the map holds.
    VTHash<Element*> itemMap;
    VTHash<Element*> selectorMap;
    VTHash<Element*> pageMap;
    VTHash<Element*> responseMap;
    VTHash<Element*> surveyItemMap;
    VTHash<Element*> includeMap;
    VTHash<Element*> summaryDataMap;
    VTHash<Element*> tcpIpListenerMap;
    VTHash<Element*> stimulusLookup;
    VTHash<Element*> trialLookup;
    VTHash<Element*> blockLookup;
    VTHash<Element*> pageLookup;
    VTHash<Element*> selectorLookup;
    VTHash<Element*> surveyItemLookup;
    // In definition order.
    QList<Element*> surveys;
    // Their data files, owned by the surveys; the end of the run counts what they recorded.
    QList<DataFile*> surveyDataFiles;

    // 3. Built-in objects.
    DataManager* _defaultDataManager = nullptr;
    Defaults* defaults = nullptr;
    // The same element's settings, for the folders below the events, which cannot see that it is one;
    // null exactly when defaults is.
    const DefaultsSettings* defaultsSettings() const;
    Monkey* monkey = nullptr;
    Instruct* instruct = nullptr;
    // The page the instruct element shows and the element whose list it is (capture files are named
    // after them); null outside its page loop.
    Element* instructionPage = nullptr;
    Element* instructionPageOwner = nullptr;
    ExpressionParser* expressionParser = nullptr;
    VariableManager* variables = nullptr;
    Expressions* expressions = nullptr;
    Values* values = nullptr;
    Parameters* parameters = nullptr;
    IEyeTrackerEngine* eyeTracker = nullptr;
    Mouse* mouse = nullptr;
    Joystick* joystick = nullptr;
    VortelanElement* product = nullptr;
    SystemBeep* systemBeep = nullptr;
    QList<Element*> clearScreens;
    // The built-in single-instance elements by element type (data, defaults, systembeep, instruct,
    // monkey, variables, expressions, values, parameters, eyetracker); the typed members above point
    // at those that have one. elementMap owns them.
    QHash<int, Element*> placeholderObjects;

    // 4., 5., 6.
    DefinedFlags definedFlags;
    AbortFlags abortFlags;
    bool dataWriting = false;

    // 7. Run position (not owned).
    Element* currentExpt = nullptr;
    Element* currentBlock = nullptr;
    Element* currentTrial = nullptr;
    std::int32_t trialNumber = 0;
    std::int32_t blockNumber = 0;
    ColorValue* screenColor = nullptr;

    // 8. Naming counters of unnamed elements.
    std::int32_t pageCounter = 1;
    std::int32_t exptCounter = 1;
    std::int32_t batchCounter = 1;

    // 9. Group and participant.
    QString groupId;
    QString subjectId;
    std::int32_t groupCode = -1;

    // 10. Start of the script.
    QString startDate;
    QString startTime;
    QDateTime startDateTime;

    // 11. Paths.
    QString scriptPath;
    QString scriptFileName;
    QString scriptLocation;
    CurrentFile currentFile;
    // The runningScripts entry this Script made; empty when it made none (a refused re-entry makes none,
    // so it cannot take the running script's entry away).
    QString runningScriptEntry;

    // 12. Batches.
    QList<Batch*> batches;
    QList<Batch*> runList;
    bool isBatchScript = false;
    Batch* currentBatch = nullptr;

    // 13. Timers.
    Stopwatch* runTimer = nullptr;
    Stopwatch* loadTimer = nullptr;

    // 14. Run settings.
    std::int32_t monkeyMode = RunModeNone;
    QString finishPage;
    QString accountName;
    QString scriptPassword;

    // 15. Every property and function made so far, owned here; elements' own are made when first
    // looked up (findProperty, findFunction).
    VTHash<Property*> propertyMap;
    VTHash<Function*> functionMap;
    // Counts the objects that register by id, in order.
    std::uint32_t registrationSerials = 0;

    // 16. Objects that register themselves when made, owned here.
    QList<Expression*> expressionList;
    // While the elements are released: the expressions of expressionList sorted by address, and which
    // of them an element has deleted already. Searching a list of this length for each expression
    // an element deletes would make the release quadratic.
    std::vector<Expression*> expressionsBeingReleased;
    std::vector<bool> expressionReleased;
    QList<Value*> valueList;
    QList<VTSet*> setList;
    QList<ResponseValues*> responseValuesList;

    // 17. Text and files.
    QList<IncludeFile*> includeFiles;
    // runningScriptKey of each record of includeFiles, emptied with it: each file of a long chain of
    // includes is looked up once, not every earlier file's path resolved again at every level.
    QSet<QString> includedKeys;
    QStringList includedPaths;
    // The include elements made, which number their names (include1, include2 ...): counted by each
    // script, so that a script's messages name its includes alike however many loads came before.
    int includeCount = 0;
    // The media files the script's stimuli use, each once, in the order first used.
    QStringList mediaFiles;
    VTHash<QString> htmlCache;
    QList<int> monitorsUsed;
    SplashWnd* splash = nullptr;
    std::int32_t splashLineCount = 0;

    // Every element that received a definition (findCloseTag gives every one), in the order of its
    // first one; the build parses and posts in this order where the maps would leave it to chance.
    // Not owned: elementMap owns them and deletes them only in releaseElements, which empties this
    // list first.
    QList<Element*> definitionOrder;

    // 19. Expressions made by built-in functions, kept so that calling again does not make new ones
    // (the expressions themselves belong to expressionList). The expression each evaluate() call
    // site made last, by its call node:
    QHash<const ExpressionNode*, Expression*> evaluateCallSites;
    // The embedded expressions of script.debugtrace texts, by lower-cased text.
    QHash<QString, Expression*> debugTraceExpressions;

private:
    // Steps of run: devices, screens and the events with the data stored after them. Each of the
    // event steps answers false for a failed step that ends the run at once; result turns false for a
    // failed event run, after which the run goes on.
    bool runEvents(ProgressWindow& progress);
    bool runExpts(bool& result);
    bool runBlocks(bool& result);
    bool runTrials(bool& result);
    void runStimuli(bool& result);

    void registerTypeEntries(Element* element, const QString& name, const QString& qualified);
    // Drops the process-wide pointers to this Script's hidden events before they are deleted.
    void forgetHiddenEvents();

    // 18.
    Script* m_previousScript = nullptr;
};

// The innermost Script being loaded or run; null when none.
extern Script* currentScript;
// The hidden default expt, block and trial of the current Script (not owned here).
extern Element* defaultExpt;
extern Element* defaultBlock;
extern Element* defaultTrial;
// The scripts being loaded or run, to refuse re-entry: each by runningScriptKey of its resolved path.
extern QSet<QString> runningScripts;
// A local file by its canonical path (compared with case, so that neither a symbolic link nor a case
// variant names a second file); a path that does not exist and a URL as given.
QString runningScriptKey(const QString& resolvedPath);
// The local paths runningScriptKey has resolved in this process: the work a load does on the file
// system for the names of its files, which grows with the files and not with the machine's speed.
qint64 runningScriptKeyResolutions();

QString currentScriptLocation();

// Lets one round of waiting events and one record of the run-thread queue through without blocking,
// so the program stays responsive while a script loads or waits; a frame is staged first while the
// display asks for it. The record passes the run window's filter, then a hot-key record goes to the
// hot-key handler unless an abort flag of the current Script is set. True when the record was
// consumed or a handled hot key; false for no record or one dispatched.
bool pumpOneMessage();
// Keeps the run thread's messages moving while it waits: each pass is one pumpOneMessageWait (at most
// one record of the run-thread queue, then one round of the event queue; with none waiting, a sleep on
// the queue until a record arrives or the last 1.5 ms begin) and one counter reading, so a flood of
// messages delays the end by at most one message's handling. Abort flags do not end the wait early.
// Run thread only.
void waitMsPumpingMessages(qint64 ms);
// The same wait for the waits whose length the script sets: an abort of the run (Ctrl+Q, the quit
// command, a stop signal) ends it; false then.
bool waitMsPumpingMessagesUntilAborted(qint64 ms);
// One record, else a sleep of up to a ms on the run thread's queue that a new record ends: for the
// loops that wait until another thread has done something (the responder, a medium's player). The run
// thread's real-time priority comes before those threads, so a loop that only looked would keep them
// from the processor they need. Run thread only.
bool pumpOneMessageNapping();

Element* findElement(const VTHash<Element*>& map, Script* script, const QString& name);
Element* findElementWithPrefix(const VTHash<Element*>& map, Script* script, const QString& name,
                               const QString& prefix);
Element* findElementWithPrefix(const QMap<QString, Element*>& map, Script* script, const QString& name,
                               const QString& prefix);
inline Property* findProperty(const Script* script, const QString& qualifiedName, PropertyBag* bag)
{
    return script ? script->findProperty(qualifiedName, bag) : nullptr;
}

} // namespace vortelan
