#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace vortelan {

class DiagnosticMessage;

// The process's one append-only log, "Vortelan.log". The logger is the file itself; the first line
// written opens it, after cutting a log that has grown past 1 MiB. Every line goes to the file at the
// log's path: once another process's cut has put a new file there, the next line opens that one.
class Logger : public QFile
{
public:
    // A log of more than this many bytes is cut before the first write of a process. Stored logs and
    // the log viewer rely on the cap; keep it.
    static constexpr qint64 sizeLimit = 0x100000;
    static constexpr int keptPieces = 1000;

    Logger();
    ~Logger() override;

    static Logger* instance();

    // When this program was compiled ("Mmm dd yyyy", "hh:mm:ss"): the log header and the About box
    // both say it.
    struct CompileStamp
    {
        QString date;
        QString time;
    };
    static CompileStamp compileStamp();

    void setContext(const QString& script, const QString& groupId, const QString& subjectId);
    void clearContext();
    void log(const QString& text);
    void logMessage(const DiagnosticMessage& message);
    void writeHeader();
    void logKeyboards();
    void writeLine(const QString& text);

    QString applicationField;
    QString contextPrefix;
    QString script;
    QString groupId;
    QString subjectId;
    bool enabled = false;
    bool busy = true;
    bool debugMode = false;

private:
    bool write(const QString& line);
    bool openLog();
    bool trimLog();

    // Qt reports from any thread and a QFile is not safe for concurrent writes; the lock is recursive
    // because a failed write reports, and the report comes back here.
    std::recursive_mutex m_mutex;
};

bool logFilePath(QString& path);

// A value for a log field: line feeds, tabs and carriage returns as \n, \t and \r, other control
// characters as \xHH, so that one event stays one line of fields.
QString escapeLogValue(const QString& value);

// Called once at start-up: without DEBUGVORTELANLOG, Qt's debug output is dropped.
void keepDebugOutputOffTheConsole();

// Installed when DEBUGVORTELANLOG is above 1: Qt's own messages also go to the log.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

} // namespace vortelan
