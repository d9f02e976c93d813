#pragma once

#include "runtime/input/TcpIpServer.h"
#include "runtime/model/Element.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Expression;
struct InputDeviceSetting;

// The tcpiplistener element: a trial whose input device names it takes its response from another
// program over TCP/IP. A client connects to /port, sends its message and closes its sending side; the
// message is the response, /onmessagereceived runs, and when the trial takes the message (its
// /validresponse) the value of /response (when set and not empty) goes back on the same connection
// before it is closed. One connection carries one message.
class TcpIpListener : public Element
{
public:
    TcpIpListener(const QString& name, const QString& label);
    ~TcpIpListener() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;

    // The listener an input-device setting names; null for other kinds.
    static TcpIpListener* of(const InputDeviceSetting& device);

    // When a trial with this listener is prepared: forgets the last message and binds a new socket.
    bool reset();
    // When the trial's input is armed and disarmed.
    bool arm();
    void disarm();

    // One step of the collector's poll: true with the message, or true without text when the run
    // is aborted; false while no message has come, after sleeping up to the budget (ms) until a
    // client or a run message comes. The message's connection stays open until the trial answers or
    // refuses it; a message still open when the collector asks again was not taken, and is refused.
    bool pollMessage(double budgetMs, QString& text);
    // Repeats the step until it answers true.
    bool waitForMessage(double budgetMs, QString& text);
    // The trial took the last message: the value of /response goes back, and the connection closes.
    void answer();
    // The trial did not take the last message: its connection closes without a reply, and the log
    // says so. Nothing without an open message.
    void refuse();
    // The automatic responder's message, taken at once by the next step.
    void simulateMessage(const QString& text);

    std::int32_t port = 0;
    // Null when /response is not set.
    Expression* response = nullptr;
    QString lastMessage;
    bool received = false;
    QList<Expression*> onMessageReceived;

    TcpIpServer& server() { return m_server; }

private:
    TcpIpServer m_server;
};

} // namespace vortelan
