#include "workbench/DocumentController.h"

#include "platform/system/LastError.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/DocumentOpening.h"
#include "workbench/FileFilters.h"
#include "workbench/SavePasswordDialog.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/VTRuntimeProxy.h"
#include "workbench/WidgetHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

// The wait cursor over a widget while it lives; the widget's own cursor, or none, comes back.
class WaitCursorOver
{
public:
    explicit WaitCursorOver(QWidget* widget)
        : m_widget(widget), m_hadCursor(widget && widget->testAttribute(Qt::WA_SetCursor)),
          m_cursor(widget ? widget->cursor() : QCursor())
    {
        if (m_widget)
            m_widget->setCursor(Qt::WaitCursor);
    }
    ~WaitCursorOver()
    {
        if (!m_widget)
            return;
        if (m_hadCursor)
            m_widget->setCursor(m_cursor);
        else
            m_widget->unsetCursor();
    }
    WaitCursorOver(const WaitCursorOver&) = delete;
    WaitCursorOver& operator=(const WaitCursorOver&) = delete;

private:
    QPointer<QWidget> m_widget;
    bool m_hadCursor;
    QCursor m_cursor;
};

// The main window stays hidden while the run window owns the screen; one that was not shown (a
// document outside the main window) is left as it was.
class HiddenWhileRunning
{
public:
    explicit HiddenWhileRunning(QWidget* window) : m_window(window), m_wasVisible(window && window->isVisible())
    {
        if (m_wasVisible)
            m_window->hide();
    }
    ~HiddenWhileRunning()
    {
        if (m_wasVisible && m_window)
            m_window->show();
    }
    HiddenWhileRunning(const HiddenWhileRunning&) = delete;
    HiddenWhileRunning& operator=(const HiddenWhileRunning&) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_wasVisible;
};

} // namespace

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
    // A location with no path past its host would otherwise show the account before the host.
    return QFileInfo(vortelan::shownLocation(m_path)).fileName();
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

bool DocumentController::isCommandRunning(int command) const
{
    return command == -1 && m_runtimeBusy;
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
    if (!m_runtimeBusy)
        return true;
    vortelan::cancelLoad();
    return false;
}

DocumentController::RuntimeCommand::RuntimeCommand(DocumentController* document) : m_document(document)
{
    document->m_runtimeBusy = true;
}

