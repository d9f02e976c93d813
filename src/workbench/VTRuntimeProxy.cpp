#include "workbench/VTRuntimeProxy.h"

#include "platform/system/ProcessLimits.h"
#include "platform/system/SingleRunLock.h"

#include "runtime/data/DataManager.h"
#include "runtime/model/Element.h"
#include "runtime/events/Event.h"
#include "runtime/events/EventInstructions.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/display/RunWindow.h"
#include "workbench/DebugWatchDialog.h"
#include "workbench/EyeTrackerBuiltinLoader.h"
#include "workbench/SubjectCodeDialog.h"
#include "workbench/VortelanApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <functional>
#include <utility>

using vortelan::Element;

namespace {

// A run may leave override cursors behind or a hidden cursor on the window it came back to.
void restoreArrowCursor(QWidget* window)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (window)
        window->setCursor(Qt::ArrowCursor);
}

void bringBack(QWidget* window)
{
    if (!window)
        return;
    window->setVisible(true);
    window->raise();
    window->activateWindow();
}

// Running one element on its own writes no data.
Element* forSingleRun(vortelan::Script* script, Element* element)
{
    if (element && script->_defaultDataManager)
        script->_defaultDataManager->recordData = false;
    return element;
}

// The one shape of the five single-element runners.
int runFound(vortelan::Script* script, const std::function<Element*()>& find,
             const std::function<void(Element*)>& run)
{
    QPointer<QWidget> window = QApplication::activeWindow();
    int result = 1;
    try {
        Element* element = script ? find() : nullptr;
        vortelan::Manager* manager = vortelan::Manager::instance();
        if (element && manager && manager->prepare()) {
            if (window)
                window->hide();
            if (vortelan::RunWindow* runWindow = vortelan::primaryRunWindow())
                runWindow->bringToFront();
            run(element);
            result = 0;
        }
    } catch (...) {
        result = 1;
    }
    bringBack(window);
    restoreArrowCursor(window);
    return result;
}

// The runtime's own script: made the runtime's current script when it is made, shut down and deleted
// with its holder.
class RuntimeScript : public VTRuntimeProxy::IRuntimeScript
{
public:
    RuntimeScript() : m_script(new vortelan::Script) {}
    ~RuntimeScript() override
    {
        shutdown();
        delete m_script;
    }

    void shutdown() override
    {
        if (!std::exchange(m_shutDown, true))
            m_script->shutdown();
    }

    bool execute(const QString& path, const QString& text, const QString& groupId, const QString& subjectId,
                 const QString& runMode, const QString& finishPage, const QString& password) override
    {
        return m_script->execute(path, text, QString(), groupId, subjectId, runMode, password, finishPage);
    }

    bool validate(const QString& path, const QString& text, const QString& groupId, const QString& subjectId,
                  const QString& password) override
    {
        return m_script->validate(path, text, groupId, subjectId, password);
    }

    bool load(const QString& path, const QString& text, const QString& groupId, const QString& subjectId) override
    {
        return m_script->load(path, path, text, groupId, subjectId, QString(), QString());
    }

    int runElement(int elementType, const QString& name) override
    {
        switch (elementType) {
        case vortelan::ElementType::block:
        case vortelan::ElementType::survey:
            return runBlock(name);
        case vortelan::ElementType::clock:
        case vortelan::ElementType::html:
        case vortelan::ElementType::picture:
        case vortelan::ElementType::port:
        case vortelan::ElementType::shape:
        case vortelan::ElementType::sound:
        case vortelan::ElementType::text:
        case vortelan::ElementType::video:
        case vortelan::ElementType::xid:
            return runStimulus(name);
        case vortelan::ElementType::expt:
            return runExpt(name);
        case vortelan::ElementType::htmlpage:
        case vortelan::ElementType::page:
            return runPage(name);
        case vortelan::ElementType::likert:
        case vortelan::ElementType::openended:
        case vortelan::ElementType::surveypage:
        case vortelan::ElementType::trial:
            return runTrial(name);
        default:
            return 1;
        }
    }

private:
    int runStimulus(const QString& name)
    {
        return runFound(
            m_script,
            [&] {
                Element* element = vortelan::findElementWithPrefix(m_script->stimulusMap, m_script, name, QString());
                if (element && vortelan::Manager::instance())
                    vortelan::Manager::instance()->useSpeech = false;
                return forSingleRun(m_script, element);
            },
            [](Element* element) { static_cast<vortelan::Stimulus*>(element)->run(1); });
    }

