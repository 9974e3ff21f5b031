/*
 * Turns an HLS playlist into one byte stream. open() resolves master playlists to a media
 * playlist, starts a fetcher thread and waits until bytes are queued or fetching has ended. The
 * fetcher downloads each new segment, plus the map whenever its URI changes, into a byte-limited
 * chunk queue, reloading live playlists on a timer. read() drains that queue. Shared state sits
 * under m_mutex, and m_changed wakes both sides on queue changes, finish and abort.
 */
#include "platform/audio/input/hlsreader.h"

#include "platform/audio/text/tagtext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace audio {
namespace {

// liveEdgeSegments is how far behind the newest segment a live stream starts. maximumFailuresInRow
// consecutive failures end fetching.
constexpr int maximumMasterHops = 3;
constexpr std::size_t maximumPlaylistBytes = 1024 * 1024;
constexpr std::size_t pieceBytes = 16 * 1024;
constexpr std::size_t liveEdgeSegments = 3;
constexpr int maximumFailuresInRow = 3;
constexpr double defaultTargetSeconds = 2.0;
constexpr double shortestReloadSeconds = 1.0;
constexpr double longestReloadSeconds = 60.0;

} // namespace

// For a 6 s target: 6000 ms with new segments, 3000 ms without. Infinity is first cut to 120 s, so
// even halved it clamps to 60 s. A 0.5 s target with nothing new gives 0.25 s, raised to 1000 ms.
std::chrono::milliseconds hlsReloadInterval(double targetSeconds, bool gotNew)
{
    // Clamped before any arithmetic: a playlist may give any number, infinity included.
    const double target = std::isnan(targetSeconds) || targetSeconds <= 0
                              ? defaultTargetSeconds
                              : std::min(targetSeconds, 2 * longestReloadSeconds);
    const double seconds =
        std::clamp(gotNew ? target : target / 2, shortestReloadSeconds, longestReloadSeconds);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

HlsReader::HlsReader(std::string url, InputConfig config, std::string playlistText)
    : m_url(std::move(url))
    , m_config(std::move(config))
    , m_initialText(std::move(playlistText))
{}

HlsReader::~HlsReader()
{
    // Aborting first wakes a fetcher blocked in push(), waitAborted() or a transfer, so join() can
    // return.
    abort();
    if (m_fetcher.joinable()) {
        m_fetcher.join();
    }
}

std::shared_ptr<HttpTransfer> HlsReader::beginTransfer(const std::string &url)
{
    // The transfer is created outside the lock. The aborted check under the lock means abort()
    // either finds it in m_transfer or has already made this call return null.
    auto transfer = std::make_shared<HttpTransfer>(url, m_config, HttpTransfer::Options{});
    std::lock_guard lock(m_mutex);
    if (m_aborted) {
        return nullptr;
    }
    // Kept where abort() can reach it.
    m_transfer = transfer;
    return transfer;
}

ErrorCode HlsReader::fetchText(const std::string &url, std::string &text, std::string &finalUrl)
{
    const std::shared_ptr<HttpTransfer> transfer = beginTransfer(url);
    if (!transfer) {
        return ErrorCode::Aborted;
    }
    ErrorCode result = transfer->waitForBody();
    if (result == ErrorCode::Ok) {
        text.clear();
        result = transfer->readAll(text, maximumPlaylistBytes);
        if (result == ErrorCode::Memory) {
            result = ErrorCode::Playlist;
        }
    } else if (result == ErrorCode::Ended) {
        text.clear();
        result = ErrorCode::Ok;
    }
    finalUrl = transfer->effectiveUrl();
    // Dropping the transfer under the lock keeps abort() from cancelling a finished one. An abort
    // during the fetch overrides any result.
    std::lock_guard lock(m_mutex);
    m_transfer.reset();
    return m_aborted ? ErrorCode::Aborted : result;
}

ErrorCode HlsReader::loadMediaPlaylist(HlsPlaylist &playlist)
{
    // The prefetched text serves only the first pass. Later hops fetch.
    std::string text = std::exchange(m_initialText, std::string());
    // Four passes: up to three master playlists can lead to a media playlist, and a fourth master
    // ends in Playlist.
    for (int hop = 0; hop <= maximumMasterHops; ++hop) {
        if (text.empty()) {
            std::string finalUrl;
            const ErrorCode fetched = fetchText(m_url, text, finalUrl);
            if (fetched != ErrorCode::Ok) {
                return fetched;
            }
            m_url = finalUrl;
        }
        playlist = parseHlsPlaylist(text, m_url);
        text.clear();
        if (!playlist.valid) {
            return ErrorCode::FileFormat;
        }
        if (!playlist.isMaster) {
            // Encrypted media is refused. An ended playlist without segments has nothing to play.
            if (playlist.encrypted) {
                return ErrorCode::FileFormat;
            }
            if (playlist.segments.empty() && playlist.endList) {
                return ErrorCode::Playlist;
            }
            return ErrorCode::Ok;
        }
        if (playlist.variants.empty()) {
            return ErrorCode::Playlist;
        }
        // Only the first variant is followed.
        m_url = playlist.variants.front().uri;
    }
    return ErrorCode::Playlist;
}

ErrorCode HlsReader::open()
{
    HlsPlaylist playlist;
    const ErrorCode loaded = loadMediaPlaylist(playlist);
    if (loaded != ErrorCode::Ok) {
        std::lock_guard lock(m_mutex);
        m_error = m_aborted ? ErrorCode::Aborted : loaded;
        return m_error;
    }
    m_fetcher =
        std::thread([this, playlist = std::move(playlist)]() mutable { fetchSegments(std::move(playlist)); });
    std::unique_lock lock(m_mutex);
    // open() blocks until the first chunk, the fetcher's end or an abort, so a stream that fails
    // early is reported here rather than by read().
    m_changed.wait(lock, [this] { return !m_queue.empty() || m_finished || m_aborted; });
    if (m_aborted) {
        m_error = ErrorCode::Aborted;
    } else if (m_queue.empty()) {
        // A stream that ended normally without any bytes counts as a Playlist error.
        m_error = m_finalError == ErrorCode::Ended ? ErrorCode::Playlist : m_finalError;
    }
    return m_error;
}

void HlsReader::fetchSegments(HlsPlaylist playlist)
{
    std::int64_t nextSequence = playlist.mediaSequence;
    // A live list starts liveEdgeSegments before its newest segment: with sequences 100..109 the
    // first fetched is 107.
    if (!playlist.endList && playlist.segments.size() > liveEdgeSegments) {
        nextSequence = playlist.segments[playlist.segments.size() - liveEdgeSegments].sequence;
    }
    // The URI of the last map sent. A failed map fetch is retried before the next segment.
    std::string sentMap;
    // Segments and reloads fail independently: a playlist that reloads fine but whose new
    // segments all fail ends all the same.
    int segmentFailuresInRow = 0;
    int reloadFailuresInRow = 0;
    for (;;) {
        const auto reloadedAt = std::chrono::steady_clock::now();
        bool gotNew = false;
        for (const HlsSegment &segment : playlist.segments) {
            if (segment.sequence < nextSequence) {
                continue;
            }
            gotNew = true;
            nextSequence = segment.sequence + 1;
            if (!playlist.mapUri.empty() && playlist.mapUri != sentMap) {
                // The map goes in with null EXTINF, so it sets neither the content type nor
                // hlsExtinf.
                if (fetchInto(playlist.mapUri, nullptr) == ErrorCode::Ok) {
                    sentMap = playlist.mapUri;
                }
            }
            const ErrorCode fetched =
                fetchInto(segment.uri, std::make_shared<const std::string>(tagText(segment.extinf)));
            // The abort check comes first, so an aborted fetch is never counted as a segment
            // failure.
            if (m_aborted) {
                return finish(ErrorCode::Aborted);
            }
            if (fetched == ErrorCode::Ok) {
                segmentFailuresInRow = 0;
            } else if (++segmentFailuresInRow >= maximumFailuresInRow) {
                return finish(fetched);
            }
        }
        if (playlist.endList) {
            return finish(ErrorCode::Ended);
        }
        const auto wait = hlsReloadInterval(playlist.targetDuration, gotNew);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - reloadedAt);
        // The wait counts from before this round's downloads, so fetch time shortens it.
        if (waitAborted(std::max(wait - elapsed, std::chrono::milliseconds(0)))) {
            return finish(ErrorCode::Aborted);
        }
        std::string text;
        std::string finalUrl;
        const ErrorCode fetched = fetchText(m_url, text, finalUrl);
        HlsPlaylist reloaded = fetched == ErrorCode::Ok ? parseHlsPlaylist(text, finalUrl) : HlsPlaylist();
        if (m_aborted) {
            return finish(ErrorCode::Aborted);
        }
        // On a failed reload the old playlist is kept. All its segments lie below nextSequence, so
        // the next round only waits the halved interval and reloads.
        if (!reloaded.valid || reloaded.isMaster) {
            if (++reloadFailuresInRow >= maximumFailuresInRow) {
                return finish(fetched != ErrorCode::Ok ? fetched : ErrorCode::FileFormat);
            }
            continue;
        }
        reloadFailuresInRow = 0;
        // Example: nextSequence 500 and a reload listing sequences 3..7. Since 7 + 5 < 500, the
        // stream rejoins at 5. min() covers lists shorter than three.
        if (!reloaded.segments.empty() &&
            reloaded.segments.back().sequence + std::int64_t(reloaded.segments.size()) < nextSequence) {
            // The numbering started again (a restarted packager): rejoin at the live edge.
            nextSequence =
                reloaded
                    .segments[reloaded.segments.size() - std::min(reloaded.segments.size(), liveEdgeSegments)]
                    .sequence;
        }
        playlist = std::move(reloaded);
    }
}

