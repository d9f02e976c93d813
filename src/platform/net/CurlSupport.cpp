/*
 * Prepares libcurl handles and supplies the callbacks that watch a transfer and collect its body.
 * A caller joins an EasyHandle and a StallGuard with applyCommonOptions, performs the transfer,
 * and passes the raw result through transferResult. StallGuard and BodySink carry back why a
 * callback ended a transfer, since libcurl's own code says only that one did. writeToSink touches
 * the guard through keepFromCallback, so arriving bytes restart the stall time.
 */
#include "platform/net/CurlSupport.h"

#include "platform/net/NetError.h"
#include "platform/system/Clock.h"

#include <QUrl>

#include <chrono>
#include <mutex>

namespace platform::netdetail {

void curlReady()
{
    // Threads that come in together wait here until the one initialisation is done; the error
    // texts below are registered on each call.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    registerNetErrorTexts();
}

EasyHandle::EasyHandle()
{
    curlReady();
    m_handle = curl_easy_init();
    // libcurl keeps this pointer and does not copy the buffer, so m_error must stay at its address
    // while the handle is in use.
    if (m_handle)
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
}

EasyHandle::~EasyHandle()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

namespace {
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

StallGuard::StallGuard(int limitMs, std::int64_t began)
    : m_limitMs(limitMs > 0 ? limitMs : 120000)
    , m_lastMs(nowMs())
    , m_began(began)
    , m_cancel(threadCancelFlag())
{
}

void StallGuard::touch()
{
    m_lastMs = nowMs();
}

QString StallGuard::detail() const
{
    if (m_overran)
        return QStringLiteral("Not finished %1 ms after it began").arg(kTransferLimitMs);
    return QStringLiteral("Nothing arrived for %1 ms").arg(m_limitMs);
}

// A return other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. Cancelling
// is looked at first and leaves m_fired alone, so transferResult does not turn it into a time-out.
int StallGuard::onProgress(void* data, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow)
{
    auto* guard = static_cast<StallGuard*>(data);
    if (guard->m_cancel && guard->m_cancel->load()) {
        guard->m_cancelled = true;
        return 1;
    }
    // libcurl calls this at least once a second while a transfer waits, and at every piece that moves.
    if ((clockTicks() - guard->m_began) / (clockFrequency() / 1000) >= kTransferLimitMs) {
        guard->m_overran = true;
        guard->m_fired = true;
        return 1;
    }
    if (downloadNow != guard->m_lastDownload || uploadNow != guard->m_lastUpload) {
        guard->m_lastDownload = downloadNow;
        guard->m_lastUpload = uploadNow;
        guard->touch();
        return 0;
    }
    if (nowMs() - guard->m_lastMs >= guard->m_limitMs) {
        guard->m_fired = true;
        return 1;
    }
    return 0;
}

CURLcode transferResult(CURLcode rc, bool limitReached, const StallGuard& stall)
{
    if (rc == CURLE_WRITE_ERROR && limitReached)
        return CURLE_OK;
    if (rc == CURLE_ABORTED_BY_CALLBACK && stall.fired())
        return CURLE_OPERATION_TIMEDOUT;
    return rc;
}

void applyCommonOptions(EasyHandle& easy, const NetOptions& options, StallGuard& stall)
{
    CURL* h = easy.get();
    const long stallMs = options.stallTimeoutMs > 0 ? options.stallTimeoutMs : 120000;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Progress calls are off by default; without this onProgress would not run, and neither its
    // limits nor cancelling would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StallGuard::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stall);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundle.isEmpty()) {
        const QByteArray path = options.caBundle.toLocal8Bit();
        curl_easy_setopt(h, CURLOPT_CAINFO, path.constData());
        // Without this the system's certificate folder would still be trusted beside the bundle.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
}

size_t writeToSink(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<BodySink*>(userData);
    const qint64 bytes = static_cast<qint64>(size * count);
    return keepFromCallback(sink->stall, sink->outOfMemory, [&]() -> size_t {
        // With maxBytes 10, 8 bytes held and a piece of 5, room is 2: two bytes are kept and the
        // transfer ends. A body of exactly 10 bytes ends the same way.
        if (sink->maxBytes > 0) {
            const qint64 room = sink->maxBytes - sink->out->size();
            if (bytes >= room) {
                sink->out->append(data, static_cast<int>(room));
                sink->limitReached = true;
                return 0; // ends the transfer; libcurl reports a write error that the caller ignores
            }
        }
        if (sink->keepBytes > 0) {
            const qint64 room = sink->keepBytes - sink->out->size();
            if (room > 0)
                sink->out->append(data, static_cast<int>(qMin(room, bytes)));
            // libcurl takes a smaller count for a failed write, so dropped bytes count as taken:
            // with keepBytes 4096, 4000 held and a piece of 200, 96 are kept and 200 returned.
            return size * count;
        }
        sink->out->append(data, static_cast<int>(bytes));
        return size * count;
    });
}

QByteArray curlUrl(const QUrl& url)
{
    return url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace platform::netdetail
