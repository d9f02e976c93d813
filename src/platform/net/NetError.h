#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Codes of the network layer. Every failing operation stores its code as the thread's last error
// (platform/system/LastError.h); its text comes from lastErrorText(code, netErrorModule()).
// 1..99 are libcurl's own result codes, with libcurl's texts. The two above them are ours.
enum NetError : int {
    NetErrorNone = 0,
    // The server answered with a failure (a missing file, a refused login); lastServerReply() holds
    // the reply. Callers replace the code and text by the reply's, so its number is relied on.
    NetErrorServerReply = 12003,
    // An https request was redirected to a plain http address and the layer refused to follow.
    NetErrorInsecureRedirect = 12901,
};

// The module name under which the layer's texts are registered.
QString netErrorModule();

// Registers the layer's texts with lastErrorText. Every entry point of the layer does this itself;
// callers only need it to ask for a text before their first transfer.
void registerNetErrorTexts();

// Text of one of the layer's codes; empty for an unknown code.
QString netErrorText(int code);

// The code says that the server's certificate could not be verified: nothing this computer trusts
// signed it, or it names another host.
bool isUntrustedCertificate(int code);

// The last reply of the server in the thread's last FTP transfer: the three-digit code and a text of
// ours that says what the code means (never the server's own text, which may quote the account it
// was given). Cleared when a transfer starts; code 0 when the server has not answered.
struct ServerReply {
    int code = 0;
    QString text;
};
ServerReply lastServerReply();

// Every "scheme://user:password@" (or "scheme://user@") in the text loses its "user:password@".
QString removeUrlUserInfo(const QString& text);


namespace netdetail {
void setLastServerReply(const ServerReply& reply);
}

} // namespace platform
