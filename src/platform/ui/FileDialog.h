#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace platform {

// Every file dialog of the program passes here, for the reason boxes pass through showMessageBox:
// with VORTELAN_NONINTERACTIVE=1 a dialog answers as Cancel and says on stderr what it dismissed;
// tests install a recorder that gives the answer. The dialogs are Qt's own (never the desktop's), so
// they look and behave the same wherever the program runs.
struct FileDialogRequest
{
    enum Mode {
        OpenFile = 0,
        OpenFiles = 1,
        SaveFile = 2,
        // A folder, not a file; the filter is not used.
        ExistingFolder = 3,
    };

    Mode mode = OpenFile;
    QString caption;
    // The folder or the proposed file the dialog starts at.
    QString start;
    QString filter;
    QWidget* parent = nullptr;
};

// The chosen paths; empty means Cancel. The single-file modes give at most one.
QStringList showFileDialog(const FileDialogRequest& request);

// Convenience forms: the one chosen path, empty for Cancel.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& start);

// Tests answer the dialogs with a recorder that sees every request and gives the chosen paths (none
// for Cancel); an empty function removes it.
using FileDialogRecorder = std::function<QStringList(const FileDialogRequest&)>;
void setFileDialogRecorder(FileDialogRecorder recorder);

} // namespace platform
