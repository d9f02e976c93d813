#include "workbench/DocumentOpening.h"

#include "platform/ui/MessageBox.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/base/UnZipFile.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/CodePageDialog.h"
#include "workbench/DocumentController.h"
#include "workbench/FileFilters.h"
#include "workbench/OpenPasswordDialog.h"
#include "workbench/StartPageController.h"
#include "workbench/VTFile.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/editor/ScriptController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>

#include <memory>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DocumentController", text);
}

QHash<int, DocumentController::Maker>& makers()
{
    static QHash<int, DocumentController::Maker> table;
    return table;
}

DocumentController* fromMaker(int documentType, QObject* parent)
{
    const DocumentController::Maker maker = makers().value(documentType);
    return maker ? maker(parent) : nullptr;
}

// Says why, as the program's other readers do: a missing file, a pipe or device refused, a download
// that failed.
QString unableToOpenText(const VTFile& file)
{
    const QString reason = file.errorText();
    const QString shown = vortelan::shownLocation(file.path());
    return reason.isEmpty() ? tr("Unable to open file '%1'.").arg(shown) : tr("Unable to open file '%1'. %2").arg(shown, reason);
}

QString incorrectPasswordText(const QString& path)
{
    return tr("Failed to read '%1'. The password is incorrect.").arg(vortelan::shownLocation(path));
}

// Asks for the password until one deciphers the file. False when the user cancelled or the cipher
// failed.
bool askForPassword(VTFile& file)
{
    for (;;) {
        OpenPasswordDialog dialog(QFileInfo(file.path()).fileName(), QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const int result = file.decrypt(dialog.password());
        if (result == 0)
            return true;
        if (result != 1 && result != 2)
            return false;
        showErrorMessage(incorrectPasswordText(file.path()));
    }
}

// Reads the file and deciphers it with the password, else with one the user gives, and stamps its bytes
// as they lie on disk (the cipher, for an enciphered file): what a save compares the file with before it
// writes. False, with the failure shown, when the file cannot be read or the password was not given.
bool loadDocumentFile(VTFile& file, const QString& password, FileStamp& stamp)
{
    if (!file.load()) {
        showErrorMessage(unableToOpenText(file));
        return false;
    }
    stamp = FileStamp::of(file.path(), file.bytes());
    return !file.isEncrypted() || (!password.isEmpty() && file.decrypt(password) == 0) || askForPassword(file);
}

bool chooseEncoding(const QByteArray& bytes, const QString& label, vortelan::CodePageInfo& chosen)
{
    CodePageDialog dialog(vortelan::candidateEncodings(bytes), QApplication::activeWindow());
    dialog.label->setText(label);
    return dialog.choose(chosen);
}

bool isUtf8(const vortelan::CodePageInfo& encoding)
{
    return encoding.kind == vortelan::CodePageInfo::QtCodec && encoding.number == vortelan::utf8Encoding().number;
}

// The text in the encoding, when the encoding takes every byte.
bool decodeWhole(const vortelan::CodePageInfo& encoding, const QByteArray& bytes, QString& text)
{
    if (isUtf8(encoding))
        return vortelan::decodeText(bytes, text, vortelan::Utf8Only);
    return encoding.canDecode(bytes) && encoding.decode(bytes, text);
}

// The bytes decoded in the encoding, else in one the user chooses: false when the user cancelled.
bool decodeOrAsk(const QByteArray& bytes, vortelan::CodePageInfo& encoding, QString& text)
{
    while (!decodeWhole(encoding, bytes, text)) {
        if (!chooseEncoding(bytes,
                            tr("Vortelan could not decode all characters from this file using the default "
                               "language for this computer.\n\nSelect the language in which this document was "
                               "encoded."),
                            encoding))
            return false;
    }
    return true;
}

} // namespace

DocumentController* DocumentController::create(int documentType, QObject* parent)
{
    switch (documentType) {
    case DataDocument:
        if (DocumentController* made = fromMaker(documentType, parent))
            return made;
        return new DataController(parent);
    case ScriptDocument:
        if (DocumentController* made = fromMaker(documentType, parent))
            return made;
        return new ScriptController(parent);
    case StartPageDocument:
        return new StartPageController(parent);
    default:
        return nullptr;
    }
}

void DocumentController::setMaker(int documentType, Maker maker)
{
    if (maker)
        makers().insert(documentType, std::move(maker));
    else
        makers().remove(documentType);
}

