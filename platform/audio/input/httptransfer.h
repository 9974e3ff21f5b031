#pragma once

#include "platform/audio/audioerror.h"
#include "platform/audio/input/bytering.h"
#include "platform/audio/input/inputstream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

// One HTTP(S) GET run by libcurl on its own thread, with the body flowing through a bounded
// buffer to read(). Accepts Shoutcast's "ICY 200 OK" status line, follows redirects only to
// http and https, verifies TLS peers, and ends with ErrorCode::Timeout when the server sends
// nothing for longer than the configured time-outs. Asks for the body without content encoding
// and fails with ErrorCode::FileFormat when it comes encoded all the same (gzip, br, ...).
// abort() may be called from any thread.
class HttpTransfer
{
public:
    struct Options
    {
        bool icyMetadata = false; // ask for in-band metadata ("Icy-MetaData: 1")
    };

    HttpTransfer(std::string url, const InputConfig &config, Options options);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    // Blocks until the final response's body has begun (Ok), the body ended before its first
    // byte (Ended, with a success status) or the transfer failed (its error).
    ErrorCode waitForBody();
    // Up to `count` bytes from the front of the body without consuming them; waits until that
    // many are buffered or the body has ended.
    std::string peek(std::size_t count);
    // Blocks until at least one byte is there: the count read, 0 at the end, -1 on failure.
    long read(std::uint8_t *buffer, std::size_t size);
    // Reads the whole remaining body; fails with ErrorCode::Memory beyond `limit` bytes.
    ErrorCode readAll(std::string &body, std::size_t limit);
    void abort();

    // Failure reason; Ended after a clean end, Ok while running.
    ErrorCode error() const;
    long status() const;
    // The final response's status line and header lines, in order, without line ends.
    std::vector<std::string> headerLines() const;
    // Value of the first header named `name` (compared without regard to case), trimmed.
    std::string headerValue(const std::string &name) const;
    std::string contentType() const { return headerValue("content-type"); }
    // The address after redirects.
    std::string effectiveUrl() const;

private:
    static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    void run();
    void finish(ErrorCode code);
    ErrorCode mapCurlResult(int code, const char *message) const;
    void wakeTransferThread();
    std::string headerValueLocked(const std::string &name) const;

    const std::string m_url;
    const InputConfig m_config;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ByteRing m_buffer;
    void *m_easy = nullptr;
    void *m_multi = nullptr;
    std::vector<std::string> m_headers;
    std::string m_effectiveUrl;
    long m_status = 0;
    bool m_bodyStarted = false;
    bool m_paused = false;
    bool m_finished = false;
    ErrorCode m_error = ErrorCode::Ok;
    ErrorCode m_callbackFailure = ErrorCode::Ok;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::atomic<bool> m_aborted{false};
    std::thread m_thread;
};

} // namespace audio
