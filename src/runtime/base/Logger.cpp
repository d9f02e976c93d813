#include "runtime/base/Logger.h"

#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"
#include "platform/system/StandardFolders.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Computer.h"
#include "runtime/base/SystemProbes.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vortelan {

namespace {

Logger* s_logger = nullptr;
QtMessageHandler s_previousMessageHandler = nullptr;
bool s_messageHookInstalled = false;

// Lines are stored with CR LF ends, as the log viewer and earlier logs have them.
QByteArray fileBytes(const QString& line)
{
    QString text = line;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toUtf8();
}

void writeToDebugOutput(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

Logger::Logger()
{
    s_logger = this;
    applicationField = hostApplicationName();
    enabled = true;

    // Present also when empty; a value above 1 routes Qt's own messages here as well.
    if (qEnvironmentVariableIsSet("DEBUGVORTELANLOG")) {
        const QString value = qEnvironmentVariable("DEBUGVORTELANLOG");
        qDebug() << "Logger found DEBUGVORTELANLOG=" << value;
        debugMode = true;
        bool ok = false;
        const int level = value.toInt(&ok, 10);
        if (ok && level > 1) {
            s_messageHookInstalled = true;
            qDebug() << "Setting message hook";
            s_previousMessageHandler = qInstallMessageHandler(qtMessageHandler);
        }
    }

    applicationField += QStringLiteral("\t%1\t%2").arg(QString::fromLatin1(RuntimeHost::version),
                                                       QStringLiteral(VORTELAN_BUILD_NUMBER));
    busy = false;
}

Logger::~Logger()
{
    if (s_previousMessageHandler || s_messageHookInstalled)
        qInstallMessageHandler(s_previousMessageHandler);
    if (s_logger == this)
        s_logger = nullptr;
    s_previousMessageHandler = nullptr;
    s_messageHookInstalled = false;
}

namespace {

// Qt's messages about itself that a user can do nothing with: those of the platform plug-ins (their
// categories "qt.qpa…", and the base class's "This plugin does not support …" when the offscreen
// platform cannot raise a window or pass on size hints), those of the web engine (its categories,
// the console of its pages, "js", and its note on the sandbox, which the log gives in its own words),
// and those that Qt's classes sign with their name ("QStandardPaths: XDG_RUNTIME_DIR not set …",
// "QAction::event: …").
bool isQtOwnNotice(const char* category, const QString& text)
{
    if (category
        && (std::strncmp(category, "qt.qpa", 6) == 0 || std::strncmp(category, "qt.webengine", 12) == 0
            || std::strcmp(category, "js") == 0))
        return true;
    if (category && std::strcmp(category, "default") != 0)
        return false;
    static const QRegularExpression signedByQtClass(QStringLiteral("^Q[A-Z][A-Za-z0-9]*(::[A-Za-z0-9_~]+)*: "));
    return text.startsWith(QLatin1String("This plugin does not support"))
        || text == QLatin1String("Sandboxing disabled by user.") || signedByQtClass.match(text).hasMatch();
}

QtMessageHandler s_consoleHandler = nullptr;

void consoleFilter(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg && isQtOwnNotice(context.category, text))
        return;
    if (s_consoleHandler) {
        s_consoleHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void keepDebugOutputOffTheConsole()
{
    // Qt on Linux prints its debug output and its notices about itself on stderr, where they would
    // bury the user's own lines; they were written for a debugger and come back with
    // DEBUGVORTELANLOG. QT_LOGGING_RULES still overrides the debug rule.
    if (qEnvironmentVariableIsSet("DEBUGVORTELANLOG"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!s_consoleHandler)
        s_consoleHandler = qInstallMessageHandler(consoleFilter);
}

Logger* Logger::instance()
{
    return s_logger;
}

QString escapeLogValue(const QString& value)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(value.cbegin(), value.cend(), isControl))
        return value;
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (isControl(c))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

void Logger::setContext(const QString& scriptPath, const QString& group, const QString& subject)
{
    // Every line of the run names its script: a remote one's account would be in all of them.
    script = shownLocation(scriptPath);
    groupId = group;
    subjectId = subject;
    // Ids and paths come from the user; a line feed or a tab in them must not start a record or a field.
    contextPrefix.clear();
    if (!script.isEmpty())
        contextPrefix = QStringLiteral("Script='%1'").arg(escapeLogValue(script));
    if (!groupId.isEmpty()) {
        if (!contextPrefix.isEmpty())
            contextPrefix += QLatin1Char('\t');
        contextPrefix += QStringLiteral("GroupID=") + escapeLogValue(groupId);
    }
    if (!subjectId.isEmpty()) {
        if (!contextPrefix.isEmpty())
            contextPrefix += QLatin1Char('\t');
        contextPrefix += QStringLiteral("SubjectID=") + escapeLogValue(subjectId);
    }
}

void Logger::clearContext()
{
    script.clear();
    groupId.clear();
    subjectId.clear();
    contextPrefix.clear();
}

void Logger::log(const QString& text)
{
    QString line = contextPrefix;
    if (!line.isEmpty())
        line += QLatin1Char('\t');
    // One call is one line of the log, whatever a name in its text holds (a folder named with a line
    // feed); its tabs are the fields' separators.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString kept = text;
        kept.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        kept.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        line += kept;
    } else {
        line += text;
    }
    if (enabled)
        writeLine(line);
}

void Logger::logMessage(const DiagnosticMessage& message)
{
    QString text = message.typeName();
    if (message.elementType() != -1)
        text += QLatin1Char('\t') + escapeLogValue(message.elementDisplayName());
    if (!message.attributeName().isEmpty())
        text += QLatin1Char('\t') + escapeLogValue(message.attributeName());
    text += QLatin1Char('\t') + escapeLogValue(message.text());
    log(text);
}

Logger::CompileStamp Logger::compileStamp()
{
    return {QStringLiteral(__DATE__), QStringLiteral(__TIME__)};
}

void Logger::writeHeader()
{
    log(QStringLiteral("%1bit\t%2\tCompileDate='%3'\tCompileTime='%4'\tInitializing...")
            .arg(QString::number(64), QStringLiteral("Release"), compileStamp().date, compileStamp().time));
    Computer* computer = Computer::instance();
    computer->updateMemoryStatus();
    log(QStringLiteral("System Platform='%1'\tMemAvail=%2\tMemTotal=%3\tCPUSpeed=%4\tTimerResolution=%5\t"
                       "IPAddress=%6\tMacAddress=%7")
            .arg(computer->osName(), QString::number(computer->availableMemoryKiB),
                 QString::number(computer->totalMemoryKiB),
                 QString::number(computer->cpuMHz), QString::number(computer->timerResolution, 'f', 19),
                 computer->ipAddress, computer->macAddress));
    log(QStringLiteral("Keyboard:hasKeyboard=%1\tisTouch=%2")
            .arg(computer->hasKeyboard ? 1 : 0)
            .arg(computer->isTouch ? 1 : 0));
    logKeyboards();
}

void Logger::logKeyboards()
{
    for (const QString& line : keyboardReport())
        log(line);
}

void Logger::writeLine(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString line = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))
        + QLatin1Char('\t') + applicationField + QLatin1Char('\t') + text + QLatin1Char('\n');
    const bool wasBusy = busy;
    bool written = false;
    if (!wasBusy)
        written = write(line);
    if (wasBusy || !written || debugMode)
        writeToDebugOutput(line);
}

bool Logger::write(const QString& line)
{
    busy = true;
    // Another process may have cut the log, which puts a new file at the path: lines written to the
    // old one would go where nobody can read them.
    if (isOpen() && !platform::namesOpenFile(fileName(), handle()))
        close();
    if (!isOpen() && !openLog())
        return false; // busy stays set: this logger does not try the file again
    // A log that cannot grow (a full disk, the file-size limit) is said once, and its lines go to
    // standard error from then on: the log is no data of a run, and the run goes on.
    const QByteArray bytes = fileBytes(line);
    const qint64 before = size();
    qint64 written = QFile::write(bytes);
    if (written >= 0 && written < bytes.size()) {
        // A write cut short leaves no reason behind; writing the rest gives it.
        const qint64 more = QFile::write(bytes.constData() + written, bytes.size() - written);
        written = more < 0 ? more : written + more;
    }
    if (written != bytes.size()) {
        const int code = int(error());
        const QString reason = errorString();
        // The log keeps whole lines: a torn one would run into the first line of the next start.
        resize(before);
        reportFileWarning(fileName(), code, reason, 260, QStringLiteral("Logger"));
        return false;
    }
    if (!flush()) {
        reportFileWarning(fileName(), int(error()), errorString(), 261, QStringLiteral("Logger"));
        return false;
    }
    busy = false;
    return true;
}

bool Logger::openLog()
{
    if (isOpen())
        close();
    QString path;
    if (!logFilePath(path))
        return false;
    setFileName(path);
    if (!trimLog())
        return false;
    if (!open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        reportFileError(*this, 193, QStringLiteral("Logger"));
        return false;
    }
    // The log names the user's scripts, data files and machine: for the user's eyes only.
    setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool Logger::trimLog()
{
    if (!exists() || size() <= sizeLimit)
        return true;
    if (isOpen())
        close();
    if (!open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reportFileError(*this, 217, QStringLiteral("Logger"));
        return false;
    }
    const QByteArray bytes = readAll();
    close();
    if (bytes.isEmpty())
        return false;

    // Keep the last pieces between line feeds; the final line feed leaves an empty last piece.
    const QList<QByteArray> pieces = bytes.split('\n');
    const int first = qMax(0, pieces.size() - keptPieces);
    QByteArray kept;
    kept.reserve(bytes.size());
    for (int i = first; i < pieces.size(); ++i) {
        if (i > first)
            kept += '\n';
        kept += pieces.at(i);
    }

    // Written beside the log and renamed over it, so that a failed write leaves the old log whole.
    WriteFileFailure failure;
    if (!writeFileBytes(fileName(), kept, WriteFileOptions::forDocument(nullptr, &failure))) {
        int line = 230;
        if (failure.fileError == QFileDevice::OpenError)
            line = 227;
        else if (failure.fileError == QFileDevice::WriteError)
            line = 229;
        reportFileError(fileName(), failure.fileError, failure.reason, line, QStringLiteral("Logger"));
        return false;
    }
    return true;
}

bool logFilePath(QString& path)
{
    path.clear();
    const QString base = platform::dataHome();
    if (base.isEmpty() || !QDir().mkpath(base)) {
        postScriptWarning(QStringLiteral("Failed to find local application data directory to store log file in?!"));
        return false;
    }
    const QString folder = QDir(base).filePath(QStringLiteral("Vortelan/Logs"));
    if (!QDir().mkpath(folder)) {
        postScriptWarning(QStringLiteral("Failed to create log directory: '%1'").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder must be usable; the process's working folder is left alone, since relative paths of
    // the command line are resolved against it.
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isExecutable()) {
        postExecutionError(QStringLiteral("Failed to cd into log directory: '%1'").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // A folder that is there but takes no file (a read-only home) is said as that, with the system's reason.
    if (const int refused = platform::writeAccessError(folder)) {
        postExecutionError(QStringLiteral("Failed to write into log directory: '%1': %2")
                               .arg(QDir::toNativeSeparators(folder), platform::lastErrorText(refused)));
        return false;
    }
    path = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("Vortelan.log")));
    return true;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const char* kind = "QWTF?";
    switch (type) {
    case QtDebugMsg: kind = "QDebug"; break;
    case QtWarningMsg: kind = "QWarning"; break;
    case QtCriticalMsg: kind = "QCritical"; break;
    case QtFatalMsg: kind = "QFatal"; break;
    case QtInfoMsg: kind = "QInfo"; break;
    }
    if (Logger* logger = Logger::instance(); logger && logger->enabled)
        logger->writeLine(QStringLiteral("%1: %2").arg(QLatin1String(kind), escapeLogValue(text)));

    // Chained always: Qt's own handler (which Qt 5 hands back on installation) prints the message and
    // ends the process for a fatal one. Only a fatal message may end a run.
    if (s_previousMessageHandler) {
        s_previousMessageHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", kind, text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace vortelan
