#pragma once

#include "runtime/base/RuntimeHost.h"
#include "runtime/base/TextEncoding.h"

#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

namespace vortelan {

// Failure codes in the form callers compare and log: negative is a failure.
using HRESULT = std::int32_t;

// Writes one line of a runner's messages to the console it was started from, coloured by the
// DiagnosticMessage type: errors bright red, warnings and debug output bright yellow, trace text dark
// yellow; other types and empty texts write nothing, and a call made while one is under way is dropped.
void writeToParentConsole(int messageType, const QString& text);

// A message box with the program's flag word: bits 0-7 buttons (0 OK, 1 OK/Cancel, 2 Retry/Cancel,
// 3 Yes/No, 4 Yes/No/Cancel), bits 8-11 icon (1 information, 2 warning, 3 error), bit 12 set for an
// ordinary application-modal box, clear for a box that stays on top of everything.
// Returns 1 OK, 2 Cancel, 3 Retry, 4 Yes, 5 No, 0 otherwise.
int showMessageBox(const QString& text, const QString& caption, const int& flags);

ModuleHandle applicationModuleHandle();

// True when the variable exists; value receives it unless it is empty, in which case value is left as
// it was.
bool environmentVariable(const QString& name, QString& value);

// The system's code pages (kind 1), the ANSI page of the user's language first; built once.
const QList<CodePageInfo>& systemCodePages();

// Writes the primary run window's client area as a 32-bit bottom-up Windows bitmap. The log receives
// the outcome. False, with the failure reported, when there is no run window or a step fails.
bool writeScreenCapture(const QString& fileName);

// The run window registers its client area here while it exists (null: none); tests register a plain
// widget.
void setScreenCaptureWindow(QWidget* window);

// The text of a failure code; empty for codes that are not failures.
QString hresultText(HRESULT code);

} // namespace vortelan