    int runTrial(const QString& name)
    {
        return runFound(
            m_script,
            [&] {
                return forSingleRun(m_script,
                                    vortelan::findElementWithPrefix(m_script->trialMap, m_script, name, QString()));
            },
            [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 1); });
    }

    int runBlock(const QString& name)
    {
        return runFound(
            m_script,
            [&] {
                return forSingleRun(m_script,
                                    vortelan::findElementWithPrefix(m_script->blockMap, m_script, name, QString()));
            },
            [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 0); });
    }

    int runExpt(const QString& name)
    {
        return runFound(
            m_script,
            [&]() -> Element* {
                if (name.isEmpty()) {
                    for (Element* expt : qAsConst(m_script->exptMap))
                        if (expt != vortelan::defaultExpt)
                            return forSingleRun(m_script, expt);
                    return nullptr;
                }
                return forSingleRun(m_script, m_script->exptMap.value(name.toLower()));
            },
            [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 0); });
    }

    int runPage(const QString& name)
    {
        return runFound(
            m_script,
            [&] { return forSingleRun(m_script, vortelan::findElement(m_script->pageMap, m_script, name)); },
            [](Element* page) { vortelan::instructionPages()->runPages({page}); });
    }

    vortelan::Script* m_script;
    bool m_shutDown = false;
};

// Marks the proxy busy for as long as it lives.
class BusyScope
{
public:
    explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
};

VTRuntimeProxy::ScriptFactory& scriptFactory()
{
    static VTRuntimeProxy::ScriptFactory factory;
    return factory;
}

} // namespace

VTRuntimeProxy::VTRuntimeProxy() : m_loader(std::make_unique<EyeTrackerBuiltinLoader>())
{
    RuntimeMessage::registerMetaType();
    // Messages from worker threads are queued to the thread the proxy lives in, which must be the
    // GUI thread even when a worker happens to make the proxy.
    if (QCoreApplication* app = QCoreApplication::instance())
        if (thread() != app->thread())
            moveToThread(app->thread());
}

VTRuntimeProxy::~VTRuntimeProxy()
{
    // The runtime asks through the host record until here; from now on it finds no loader.
    m_loader.reset();
    // A script still here at exit stays: its shut-down would reach runtime objects that static
    // destruction may already have taken.
    (void)m_script.release();
}

VTRuntimeProxy* VTRuntimeProxy::instance()
{
    static VTRuntimeProxy proxy;
    return &proxy;
}

void VTRuntimeProxy::setScriptFactory(ScriptFactory factory)
{
    scriptFactory() = std::move(factory);
}

int VTRuntimeProxy::runModeIndex(const QString& runMode)
{
    return vortelan::findKeywordLinear(runMode, vortelan::monkeyModeNames, vortelan::monkeyModeNameCount);
}

int VTRuntimeProxy::promptSubjectCodes(QString& subjectId, QString& groupId)
{
    if (!subjectId.isEmpty() && !groupId.isEmpty())
        return RunCompleted;
    const auto* app = qobject_cast<VortelanApp*>(QCoreApplication::instance());
    SubjectCodeDialog dialog(app && app->commandLineRun, subjectId, groupId);
    const int result = dialog.exec();
    if (result == SubjectCodeDialog::Run) {
        subjectId = dialog.subjectId();
        groupId = dialog.groupId();
    }
    return result;
}

