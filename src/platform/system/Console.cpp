#include "platform/system/Console.h"

#include "platform/system/FileWriting.h"

#include <atomic>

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

void writeToStandardError(const QString& text, ConsoleColour colour)
{
    QByteArray line;
    // One write per line, so that lines of other writers do not land inside it.
    if (::isatty(STDERR_FILENO) == 1)
        line = QByteArray(escapeFor(colour)) + text.toUtf8() + QByteArrayLiteral("\x1b[0m\n");
    else
        line = text.toUtf8() + '\n';
    // A console that refuses the line has nowhere to report it either.
    writeAllToFile(STDERR_FILENO, line.constData(), line.size());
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
