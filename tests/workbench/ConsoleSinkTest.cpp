/*
 * Sends messages of nine types through writeMessageToConsole, with a recording function in place
 * of the real console writer, and checks which four come out, in which colour and in which order.
 */
#include "platform/system/Console.h"
#include "runtime/base/DiagnosticMessage.h"
#include "workbench/ConsoleSink.h"
#include "workbench/RuntimeMessage.h"

#include <gtest/gtest.h>

namespace {

// The recorder is a free function with no state of its own, so its lines are kept here and the
// test clears them first.
QStringList s_lines;

void recordLine(const QString& text, platform::ConsoleColour colour)
{
    s_lines << QStringLiteral("%1:%2").arg(int(colour)).arg(text);
}

} // namespace

TEST(ConsoleSink, ErrorsWarningsAndDebugOutputReachTheConsole)
{
    using vortelan::DiagnosticMessage;
    const platform::ConsoleWriter previous = platform::setConsoleWriter(&recordLine);
    s_lines.clear();
    const int types[] = {DiagnosticMessage::Text,          DiagnosticMessage::ScriptBold, DiagnosticMessage::ScriptError,
                         DiagnosticMessage::ScriptWarning, DiagnosticMessage::Message,    DiagnosticMessage::ExecutionError,
                         DiagnosticMessage::Debug,         DiagnosticMessage::Data,       DiagnosticMessage::DebugTrace};
    for (int type : types)
        writeMessageToConsole(RuntimeMessage(DiagnosticMessage::create(type, QStringLiteral("t%1").arg(type))));
    platform::setConsoleWriter(previous);
    const int red = int(platform::ConsoleColour::BrightRed);
    const int yellow = int(platform::ConsoleColour::BrightYellow);
    // Each text carries its type's number, so t2 after the red value shows that type 2 was written
    // in bright red. The types absent from this list wrote nothing.
    EXPECT_EQ(s_lines, QStringList({QStringLiteral("%1:t2").arg(red), QStringLiteral("%1:t3").arg(yellow),
                                    QStringLiteral("%1:t5").arg(red), QStringLiteral("%1:t6").arg(yellow)}));
}