DocumentController* openDocumentFile(const QString& path, QObject* parent, const QString& password,
                                     bool useLocaleEncoding)
{
    if (VTFile::isPackage(path))
        return extractExperimentPackage(path, parent, password, useLocaleEncoding);
    if (path == QLatin1String("Start Page"))
        return DocumentController::create(StartPageDocument, parent);

    const VTFilePtr file = VTFile::create(path);
    FileStamp stamp;
    if (!loadDocumentFile(*file, password, stamp))
        return nullptr;

    std::unique_ptr<DocumentController> controller(DocumentController::create(file->documentType(), parent));
    if (!controller)
        return nullptr;
    controller->documentHandle()->setPath(path);
    controller->setPassword(file->password());
    controller->setDiskStamp(stamp);
    controller->clear();

    const bool currentFormat = vortelan::isCurrentFormatFile(path);
    vortelan::CodePageInfo encoding;
    bool marked = false;
    QString text;
    {
        // The bytes go once they are decoded: a large data file is then read into its table without
        // its raw bytes held beside the text.
        const QByteArray bytes = file->bytes();
        file->setBytes(QByteArray());
        // A byte-order mark names the encoding, whatever the suffix; the document keeps it.
        encoding = vortelan::markedEncoding(bytes);
        marked = !encoding.name.isEmpty();
        const bool decoded = marked && vortelan::decodeMarkedText(bytes, text, marked);
        if (!marked && currentFormat)
            encoding = vortelan::utf8Encoding();
        else if (!marked && useLocaleEncoding)
            encoding = vortelan::localeEncoding();
        else if (!marked
                 && !chooseEncoding(bytes, tr("Select the language for the document: %1").arg(QFileInfo(path).fileName()),
                                    encoding))
            return nullptr;
        if (!decoded && !decodeOrAsk(bytes, encoding, text))
            return nullptr;
    }
    file->setText(text, encoding);
    // A file of the current format that is not UTF-8 keeps the language chosen for it: its reloads
    // read it so until a save writes it as UTF-8.
    if (marked || !currentFormat || !isUtf8(encoding))
        controller->setDocumentEncoding(encoding);
    controller->setByteOrderMark(marked);

    // Reading a large file into its document keeps the window busy for seconds: the wait cursor says
    // so meanwhile, as for a merge.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    controller->setContent(text);
    controller->setSaved();
    controller->contentLoaded();
    QApplication::restoreOverrideCursor();
    return controller.release();
}

bool rereadDocumentFile(DocumentController& controller, QString& text, FileStamp& stamp)
{
    const QString path = controller.documentPath();
    const VTFilePtr file = VTFile::create(path);
    if (!loadDocumentFile(*file, controller.password(), stamp))
        return false;
    vortelan::CodePageInfo encoding = controller.documentEncoding();
    const bool currentFormat = vortelan::isCurrentFormatFile(path);
    const vortelan::CodePageInfo markedAs = vortelan::markedEncoding(file->bytes());
    const bool marked = !markedAs.name.isEmpty();
    // A file of the current format is UTF-8 once the workbench saved it; until then, the language
    // chosen for it. A byte-order mark names its encoding, whatever the suffix.
    bool decoded = false;
    if (marked) {
        encoding = markedAs;
        bool alsoMarked = false;
        decoded = vortelan::decodeMarkedText(file->bytes(), text, alsoMarked);
    } else {
        if (currentFormat && !encoding.name.isEmpty())
            decoded = decodeWhole(vortelan::utf8Encoding(), file->bytes(), text);
        if (decoded || (currentFormat && encoding.name.isEmpty()))
            encoding = vortelan::utf8Encoding();
        else if (encoding.name.isEmpty())
            encoding = vortelan::localeEncoding();
    }
    if (!decoded && !decodeOrAsk(file->bytes(), encoding, text))
        return false;
    if (file->isEncrypted())
        controller.setPassword(file->password());
    if (marked || !currentFormat || !isUtf8(encoding))
        controller.setDocumentEncoding(encoding);
    controller.setByteOrderMark(marked);
    return true;
}

