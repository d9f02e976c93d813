#pragma once

#include <QString>
#include <QUrl>

namespace vortelan {

// The hosts of the maker's web services, chosen by where a script was loaded from. The build sets
// them (CMake cache variables); until real ones are chosen they lie in the reserved ".example" space.
struct ServiceHosts
{
    QString primaryDomain;
    QString euDomain;
    QString mainHost;    // the default host
    QString stagingHost;
    QString euHost;
    QString euStagingHost;
    QString euDomainMainHost;
    QString euDomainStagingHost;
};
const ServiceHosts& serviceHosts();

// "https://<service host>/<path>": the host that serves scripts from scriptLocation's host (staging,
// EU …), "localhost" for a script on localhost, else the host and port of the URL in VT5SERVICEHOST
// when that variable exists, else the default host. The scheme is always https, and so is the port
// but for one that VT5SERVICEHOST names.
QUrl serviceBaseUrl(const QString& path, const QString& scriptLocation);

// What an upload tells the receiving service about the file and the run.
struct UploadDescription
{
    QString extension;    // ".vtdat", ".log" ...
    QString altName;      // the file's base name
    // With a key the items carry a Signature: the script path enciphered with it (encryptText).
    QString signatureKey;
    QString scriptPath;
    QString accountName;
    QString groupId;
    QString subjectId;
};

// url with the query items Extension, AltName, Signature (only with a key), ScriptPath, AccountName,
// Version, GroupID and SubjectID appended in that order, each value percent-encoded as UTF-8 (only
// A-Z a-z 0-9 - . _ ~ stay as they are). Receiving services read them by these names and in this
// order.
QUrl addUploadQueryItems(const QUrl& url, const UploadDescription& upload);

// The location of the first batch script file run in this process, lower-cased; empty until one runs.
QString launchLocation();
// Records the launch location; only the first call of the process counts.
void setLaunchLocation(const QString& location);

} // namespace vortelan
