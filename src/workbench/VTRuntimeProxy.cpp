#include "workbench/VTRuntimeProxy.h"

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

using vortelan::currentScript;
using vortelan::Element;

namespace {

// The run-mode words as the runtime numbers them. "monkeysceencapture" is spelled so on purpose:
// scripts and launchers pass that word.
const char* const runModeWords[] = {"human", "monkey", "fast", "monkeysceencapture"};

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
Element* forSingleRun(Element* element)
{
    if (element && currentScript && currentScript->_defaultDataManager)
        currentScript->_defaultDataManager->recordData = false;
    return element;
}

// The one shape of the five single-element runners.
int runFound(const std::function<Element*()>& find, const std::function<void(Element*)>& run)
{
    QPointer<QWidget> window = QApplication::activeWindow();
    int result = 1;
    try {
        Element* element = currentScript ? find() : nullptr;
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
}

VTRuntimeProxy* VTRuntimeProxy::instance()
{
    static VTRuntimeProxy proxy;
    return &proxy;
}

int VTRuntimeProxy::runModeIndex(const QString& runMode)
{
    for (int i = 0; i < int(std::size(runModeWords)); ++i)
        if (runMode.compare(QLatin1String(runModeWords[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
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

int VTRuntimeProxy::runScript(const QString& path, const QString& text, QString& groupId, QString& subjectId,
                              const QString& runMode, const QString& finishPage)
{
    int result = promptSubjectCodes(subjectId, groupId);
    const int mode = runModeIndex(runMode);
    if (result != RunCompleted)
        return result;

    QPointer<QWidget> window = QApplication::activeWindow();
    emit startRuntimeExecution();
    auto* script = new vortelan::Script;
    if (!script->execute(path, text, QString(), groupId, subjectId, runMode, QString(), finishPage))
        result = (mode >= 1 && mode <= 3) ? RunWithErrors : RunEditorOpened;
    bringBack(window);
    restoreArrowCursor(window);
    emit endRuntimeExecution();
    return result;
}

void VTRuntimeProxy::deleteScript()
{
    if (!currentScript)
        return;
    currentScript->shutdown();
    delete currentScript;
}

int VTRuntimeProxy::runElement(int elementType, const QString& name)
{
    emit startRuntimeExecution();
    int result = 1;
    switch (elementType) {
    case vortelan::ElementType::block:
    case vortelan::ElementType::survey:
        result = runBlock(name);
        break;
    case vortelan::ElementType::clock:
    case vortelan::ElementType::html:
    case vortelan::ElementType::picture:
    case vortelan::ElementType::port:
    case vortelan::ElementType::shape:
    case vortelan::ElementType::sound:
    case vortelan::ElementType::text:
    case vortelan::ElementType::video:
    case vortelan::ElementType::xid:
        result = runStimulus(name);
        break;
    case vortelan::ElementType::expt:
        result = runExpt(name);
        break;
    case vortelan::ElementType::htmlpage:
    case vortelan::ElementType::page:
        result = runPage(name);
        break;
    case vortelan::ElementType::likert:
    case vortelan::ElementType::openended:
    case vortelan::ElementType::surveypage:
    case vortelan::ElementType::trial:
        result = runTrial(name);
        break;
    default:
        break;
    }
    emit endRuntimeExecution();
    return result;
}

int VTRuntimeProxy::runStimulus(const QString& name)
{
    return runFound(
        [&] {
            Element* element = vortelan::findElementWithPrefix(currentScript->stimulusMap, currentScript, name, QString());
            if (element && vortelan::Manager::instance())
                vortelan::Manager::instance()->useSpeech = false;
            return forSingleRun(element);
        },
        [](Element* element) { static_cast<vortelan::Stimulus*>(element)->run(1); });
}

int VTRuntimeProxy::runTrial(const QString& name)
{
    return runFound(
        [&] { return forSingleRun(vortelan::findElementWithPrefix(currentScript->trialMap, currentScript, name, QString())); },
        [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 1); });
}

int VTRuntimeProxy::runBlock(const QString& name)
{
    return runFound(
        [&] { return forSingleRun(vortelan::findElementWithPrefix(currentScript->blockMap, currentScript, name, QString())); },
        [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 0); });
}

int VTRuntimeProxy::runExpt(const QString& name)
{
    return runFound(
        [&]() -> Element* {
            if (name.isEmpty()) {
                for (Element* expt : qAsConst(currentScript->exptMap))
                    if (expt != vortelan::defaultExpt)
                        return forSingleRun(expt);
                return nullptr;
            }
            return forSingleRun(currentScript->exptMap.value(name.toLower()));
        },
        [](Element* element) { static_cast<vortelan::Event*>(element)->run(1, 0); });
}

int VTRuntimeProxy::runPage(const QString& name)
{
    return runFound([&] { return forSingleRun(vortelan::findElement(currentScript->pageMap, currentScript, name)); },
                    [](Element* page) { vortelan::instructionPages()->runPages({page}); });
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