DocumentController* extractExperimentPackage(const QString& packagePath, QObject* parent, const QString& password,
                                             bool useLocaleEncoding)
{
    vortelan::UnZipFile archive;
    if (!archive.open(packagePath)) {
        showErrorMessage(tr("Unable to open file '%1'.").arg(packagePath));
        return nullptr;
    }
    const QFileInfo package(packagePath);
    const QDir folder = package.absoluteDir();
    const QString baseName = package.fileName().section(QLatin1Char('.'), 0, 0);
    QString target = folder.filePath(baseName);
    for (int counter = 1; QFileInfo::exists(target); ++counter) {
        if (counter > 1001) {
            archive.close();
            showErrorMessage(tr("Giving up trying to create a unique directory name to extract '%1' into.").arg(packagePath));
            return nullptr;
        }
        target = folder.filePath(QStringLiteral("%1 (%2)").arg(baseName, QString::number(counter)));
    }

    if (!archive.extractAll(target)) {
        const QString error = archive.errorText();
        archive.close();
        showErrorMessage(tr("Failed to extract experiment from '%1'.\nError: %2").arg(packagePath, error));
        return nullptr;
    }
    archive.close();
    if (!QFile::remove(packagePath))
        vortelan::postScriptWarning(tr("Failed to delete '%1' after extraction.").arg(packagePath));

    const QDir extracted(target);
    if (!extracted.exists() || !extracted.isReadable()) {
        showErrorMessage(tr("Failed to enter directory '%1'.").arg(target));
        return nullptr;
    }
    QString experiment;
    for (const char* suffix : {".vtx", ".vtxc"}) {
        const QString named = extracted.filePath(baseName + QLatin1String(suffix));
        if (experiment.isEmpty() && QFileInfo(named).isFile())
            experiment = named;
    }
    if (experiment.isEmpty()) {
        const QStringList found = extracted.entryList({QStringLiteral("*.vtx"), QStringLiteral("*.vtxc")},
                                                      QDir::Files | QDir::Readable, QDir::Unsorted);
        if (!found.isEmpty())
            experiment = extracted.filePath(found.first());
    }
    if (experiment.isEmpty()) {
        showErrorMessage(tr("Failed to find any experiments in '%1' extracted from %2.").arg(target, packagePath));
        return nullptr;
    }
    return openDocumentFile(experiment, parent, password, useLocaleEncoding);
}

DocumentController* reopenDocument(const DocumentHandleRef& handle, QObject* parent)
{
    if (!handle)
        return nullptr;
    DocumentController* controller = openDocumentFile(handle->path(), parent, QString(), true);
    if (controller)
        controller->adoptHandle(handle);
    else
        handle->setController(nullptr);
    return controller;
}

DocumentController* mergeDataDocuments(const QStringList& files, QObject* parent)
{
    // A merged document is never written blind: its relative name makes Save ask where it goes.
    const QString mergedName = QStringLiteral("MergedData.vtdat");
    std::unique_ptr<DocumentController> controller(DocumentController::create(DataDocument, parent));
    if (!controller)
        return nullptr;
    controller->documentHandle()->setPath(mergedName);
    controller->clear();

    QString remembered;
    QStringList headerless;
    for (const QString& path : files) {
        const VTFilePtr file = VTFile::create(path);
        if (!file->load()) {
            platform::MessageBoxRequest box;
            box.icon = QMessageBox::Critical;
            box.title = tr("Vortelan Error");
            box.text = unableToOpenText(*file);
            box.buttons = QMessageBox::Ignore | QMessageBox::Abort;
            box.defaultButton = QMessageBox::Abort;
            box.parent = QApplication::activeWindow();
            if (platform::showMessageBox(box) != QMessageBox::Ignore)
                return nullptr;
        } else if (file->isEncrypted()) {
            for (;;) {
                int result;
                if (!remembered.isEmpty()) {
                    result = file->decrypt(remembered);
                    if (result == 2) {
                        // Another file's password: ask for this one's without a word.
                        remembered.clear();
                        continue;
                    }
                } else {
                    OpenPasswordDialog dialog(QFileInfo(path).fileName(), QApplication::activeWindow());
                    if (dialog.exec() != QDialog::Accepted)
                        return nullptr;
                    remembered = dialog.password();
                    result = file->decrypt(remembered);
                    if (result == 2) {
                        remembered.clear();
                        showErrorMessage(incorrectPasswordText(path));
                        continue;
                    }
                }
                if (result != 0)
                    return nullptr;
                break;
            }
        }

        const QByteArray bytes = file->bytes();
        vortelan::CodePageInfo encoding = vortelan::isCurrentFormatFile(path) ? vortelan::utf8Encoding()
                                                                               : vortelan::localeEncoding();
        QString text;
        bool firstAsk = true;
        while (!decodeWhole(encoding, bytes, text)) {
            const QString label =
                firstAsk ? tr("Vortelan cannot merge in the following file because it contains text in an unknown "
                              "language:\n%1\nSelect the language for this document:")
                         : tr("Vortelan cannot merge in the following file because it could not decode it using the "
                              "selected language:\n%1\nSelect the language for this document:");
            firstAsk = false;
            if (!chooseEncoding(bytes, label.arg(path), encoding))
                return nullptr;
        }
        controller->setContent(text);
        if (const auto* data = qobject_cast<DataController*>(controller.get()); data && !data->lastContentHadHeader())
            headerless << path;
    }
    controller->setSaved();
    controller->contentLoaded();
    // Cells of a file without a header row cannot be matched by column name: the merge placed them
    // by position, which the user is told rather than left to find in the table.
    if (files.size() > 1) {
        for (const QString& path : qAsConst(headerless)) {
            showUnavailableMessage(tr("'%1' has no header row: its columns were merged by their position, the first "
                                      "under the first column of the table.")
                                       .arg(QDir::toNativeSeparators(path)));
        }
    }
    return controller.release();
}
