/*
 * Runs one HTTP or HTTPS GET on a thread of its own and passes the response body to reader threads
 * through a bounded ring buffer. The constructor starts run(). run() puts a libcurl easy handle
 * into a multi handle and loops: it checks for abort and time-outs, resumes a paused transfer once
 * the buffer has room, performs, and polls. The callbacks onHeader and onBody run inside that
 * loop. Under the one mutex they collect the final response's headers, judge status and encoding
 * before the first body byte, and fill the buffer or pause when it is full. Readers block on the
 * condition variable in waitForBody, peek and read; finish() records the outcome and wakes them,
 * and abort() or a reader freeing room wakes the poll.
 */
#include "platform/audio/input/httptransfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace audio {
namespace {

// Floor on the ring buffer's capacity: the constructor takes the larger of this and the configured
// size, so a configured 16 KiB still gets 64 KiB.
constexpr std::size_t minimumBuffer = 64 * 1024;
// How often the transfer thread looks at the clock when nothing happens: a tenth of the time-out
// in force, within these bounds (data, an abort or a reader making room wake it at once).
constexpr int minPollIntervalMs = 100;
constexpr int maxPollIntervalMs = 1000;

// curl_global_init must run once per process before any handle is made; call_once lets
// constructors on several threads race without initialising it twice.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Each byte goes through unsigned char because std::tolower needs a value representable as
// unsigned char.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips only trailing CR, LF and spaces, so "Name: value\r\n" becomes "Name: value" while leading
// blanks stay.
std::string trimmedLine(const char *data, std::size_t size)
{
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// An absent Content-Encoding header gives an empty value, which counts as identity, as does
// "identity" in any case.
bool isIdentityEncoding(const std::string &contentEncoding)
{
    const std::string encoding = lowered(contentEncoding);
    return encoding.empty() || encoding == "identity";
}

// Matches the first line of any response, HTTP or ICY, so that onHeader can drop the headers of
// earlier responses.
bool isStatusLine(const std::string &line)
{
    return line.rfind("HTTP/", 0) == 0 || line.rfind("ICY ", 0) == 0;
}

} // namespace

HttpTransfer::HttpTransfer(std::string url, const InputConfig &config, Options options)
    : m_url(std::move(url))
    , m_config(config)
    , m_options(options)
    , m_buffer(std::max(config.bufferBytes, minimumBuffer))
    , m_lastActivity(std::chrono::steady_clock::now())
{
    initialiseCurlOnce();
    // Started in the body, after every member is initialised, because run() uses the config,
    // buffer and mutex at once.
    m_thread = std::thread([this] { run(); });
}

HttpTransfer::~HttpTransfer()
{
    // abort() makes run() leave its loop at the next check and wakes its poll, so the join does
    // not wait out a time-out; members outlive the thread.
    abort();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void HttpTransfer::abort()
{
    m_aborted = true;
    {
        // Notifying while holding the mutex means a reader that has tested its predicate but not
        // yet slept cannot miss the flag.
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    wakeTransferThread();
}

void HttpTransfer::wakeTransferThread()
{
    std::lock_guard lock(m_mutex);
    // m_multi is null before run() publishes it and after run() clears it, and holding the mutex
    // keeps run() from freeing it during the wakeup.
    if (m_multi) {
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
    }
}

void HttpTransfer::run()
{
    CURL *easy = curl_easy_init();
    CURLM *multi = curl_multi_init();
    // Fails with Memory when either handle cannot be created, releasing whatever was made;
    // finish() still wakes all waiters.
    if (!easy || !multi) {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        finish(ErrorCode::Memory);
        return;
    }
    // libcurl writes its failure text here, and mapCurlResult reads it when a DONE message arrives
    // within this function.
    char errorText[CURL_ERROR_SIZE] = {};
    // A compressed body would reach the decoder as it is: ask for the bytes themselves.
    curl_slist *requestHeaders = curl_slist_append(nullptr, "Accept-Encoding: identity");
    if (m_options.icyMetadata) {
        requestHeaders = curl_slist_append(requestHeaders, "Icy-MetaData: 1");
    }
    // libcurl takes a Shoutcast status line for HTTP/1.0 200 only when it is listed as an alias.
    curl_slist *statusAliases = curl_slist_append(nullptr, "ICY 200");

    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_config.userAgent.c_str());
    // libcurl does not copy slists, which is why both lists are freed only after the easy handle
    // is cleaned up.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, statusAliases);
    // Limits both the first request and every redirect target to http and https; another scheme
    // gives CURLE_UNSUPPORTED_PROTOCOL.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // A ninth redirect fails with CURLE_TOO_MANY_REDIRECTS, which maps to FileOpen.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, as needed when it runs off the main
    // thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // Raised to at least 1 ms, since 0 would select libcurl's own default instead.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(m_config.connectTimeoutMs, 1)));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    // The static callbacks get this object through the data pointers; they run only inside
    // curl_multi_perform or curl_easy_pause on this thread.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_multi_add_handle(multi, easy);
    {
        // Publishing the handles lets wakeTransferThread and onBody reach them; restarting the
        // clock keeps setup time out of the connect time-out.
        std::lock_guard lock(m_mutex);
        m_easy = easy;
        m_multi = multi;
        m_lastActivity = std::chrono::steady_clock::now();
    }

    ErrorCode outcome = ErrorCode::Ok;
    while (outcome == ErrorCode::Ok) {
        if (m_aborted) {
            outcome = ErrorCode::Aborted;
            break;
        }
        bool resume = false;
        int pollIntervalMs = minPollIntervalMs;
        {
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            if (m_paused) {
                // A full buffer is the reader's doing, not the server's.
                m_lastActivity = now;
                // Resumes only once the largest single libcurl write fits, so the chunk held back
                // can be taken when libcurl offers it again.
                resume = m_buffer.room() >= CURL_MAX_WRITE_SIZE;
            }
            // Silence is limited by the connect time-out until the body starts and by the read
            // time-out after it. With 30000 ms the interval is 3000, clamped to 1000 ms; a 500 ms
            // limit gives 50, raised to 100.
            const int limitMs = m_bodyStarted ? m_config.readTimeoutMs : m_config.connectTimeoutMs;
            pollIntervalMs = std::clamp(limitMs / 10, minPollIntervalMs, maxPollIntervalMs);
            // Callbacks and pauses move m_lastActivity, so this fires only when the server is
            // silent; it is noticed at most one poll interval late.
            if (now - m_lastActivity > std::chrono::milliseconds(limitMs)) {
                outcome = ErrorCode::Timeout;
                break;
            }
            if (resume) {
                m_paused = false;
            }
        }
        if (resume) {
            // Called outside the lock because resuming can deliver held data to onBody at once,
            // and onBody takes the same mutex.
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // Drains every completion message; with one easy handle there is at most one DONE.
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                {
                    std::lock_guard lock(m_mutex);
                    // Once the body has started, onBody has already stored the status that was
                    // served, and it is kept.
                    if (!m_bodyStarted) {
                        m_status = status;
                    }
                }
                outcome = mapCurlResult(message->data.result, errorText);
            }
        }
        // No running handle without a DONE message is still the end of the transfer and counts as
        // a clean end.
        if (outcome == ErrorCode::Ok && running == 0) {
            outcome = ErrorCode::Ended;
        }
        if (outcome == ErrorCode::Ok) {
            // Sleeps until socket activity, a curl_multi_wakeup from abort() or a reader, or the
            // end of the poll interval.
            curl_multi_poll(multi, nullptr, 0, pollIntervalMs, nullptr);
        }
    }

    // The pointer returned belongs to the easy handle, so the URL is copied before cleanup.
    char *effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    {
        std::lock_guard lock(m_mutex);
        m_effectiveUrl = effective ? effective : m_url;
        // Cleared under the lock before cleanup so that wakeTransferThread never touches a freed
        // multi handle.
        m_multi = nullptr;
        m_easy = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
    curl_slist_free_all(statusAliases);
    // Comes after teardown, so waiters woken by m_finished never race with libcurl cleanup.
    finish(outcome);
}

// Abort and a failure that a callback chose by returning 0 take precedence, since libcurl reports
// those only as a write error.
ErrorCode HttpTransfer::mapCurlResult(int code, const char *message) const
{
    std::lock_guard lock(m_mutex);
    if (m_aborted) {
        return ErrorCode::Aborted;
    }
    if (m_callbackFailure != ErrorCode::Ok) {
        return m_callbackFailure;
    }
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        // A finished transfer whose status is 300 or more is an open failure, not an end of
        // stream; with 200 and no body it is Ended.
        return m_status >= 300 ? ErrorCode::FileOpen : ErrorCode::Ended;
    case CURLE_PARTIAL_FILE:
        // The server closed early: for a radio stream that is its end.
        return m_bodyStarted ? ErrorCode::Ended : ErrorCode::FileOpen;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorCode::Timeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Either a redirect to a scheme we do not fetch or a reply that is not HTTP at all.
        return std::strstr(message, "HTTP/0.9") ? ErrorCode::FileOpen : ErrorCode::Unstreamable;
    case CURLE_OUT_OF_MEMORY:
        return ErrorCode::Memory;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_URL_MALFORMAT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        // Before the first body byte every failure is an open failure; after it the stream broke
        // in flight.
        return m_bodyStarted ? ErrorCode::Network : ErrorCode::FileOpen;
    default:
        return m_bodyStarted ? ErrorCode::Network : ErrorCode::FileOpen;
    }
}

void HttpTransfer::finish(ErrorCode code)
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_error = code;
    m_changed.notify_all();
}

