#include "workbench/tools/LogViewDialog.h"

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
#include <QStatusBar>
#include <QTextCodec>
#include <QVBoxLayout>

namespace {

// The bytes before the first NUL: a log cut short by a crash may end in zeros.
QByteArray beforeNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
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
    m_saveAsButton = m_buttonBox->addButton(tr("Save As..."), QDialogButtonBox::ActionRole);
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
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    // The log's last line feed ends its last line: shown, it would be an empty line that later lines
    // follow.
    QString text = viewText(beforeNul(file->readAll()));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    m_view->appendPlainText(text);
    m_watcher->addPath(path);
    m_statusBar->showMessage(tr("Opened %1").arg(name), 2000);
}

void LogViewDialog::closeLog()
{
    setWindowTitle(tr("Vortelan - Log Viewer"));
    m_saveAsButton->setEnabled(false);
    m_copyButton->setEnabled(false);
    if (m_file) {
        m_watcher->removePath(m_file->fileName());
        m_file->close();
        m_file->deleteLater();
        m_file = nullptr;
    }
    m_decoder.reset();
    m_bytes.clear();
    m_pendingReturn = false;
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
    m_view->copy();
}

void LogViewDialog::logFileReadyRead()
{
    if (!m_file || !m_decoder)
        return;
    QString text = viewText(beforeNul(m_file->readAll()));
    if (text.isEmpty())
        return;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    m_view->appendPlainText(text);
}

QString LogViewDialog::viewText(const QByteArray& bytes)
{
    m_bytes += bytes;
    QString text = m_decoder->toUnicode(bytes);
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
    if (m_file && path == m_file->fileName())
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
    vortelan::WriteFileFailure failure;
    const QByteArray bytes = m_bytes;
    if (vortelan::writeFileBytes(name, bytes, vortelan::WriteFileOptions::forDocument(nullptr, &failure)))
        return;
    if (failure.fileError == QFileDevice::OpenError) {
        qDebug() << "Failed to open " << name << " for write! Error: " << failure.reason;
        m_statusBar->showMessage(tr("Failed to open '%1' for write! Error: %2").arg(name, failure.reason));
    } else {
        qDebug() << "Failed to write to " << name << " for write! Error: " << failure.reason;
        m_statusBar->showMessage(tr("Failed to write to '%1' for write! Error: %2").arg(name, failure.reason));
    }
}
