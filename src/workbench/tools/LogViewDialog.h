#pragma once

#include <QDialog>
#include <QPointer>
#include <QTextDecoder>

#include <memory>

class QDialogButtonBox;
class QFile;
class QFileSystemWatcher;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

// Shows the workbench's log and follows it while it grows; copies it or saves it elsewhere.
class LogViewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogViewDialog(QWidget* parent = nullptr);
    ~LogViewDialog() override;

    int exec() override;

    QPlainTextEdit* view() const { return m_view; }
    QStatusBar* statusBar() const { return m_statusBar; }

public slots:
    void openLog();
    void reloadLog();
    void closeLog();
    void copyLogText();
    void saveLogTextAs();
    void logFileReadyRead();
    void fileChanged(const QString& path);

private:
    // The text of newly read bytes as the view shows it: every line ends in a line feed alone.
    QString viewText(const QByteArray& bytes);

    QPlainTextEdit* m_view = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QPointer<QFile> m_file;
    // The log's bytes as read, line ends and all: Save As writes them, not the view's text.
    QByteArray m_bytes;
    // The last read ended in a carriage return: a line feed that begins the next one belongs to it.
    bool m_pendingReturn = false;
    // One decoder for the whole file: a character split between two reads comes out whole.
    std::unique_ptr<QTextDecoder> m_decoder;
};
