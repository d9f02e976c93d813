#pragma once

#include "workbench/tools/RecordedResponseFile.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// Runs speech recognition over a folder of recorded spoken answers after the fact, optionally
// narrowed to a list of possible answers, shows what each file said, plays a file on a double
// click and saves the results as a data file.
class AnalyzeRecordedResponsesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AnalyzeRecordedResponsesDialog(QWidget* parent = nullptr);

    int exec() override;
    void done(int result) override;

    void setFolder(const QString& folder);
    const QList<RecordedResponseFile>& files() const { return m_files; }
    QPushButton* saveButton() const { return m_saveButton; }
    QTableWidget* table() const { return m_table; }

    // The folder's "*.wav" files, sorted; false when the folder cannot be read or holds none.
    bool collectFiles();
    // The default name of saved results in the folder: voicerecordresponses.vtdat, else with 0, 1, ...
    static QString defaultResultsName(const QString& folder);
    bool saveResults();

public slots:
    void onBrowseClicked();
    void onAnalyzeClicked();
    void onResponsesCellDoubleClicked(int row, int column);
    void onButtonClicked(QAbstractButton* button);

private:
    QStringList recognizeRecordedResponses(const QStringList& paths, const QString& responses);
    void addResultRow(int row, const QString& text);
    bool playRecordedResponse(const QString& path);

    QList<RecordedResponseFile> m_files;
    bool m_busy = false;

    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPlainTextEdit* m_possibleResponses = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_table = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_saveButton = nullptr;
};
