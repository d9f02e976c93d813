#include "workbench/DocumentController.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/FileFilters.h"
#include "workbench/SavePasswordDialog.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/WidgetHelpers.h"

#include <QApplication>
#include <QFileInfo>

DocumentHandle::DocumentHandle(DocumentController* controller) : m_controller(controller) {}

QPointer<DocumentController> DocumentHandle::controller() const
{
    return m_controller;
}

void DocumentHandle::setController(DocumentController* controller)
{
    m_controller = controller;
}

QString DocumentHandle::title() const
{
    if (m_path.isEmpty())
        return QCoreApplication::translate("DocumentController", "(new script)");
    return QFileInfo(m_path).fileName();
}

void DocumentHandle::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    if (DocumentController* controller = m_controller) {
        emit controller->documentPathChanged(m_path);
        emit controller->documentTitleChanged(title());
    }
}

DocumentController::DocumentController(QObject* parent)
    : QObject(parent), m_handle(new DocumentHandle(this)), m_container(new QWidget)
{
    static const int registered = [] {
        qRegisterMetaType<DocumentPosition>("DocumentPosition");
        qRegisterMetaType<SearchResult>("SearchResult");
        qRegisterMetaType<QList<SearchResult>>("QList<SearchResult>");
        return 0;
    }();
    Q_UNUSED(registered)
}

DocumentController::~DocumentController()
{
    delete m_container.data();
}

bool DocumentController::canSave() const
{
    return !isCommandRunning(-1);
}

bool DocumentController::isCommandRunning(int) const
{
    return false;
}

QString DocumentController::helpTopic() const
{
    return QString();
}

void DocumentController::setFileHistory(const QFileInfoList&) {}

QWidget* DocumentController::dialogParent() const
{
    return QApplication::activeWindow();
}

bool DocumentController::stopCommand()
{
    return true;
}

void DocumentController::closePopups() {}

void DocumentController::adoptHandle(const DocumentHandleRef& handle)
{
    if (!handle || handle == m_handle)
        return;
    m_handle->setController(nullptr);
    m_handle = handle;
    m_handle->setController(this);
}

VTFilePtr DocumentController::newFile(const QString& path) const
{
    return VTFile::create(path);
}

bool DocumentController::encodeForSave(const QString& path, const QString& text, QByteArray& bytes)
{
    if (vortelan::isCurrentFormatFile(path)) {
        bytes = text.toUtf8();
        return true;
    }
    // A legacy file goes back in the encoding it came in: the locale's (UTF-8 here) would silently
    // convert every saved file.
    vortelan::CodePageInfo encoding = m_encoding;
    if (encoding.name.isEmpty())
        encoding = vortelan::availableEncodings().value(0, vortelan::localeEncoding());
    QString back;
    const bool whole = encoding.encode(text, bytes) && encoding.decode(bytes, back) && back == text;
    if (!whole) {
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Question;
        box.title = tr("Vortelan");
        box.text = tr("Some characters cannot be saved in %1 and would be replaced. Save anyway?").arg(encoding.name);
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        box.defaultButton = QMessageBox::No;
        box.parent = dialogParent();
        if (platform::showMessageBox(box) != QMessageBox::Yes)
            return false;
    }
    m_encoding = encoding;
    return true;
}

bool DocumentController::save()
{
    if (!canSave())
        return false;
    const QString path = m_handle->path();
    if (path.isEmpty())
        return false;
    // A relative name (a merged document, a web location) names no file here yet: writing it would
    // land wherever the process happens to run, so the user chooses the place.
    if (QFileInfo(path).isRelative())
        return saveAs();

    const VTFilePtr file = newFile(path);
    const QString content = text(0);
    QByteArray bytes;
    if (!encodeForSave(path, content, bytes))
        return false;
    file->setText(content, m_encoding);
    file->setBytes(bytes);

    if (file->isEncrypted()) {
        QString password = m_password;
        if (password.isEmpty()) {
            SavePasswordDialog dialog(dialogParent());
            if (dialog.exec() != QDialog::Accepted)
                return false;
            password = dialog.password();
        }
        m_password = password;
        if (!file->encrypt(password)) {
            showErrorMessage(file->errorText());
            return false;
        }
    }

    QString error;
    if (!vortelan::writeFileBytes(path, file->bytes(), vortelan::WriteFileOptions::forDocument(&error))) {
        showErrorMessage(error);
        return false;
    }
    setSaved();
    return true;
}

bool DocumentController::saveAs()
{
    if (!canSave())
        return false;
    const QString path = m_handle->path();
    QString proposal;
    if (path.isEmpty())
        proposal = lastDocumentDirectory().absoluteFilePath(QStringLiteral("experiment.vtx"));
    else if (QFileInfo(path).isRelative())
        proposal = lastDocumentDirectory().absoluteFilePath(QFileInfo(path).fileName());
    else
        proposal = path;
    const QString chosen = platform::getSaveFileName(m_container ? m_container->window() : nullptr,
                                                     tr("Save Vortelan script file"),
                                                     QFileInfo(proposal).absoluteFilePath(), saveFileFilter());
    if (chosen.isEmpty())
        return false;
    m_handle->setPath(QFileInfo(chosen).absoluteFilePath());
    m_password.clear();
    return save();
}

bool DocumentController::reset()
{
    beginResetContent();
    endResetContent();
    m_handle->setPath(QString());
    m_password.clear();
    return true;
}

void DocumentController::showSearchNotFound(bool found)
{
    if (found)
        return;
    QApplication::beep();
    const QString searched = activeSearchReplaceWidget ? activeSearchReplaceWidget->searchText() : QString();
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = tr("Search Not Found");
    box.text = tr("<html>The following searched text was not found:<br/><br/><b>%1</b><br/></html>")
                   .arg(searched.toHtmlEscaped());
    box.buttons = QMessageBox::Ok;
    box.parent = m_container;
    platform::showMessageBox(box);
}
