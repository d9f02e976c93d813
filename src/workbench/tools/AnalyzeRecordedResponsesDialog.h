#pragma once

#include "workbench/tools/RecordedResponseFile.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// Recognises recordings one after another beside the dialog's window, with one engine and one grammar
// for all of them, each file heard on its own, and hands each result back as it comes (with why a file
// could not be heard at all); a stop request ends it between two files.
class RecordedResponseRecognizer : public QThread
{
    Q_OBJECT
public:
    RecordedResponseRecognizer(const QStringList& paths, const QString& responses, QObject* parent = nullptr);

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

signals:
    void recognized(int row, const QString& text, const QString& problem);

protected:
    void run() override;

private:
    const QStringList m_paths;
    const QString m_responses;
    std::atomic<bool> m_stop{false};
};

// Runs speech recognition over a folder of recorded spoken answers after the fact, optionally
// narrowed to a list of possible answers, shows what each file said, plays a file on a double
// click and saves the results as a data file.
class AnalyzeRecordedResponsesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AnalyzeRecordedResponsesDialog(QWidget* parent = nullptr);
    ~AnalyzeRecordedResponsesDialog() override;

    int exec() override;
    // While an analysis runs, Cancel (and Escape) stops it and keeps what it found so far.
    void done(int result) override;
    bool isAnalyzing() const { return m_recognizer != nullptr; }

    void setFolder(const QString& folder);
    const QList<RecordedResponseFile>& files() const { return m_files; }
    QPushButton* saveButton() const { return m_saveButton; }
    QTableWidget* table() const { return m_table; }

    // The folder's "*.wav" files, sorted; false when the folder cannot be read or holds none.
    bool collectFiles();
    // The default name of saved results in the folder: voicerecordresponses.vtdat, else with 0, 1, ...
    static QString defaultResultsName(const QString& folder);
    bool saveResults();

signals:
    // The analysis has ended, run to its end or stopped.
    void analysisFinished();

public slots:
    void onBrowseClicked();
    void onAnalyzeClicked();
    void onResponsesCellDoubleClicked(int row, int column);
    void onButtonClicked(QAbstractButton* button);

protected:
    // A close while an analysis runs stops it and closes at once.
    void closeEvent(QCloseEvent* event) override;

private:
    void recognizeRecordedResponses(const QStringList& paths, const QString& responses);
    void addResultRow(int row, const QString& text, const QString& problem);
    void onRecognitionFinished();
    // Stops a running analysis and waits for the file being recognised; its results so far stay.
    void stopAnalysis();
    bool playRecordedResponse(const QString& path);

    QList<RecordedResponseFile> m_files;
    // Files recognised by the running or last analysis, the first ones of m_files.
    int m_recognizedCount = 0;
    bool m_busy = false;
    QPointer<RecordedResponseRecognizer> m_recognizer;

    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPlainTextEdit* m_possibleResponses = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_table = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_saveButton = nullptr;
};
