#include "platform/ui/DisplayConnection.h"

#include <QCoreApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex s_mutex;
DisplayLossHandler s_handler;
int s_exitCode = 0;
QtMessageHandler s_previous = nullptr;
bool s_installed = false;
std::atomic<bool> s_ending{false};
xcb_connection_t* s_checkConnection = nullptr;

[[noreturn]] void endProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt's own report goes out first, wherever the other handlers send it.
    if (s_previous)
        s_previous(type, context, message);
    else
        qt_message_output(type, context, message);
    if (type != QtWarningMsg || !isDisplayLossWarning(message))
        return;
    DisplayLossHandler handler;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        handler = s_handler;
        code = s_exitCode;
    }
    if (!handler)
        return;
    if (s_ending.exchange(true))
        endProcess(code);
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        handler(message);
    endProcess(code);
}

} // namespace

bool isDisplayLossWarning(const QString& message)
{
    // Both of Qt's texts: the event dispatcher's and the Xlib I/O error handler's.
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

DisplayCheck checkDisplay(const QByteArray& name)
{
    endDisplayCheck();
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.constData(), &screen);
    // A failed connection is an object too, and is given back the same way.
    const int error = connection ? xcb_connection_has_error(connection) : XCB_CONN_ERROR;
    if (error != 0) {
        if (connection)
            xcb_disconnect(connection);
        return error == XCB_CONN_CLOSED_INVALID_SCREEN ? DisplayCheck::NoSuchScreen : DisplayCheck::Unreachable;
    }
    if (screen < 0 || screen >= xcb_setup_roots_length(xcb_get_setup(connection))) {
        xcb_disconnect(connection);
        return DisplayCheck::NoSuchScreen;
    }
    s_checkConnection = connection;
    return DisplayCheck::Usable;
}

void endDisplayCheck()
{
    if (s_checkConnection)
        xcb_disconnect(s_checkConnection);
    s_checkConnection = nullptr;
}

void setDisplayLossHandler(int exitCode, DisplayLossHandler handler)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_handler = std::move(handler);
    s_exitCode = exitCode;
    // Installed once and kept: handlers installed after it (the log's) pass Qt's warnings on to it.
    if (!s_installed) {
        s_previous = qInstallMessageHandler(onQtMessage);
        s_installed = true;
    }
}

} // namespace platform
