#include "workbench/tools/LogViewDialog.h"

#include "platform/system/FileWriting.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"
#include "runtime/base/Path.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// What the view reads of a log when it opens: its last few megabytes, from a line's start.
constexpr qint64 kShownBytes = 4 * 1024 * 1024;

// The length of the UTF-8 character that begins at bytes[at], 1 to 4; 0 where no character begins
// (a stray or overlong byte, a surrogate, past U+10FFFF); -1 where the bytes end inside one.
int utf8Length(const QByteArray& bytes, int at)
{
    const uchar lead = uchar(bytes.at(at));
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return -1;
        const uchar next = uchar(bytes.at(at + i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// A log holds what the program and its libraries wrote, not always UTF-8: a byte that is no part of a
// character is shown as its Latin-1 character, and a NUL (a log cut short by a crash may end in zeros)
// as a visible mark, so that no byte hides what follows it. The start of a character cut by the end of
// the bytes is left in partial for the next read.
QString logText(const QByteArray& bytes, QByteArray& partial)
{
    static const QChar nulMark(0x2400);
    QString text;
    text.reserve(bytes.size());
    int run = 0;
    int at = 0;
    const auto flush = [&] {
        text += QString::fromUtf8(bytes.constData() + run, at - run);
    };
    while (at < bytes.size()) {
        const int length = utf8Length(bytes, at);
        if (length < 0) {
            partial = bytes.mid(at);
            break;
        }
        const uchar byte = uchar(bytes.at(at));
        if (length > 0 && byte != 0) {
            at += length;
            continue;
        }
        flush();
        text += byte == 0 ? nulMark : QChar(byte);
        run = ++at;
    }
    flush();
    return text;
}

} // namespace

LogViewDialog::LogViewDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("LogViewDialog"));
    setWindowTitle(tr("Vortelan - Log Viewer"));
    resize(800, 480);
    setSizeGripEnabled(true);

    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("logTextEdit"));
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = m_buttonBox->button(QDialogButtonBox::Close);
    close->setDefault(true);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_copyButton = m_buttonBox->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_saveAsButton = m_buttonBox->addButton(tr("Save &As..."), QDialogButtonBox::ActionRole);
    m_saveAsButton->setObjectName(QStringLiteral("saveAsButton"));
    for (QPushButton* button : {m_copyButton, m_saveAsButton}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    connect(m_copyButton, &QPushButton::clicked, this, &LogViewDialog::copyLogText);
    connect(m_saveAsButton, &QPushButton::clicked, this, &LogViewDialog::saveLogTextAs);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->addWidget(m_buttonBox);
    layout->addWidget(m_statusBar);

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &LogViewDialog::fileChanged);
    // A new file renamed into the folder over the log tells the folder, not always the old file.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (m_file)
            fileChanged(m_file->fileName());
    });

    openLog();
}

LogViewDialog::~LogViewDialog()
{
    closeLog();
}

int LogViewDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), m_file ? m_file->fileName() : QString()))
        return QDialog::Rejected;
    return QDialog::exec();
}

void LogViewDialog::showModeless()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), m_file ? m_file->fileName() : QString())) {
        close();
        return;
    }
    setModal(false);
    show();
}

void LogViewDialog::openLog()
{
    closeLog();
    QString path;
    if (!vortelan::logFilePath(path)) {
        m_statusBar->showMessage(tr("Unable to find log file!"));
        return;
    }
    auto* file = new QFile(path, this);
    // Read as bytes: the view drops the carriage returns itself, and Save As keeps them.
    if (!file->open(QIODevice::ReadOnly)) {
        qDebug() << "Failed to open log " << path << ": " << file->errorString();
        m_statusBar->showMessage(tr("Failed to open log %1: %2").arg(QFileInfo(path).fileName(), file->errorString()));
        delete file;
        return;
    }
    m_file = file;
    const QString name = QFileInfo(path).fileName();
    setWindowTitle(tr("Vortelan - Log Viewer - %1").arg(name));
    m_saveAsButton->setEnabled(true);
    m_copyButton->setEnabled(true);
    connect(file, &QIODevice::readyRead, this, &LogViewDialog::logFileReadyRead);
    // A log grown over months would keep the window from showing for as long as it takes to read it
    // whole, and hold it several times over: its last lines are what one looks for.
    const qint64 size = file->size();
    if (size > kShownBytes) {
        file->seek(size - kShownBytes);
        file->readLine();
        // One line longer than that is shown from where the reading began.
        if (file->atEnd())
            file->seek(size - kShownBytes);
        m_skipped = file->pos();
    }
    showText(viewText(file->readAll()));
    m_watcher->addPaths({path, QFileInfo(path).absolutePath()});
    if (m_skipped > 0)
        m_statusBar->showMessage(tr("Showing the last lines of %1 (%2 MB of %3 MB); Save As writes it whole.")
                                     .arg(name, QString::number((size - m_skipped) / 1048576),
                                          QString::number(size / 1048576)));
    else
        m_statusBar->showMessage(tr("Opened %1").arg(name), 2000);
}

