/*
 * Asks for files or a folder through Qt's dialogs, or lets an installed recorder answer in their
 * place. The four get functions pack their arguments into a request with ask, and showFileDialog
 * answers with a list of paths that is empty when nothing was chosen. The functions for a single
 * path take the first entry of that list. The recorder is process-wide and is read and replaced
 * under one mutex.
 */
#include "platform/ui/FileDialog.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMutex>

namespace platform {

namespace {

QMutex& recorderMutex()
{
    static QMutex mutex;
    return mutex;
}

FileDialogRecorder& recorder()
{
    static FileDialogRecorder current;
    return current;
}

// Returns a copy, so the recorder runs with the mutex released and may itself call
// setFileDialogRecorder without a deadlock.
FileDialogRecorder currentRecorder()
{
    QMutexLocker lock(&recorderMutex());
    return recorder();
}

} // namespace

QStringList showFileDialog(const FileDialogRequest& request)
{
    if (const FileDialogRecorder record = currentRecorder()) {
        QStringList chosen = record(request);
        // Cutting to one entry comes before empty strings are removed: for OpenFile, an answer of
        // an empty string and then a path ends as an empty list, the same as a cancel.
        if (request.mode != FileDialogRequest::OpenFiles && chosen.size() > 1)
            chosen = chosen.mid(0, 1);
        chosen.removeAll(QString());
        return chosen;
    }
    // The cast gives null without an application object or with one that has no widgets, and the
    // second test is then not reached. Either case looks like a cancel to the caller.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || dismissDialogIfNonInteractive(request.caption, request.start))
        return QStringList();
    const QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    switch (request.mode) {
    case FileDialogRequest::OpenFiles:
        return QFileDialog::getOpenFileNames(request.parent, request.caption, request.start, request.filter, nullptr,
                                             options);
    case FileDialogRequest::SaveFile: {
        const QString chosen = QFileDialog::getSaveFileName(request.parent, request.caption, request.start,
                                                            request.filter, nullptr, options);
        // A cancelled dialog gives an empty string, which must become an empty list and not a list
        // holding one empty path.
        return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
    case FileDialogRequest::ExistingFolder: {
        const QString chosen = QFileDialog::getExistingDirectory(request.parent, request.caption, request.start,
                                                                 options | QFileDialog::ShowDirsOnly);
        return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
    case FileDialogRequest::OpenFile:
    default: {
        const QString chosen = QFileDialog::getOpenFileName(request.parent, request.caption, request.start,
                                                            request.filter, nullptr, options);
        return chosen.isEmpty() ? QStringList() : QStringList{chosen};
    }
    }
}

namespace {

QStringList ask(FileDialogRequest::Mode mode, QWidget* parent, const QString& caption, const QString& start,
                const QString& filter)
{
    FileDialogRequest request;
    request.mode = mode;
    request.caption = caption;
    request.start = start;
    request.filter = filter;
    request.parent = parent;
    return showFileDialog(request);
}

} // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    return ask(FileDialogRequest::OpenFile, parent, caption, start, filter).value(0);
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return ask(FileDialogRequest::OpenFiles, parent, caption, start, filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return ask(FileDialogRequest::SaveFile, parent, caption, start, filter).value(0);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& start)
{
    return ask(FileDialogRequest::ExistingFolder, parent, caption, start, QString()).value(0);
}

void setFileDialogRecorder(FileDialogRecorder replacement)
{
    QMutexLocker lock(&recorderMutex());
    recorder() = std::move(replacement);
}

} // namespace platform