ErrorCode HlsReader::fetchInto(const std::string &url, const std::shared_ptr<const std::string> &extinf)
{
    const std::shared_ptr<HttpTransfer> transfer = beginTransfer(url);
    if (!transfer) {
        return ErrorCode::Aborted;
    }
    ErrorCode result = transfer->waitForBody();
    if (result == ErrorCode::Ok) {
        {
            std::lock_guard lock(m_mutex);
            // The content type comes from the first segment that carries EXTINF text.
            if (m_contentType.empty() && extinf) {
                m_contentType = transfer->contentType();
            }
        }
        for (;;) {
            // Each read fills a fresh 16 KiB chunk, trimmed to what arrived. All chunks of a
            // segment share one EXTINF string.
            Chunk chunk{std::vector<std::uint8_t>(pieceBytes), extinf};
            const long count = transfer->read(chunk.bytes.data(), chunk.bytes.size());
            if (count <= 0) {
                // A read of 0 ends the segment. A negative read takes the transfer's error.
                result = count == 0 ? ErrorCode::Ok : transfer->error();
                break;
            }
            chunk.bytes.resize(std::size_t(count));
            if (!push(std::move(chunk))) {
                result = ErrorCode::Aborted;
                break;
            }
        }
    } else if (result == ErrorCode::Ended) {
        result = ErrorCode::Ok; // an empty segment
    }
    std::lock_guard lock(m_mutex);
    m_transfer.reset();
    return result;
}

