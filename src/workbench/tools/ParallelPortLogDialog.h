#pragma once

#include "workbench/tools/ParallelPortLogThread.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class DragUrlLabel;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vortelan {
class ParallelPort;
}

// Records every change of chosen bits of an LPT port's data and status registers into a raw log,
// and derives an event log (onset, offset and duration of each pulse) from the same samples. Opened
// from the parallel-port monitor, which hands it its port object, the LPT number and the address.
class ParallelPortLogDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ParallelPortLogDialog(QWidget* parent = nullptr);
    ~ParallelPortLogDialog() override;

    // Set-up by the monitor, before exec().
    void setPort(const QSharedPointer<vortelan::ParallelPort>& port) { m_port = port; }
    void setPortAddress(int lptNumber, int address);
    void updateLogFileName();

    int exec() override;
    void done(int result) override;

    // The bit names of the log headers and the trigger list ("d0 (p2)", "s7 (~p11)").
    static QString dataBitName(int bit);
    static QString statusBitName(int bit);

    // The event log of a capture: a header, then one row per event number with onset, offset and
    // duration of each captured bit. False (and a script warning for a row) when it cannot be
    // written. The format is read by analysis scripts: keep it byte for byte.
    static bool writeEventLogHeader(QIODevice& file, uchar dataMask, uchar statusMask);
    static bool writeEventLog(QIODevice& file, const QVector<CaptureSample>& samples, uchar dataMask,
                              uchar statusMask);

    // Tests give the file names' minute stamp; null restores the system's date and time.
    static void setDateSource(std::function<QDateTime()> source);

public slots:
    void browse();
    void startRecording();
    void stopRecording();
    bool close();
    void openLog();
    void captureComplete(bool ok);
    void triggerChanged(int index);
    void resetMaskRow(int row);
    void updateUI();
    void linkActivated(const QString& link);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool prepareCapture();
    bool stopCapture();
    // Stops a running capture and writes nothing of it: the files it opened are removed.
    void cancelCapture();
    // Stops the thread and waits for it, saying so when it takes 15 s.
    void joinCapture(ParallelPortLogThread& thread);
    bool writeSampleLine(double time, uchar data, uchar status);
    void readMasks();
    void showMasks();
    void saveSettings();
    bool openForWriting(QFile& file, const QString& path);
    bool confirmOverwrite(const QString& path);
    void failStart(const QString& text);
    // Sets the control register back to 0 (data lines to outputs) while the port still knows its
    // address, then lets the driver go.
    void resetPort();
    void closeFiles();
    void showLink(DragUrlLabel* label, const QString& path, const QString& prefix);

    QSharedPointer<vortelan::ParallelPort> m_port;
    int m_lptNumber = 0;
    int m_address = 0;
    QDateTime m_lastDate;
    int m_sameMinute = 0;
    QFile m_logFile;
    QFile m_eventFile;
    QPointer<ParallelPortLogThread> m_thread;
    int m_eventLog = 0;
    uchar m_dataMask = 0xFF;
    uchar m_statusMask = 0xF8;
    uchar m_dataTrigger = 0;
    uchar m_statusTrigger = 0;

    QLineEdit* m_logFileLineEdit = nullptr;
    QPushButton* m_browsePushButton = nullptr;
    QSpinBox* m_timeoutSpinBox = nullptr;
    QComboBox* m_triggerComboBox = nullptr;
    QTableWidget* m_tableWidget = nullptr;
    QPushButton* m_recordPushButton = nullptr;
    QPushButton* m_stopPushButton = nullptr;
    QPushButton* m_openLogPushButton = nullptr;
    QPushButton* m_closePushButton = nullptr;
    QGroupBox* m_resultsGroupBox = nullptr;
    DragUrlLabel* m_logFileLabel = nullptr;
    QLabel* m_eventLogFileLabelLabel = nullptr;
    DragUrlLabel* m_eventLogFileLabel = nullptr;
};