void LogViewDialog::closeLog()
{
    setWindowTitle(tr("Vortelan - Log Viewer"));
    m_saveAsButton->setEnabled(false);
    m_copyButton->setEnabled(false);
    if (m_file) {
        m_watcher->removePaths({m_file->fileName(), QFileInfo(m_file->fileName()).absolutePath()});
        m_file->close();
        m_file->deleteLater();
        m_file = nullptr;
    }
    m_partial.clear();
    m_bytes.clear();
    m_skipped = 0;
    m_pendingReturn = false;
    m_lineEnded = false;
    m_view->clear();
    m_statusBar->showMessage(tr("Closed log file."), 2000);
}

void LogViewDialog::reloadLog()
{
    closeLog();
    openLog();
}

void LogViewDialog::copyLogText()
{
    m_view->selectAll();
    // The view's own copy gives every no-break space as a plain one; the clipboard takes the lines as
    // the log has them.
    QStringList lines;
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void LogViewDialog::logFileReadyRead()
{
    if (!m_file)
        return;
    showText(viewText(m_file->readAll()));
}

void LogViewDialog::showText(QString text)
{
    if (text.isEmpty())
        return;
    // The log's last line feed ends its last line: shown, it would be an empty line below the log. It
    // is shown once more text follows; until then a read that ended inside a line goes on in that line.
    if (m_lineEnded)
        text.prepend(QLatin1Char('\n'));
    m_lineEnded = text.endsWith(QLatin1Char('\n'));
    if (m_lineEnded)
        text.chop(1);
    QScrollBar* scrollBar = m_view->verticalScrollBar();
    const bool following = scrollBar->value() == scrollBar->maximum();
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (following)
        scrollBar->setValue(scrollBar->maximum());
}

QString LogViewDialog::viewText(const QByteArray& bytes)
{
    m_bytes += bytes;
    const QByteArray read = m_partial + bytes;
    m_partial.clear();
    QString text = logText(read, m_partial);
    // A read that ended between the two characters of a line end has shown that line end already.
    if (m_pendingReturn && text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    m_pendingReturn = text.endsWith(QLatin1Char('\r'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_pendingReturn)
        text.back() = QLatin1Char('\n');
    return text;
}

void LogViewDialog::fileChanged(const QString& path)
{
    if (!m_file || path != m_file->fileName())
        return;
    // Another process cutting the log puts a new file at its path (or shortens the one there): the
    // open file would end at the old last line, and Save As would write that stale text. The view
    // follows the file at the path, from its start.
    if (!platform::namesOpenFile(path, m_file->handle()) || m_file->size() < m_skipped + m_bytes.size()) {
        reloadLog();
        return;
    }
    logFileReadyRead();
}

void LogViewDialog::saveLogTextAs()
{
    const QString name = platform::getSaveFileName(this, tr("Save Vortelan Log File As..."),
                                                   QStringLiteral("Vortelan.log"),
                                                   tr("Log files (*.log);;Text files (*.txt);;All files (*.*)"));
    if (name.isEmpty())
        return;
    // The log as it was read, byte for byte: its line ends and its last line feed stay, so that a log
    // saved over the workbench's own goes on at a new line. Written aside and renamed into place: a
    // failed write leaves a file already there as it was.
    // The part of the log the view skipped is copied from the file, never held in memory whole.
    vortelan::WriteFileFailure failure;
    vortelan::WriteFileOptions options = vortelan::WriteFileOptions::forDocument(nullptr, &failure);
    if (m_skipped > 0 && m_file) {
        options.leading = m_file;
        options.leadingBytes = m_skipped;
    }
    if (vortelan::writeFileBytes(name, m_bytes, options))
        return;
    if (failure.fileError == QFileDevice::ReadError) {
        const QString log = m_file->fileName();
        qDebug() << "Failed to read " << log << ". Error: " << failure.reason;
        m_statusBar->showMessage(tr("Failed to read '%1'. Error: %2").arg(log, failure.reason));
        return;
    }
    if (failure.fileError == QFileDevice::OpenError) {
        qDebug() << "Failed to open " << name << " for write! Error: " << failure.reason;
        m_statusBar->showMessage(tr("Failed to open '%1' for write! Error: %2").arg(name, failure.reason));
    } else {
        qDebug() << "Failed to write to " << name << " for write! Error: " << failure.reason;
        m_statusBar->showMessage(tr("Failed to write to '%1' for write! Error: %2").arg(name, failure.reason));
    }
}
