#pragma once

#include "platform/audio/input/httptransfer.h"
#include "platform/audio/input/inputstream.h"
#include "platform/audio/input/playlistparser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

// How long a live playlist waits before its next reload: its target duration, or half of one
// when the last reload brought no new segment (2 s when it gives none), kept between 1 s and a
// minute whatever the playlist says.
std::chrono::milliseconds hlsReloadInterval(double targetSeconds, bool gotNew);

// Reads an HLS stream: a master playlist leads to its first variant; a live media playlist starts
// three segments before its live edge and is reloaded by its target duration until
// #EXT-X-ENDLIST. The segments' bytes (MPEG-TS, ADTS or MP3) follow each other in read(), and
// tags().hlsExtinf holds the EXTINF text of the segment being read. A fetcher thread downloads
// ahead of read(), up to the configured buffer.
class HlsReader final : public InputStream
{
public:
    // `playlistText`, when not empty, is the already fetched body of `url`.
    HlsReader(std::string url, InputConfig config, std::string playlistText);
    ~HlsReader() override;

    ErrorCode open() override;
    long read(std::uint8_t *buffer, std::size_t size) override;
    void abort() override;
    ErrorCode lastError() const override;
    std::string contentType() const override;
    bool isHls() const override { return true; }
    InputTags tags() const override;

private:
    struct Chunk
    {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<const std::string> extinf;
    };

    // Starts a transfer that abort() can cancel; null once the reader is aborted.
    std::shared_ptr<HttpTransfer> beginTransfer(const std::string &url);
    ErrorCode fetchText(const std::string &url, std::string &text, std::string &finalUrl);
    ErrorCode loadMediaPlaylist(HlsPlaylist &playlist);
    void fetchSegments(HlsPlaylist playlist);
    // Streams one address into the queue; false when the fetcher must stop.
    ErrorCode fetchInto(const std::string &url, const std::shared_ptr<const std::string> &extinf);
    bool push(Chunk chunk);
    void finish(ErrorCode code);
    bool waitAborted(std::chrono::milliseconds duration);

    std::string m_url;
    const InputConfig m_config;
    std::string m_initialText;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue;
    std::size_t m_queuedBytes = 0;
    std::size_t m_frontOffset = 0;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::string m_contentType;
    InputTags m_tags;
    bool m_finished = false;
    ErrorCode m_finalError = ErrorCode::Ok;
    ErrorCode m_error = ErrorCode::Ok;
    std::atomic<bool> m_aborted{false};
    std::thread m_fetcher;
};

} // namespace audio
