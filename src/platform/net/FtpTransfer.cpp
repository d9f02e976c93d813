/*
 * Runs one FTP session per call through libcurl and turns its outcome into an FtpReply. The public
 * functions differ in the Direction they give transfer(), which sets up the handle, callbacks and
 * sinks, performs the transfer and translates the result. Meanwhile onReplyLine feeds the server's
 * replies into a ReplySink, whose flags later tell at which step a failure fell, and file bytes
 * pass through writeToSink or readFromSource. These callbacks touch the same StallGuard. The
 * outcome also goes to the thread's last error and, for a refusal, to the last server reply.
 */
#include "platform/net/FtpTransfer.h"

#include "platform/net/CurlSupport.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"

#include <QStringList>

#include <cstring>
#include <new>

namespace platform {

using namespace netdetail;

namespace {

// Follows the server's replies as libcurl hands them to the header callback: the last complete
// reply, and how far the session got.
struct ReplySink {
    ServerReply last;
    ServerReply building;
    bool inMultiLine = false;
    bool loggedIn = false;
    bool transferStarted = false;
    // As BodySink::outOfMemory.
    bool outOfMemory = false;
    StallGuard* stall = nullptr;

    // The flags stay set once they are set, so a later reply such as 550 replaces last without
    // hiding that the login or the start of the transfer came before it.
    void finish(const ServerReply& reply)
    {
        last = reply;
        if (reply.code == 230)
            loggedIn = true;
        else if (reply.code == 125 || reply.code == 150)
            transferStarted = true;
    }
};

// Returns 0 for a line that does not start with three digits: "150 Opening" gives 150, while "15"
// and " news" give 0.
int replyCodeOf(const QByteArray& line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
    }
    return line.left(3).toInt();
}

// Joins the lines of one reply, which arrive one at a time. "230-Welcome", "news" and "230 Done"
// become code 230 with Welcome, news and Done on three lines of text; the third line calls
// finish(), because it repeats the code with a space after it.
void takeReplyLine(ReplySink* sink, QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const int code = replyCodeOf(line);
    const char mark = line.size() > 3 ? line[3] : ' ';
    const QString text = QString::fromUtf8(line.size() > 4 ? line.mid(4) : QByteArray());
    // A reply of many lines keeps its first few kilobytes, however many lines the server sends.
    const bool room = sink->building.text.size() < kReplyKeepBytes;
    if (!sink->inMultiLine) {
        // Outside a reply of many lines, a line without a code says nothing about how far the
        // session got.
        if (code == 0)
            return;
        if (mark == '-') {
            sink->inMultiLine = true;
            sink->building = {code, text.left(int(kReplyKeepBytes))};
        } else {
            sink->finish({code, text.left(int(kReplyKeepBytes))});
        }
    } else if (code == sink->building.code && mark == ' ') {
        // The closing line ends the reply even when there is no room for its text; otherwise
        // inMultiLine would stay set and later replies would be taken for part of this one.
        if (room)
            sink->building.text += QLatin1Char('\n') + text;
        sink->inMultiLine = false;
        sink->finish(sink->building);
    } else if (room) {
        // The room is tested before the line is added, so the text can pass kReplyKeepBytes by
        // part of one line. A line that does not carry this reply's code and a dash is kept whole.
        sink->building.text += QLatin1Char('\n')
            + (code == sink->building.code && mark == '-' ? text : QString::fromUtf8(line));
    }
}

size_t onReplyLine(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<ReplySink*>(userData);
    return keepFromCallback(sink->stall, sink->outOfMemory, [&] {
        takeReplyLine(sink, QByteArray(data, static_cast<int>(size * count)));
        return size * count;
    });
}

// libcurl's results that mean the server refused a step (and said so in its last reply).
bool isRefusalByServer(int code)
{
    switch (code) {
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_UPLOAD_FAILED:
        return true;
    default:
        return false;
    }
}

// The bytes of an upload, handed to libcurl as it asks for them.
struct UploadSource {
    const QByteArray* bytes = nullptr;
    qint64 sent = 0;
    StallGuard* stall = nullptr;
};

// Returns 0 once everything is sent, which libcurl takes as the end of the data. For 20000 bytes
// and a buffer of 16384, successive calls return 16384, 3616 and then 0.
size_t readFromSource(char* buffer, size_t size, size_t count, void* userData)
{
    auto* source = static_cast<UploadSource*>(userData);
    if (source->stall)
        source->stall->touch();
    const qint64 room = static_cast<qint64>(size * count);
    const qint64 left = source->bytes->size() - source->sent;
    const qint64 n = left < room ? left : room;
    if (n > 0)
        memcpy(buffer, source->bytes->constData() + source->sent, static_cast<size_t>(n));
    source->sent += n;
    return static_cast<size_t>(n);
}

enum class Direction { Download, Open, Upload };

// Exact codes are matched first and ranges after them, so 501 gets the text about a command, 534
// the general refusal and 226 the last line. Code 0 means that no complete reply arrived, and its
// text is empty.
QString ftpReplyText(int code)
{
    switch (code) {
    case 0:
        return QString();
    case 421:
        return QStringLiteral("The server is not available and closed the connection");
    case 425:
        return QStringLiteral("The server could not open the data connection");
    case 426:
        return QStringLiteral("The server closed the data connection and ended the transfer");
    case 430:
    case 530:
        return QStringLiteral("The server refused the login");
    case 450:
    case 550:
        return QStringLiteral("The server has no such file or folder, or refused access to it");
    case 451:
        return QStringLiteral("The server ended the transfer on an error of its own");
    case 452:
    case 552:
        return QStringLiteral("The server has no room for the file");
    case 532:
        return QStringLiteral("The server needs an account for storing files");
    case 553:
        return QStringLiteral("The server does not allow that file name");
    default:
        break;
    }
    if (code >= 500 && code <= 504)
        return QStringLiteral("The server did not take a command");
    if (code >= 400 && code < 500)
        return QStringLiteral("The server refused the request for now");
    if (code >= 500 && code < 600)
        return QStringLiteral("The server refused the request");
    return QStringLiteral("The server answered");
}

// Failures are returned in the reply. Memory that ran out inside a callback is thrown as
// std::bad_alloc, but not before curl_easy_perform has returned.
FtpReply transfer(const FtpRequest& request, Direction direction, const QByteArray& upload = QByteArray())
{
    const bool keepBody = direction == Direction::Download;
    curlReady();
    setLastServerReply(ServerReply());
    FtpReply reply;

    // User and password come from the same place: a request that names a user but no password does
    // not fall back to the URL's password.
    const QString user = request.user.isEmpty() ? request.url.userName() : request.user;
    const QString password = request.user.isEmpty() ? request.url.password() : request.password;
    // Leaves serverReply and body as they are, so bytes that arrived before a failure still reach
    // the caller.
    auto fail = [&](int code, const QString& detail, FtpStage stage) {
        reply.error = code;
        // libcurl's own texts: the address it was given holds no account.
        reply.errorDetail = removeUrlUserInfo(detail.isEmpty() ? netErrorText(code) : detail);
        reply.failedAt = stage;
        setLastError(code);
        return reply;
    };

    if (request.url.scheme().toLower() != QLatin1String("ftp") || request.url.host().isEmpty())
        return fail(CURLE_UNSUPPORTED_PROTOCOL, QString(), FtpStage::Connect);

    EasyHandle easy;
    if (!easy)
        return fail(CURLE_FAILED_INIT, QString(), FtpStage::Connect);
    CURL* h = easy.get();
    const NetOptions options = netOptions();
    StallGuard stall(options.stallTimeoutMs, clockTicks());
    applyCommonOptions(easy, options, stall);
    // The URL goes to libcurl without its user part, so no text of libcurl's can quote the password.
    const QByteArray target = curlUrl(request.url);
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, passwordBytes.constData());
    }

    ReplySink replies;
    replies.stall = &stall;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onReplyLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &replies);
    QByteArray scratch;
    BodySink sink;
    sink.stall = &stall;
    sink.out = keepBody ? &reply.body : &scratch;
    // Opening only needs the transfer to begin: one byte proves it (an empty file ends at once).
    sink.maxBytes = keepBody ? request.maxBytes : 1;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToSink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    UploadSource source;
    source.bytes = &upload;
    source.stall = &stall;
    if (direction == Direction::Upload) {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &readFromSource);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.size()));
    }

    const CURLcode performed = curl_easy_perform(h);
    // Opening a file that is not empty ends in a write error after its first byte; limitReached
    // turns that into success here.
    const CURLcode rc = transferResult(performed, sink.limitReached, stall);
    if (sink.outOfMemory || replies.outOfMemory)
        throw std::bad_alloc();

    // A server's reply may quote the account it was given (a refused login often does): only its
    // code is kept, with a text of our own.
    reply.serverReply.code = replies.last.code;
    reply.serverReply.text = ftpReplyText(replies.last.code);
    if (rc == CURLE_OK) {
        setLastError(0);
        return reply;
    }

    // The first step not passed names the stage. A login answered with 230 and then a 550 to the
    // file request gives Open; a stall after a 150 gives Read, or Write for an upload.
    const FtpStage stage = !replies.loggedIn ? FtpStage::Connect
                         : !replies.transferStarted ? FtpStage::Open
                         : direction == Direction::Upload ? FtpStage::Write
                                                          : FtpStage::Read;
    const QString detail = stall.fired() ? stall.detail() : QString::fromUtf8(easy.errorBuffer());
    // The reply code is checked too, because libcurl can report one of these results when the last
    // reply refused nothing, or when there was none; libcurl's own code is then passed on.
    if (isRefusalByServer(rc) && reply.serverReply.code >= 400) {
        setLastServerReply(reply.serverReply);
        return fail(NetErrorServerReply, detail, stage);
    }
    return fail(rc, detail, stage);
}

} // namespace

FtpReply ftpDownload(const FtpRequest& request)
{
    return transfer(request, Direction::Download);
}

FtpReply ftpUpload(const FtpRequest& request, const QByteArray& bytes)
{
    return transfer(request, Direction::Upload, bytes);
}

FtpReply ftpOpenFile(const FtpRequest& request)
{
    return transfer(request, Direction::Open);
}

} // namespace platform
