/*
 * Collects Qt messages for a test: the constructor empties a static list and installs a handler
 * that appends each text to it, and the destructor restores the previous handler, while the list
 * stays readable until the next recorder clears it.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// The traces (qDebug and the other Qt messages) written while it lives.
class TraceRecorder
{
public:
    TraceRecorder()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&record);
    }
    ~TraceRecorder() { qInstallMessageHandler(m_previous); }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
    QtMessageHandler m_previous = nullptr;
};
