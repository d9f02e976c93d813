#include "runtime/base/MessagePosting.h"

#include "platform/system/LastError.h"
#include "runtime/base/Logger.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/Path_win.h"

#include <QFileDevice>

#include <atomic>
#include <cstdint>

namespace vortelan {

thread_local bool suppressErrorMessages = false;
thread_local QString lastErrorDetail;

namespace {

std::atomic<int> s_postedErrors{0};

bool isSuppressible(int type)
{
    return type == DiagnosticMessage::ScriptError || type == DiagnosticMessage::ScriptWarning
        || type == DiagnosticMessage::ExecutionError;
}

// The system's last error in one line. Before a place in the source, an error the system has no text
// for keeps its colon and the unknown one a blank, as such reports have always read.
QString lastSystemErrorLine(const QString& module, bool placeFollows)
{
    QString systemText;
    const unsigned code = lastErrorText(systemText, module);
    if (code == 0)
        return placeFollows ? QStringLiteral("Unknown system error. ") : QStringLiteral("Unknown system error.");
    systemText = systemText.trimmed();
    if (systemText.isEmpty() && !placeFollows)
        return QStringLiteral("System error %1.").arg(code);
    return QStringLiteral("System error %1: %2").arg(QString::number(code), systemText);
}

QString moduleErrorText(const QString& module, int line, const QString& sourceFile)
{
    return lastSystemErrorLine(module, true)
        + QStringLiteral("\nLine %1, File %2").arg(QString::number(line), sourceFile);
}

// Texts of the COM codes this program meets; codes without one fall back to the generic forms.
QString comSystemText(quint32 code)
{
    switch (code) {
    case 0x80004001u: return QStringLiteral("Not implemented");
    case 0x80004002u: return QStringLiteral("No such interface supported");
    case 0x80004003u: return QStringLiteral("Invalid pointer");
    case 0x80004004u: return QStringLiteral("Operation aborted");
    case 0x80004005u: return QStringLiteral("Unspecified error");
    case 0x8000FFFFu: return QStringLiteral("Catastrophic failure");
    case 0x80070002u: return QStringLiteral("The system cannot find the file specified.");
    case 0x80070005u: return QStringLiteral("Access is denied.");
    case 0x8007000Eu: return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case 0x80070057u: return QStringLiteral("The parameter is incorrect.");
    default: return QString();
    }
}

// Codes from 0x80040200 up are dispatch errors numbered from that base.
bool dispatchNumber(quint32 code, int& number)
{
    if (code < 0x80040200u || code > 0x8004FFFFu)
        return false;
    number = int(code & 0xFFFFu) - 0x200;
    return number != 0;
}

} // namespace

void postDiagnosticMessage(const DiagnosticMessage& message)
{
    if (message.isNull())
        return;
    const int type = message.type();
    if (suppressErrorMessages && isSuppressible(type))
        return;
    if (type == DiagnosticMessage::ScriptError || type == DiagnosticMessage::ExecutionError)
        s_postedErrors.fetch_add(1, std::memory_order_relaxed);
    // Every error and warning shown is in the log, with its element and attribute, those of the
    // script's text (an include that cannot be read, a setting refused, a misspelt attribute that
    // leaves every trial scored wrong) as much as those of its run: the log is what is left to read
    // of a run that nobody watched.
    if (type == DiagnosticMessage::ScriptError || type == DiagnosticMessage::ExecutionError
        || type == DiagnosticMessage::ScriptWarning) {
        if (Logger* logger = Logger::instance())
            logger->logMessage(message);
    }
    if (RuntimeHost::notifyCallback)
        RuntimeHost::notifyCallback(message);
}

int postedErrorCount()
{
    return s_postedErrors.load(std::memory_order_relaxed);
}

void postNewDiagnosticMessage(int type, const QString& text, int elementType, const QString& elementName,
                              const QString& attributeName)
{
    postDiagnosticMessage(DiagnosticMessage::create(type, text, elementType, elementName, attributeName));
}

void postDebugMessage(const QString& text)
{
    postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::Debug, text));
}

void postScriptWarning(const QString& text)
{
    postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::ScriptWarning, text));
}

void postExecutionError(const QString& text)
{
    postDiagnosticMessage(DiagnosticMessage::executionError(text));
}

void postExecutionErrorWith(const QString& format, const QString& a)
{
    postExecutionError(format.arg(a));
}

// The arguments are filled in one pass, so a "%1" inside an inserted text (a file name, say) stays as
// written instead of being filled by the next argument.
void postExecutionErrorWithNumber(const QString& format, const QString& a, int n)
{
    postExecutionError(format.arg(a, QString::number(n)));
}

void postExecutionErrorTexts(const QString& format, const QString& a, const QString& b)
{
    postExecutionError(format.arg(a, b));
}

void postExecutionErrorCode(const QString& format, unsigned code, const QString& a)
{
    postExecutionError(format.arg(QString::number(code), a));
}

