#pragma once

#include "runtime/base/DiagnosticMessage.h"

#include <QString>

class QFileDevice;

namespace vortelan {

// While set, script errors, warnings and execution errors are dropped by postDiagnosticMessage.
// Per thread: the update check silences only its own requests, never the run's reports.
extern thread_local bool suppressErrorMessages;

// Detail of the last failed file or transfer operation of this thread: a file error's reason alone, a
// transfer's text with its code, or a status text; the file readers append it to their own messages.
extern thread_local QString lastErrorDetail;

// The one posting path: drops suppressed kinds, logs execution errors, then hands the message to the
// host's notify callback.
void postDiagnosticMessage(const DiagnosticMessage& message);
// Script and execution errors posted so far (the ones a run's message list shows), on every thread;
// a run that sees the count rise while it runs has met an error, whoever reported it.
int postedErrorCount();
void postNewDiagnosticMessage(int type, const QString& text, int elementType = -1,
                              const QString& elementName = QString(), const QString& attributeName = QString());

void postDebugMessage(const QString& text);
void postScriptWarning(const QString& text);
void postExecutionError(const QString& text);
void postExecutionErrorWith(const QString& format, const QString& a);
void postExecutionErrorWithNumber(const QString& format, const QString& a, int n);
void postExecutionErrorTexts(const QString& format, const QString& a, const QString& b);
void postExecutionErrorCode(const QString& format, unsigned code, const QString& a);

// The thread's last error code; its text (own table of the module, else the system's) goes to text
// when there is one. text is left alone for code 0.
unsigned lastErrorText(QString& text, const QString& module);
unsigned reportModuleError(const QString& module, int line, const char* sourceFile);
unsigned reportSystemError(int line, const char* sourceFile);
QString systemErrorText(const QString& module);

void reportComError(long hresult, int line, const char* sourceFile);
void comErrorText(long hresult, QString& text);

unsigned reportInternetError();

// Takes any file device (a QFile, a QSaveFile); the detail also goes to lastErrorDetail.
void reportFileError(QFileDevice& file, int line, const QString& sourceFile);
// The same report for a file that no device could be opened on; code is a QFileDevice::FileError.
void reportFileError(const QString& fileName, int code, const QString& errorString, int line,
                     const QString& sourceFile);
// The same report as a warning, for a file whose failure loses none of a run's data (the log): it
// does not fail the run.
void reportFileWarning(const QString& fileName, int code, const QString& errorString, int line,
                       const QString& sourceFile);
int reportErrorLocation(int line, const QString& sourceFile);
// The same debug line with the reason in it, where one is known; a place alone tells a user nothing.
int reportErrorLocation(const QString& reason, int line, const QString& sourceFile);
bool reportAssertion(const QString& text, int line, const QString& sourceFile);

} // namespace vortelan
