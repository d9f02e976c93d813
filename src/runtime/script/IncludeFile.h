#pragma once

#include <QString>

namespace vortelan {

// One file of a script: the script file itself or a file an include pulled in. The Script keeps one
// record per file read, in the order read, until its elements have been extracted.
struct IncludeFile
{
    IncludeFile() = default;
    IncludeFile(const QString& path, const QString& secondLocation, const QString& text)
        : path(path), secondLocation(secondLocation), text(text)
    {
    }
    virtual ~IncludeFile() = default;

    // Resolved against the folder of the file being loaded: the location that was read.
    QString path;
    // The same name resolved against the folder of that file's second location; messages name it.
    QString secondLocation;
    // Decoded.
    QString text;
};

} // namespace vortelan
