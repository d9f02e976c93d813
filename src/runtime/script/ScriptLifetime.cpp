#include "runtime/model/Script.h"

#include "platform/system/Clock.h"
#include "runtime/model/CurrentScriptAtomic.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path_win.h"
#include "runtime/data/DataManager.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/InterstitialWindow.h"
#include "runtime/events/TrialCodeIndex.h"
#include "runtime/expressions/Expression.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/input/Joystick.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/Mouse.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/input/VortelanElement.h"
#include "runtime/model/Computer.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/selection/VTSet.h"

#include <algorithm>
#include <utility>
#include <vector>

// A Script's start and end: what it sets up when it becomes the current one, and the release of every
// kind of element it registered, which needs each of those kinds.

namespace vortelan {

namespace {

// What base/ reads of the build, answered by the innermost Script.
class CurrentScriptContext final : public IBuildContext
{
public:
    QString currentFileLocation() const override
    {
        return currentScript ? currentScript->currentFile.secondLocation : QString();
    }
    bool isBuilding() const override { return currentScript && currentScript->isBuilding; }
    void logLoadProgress(const QString& text) override
    {
        if (currentScript)
            currentScript->logLoadProgress(text);
    }
};

CurrentScriptContext s_buildContext;

Stopwatch* newStopwatch()
{
    auto* watch = new Stopwatch;
    watch->frequency = platform::clockFrequency();
    watch->msPerCount = 1000.0 / double(watch->frequency);
    return watch;
}

// Deletes each owned object once, whatever number of keys it sits under. Sorted, the values show any
// object under two keys next to itself, without hashing a million pointers into a set first.
template <typename Map>
void deleteValuesAndClear(Map& map)
{
    std::vector<typename Map::mapped_type> owned;
    owned.reserve(static_cast<std::size_t>(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        owned.push_back(it.value());
    map.clear();
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    qDeleteAll(owned);
}

} // namespace

Script::Script()
{
    m_previousScript = currentScript;
    currentScript = this;
    currentScriptAtomic = this;
    setBuildContext(&s_buildContext);
    defaultExpt = nullptr;
    defaultBlock = nullptr;
    defaultTrial = nullptr;
    runTimer = newStopwatch();
    loadTimer = newStopwatch();
    // Every Script's maps hold the computer's names, so that scripts can read computer.os.
    Computer::instance()->registerProperties();
    // The display outlives Scripts: it forgets the last one's layout and registers itself in this one.
    if (currentGraphics)
        currentGraphics->reset();
}

Script::~Script()
{
    releaseElements();
    if (currentScript == this) {
        currentScript = m_previousScript;
        currentScriptAtomic = m_previousScript;
    }
    // The interstitial window lives between the scripts of a batch; once no Script is current it goes.
    if (!currentScript)
        InterstitialWindow::release();
    closeInternetHandles();
    if (!m_previousScript)
        runningScripts.clear();
}

void Script::releaseElements()
{
    // A save that failed at the end of the run is tried once more; the data element itself is deleted
    // with elementMap below.
    if (_defaultDataManager)
        _defaultDataManager->saveFiles();
    _defaultDataManager = nullptr;
    // The variables, defaults, values, parameters and expressions elements are deleted with elementMap
    // below.
    variables = nullptr;
    defaults = nullptr;
    expressions = nullptr;
    // The eyetracker element is deleted with elementMap below, which disconnects and unloads its plug-in.
    eyeTracker = nullptr;
    // The instruct element is deleted with elementMap below.
    instruct = nullptr;
    // The responder is stopped with the run; the element itself is deleted with elementMap below.
    if (monkey)
        monkey->stop();
    monkey = nullptr;
    values = nullptr;
    parameters = nullptr;
    delete mouse;
    mouse = nullptr;
    delete product;
    product = nullptr;
    delete joystick;
    joystick = nullptr;
    delete runTimer;
    runTimer = nullptr;
    delete loadTimer;
    loadTimer = nullptr;
    delete expressionParser;
    expressionParser = nullptr;

    forgetHiddenEvents();
    exptMap.clear();
    blockMap.clear();
    trialMap.clear();
    stimulusMap.clear();
    batchNames.clear();
    itemMap.clear();
    selectorMap.clear();
    pageMap.clear();
    responseMap.clear();
    surveyItemMap.clear();
    includeMap.clear();
    summaryDataMap.clear();
    tcpIpListenerMap.clear();
    stimulusLookup.clear();
    trialLookup.clear();
    blockLookup.clear();
    pageLookup.clear();
    selectorLookup.clear();
    surveyItemLookup.clear();
    elementLookup.clear();
    surveys.clear();
    surveyDataFiles.clear();
    clearScreens.clear();
    systemBeep = nullptr;
    placeholderObjects.clear();
    definitionOrder.clear();
    deleteAllAndClear(includeFiles);
    includedKeys.clear();
    includeCount = 0;

    // The elements delete many of the expressions; the rest go last of all, in the order they were made.
    const QList<Expression*> expressionsInOrder = std::exchange(expressionList, {});
    expressionsBeingReleased.assign(expressionsInOrder.cbegin(), expressionsInOrder.cend());
    std::sort(expressionsBeingReleased.begin(), expressionsBeingReleased.end());
    expressionsBeingReleased.erase(std::unique(expressionsBeingReleased.begin(), expressionsBeingReleased.end()),
                                   expressionsBeingReleased.end());
    expressionReleased.assign(expressionsBeingReleased.size(), false);

    // Elements remove their own entry while they are deleted, so the map is emptied first.
    deleteValuesAndClear(elementMap);

    // Each set and value set takes itself out of its list while it is deleted.
    qDeleteAll(std::exchange(setList, {}));
    qDeleteAll(std::exchange(responseValuesList, {}));
    // The computer outlives this Script; its own maps must not keep pointing at what is deleted here.
    Computer::forgetScript(this);
    GraphicsBase::forgetScript(this);
    deleteValuesAndClear(propertyMap);
    deleteValuesAndClear(functionMap);
    delete trialCodeIndex;
    trialCodeIndex = nullptr;
    PropertyBag::propertyMap.clear();
    PropertyBag::functionMap.clear();
    // Last of all: a colour or a selector may still hold expressions while it is deleted above. The
    // list is emptied first, since each expression takes itself out of it.
    evaluateCallSites.clear();
    debugTraceExpressions.clear();
    std::vector<Expression*> remaining;
    remaining.reserve(expressionsBeingReleased.size());
    for (Expression* expression : expressionsInOrder) {
        const auto found = std::lower_bound(expressionsBeingReleased.cbegin(), expressionsBeingReleased.cend(), expression);
        const auto at = static_cast<std::size_t>(found - expressionsBeingReleased.cbegin());
        if (!expressionReleased[at]) {
            expressionReleased[at] = true;
            remaining.push_back(expression);
        }
    }
    expressionsBeingReleased.clear();
    expressionReleased.clear();
    qDeleteAll(remaining);
    qDeleteAll(std::exchange(expressionList, {}));
    qDeleteAll(std::exchange(valueList, {}));
}

} // namespace vortelan
