/*
 * Lets a trial take its response from a TCP client, with the socket work left to m_server. For
 * each trial, reset binds the port, arm starts listening, pollMessage looks for a finished message
 * and disarm closes whatever is still open. A message handed out keeps its connection until answer
 * sends the reply or refuse drops it, and the next poll counts as a refusal. The automatic run
 * modes can supply a message without a socket, through lastMessage and received.
 */
#include "runtime/input/TcpIpListener.h"

#include "runtime/display/RunWindow.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

namespace vortelan {

namespace {

bool inAutomaticRunMode()
{
    // A range test, so it relies on the order in which the run modes are declared. Without a
    // script the answer is false.
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

// The run thread's messages and abort flags, sleeping up to the budget until something comes.
bool pumpAndCheckAbort(double budgetMs)
{
    // Without a DeviceInput there is nothing to pump, so this returns at once with the abort
    // state.
    if (DeviceInput* input = DeviceInput::instance())
        return input->pumpAndCheckAbort(budgetMs);
    return isRunAborted();
}

} // namespace

TcpIpListener::TcpIpListener(const QString& name, const QString& label)
    : Element(name, label, ElementType::tcpiplistener)
{
    TcpIpListener::registerProperties();
}

TcpIpListener::~TcpIpListener() = default;

TcpIpListener* TcpIpListener::of(const InputDeviceSetting& device)
{
    return device.kind == InputKind::TcpIpListener ? dynamic_cast<TcpIpListener*>(device.listener) : nullptr;
}

void TcpIpListener::registerProperties()
{
    registerProperty(PropertyId::port, false, -1, aliasPropertyId);
    registerProperty(PropertyId::response, false, -1, aliasPropertyId);
    registerProperty(PropertyId::lastmessage, true, -1, aliasPropertyId);
}

bool TcpIpListener::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::port:
        out.setInt(port);
        return true;
    case PropertyId::response:
        return response && response->evaluate(out);
    case PropertyId::lastmessage:
        out.setQuotedString(lastMessage);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool TcpIpListener::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::port:
        // Changes the number only: a socket already bound keeps its port until the next reset
        // binds again.
        port = std::int32_t(value.toInt64());
        return true;
    case PropertyId::response:
        return response && response->setValue(value);
    default:
        // lastmessage ends up here too, so a script can read it but not set it.
        return false;
    }
}

int TcpIpListener::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::onmessagereceived:
        return parseExpressionList(value, onMessageReceived);
    case AttributeId::port: {
        int number = 0;
        // A negative result leaves port unchanged; checkTrailingText still gets it and decides
        // what is returned.
        const int reached = readIntegerInRange(value, 0, 0, 32767, number);
        if (reached >= 0)
            port = number;
        return checkTrailingText(value, reached, -1);
    }
    case AttributeId::response:
        response = new Expression(this, value.trimmed(), -1);
        return 0;
    default:
        return Element::parseAttribute(setting);
    }
}

bool TcpIpListener::reset()
{
    // Cleared so that a simulated message left from an earlier trial cannot answer this one.
    received = false;
    lastMessage.clear();
    return m_server.listen(port);
}

bool TcpIpListener::arm()
{
    return m_server.arm();
}

void TcpIpListener::disarm()
{
    m_server.close();
}

bool TcpIpListener::pollMessage(double budgetMs, QString& text)
{
    // True with text untouched: the caller has to check for the abort before using text as a
    // message.
    if (isRunAborted())
        return true;
    // The collector asks again: the message it was given last was not taken.
    refuse();
    // received is cleared as the message is handed out, so one simulated message answers one poll.
    if (inAutomaticRunMode() && received) {
        text = lastMessage;
        received = false;
        return true;
    }
    if (m_server.poll(text)) {
        // Stored before the expressions run, so that they can read the new message through the
        // lastmessage property. It also has to follow refuse above, which logs the size of the old
        // one.
        lastMessage = text;
        evaluateExpressionList(&onMessageReceived);
        return true;
    }
    // Nothing has come: asleep until a client, its bytes, a run message or the budget.
    m_server.armWakes();
    // True here means an abort. A client that ends the sleep gives false, and its message is
    // picked up by the next call.
    return pumpAndCheckAbort(budgetMs);
}

bool TcpIpListener::waitForMessage(double budgetMs, QString& text)
{
    // The budget limits each step's sleep, not the whole wait, which ends with a message or an
    // abort.
    while (!pollMessage(budgetMs, text)) {
    }
    return true;
}

void TcpIpListener::answer()
{
    // A simulated message has no connection, so /response is not evaluated for it.
    if (!m_server.hasReplyConnection())
        return;
    // An empty value sends nothing, and the connection closes all the same. A failed send is
    // logged by the server and does not affect the trial.
    if (response)
        m_server.send(response->evaluateString());
    m_server.closeConnection();
}

void TcpIpListener::refuse()
{
    if (!m_server.hasReplyConnection())
        return;
    // Its client is told nothing: no reply would say the message was taken, which it was not.
    m_server.closeConnection(true);
    m_server.note(QStringLiteral("tcpiplistener %1: a message of %2 bytes was refused: the trial did not take it, and its "
                                 "client got no reply.")
                      .arg(name())
                      .arg(lastMessage.size()));
}

void TcpIpListener::simulateMessage(const QString& text)
{
    // Nothing is queued: a second call before the next poll replaces the first message.
    lastMessage = text;
    received = true;
}

} // namespace vortelan