DocumentController::RuntimeCommand::~RuntimeCommand()
{
    if (!m_document)
        return;
    m_document->m_runtimeBusy = false;
    // Told once the command's calls have returned: a close that waited for it may delete the document.
    QMetaObject::invokeMethod(m_document.data(), &DocumentController::isCommandRunningChanged, Qt::QueuedConnection);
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
    if (!m_byteOrderMark && vortelan::isCurrentFormatFile(path)) {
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
    if (m_byteOrderMark) {
        // Qt's Unicode codecs write the mark themselves, UTF-8's not always.
        const QByteArray mark = vortelan::byteOrderMark(encoding);
        if (!bytes.startsWith(mark))
            bytes.prepend(mark);
    }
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
    if (!mayWriteOver(path, true))
        return false;
    if (!writeDocument(path, m_password))
        return false;
    setSaved();
    return true;
}

namespace {

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

bool DocumentController::refusesTarget(const QString& path)
{
    // A save would put a file in place of a folder or a pipe another program made there, or fail in
    // the middle: it says why it does not write.
    const QFileInfo there(path);
    if (!there.exists() || there.isFile())
        return false;
    const QString reason = there.isDir() ? platform::lastErrorText(EISDIR) : tr("Not a regular file");
    showErrorMessage(tr("Unable to save file '%1'.\nError: %2").arg(shownPath(path), reason));
    return true;
}

bool DocumentController::mayWriteOver(const QString& path, bool askIfMissing)
{
    // Overwrite covers the change the question was about: one that comes while it is open (a run
    // appending more records) is asked about in turn before anything is written.
    for (;;) {
        // Said at once, before any question about the file.
        if (refusesTarget(path))
            return false;
        // The stamp tells about the file the document came from; a file it was never read from or
        // written to (a new document, a path set by hand) is not compared.
        if (!m_diskStamp.isKnown() || QFileInfo(m_diskStamp.path()) != QFileInfo(path))
            return true;
        const FileStamp::Change change = m_diskStamp.compareWithDisk();
        if (change == FileStamp::Unchanged || (change == FileStamp::Missing && !askIfMissing))
            return true;
        const DiskEntry asked = DiskEntry::at(path);
        const int answer = askToWriteOver(path, change == FileStamp::Missing);
        if (answer != QMessageBox::Save || DiskEntry::at(path) == asked)
            return answer == QMessageBox::Save;
    }
}

int DocumentController::askToWriteOver(const QString& path, bool missing)
{
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = tr("Vortelan");
    const QString name = QFileInfo(path).fileName();
    if (missing) {
        // Nothing on disk is lost by writing it anew, and the text is safe there: the file the user
        // may have moved on purpose is only not made again unasked.
        box.text = tr("'%1' has been deleted or moved away since it was opened. Save it anew?").arg(name);
        box.buttons = QMessageBox::Save | QMessageBox::Cancel;
        box.defaultButton = QMessageBox::Save;
    } else {
        box.text = tr("'%1' has been changed on disk since it was opened.").arg(name);
        box.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        box.buttonTexts = {{QMessageBox::Save, tr("&Overwrite")}, {QMessageBox::Discard, tr("&Reload")}};
        box.defaultButton = QMessageBox::Cancel;
    }
    box.parent = dialogParent();
    const int answer = platform::showMessageBox(box);
    switch (answer) {
    case QMessageBox::Save:
        return answer;
    case QMessageBox::Discard:
        reload();
        return answer;
    default:
        vortelan::postScriptWarning(
            (missing ? tr("'%1' was not saved: it has been deleted or moved away since it was opened.")
                     : tr("'%1' was not saved: it has been changed on disk since it was opened."))
                .arg(shownPath(path)));
        // The user knows of this change now: the window's next activation does not ask about it again.
        keepChangeOnDisk();
        return QMessageBox::Cancel;
    }
}

void DocumentController::keepChangeOnDisk()
{
    m_knownChange = DiskEntry::at(m_diskStamp.path());
    m_knownUnread = false;
}

void DocumentController::setDiskStamp(const FileStamp& stamp)
{
    m_diskStamp = stamp;
    m_knownChange.reset();
    setFileMissing(false);
}

void DocumentController::setFileMissing(bool missing)
{
    if (missing == m_fileMissing)
        return;
    m_fileMissing = missing;
    if (missing)
        emit statusChanged(tr("'%1' has been deleted or moved away since it was opened.")
                               .arg(QFileInfo(m_diskStamp.path()).fileName()));
    emit fileMissingChanged(missing);
}

void DocumentController::followFileOnDisk()
{
    // The questions below wait for an answer while events go on, and with them the activations that
    // call this again.
    if (m_followingDisk || isCommandRunning(-1))
        return;
    const QString path = m_handle->path();
    if (!m_diskStamp.isKnown() || QFileInfo(m_diskStamp.path()) != QFileInfo(path))
        return;
    const FileStamp::Change change = m_diskStamp.compareWithDisk();
    setFileMissing(change == FileStamp::Missing);
    if (change != FileStamp::Changed)
        return;
    // Seen before the question: a change made while it waits is a change of its own.
    const DiskEntry now = DiskEntry::at(path);
    const bool known = m_knownChange && *m_knownChange == now;
    const QString name = QFileInfo(path).fileName();
    if (!isModified()) {
        // Nothing of the user's is at stake: the tab shows what the file holds now. When it cannot
        // (the failure said so), the tab keeps what it shows until the file changes again. A change
        // kept over edits since undone is taken now.
        if (known && m_knownUnread)
            return;
        m_followingDisk = true;
        if (reload()) {
            emit statusChanged(tr("'%1' was reloaded: it has been changed on disk.").arg(name));
        } else {
            m_knownChange = now;
            m_knownUnread = true;
        }
        m_followingDisk = false;
        return;
    }
    if (known)
        return;
    m_followingDisk = true;
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Question;
    box.title = tr("Vortelan");
    box.text = tr("'%1' has been changed on disk since it was opened. Reload it and drop the changes made "
                  "here, or keep them?").arg(name);
    box.buttons = QMessageBox::Discard | QMessageBox::Cancel;
    box.buttonTexts = {{QMessageBox::Discard, tr("&Reload")}, {QMessageBox::Cancel, tr("&Keep")}};
    box.defaultButton = QMessageBox::Cancel;
    box.parent = dialogParent();
    // Kept, or not read: asked about once; the next save still finds the file changed and asks.
    const bool reloading = platform::showMessageBox(box) == QMessageBox::Discard;
    if (!reloading || !reload()) {
        m_knownChange = now;
        m_knownUnread = reloading;
    }
    m_followingDisk = false;
}

bool DocumentController::reload()
{
    QString text;
    FileStamp stamp;
    if (!rereadDocumentFile(*this, text, stamp))
        return false;
    reloadContent(text);
    setDiskStamp(stamp);
    return true;
}

void DocumentController::reloadContent(const QString& text)
{
    clear();
    setContent(text);
    setSaved();
    contentLoaded();
}

bool DocumentController::writeDocument(const QString& path, QString& password)
{
    const VTFilePtr file = newFile(path);
    const QString content = savedText();
    QByteArray bytes;
    if (!encodeForSave(path, content, bytes))
        return false;
    file->setText(content, m_encoding);
    file->setBytes(bytes);

    if (file->isEncrypted()) {
        if (password.isEmpty()) {
            SavePasswordDialog dialog(dialogParent());
            if (dialog.exec() != QDialog::Accepted)
                return false;
            password = dialog.password();
        }
        if (!file->encrypt(password)) {
            showErrorMessage(file->errorText());
            return false;
        }
    }

    // The questions on the way (the change on disk, the encoding, the password) leave time for
    // another program to put a folder or a pipe at the path: it is looked at again right before writing.
    if (refusesTarget(path))
        return false;
    QString error;
    if (!vortelan::writeFileBytes(path, file->bytes(), vortelan::WriteFileOptions::forDocument(&error))) {
        showErrorMessage(error);
        return false;
    }
    // The document's file is now what it wrote: its own save never looks like another program's.
    setDiskStamp(FileStamp::of(path, file->bytes()));
    m_writtenAsUtf8 = !m_byteOrderMark && vortelan::isCurrentFormatFile(path);
    return true;
}

QString DocumentController::savedText() const
{
    return text(0);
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
                                                     documentType() == DataDocument ? tr("Save Vortelan data file")
                                                                                    : tr("Save Vortelan script file"),
                                                     QFileInfo(proposal).absoluteFilePath(), saveFileFilter());
    if (chosen.isEmpty())
        return false;
    // The document takes the new name only once its file is there: after a failed write it keeps
    // the file it came from, and the next save still goes there. A new file asks for its own
    // password.
    const QString target = QFileInfo(chosen).absoluteFilePath();
    // A file open in another tab would be shown there with content it no longer has.
    bool proceed = true;
    emit saveTargetChosen(target, &proceed);
    if (!proceed)
        return false;
    // The file dialog chose the name: a file gone from it has nothing to ask about.
    if (!mayWriteOver(target, false))
        return false;
    QString password;
    if (!writeDocument(target, password))
        return false;
    m_handle->setPath(target);
    m_password = password;
    setSaved();
    return true;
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
    box.textFormat = Qt::RichText;
    box.buttons = QMessageBox::Ok;
    box.parent = m_container;
    platform::showMessageBox(box);
}

DocumentController::RunConnections::RunConnections(DocumentController* document)
{
    // By name: ScopedConnection undoes a connection by the same names.
    const char* const decorateSignal = SIGNAL(decorate(RuntimeMessage&));
    const char* const messageSlot = SLOT(processRuntimeMessage(RuntimeMessage&));
    const char* const endSignal = SIGNAL(endRuntimeExecution());
    const char* const endSlot = SLOT(onEndRuntimeExecution());
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    QObject::connect(proxy, decorateSignal, document, messageSlot);
    m_decorate.emplace(proxy, decorateSignal, document, messageSlot);
    QObject::connect(proxy, endSignal, document, endSlot);
    m_end.emplace(proxy, endSignal, document, endSlot);
}

void DocumentController::processRuntimeMessage(RuntimeMessage&) {}

void DocumentController::onEndRuntimeExecution() {}

QString DocumentController::runOutcomeText(int result)
{
    switch (result) {
    case VTRuntimeProxy::RunCompleted:
        return tr("Run complete. No errors were encountered.");
    case VTRuntimeProxy::RunWithErrors:
        return tr("Run complete. Errors were encountered.");
    case VTRuntimeProxy::RunCanceled:
        return tr("Run canceled.");
    case VTRuntimeProxy::RunEditorOpened:
        return tr("Editor opened.");
    default:
        return QString();
    }
}

bool DocumentController::runDocument(const QString& runMode, QString& outcome, const QString& groupId,
                                     const QString& subjectId, const QString& encryptionKey,
                                     const QString& finishPage)
{
    // A run reads its script from the text handed over; the key that opened the file is the
    // document's password by now.
    Q_UNUSED(encryptionKey)
    const QString content = text(0);
    if (content.isEmpty())
        return true;
    if (documentPath().isEmpty() && !saveAs())
        return false;

    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    int result = VTRuntimeProxy::RunCanceled;
    {
        const RuntimeCommand busy(this);
        const RunConnections connections(this);
        const HiddenWhileRunning hidden(m_container ? m_container->window() : nullptr);
        QString group = groupId;
        QString subject = subjectId;
        // Asked first, so that Edit at the prompt is told apart from a run that failed.
        result = proxy->promptSubjectCodes(subject, group);
        if (result == VTRuntimeProxy::RunCompleted) {
            // The password that opened the document opens its enciphered includes too.
            result = proxy->runScript(documentPath(), content, group, subject, runMode, finishPage, m_password);
            // A run of the human mode that failed opens the editor from the command line; here the
            // editor is what the run came from, and the run's result is what there is to say.
            if (result == VTRuntimeProxy::RunEditorOpened)
                result = VTRuntimeProxy::RunWithErrors;
            if (vortelan::takeLoadCancelled() && result != VTRuntimeProxy::RunCompleted)
                result = VTRuntimeProxy::RunCanceled;
        }
        outcome = runOutcomeText(result);
        proxy->deleteScript();
    }
    return result == VTRuntimeProxy::RunCompleted || result == VTRuntimeProxy::RunEditorOpened;
}

bool DocumentController::validateDocument(bool* canceled)
{
    const RunConnections connections(this);
    const bool ok = loadDocument(true, canceled);
    VTRuntimeProxy::instance()->deleteScript();
    return ok;
}

bool DocumentController::loadDocument(bool validate, bool* canceled)
{
    if (canceled)
        *canceled = false;
    const WaitCursorOver waiting(m_container);
    const QString content = text(0);
    if (content.isEmpty())
        return true;
    const auto cancel = [canceled] {
        if (canceled)
            *canceled = true;
        return false;
    };
    if (documentPath().isEmpty() && !saveAs())
        return cancel();

    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    // A validation runs nothing, so it asks for no ids: it reads the script as the ids box would
    // start a run, subject and group 1.
    QString subject = validate ? QStringLiteral("1") : QString();
    QString group = validate ? QStringLiteral("1") : QString();
    if (proxy->promptSubjectCodes(subject, group) != VTRuntimeProxy::RunCompleted)
        return cancel();
    const RuntimeCommand busy(this);
    const bool built = proxy->loadScript(documentPath(), content, group, subject, validate, m_password);
    if (vortelan::takeLoadCancelled() && !built)
        return cancel();
    return built;
}
