#pragma once

#include "workbench/DocumentHandle.h"

#include <QString>
#include <QStringList>

class DocumentController;
class FileStamp;
class QObject;

// Turning files into loaded document controllers. Each returns a controller ready to be shown, or
// none when the file cannot be opened or the user cancelled (after at most one message, except that
// a wrong password asks again).

// password is tried first on an enciphered file; useLocaleEncoding lets a legacy file be decoded in
// the locale's encoding without asking for one.
DocumentController* openDocumentFile(const QString& path, QObject* parent, const QString& password,
                                     bool useLocaleEncoding);
// Unpacks a package into a new folder beside it, deletes the package and opens its experiment.
DocumentController* extractExperimentPackage(const QString& packagePath, QObject* parent, const QString& password,
                                             bool useLocaleEncoding);
// Opens the handle's file again into a new controller that takes over the handle, so positions and
// messages that hold it lead to the reopened document.
DocumentController* reopenDocument(const DocumentHandleRef& handle, QObject* parent);
// One new, unsaved data document holding the files' tables one after the other, under the first
// file's columns.
DocumentController* mergeDataDocuments(const QStringList& files, QObject* parent);
// The text of the document's own file read again for the document, which stays as it is: the
// password that opened it is tried first and the encoding it came in kept (a new password or encoding
// the user gives goes to the document). stamp receives the file as read. False when the file cannot
// be read (said in a box) or the user cancelled a dialog.
bool rereadDocumentFile(DocumentController& controller, QString& text, FileStamp& stamp);