// libcurl calls this once per header line of every response, including redirects and interim ones;
// returning 0 after abort makes it stop the transfer.
std::size_t HttpTransfer::onHeader(char *data, std::size_t size, std::size_t count, void *self)
{
    auto *transfer = static_cast<HttpTransfer *>(self);
    const std::size_t length = size * count;
    const std::string line = trimmedLine(data, length);
    std::lock_guard lock(transfer->m_mutex);
    transfer->m_lastActivity = std::chrono::steady_clock::now();
    if (transfer->m_aborted) {
        return 0;
    }
    if (isStatusLine(line)) {
        transfer->m_headers.clear(); // a redirect's or an interim response's headers are not ours
    }
    // The blank line that ends a header block is not stored, so m_headers holds the status line
    // first and header lines after it, as headerValueLocked expects.
    if (!line.empty()) {
        transfer->m_headers.push_back(line);
    }
    return length;
}

// The first chunk is where the response is judged: status, encoding and effective URL.
// m_bodyStarted then releases waitForBody.
std::size_t HttpTransfer::onBody(char *data, std::size_t size, std::size_t count, void *self)
{
    auto *transfer = static_cast<HttpTransfer *>(self);
    const std::size_t length = size * count;
    std::lock_guard lock(transfer->m_mutex);
    transfer->m_lastActivity = std::chrono::steady_clock::now();
    if (transfer->m_aborted) {
        return 0;
    }
    if (!transfer->m_bodyStarted) {
        long status = 0;
        curl_easy_getinfo(static_cast<CURL *>(transfer->m_easy), CURLINFO_RESPONSE_CODE, &status);
        transfer->m_status = status;
        // A body under a status of 300 or more, such as an error page, is refused; the stored
        // failure reaches mapCurlResult through the write error.
        if (status >= 300) {
            transfer->m_callbackFailure = ErrorCode::FileOpen;
            return 0;
        }
        if (!isIdentityEncoding(transfer->headerValueLocked("content-encoding"))) {
            // Sent compressed although we asked for the bytes themselves: no format of ours.
            transfer->m_callbackFailure = ErrorCode::FileFormat;
            return 0;
        }
        transfer->m_bodyStarted = true;
        char *effective = nullptr;
        curl_easy_getinfo(static_cast<CURL *>(transfer->m_easy), CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) {
            transfer->m_effectiveUrl = effective;
        }
    }
    // A chunk is taken whole or not at all: libcurl offers the same data again after the resume in
    // run(), so nothing is lost.
    if (transfer->m_buffer.room() < length) {
        transfer->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer->m_buffer.write(reinterpret_cast<const std::uint8_t *>(data), length);
    // Wakes readers waiting in read, peek or waitForBody.
    transfer->m_changed.notify_all();
    return length;
}

ErrorCode HttpTransfer::waitForBody()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bodyStarted || m_finished || m_aborted; });
    // Abort outranks the other wake reasons, so an aborted wait reports Aborted even if the body
    // had begun.
    if (m_aborted) {
        return ErrorCode::Aborted;
    }
    if (m_bodyStarted) {
        return ErrorCode::Ok;
    }
    return m_error;
}

