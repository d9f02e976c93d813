#pragma once

// Internal to the network layer: libcurl set-up shared by the HTTP and FTP transfers.

#include "platform/net/NetOptions.h"
#include "platform/net/TransferCancel.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <cstdint>
#include <new>

class QUrl;

namespace platform::netdetail {

// Initialises libcurl once per process and registers the layer's error texts.
void curlReady();

// One easy handle, cleaned up on every path.
class EasyHandle {
public:
    EasyHandle();
    ~EasyHandle();
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // libcurl's detail of the last failure of this handle.
    const char* errorBuffer() const { return m_error; }

private:
    CURL* m_handle = nullptr;
    char m_error[CURL_ERROR_SIZE] = {};
};

// A transfer that has not finished this long after it began has failed, however much trickles in:
// a server that sends a byte now and then would otherwise hold a script's loading, or the upload of
// its data, for as long as it likes.
constexpr qint64 kTransferLimitMs = 120000;

// Ends a transfer when nothing has arrived for the stall time. libcurl's own low-speed limit
// averages over a window, so a server that sent a little and then fell silent would be given
// seconds more than the limit; this counts from the last byte (header lines and replies included).
// The stall is measured in real time on the monotonic clock: a network peer cannot follow the
// runtime's test clock. The guard also ends the transfer once kTransferLimitMs have passed since
// it began, measured on the clock the runtime reads (the test clock while a test sets one, so that
// a test can pass the limit without waiting for it), and once the cancel flag of the thread that
// made it is set.
class StallGuard {
public:
    // began: the clock's ticks (Clock.h) when the transfer began; a redirect's request goes on with
    // the time of the first.
    StallGuard(int limitMs, std::int64_t began);
    void touch();
    // Nothing arrived for the stall time, or the transfer ran past its limit.
    bool fired() const { return m_fired; }
    bool cancelled() const { return m_cancelled; }
    // The failure's detail once the guard fired.
    QString detail() const;
    // CURLOPT_XFERINFOFUNCTION; the guard is the callback's data.
    static int onProgress(void* guard, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                          curl_off_t uploadNow);

private:
    qint64 m_limitMs;
    qint64 m_lastMs;
    std::int64_t m_began;
    bool m_overran = false;
    curl_off_t m_lastDownload = 0;
    curl_off_t m_lastUpload = 0;
    bool m_fired = false;
    // Taken when the transfer starts: the callback runs on the transfer's thread, but reads no
    // thread-local state of its own.
    CancelFlag m_cancel;
    bool m_cancelled = false;
};

// Settings of every transfer: no signals (transfers run on several threads), the stall guard, the
// time-out of connecting, and the certificate store. The proxy is left to libcurl, which takes it
// from the environment (http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy).
void applyCommonOptions(EasyHandle& easy, const NetOptions& options, StallGuard& stall);

// The result of a transfer with the layer's own endings folded in: a body cut at its limit is a
// success, a stall is a time-out.
CURLcode transferResult(CURLcode rc, bool limitReached, const StallGuard& stall);

// Collects the body, optionally up to a limit; reaching the limit ends the transfer, which the
// caller then counts as complete. With keepBytes above 0 only that many bytes are kept and the rest
// is read and let go, the transfer going on: a body nobody reads (the answer to an upload, an error
// page) costs no memory however long the server sends it.
struct BodySink {
    QByteArray* out = nullptr;
    qint64 maxBytes = 0;
    qint64 keepBytes = 0;
    bool limitReached = false;
    // Memory ran out while keeping a piece: the transfer ended there, and the caller throws
    // std::bad_alloc once libcurl has returned (an exception must not pass through libcurl).
    bool outOfMemory = false;
    StallGuard* stall = nullptr;
};
size_t writeToSink(char* data, size_t size, size_t count, void* sink);

// Runs the part of a libcurl callback that keeps what the server sent: the sending counts for the
// stall guard, and memory that runs out while keeping it ends the transfer and sets outOfMemory (an
// exception must not pass through libcurl), for the caller to throw std::bad_alloc again once libcurl
// has returned. Returns what work returns: the bytes taken, or 0 to end the transfer.
template <typename Work>
size_t keepFromCallback(StallGuard* stall, bool& outOfMemory, Work&& work)
{
    if (stall)
        stall->touch();
    try {
        return work();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        return 0;
    }
}

// The most a transfer keeps of a reply that is not the content asked for: the answer to a POST, an
// error page, a redirect's page, the lines of an FTP server's reply.
constexpr qint64 kReplyKeepBytes = 4096;

// The URL's text as libcurl gets it: fully encoded, without user name, password and fragment.
QByteArray curlUrl(const QUrl& url);

} // namespace platform::netdetail
