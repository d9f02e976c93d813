#include "platform/system/Console.h"

#include <atomic>
#include <cerrno>

#include <unistd.h>

namespace platform {

namespace {

const char* escapeFor(ConsoleColour colour)
{
    switch (colour) {
    case ConsoleColour::BrightRed:
        return "\x1b[91m";
    case ConsoleColour::BrightYellow:
        return "\x1b[93m";
    case ConsoleColour::DarkYellow:
        return "\x1b[33m";
    }
    return "";
}

void writeAll(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        at += written;
        left -= written;
    }
}

void writeToStandardError(const QString& text, ConsoleColour colour)
{
    QByteArray line;
    // One write per line, so that lines of other writers do not land inside it.
    if (::isatty(STDERR_FILENO) == 1)
        line = QByteArray(escapeFor(colour)) + text.toUtf8() + QByteArrayLiteral("\x1b[0m\n");
    else
        line = text.toUtf8() + '\n';
    writeAll(line);
}

std::atomic<ConsoleWriter> currentWriter{&writeToStandardError};

} // namespace

void writeConsoleLine(const QString& text, ConsoleColour colour)
{
    currentWriter.load()(text, colour);
}

ConsoleWriter setConsoleWriter(ConsoleWriter writer)
{
    return currentWriter.exchange(writer ? writer : &writeToStandardError);
}

} // namespace platform
