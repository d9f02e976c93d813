#pragma once

#include <QFileInfo>
#include <QFileInfoList>

// The nine most recently opened or saved documents, most recent first, kept in the settings store
// beside the workbench settings as File1 to File9. An entry names a file by its absolute path.
constexpr int kMaxRecentFiles = 9;

// Empties the list and fills it from the store; an empty value ends the list. Files that have gone
// stay listed until the user picks them.
void loadRecentFiles(QFileInfoList& list);
// Writes the list (at most nine entries) and empties the keys past its end, so that no entry of an
// earlier, longer list comes back; the store is flushed at once.
void saveRecentFiles(const QFileInfoList& list);
// Removes the entry naming the same file (same absolute path; letter case counts, as in the file
// system). The store is not touched.
void removeRecentFile(QFileInfoList& list, const QFileInfo& file);
