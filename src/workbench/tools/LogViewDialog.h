#pragma once

#include <QDialog>
#include <QPointer>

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
    // Shows the viewer without holding its parent's input; a viewer dismissed at once (no one to
    // answer it) closes.
    void showModeless();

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
    // The text of newly read bytes as the view shows it: every line ends in a line feed alone, a NUL
    // shows as the symbol for null, and a byte that is not part of UTF-8 as its Latin-1 character.
    QString viewText(const QByteArray& bytes);
    // Adds the text at the end of the view, from where the last text ended.
    void showText(QString text);

    QPlainTextEdit* m_view = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QPointer<QFile> m_file;
    // The log's bytes as read, line ends and all: Save As writes them, not the view's text.
    QByteArray m_bytes;
    // Where m_bytes begin in the file: a large log is shown from its last lines, and the bytes before
    // them are read again only when Save As needs them.
    qint64 m_skipped = 0;
    // The last read ended in a carriage return: a line feed that begins the next one belongs to it.
    bool m_pendingReturn = false;
    // The view's text lacks the line feed that ended the last line read.
    bool m_lineEnded = false;
    // The start of a UTF-8 character that the last read cut: it goes before the next read's bytes, so
    // that a character written in two pieces shows whole.
    QByteArray m_partial;
};
