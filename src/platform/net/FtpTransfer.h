#pragma once

#include "platform/net/NetError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

// One FTP transfer. Each opens and closes its own connection: on the URL's port, or 21; in binary
// mode; with TLS when the server offers it (AUTH TLS), plain otherwise.
struct FtpRequest {
    // ftp://host[:port]/path. A user name and password in the URL serve when `user` is empty.
    QUrl url;
    // Empty with no user in the URL: anonymous login.
    QString user;
    QString password;
    // With a value above 0 the transfer ends once that many bytes arrived; 0 reads the whole file.
    qint64 maxBytes = 0;
};

// The step at which a transfer failed, as the server's replies show it.
enum class FtpStage {
    None,     // no failure
    Connect,  // reaching the server, the TLS handshake or the login
    Open,     // finding and opening the file (changing folders, passive mode, RETR or STOR)
    Read,     // while the file's bytes were arriving
    Write,    // while the file's bytes were being sent
};

struct FtpReply {
    // 0, or one of the layer's codes: NetErrorServerReply when the server answered the failing
    // step with a 4xx or 5xx reply (then serverReply holds it), else libcurl's code.
    int error = 0;
    // libcurl's detail of the failure, without passwords.
    QString errorDetail;
    FtpStage failedAt = FtpStage::None;
    // The server's last reply, without passwords.
    ServerReply serverReply;
    // The file's bytes; after a failure while reading, those that arrived before it.
    QByteArray body;
};

// Downloads the file. Sets the thread's last error to reply.error (0 on success) and, for a
// failure the server answered, the thread's lastServerReply().
FtpReply ftpDownload(const FtpRequest& request);

// Stores bytes as the file the URL names, in binary mode: the session changes to the URL's folder
// (which must exist) and sends the file there under its name, replacing a file of that name.
// Errors as for ftpDownload; the body stays empty.
FtpReply ftpUpload(const FtpRequest& request, const QByteArray& bytes);

// Opens the file for reading and closes it again; reply.error is 0 exactly when the file can be
// read. The body stays empty; errors as for ftpDownload.
FtpReply ftpOpenFile(const FtpRequest& request);

} // namespace platform