std::string HttpTransfer::peek(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    // Capped at capacity because a larger count could never be buffered and would wait for the
    // end; a 64-byte sniff waits for 64 bytes or the end.
    count = std::min(count, m_buffer.capacity());
    m_changed.wait(lock, [&] { return m_buffer.size() >= count || m_finished || m_aborted; });
    std::string bytes(std::min(count, m_buffer.size()), '\0');
    m_buffer.peek(reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size());
    return bytes;
}

long HttpTransfer::read(std::uint8_t *buffer, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    bool wake = false;
    long result = 0;
    {
        std::unique_lock lock(m_mutex);
        // May return fewer than size bytes. Once finished and drained it returns 0 only for Ended
        // and -1 for any other outcome.
        m_changed.wait(lock, [this] { return !m_buffer.empty() || m_finished || m_aborted; });
        if (m_aborted) {
            return -1;
        }
        if (!m_buffer.empty()) {
            result = static_cast<long>(m_buffer.read(buffer, size));
            // Consuming may free room for a paused transfer; the wake is sent after unlocking
            // because wakeTransferThread takes the mutex itself.
            wake = m_paused && m_buffer.room() >= CURL_MAX_WRITE_SIZE;
        } else {
            result = m_error == ErrorCode::Ended ? 0 : -1;
        }
    }
    if (wake) {
        wakeTransferThread();
    }
    return result;
}