bool HlsReader::push(Chunk chunk)
{
    // The limit is at least 64 KiB. push() waits only while the queue is already at or over it, so
    // one chunk may overshoot.
    const std::size_t limit = std::max<std::size_t>(m_config.bufferBytes, 64 * 1024);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_queuedBytes < limit || m_aborted; });
    if (m_aborted) {
        return false;
    }
    m_queuedBytes += chunk.bytes.size();
    m_queue.push_back(std::move(chunk));
    m_changed.notify_all();
    return true;
}

void HlsReader::finish(ErrorCode code)
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_finalError = code;
    m_changed.notify_all();
}

bool HlsReader::waitAborted(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, duration, [this] { return m_aborted.load(); });
}

long HlsReader::read(std::uint8_t *buffer, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::unique_lock lock(m_mutex);
    // Timeout and Aborted both return -1, with lastError() set.
    const bool ready = m_changed.wait_for(lock, std::chrono::milliseconds(m_config.readTimeoutMs),
                                          [this] { return !m_queue.empty() || m_finished || m_aborted; });
    if (m_aborted) {
        m_error = ErrorCode::Aborted;
        return -1;
    }
    if (!ready) {
        m_error = ErrorCode::Timeout;
        return -1;
    }
    // Once the queue is drained and the fetcher has finished, Ended reads as 0 and any other final
    // code as -1.
    if (m_queue.empty()) {
        m_error = m_finalError;
        return m_finalError == ErrorCode::Ended ? 0 : -1;
    }
    Chunk &front = m_queue.front();
    // hlsExtinf switches when a chunk's first byte is handed out, so it follows the segment being
    // read.
    if (m_frontOffset == 0 && front.extinf) {
        m_tags.hlsExtinf = {*front.extinf};
    }
    const std::size_t count = std::min(size, front.bytes.size() - m_frontOffset);
    std::copy_n(front.bytes.data() + m_frontOffset, count, buffer);
    m_frontOffset += count;
    // A chunk is popped only when fully consumed. The notify wakes a push() waiting for room.
    if (m_frontOffset == front.bytes.size()) {
        m_queuedBytes -= front.bytes.size();
        m_queue.pop_front();
        m_frontOffset = 0;
        m_changed.notify_all();
    }
    return static_cast<long>(count);
}

void HlsReader::abort()
{
    std::shared_ptr<HttpTransfer> transfer;
    {
        // The transfer is copied under the lock and cancelled outside it. The notify wakes open(),
        // read(), push() and waitAborted().
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        transfer = m_transfer;
        m_changed.notify_all();
    }
    if (transfer) {
        transfer->abort();
    }
}

ErrorCode HlsReader::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string HlsReader::contentType() const
{
    std::lock_guard lock(m_mutex);
    return m_contentType;
}

InputTags HlsReader::tags() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}

} // namespace audio
