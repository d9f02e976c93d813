#include "runtime/input/DeviceInputBase.h"

#include "platform/system/Clock.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeyNames.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/input/InputMessage.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTResponseKeyboardWnd.h"
#include "runtime/input/VoiceKeyEngine.h"

namespace vortelan {

namespace {

// The key the response keyboard shows when any key is accepted and none is listed.
constexpr int anyKeyScanCode = 255;

bool acceptsAnyKey(const ResponseValues* values)
{
    return values && values->anyResponse;
}

// Down codes of a set, in the order the script gave them.
void appendScanCodes(const ResponseValues* values, QList<int>& codes)
{
    if (!values)
        return;
    for (int code : values->codeList) {
        if (code > 0 && !codes.contains(code))
            codes.append(code);
    }
}

// The waits without a time limit sleep on the run thread's queue between looks, up to this long: what
// they wait for (keys, pointer events, recognitions, drops, gaze samples, joystick and line changes,
// sound buffers, the responder's answers) wakes it. Under the test clock, which moves only when told,
// they keep polling.
double sleepingWaitBudgetMs()
{
    return platform::isTestClockSet() ? DeviceInputBase::waitPollBudgetMs : 50.0;
}

// A parallel port's register cannot wake anybody: it is read at intervals, asleep in between.
double registerWaitBudgetMs()
{
    return platform::isTestClockSet() ? DeviceInputBase::waitPollBudgetMs : DeviceInputBase::registerReadMs;
}

} // namespace

DeviceInputBase::DeviceInputBase() = default;

DeviceInputBase::~DeviceInputBase() = default;

bool DeviceInputBase::registerScriptHotkeys()
{
    return true;
}

bool DeviceInputBase::unregisterScriptHotkeys()
{
    flush();
    return true;
}

bool DeviceInputBase::prepareDevice(int deviceKind, ResponseValues* valid, ResponseValues* correct)
{
    QList<ButtonCommand> keys;
    if (deviceKind == InputKind::Keyboard) {
        QList<int> codes;
        appendScanCodes(valid, codes);
        bool anyKey = acceptsAnyKey(valid);
        if (correct) {
            anyKey = anyKey || acceptsAnyKey(correct);
            appendScanCodes(correct, codes);
        }
        if (codes.isEmpty() && anyKey)
            codes.append(anyKeyScanCode);
        for (int code : qAsConst(codes)) {
            ButtonCommand key;
            key.label = code == anyKeyScanCode ? QStringLiteral("Any") : keyNameFromScanCode(unsigned(code));
            if (key.label.isEmpty()) {
                postScriptWarning(QStringLiteral("No display string for scan code %1 (0x%2)")
                                      .arg(code)
                                      .arg(code, 2, 16, QLatin1Char('0')));
            }
            key.message = qint32(WM_KEYBOARD_INSERT);
            key.wParam = quint64(code);
            keys.append(key);
        }
    }
    return showResponseKeyboard(keys);
}

bool DeviceInputBase::showResponseKeyboard(const QList<ButtonCommand>& keys)
{
    RunWindow* window = primaryRunWindow();
    if (VTResponseKeyboardWnd* strip = window ? window->responseKeyboard() : nullptr)
        strip->setKeys(keys);
    return true;
}

QList<ButtonCommand> DeviceInputBase::responseKeys() const
{
    RunWindow* window = primaryRunWindow();
    VTResponseKeyboardWnd* strip = window ? window->responseKeyboard() : nullptr;
    return strip ? strip->commands() : QList<ButtonCommand>();
}

template <typename Poll>
bool DeviceInputBase::waitUntil(Poll poll)
{
    m_cannotDeliver = false;
    while (!poll()) {
        if (m_cannotDeliver)
            return false;
    }
    return true;
}

bool DeviceInputBase::waitJoystickEvent(std::int32_t& code)
{
    return waitUntil([&] { return pollJoystickEvent(sleepingWaitBudgetMs(), code); });
}

bool DeviceInputBase::waitKeyboard(std::int32_t& code)
{
    return waitUntil([&] { return pollKeyboard(sleepingWaitBudgetMs(), code); });
}

bool DeviceInputBase::waitMouse(int deviceKind, PointerEvent& pointer)
{
    return waitUntil([&] { return pollMouse(sleepingWaitBudgetMs(), deviceKind, pointer); });
}

bool DeviceInputBase::waitEyeTracker(EYETRACKERMSG& gaze)
{
    return waitUntil([&] { return pollEyeTracker(sleepingWaitBudgetMs(), gaze); });
}

bool DeviceInputBase::waitSpeech(int speechEventId, QString& text, std::int64_t& latency)
{
    return waitUntil([&] { return pollSpeech(sleepingWaitBudgetMs(), speechEventId, text, latency); });
}

bool DeviceInputBase::waitVoiceKey(std::int32_t& code)
{
    return waitUntil([&] { return pollVoiceKey(code, sleepingWaitBudgetMs()); });
}

bool DeviceInputBase::waitCom(SerialPort* port, std::int32_t& code)
{
    return waitUntil([&] { return pollCom(sleepingWaitBudgetMs(), port, code); });
}

bool DeviceInputBase::waitLpt(int lptNumber, int registerKind, int mask, std::int32_t& code)
{
    return waitUntil([&] { return pollLpt(registerWaitBudgetMs(), lptNumber, registerKind, mask, code); });
}

bool DeviceInputBase::waitDragDrop(PointerEvent& pointer, QString& text)
{
    return waitUntil([&] { return pollDragDrop(sleepingWaitBudgetMs(), pointer, text); });
}

bool DeviceInputBase::pollVoiceKey(std::int32_t& code, double budgetMs)
{
    // The recorder's buffers come as the run thread's records: a wait sleeps until one does.
    if (budgetMs >= 1.0)
        pumpOneMessageWait(budgetMs);
    else
        pumpOneMessage();
    if (isRunAborted())
        return true;
    if (voiceKeyEngine && voiceKeyEngine->state() != VoiceKeyEngine::Listening) {
        code = 1;
        return true;
    }
    return false;
}

bool DeviceInputBase::postEyeTrackerSample(const EYETRACKERMSG& sample)
{
    return postGazeSample(sample);
}

bool DeviceInputBase::pollJoystick()
{
    return false;
}

std::int64_t DeviceInputBase::takenEventStamp() const
{
    return 0;
}

} // namespace vortelan