ErrorCode HttpTransfer::readAll(std::string &body, std::size_t limit)
{
    std::uint8_t chunk[16384];
    for (;;) {
        const long count = read(chunk, sizeof chunk);
        if (count == 0) {
            return ErrorCode::Ok;
        }
        if (count < 0) {
            return error();
        }
        // Exactly limit bytes is allowed. With a 512 KiB limit and 500 KiB read, a 16 KiB chunk
        // gives 516 KiB and fails with Memory.
        if (body.size() + std::size_t(count) > limit) {
            return ErrorCode::Memory;
        }
        body.append(reinterpret_cast<const char *>(chunk), std::size_t(count));
    }
}

ErrorCode HttpTransfer::error() const
{
    std::lock_guard lock(m_mutex);
    // While the transfer runs m_error is still Ok.
    return m_aborted ? ErrorCode::Aborted : m_error;
}

long HttpTransfer::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<std::string> HttpTransfer::headerLines() const
{
    std::lock_guard lock(m_mutex);
    return m_headers;
}

std::string HttpTransfer::headerValue(const std::string &name) const
{
    std::lock_guard lock(m_mutex);
    return headerValueLocked(name);
}

// The caller must hold m_mutex, as onBody does. Index 0, the status line, is skipped. The name is
// compared up to the first colon untrimmed, so "Content-Type :" does not match.
std::string HttpTransfer::headerValueLocked(const std::string &name) const
{
    const std::string wanted = lowered(name);
    for (std::size_t i = 1; i < m_headers.size(); ++i) {
        const std::string &line = m_headers[i];
        const auto colon = line.find(':');
        if (colon == std::string::npos || lowered(line.substr(0, colon)) != wanted) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        return first == std::string::npos ? std::string() : value.substr(first);
    }
    return {};
}

std::string HttpTransfer::effectiveUrl() const
{
    std::lock_guard lock(m_mutex);
    // m_effectiveUrl is set when the body starts and again when run() ends; before that the
    // requested URL is returned.
    return m_effectiveUrl.empty() ? m_url : m_effectiveUrl;
}

} // namespace audio
