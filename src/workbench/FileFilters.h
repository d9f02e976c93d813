#pragma once

#include <QDir>
#include <QString>

// The folder where the open, merge and save-as dialogs start: the process's current folder until the
// main window sets it.
QDir lastDocumentDirectory();
void setLastDocumentDirectory(const QDir& directory);

// The filters of the workbench's file dialogs, fixed once made.
QString openFileFilter();
QString saveFileFilter();
QString mergeFileFilter();
QString dataFileFilter();
