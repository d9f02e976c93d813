#pragma once

#include <QString>

#include <memory>

namespace vortelan {

class UnZipFilePrivate;

// Unpacks an experiment package (a script with its media files) into a folder. Failures are
// reported only through the results and errorText(); the caller turns the text into its message.
class UnZipFile
{
public:
    UnZipFile();
    ~UnZipFile();
    UnZipFile(const UnZipFile&) = delete;
    UnZipFile& operator=(const UnZipFile&) = delete;

    bool open(const QString& archivePath, const QString& password = QString());
    // Writes every entry below `directory`, creating it and the entries' folders as needed.
    // Existing files are overwritten; an archive with an entry name that would leave the folder is
    // refused before anything is written. The archive stays open after success.
    bool extractAll(const QString& directory);
    bool close();

    // The last failure; empty after success.
    QString errorText() const;

private:
    std::unique_ptr<UnZipFilePrivate> d;
};

} // namespace vortelan