VTRuntimeProxy::IRuntimeScript* VTRuntimeProxy::newScript()
{
    // A script left from an earlier run would otherwise stay the runtime's current one beneath the new.
    m_script.reset();
    if (const ScriptFactory& factory = scriptFactory())
        m_script = factory();
    if (!m_script)
        m_script = std::make_unique<RuntimeScript>();
    return m_script.get();
}

int VTRuntimeProxy::runScript(const QString& path, const QString& text, QString& groupId, QString& subjectId,
                              const QString& runMode, const QString& finishPage, const QString& password)
{
    if (m_busy)
        return RunCanceled;
    int result = promptSubjectCodes(subjectId, groupId);
    const int mode = runModeIndex(runMode);
    if (result != RunCompleted)
        return result;
    // The prompt let events through: another command may have begun meanwhile.
    if (m_busy)
        return RunCanceled;
    const BusyScope busy(m_busy);

    QPointer<QWidget> window = QApplication::activeWindow();
    emit startRuntimeExecution();
    bool executed = false;
    try {
        executed = newScript()->execute(path, text, groupId, subjectId, runMode, finishPage, password);
    } catch (...) {
        // The program ends on this (memory ran out): the run's data files are closed first.
        m_busy = false;
        deleteScript();
        throw;
    }
    // A run that another run kept off the screen has nothing to mend in its script: it ends as
    // cancelled, with no workbench opened on it.
    if (!executed)
        result = platform::SingleRunLock::refusedSinceForget() ? RunCanceled
                 : (mode >= 1 && mode <= 3)                     ? RunWithErrors
                                                                : RunEditorOpened;
    bringBack(window);
    restoreArrowCursor(window);
    emit endRuntimeExecution();
    return result;
}

bool VTRuntimeProxy::loadScript(const QString& path, const QString& text, const QString& groupId,
                                const QString& subjectId, bool validate, const QString& password)
{
    if (m_busy)
        return false;
    const BusyScope busy(m_busy);
    emit startRuntimeExecution();
    IRuntimeScript* script = newScript();
    const bool built = validate ? script->validate(path, text, groupId, subjectId, password)
                                : script->load(path, text, groupId, subjectId);
    emit endRuntimeExecution();
    return built;
}

void VTRuntimeProxy::deleteScript()
{
    // The script under way stays until its command ends.
    if (m_busy)
        return;
    if (!m_script)
        return;
    m_script->shutdown();
    m_script.reset();
    platform::returnFreedMemory();
}

int VTRuntimeProxy::runElement(int elementType, const QString& name)
{
    if (m_busy)
        return 1;
    const BusyScope busy(m_busy);
    emit startRuntimeExecution();
    const int result = m_script ? m_script->runElement(elementType, name) : 1;
    emit endRuntimeExecution();
    return result;
}

void VTRuntimeProxy::onNotify(const RuntimeMessage& message)
{
    RuntimeMessage decorated(message);
    emit decorate(decorated);
    emit notify(decorated);
}

void VTRuntimeProxy::onDebug(void* runWindow, void* script)
{
    if (!runWindow || !script)
        return;
    auto* window = static_cast<vortelan::RunWindow*>(runWindow);
    // The run window holds the keyboard while a run owns the screen: the watch could take no key.
    const bool hooked = vortelan::isKeyboardHookInstalled();
    if (hooked)
        vortelan::removeKeyboardHook();
    // Over a blank cursor nobody could reach the watch with the mouse.
    const bool cursorHidden = !window->cursorVisible;
    if (cursorHidden)
        window->setCursor(window->mouseInput, true, window->crossCursor);
    {
        // A top-level window of its own, transient for the full-screen run window and above it.
        DebugWatchDialog dialog(window);
        dialog.setAttribute(Qt::WA_QuitOnClose, false);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.exec();
    }
    if (vortelan::currentGraphics)
        vortelan::currentGraphics->present(true);
    if (cursorHidden)
        window->setCursor(window->mouseInput, false, window->crossCursor);
    if (hooked)
        vortelan::installKeyboardHook();
    emit debug(runWindow, script);
}