unsigned lastErrorText(QString& text, const QString& module)
{
    const int code = platform::lastError();
    if (code == 0)
        return 0;
    QString found = platform::lastErrorText(code, module);
    // A module's table is searched first, then the system's texts.
    if (found.isEmpty() && !module.isEmpty())
        found = platform::lastErrorText(code);
    if (!found.isEmpty())
        text = found;
    return unsigned(code);
}

unsigned reportModuleError(const QString& module, int line, const char* sourceFile)
{
    const unsigned code = unsigned(platform::lastError());
    postExecutionError(moduleErrorText(module, line, QString::fromUtf8(sourceFile)));
    return code;
}

unsigned reportSystemError(int line, const char* sourceFile)
{
    return reportModuleError(QString(), line, sourceFile);
}

QString systemErrorText(const QString& module)
{
    // One line in the program's words: it ends a line's own message ("Error reading from …: …"), and a
    // place in this program's source tells its reader nothing.
    return lastSystemErrorLine(module, false);
}

void reportComError(long hresult, int line, const char* sourceFile)
{
    const auto code = quint32(std::uint32_t(hresult));
    QString text = comSystemText(code);
    int number = 0;
    if (text.isEmpty()) {
        text = dispatchNumber(code, number)
            ? QStringLiteral("IDispatch error #%1").arg(number)
            : QStringLiteral("Unknown error 0x%1").arg(QString::number(code, 16).toUpper());
    }
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    postExecutionError(QStringLiteral("System error %1: %2\nLine %3, File %4")
                           .arg(QString::number(code, 16), text, QString::number(line), QString::fromUtf8(sourceFile)));
}

void comErrorText(long hresult, QString& text)
{
    const auto code = quint32(std::uint32_t(hresult));
    const QString system = comSystemText(code);
    int number = 0;
    if (!system.isEmpty())
        text = system;
    else if (dispatchNumber(code, number))
        text = QStringLiteral("IDispatch error #%1").arg(number);
    else
        text = QStringLiteral("Unknown error 0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

unsigned reportInternetError()
{
    QString text;
    const unsigned code = lastInternetError(text);
    if (code != 0)
        postExecutionErrorCode(QStringLiteral("Internet error %1: %2."), code, text);
    return code;
}

void reportFileError(QFileDevice& file, int line, const QString& sourceFile)
{
    reportFileError(file.fileName(), int(file.error()), file.errorString(), line, sourceFile);
}

namespace {

QString fileErrorText(const QString& fileName, int code, const QString& errorString, int line, const QString& sourceFile)
{
    return code != 0
        ? QStringLiteral("File error %1 (%2) '%3'\nLine %4, File %5")
              .arg(errorString, QString::number(code), fileName, QString::number(line), sourceFile)
        : QStringLiteral("File error '%1'\nLine %2, File %3").arg(fileName, QString::number(line), sourceFile);
}

} // namespace

void reportFileError(const QString& fileName, int code, const QString& errorString, int line,
                     const QString& sourceFile)
{
    const QString text = fileErrorText(fileName, code, errorString, line, sourceFile);
    // The reason alone: Qt's code is the same for a missing file, a folder and a name too long.
    lastErrorDetail = errorString;
    if (fileErrorsNotedOnly())
        return;
    if (buildInProgress())
        postDebugMessage(text);
    else
        postExecutionError(text);
}

void reportFileWarning(const QString& fileName, int code, const QString& errorString, int line,
                       const QString& sourceFile)
{
    lastErrorDetail = errorString;
    if (fileErrorsNotedOnly())
        return;
    const DiagnosticMessage message = DiagnosticMessage::create(DiagnosticMessage::ScriptWarning,
                                                                fileErrorText(fileName, code, errorString, line, sourceFile));
    // In the log even where the message itself is held back: a run's console may not be listening yet.
    if (suppressErrorMessages) {
        if (Logger* logger = Logger::instance())
            logger->logMessage(message);
    }
    postDiagnosticMessage(message);
}

int reportErrorLocation(int line, const QString& sourceFile)
{
    postDebugMessage(QStringLiteral("Vortelan Error: Line %1, File %2.\n").arg(QString::number(line), sourceFile));
    return -1;
}

int reportErrorLocation(const QString& reason, int line, const QString& sourceFile)
{
    if (reason.isEmpty())
        return reportErrorLocation(line, sourceFile);
    postDebugMessage(QStringLiteral("Vortelan Error: %1, Line %2, File %3.\n").arg(reason, QString::number(line), sourceFile));
    return -1;
}

bool reportAssertion(const QString& text, int line, const QString& sourceFile)
{
    postExecutionError(
        QStringLiteral("Vortelan Error: %1, Line %2, File %3.\n").arg(text, QString::number(line), sourceFile));
    return false;
}

} // namespace vortelan
