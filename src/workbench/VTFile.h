#pragma once

#include <QString>

// The kinds of document the workbench knows. The values are stored with open documents and compared
// by the main window, so they never change.
enum DocumentType : int {
    UnknownDocument = -1,
    DataDocument = 0,
    ScriptDocument = 1,
    LogDocument = 2,
    PackageDocument = 3,
    StartPageDocument = 4,
};

// One file that the workbench opens or saves as a document.
// Seam: "Documents: files, dialogs, the controller base, opening and merging"
// Reading, deciphering and decoding the file come with the workbench's documents; the runner
// only needs the kind of a path.
class VTFile
{
public:
    // The document kind of the path's extension (after its last dot, any letter case);
    // UnknownDocument when the extension is not one of the workbench's.
    static int kindOf(const QString& path);
};

// Tells a data file (DataDocument) from a script (ScriptDocument) by its text: data is four
// line-feed-ended lines with the same, non-zero number of tabs, counted from the first such line.
int detectDocumentType(const QString& text);
