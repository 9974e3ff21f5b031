/*
 * Opens a network address as an InputStream by finding, on the caller's thread, the reader that
 * fits it, then forwarding read(), tags() and the rest to that reader. open() goes straight to an
 * HLS reader for hinted or .m3u8 addresses. Otherwise openFrom() fetches the address and sniffs
 * its type and first bytes. It then adopts an ICY reader on the live transfer, hands a fetched HLS
 * playlist to an HLS reader, or follows a PLS/M3U playlist's first entry, for a few hops at most.
 * The transfer in flight and the adopted reader sit under one mutex so abort() from another thread
 * reaches whichever exists.
 */
#include "platform/audio/input/networkinput.h"

#include "platform/audio/input/hlsreader.h"
#include "platform/audio/input/icyreader.h"
#include "platform/audio/input/playlistparser.h"

#include <algorithm>
#include <cctype>

namespace audio {
namespace {

// openFrom makes at most five fetches: the address plus four playlist hops (hop 0 to 4).
constexpr int maximumPlaylistHops = 4;
constexpr std::size_t maximumPlaylistBytes = 512 * 1024;
// Bytes peeked from the body's start for HTML and playlist sniffing; they stay buffered for the
// reader.
constexpr std::size_t sniffBytes = 64;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string withoutLeadingBlanks(const std::string &text)
{
    // Drops the three-byte marker tested for, then whitespace, so matching starts at the first
    // real character.
    std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return text.substr(start);
}

bool looksLikeHtml(const std::string &contentType, const std::string &bodyStart)
{
    // Parameters are cut first: "text/html; charset=utf-8" becomes "text/html".
    const std::string type = lowered(contentType.substr(0, contentType.find(';')));
    if (type.find("text/html") != std::string::npos || type.find("application/xhtml") != std::string::npos) {
        return true;
    }
    const std::string body = lowered(withoutLeadingBlanks(bodyStart));
    return body.rfind("<!doctype html", 0) == 0 || body.rfind("<html", 0) == 0 || body.rfind("<head", 0) == 0;
}

bool looksLikePlaylistBody(const std::string &bodyStart)
{
    const std::string body = lowered(withoutLeadingBlanks(bodyStart));
    return body.rfind("#extm3u", 0) == 0 || body.rfind("[playlist]", 0) == 0;
}

bool isHlsAddress(const std::string &url)
{
    // Judges the path only, with query and fragment cut first: "x.m3u8?token=1" counts,
    // "x.m3u8.mp3" does not.
    std::string path = lowered(url.substr(0, url.find_first_of("?#")));
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

} // namespace

NetworkInput::NetworkInput(std::string url, InputConfig config, bool hlsHint)
    : m_url(std::move(url))
    , m_config(std::move(config))
    , m_hlsHint(hlsHint)
{}

NetworkInput::~NetworkInput()
{
    // Aborting first stops the pending transfer and the reader, so destroying them does not wait
    // out a time-out.
    abort();
}

ErrorCode NetworkInput::open()
{
    // An empty result means the address is refused as unstreamable.
    const std::string url = normalizedStreamUrl(m_url);
    if (url.empty()) {
        return fail(ErrorCode::Unstreamable);
    }
    // Every result passes through fail(), which records it for lastError() and turns it into
    // Aborted once abort() has run.
    if (m_hlsHint || isHlsAddress(url)) {
        if (!m_config.openHls) {
            return fail(refuseHls());
        }
        auto reader = std::make_unique<HlsReader>(url, m_config, std::string());
        if (!adopt(std::move(reader))) {
            return fail(ErrorCode::Aborted);
        }
        return fail(m_reader->open());
    }
    return fail(openFrom(url));
}

ErrorCode NetworkInput::openFrom(std::string url)
{
    for (int hop = 0; hop <= maximumPlaylistHops; ++hop) {
        auto transfer =
            std::make_shared<HttpTransfer>(url, m_config, HttpTransfer::Options{.icyMetadata = true});
        // Registering the transfer before waiting lets abort() reach it; if abort() already ran,
        // it is aborted at once and the open gives up.
        if (!track(transfer)) {
            return ErrorCode::Aborted;
        }
        const ErrorCode started = transfer->waitForBody();
        if (started == ErrorCode::Ended) {
            return ErrorCode::FileFormat; // a success status with no body at all
        }
        if (started != ErrorCode::Ok) {
            return started;
        }
        const std::string contentType = transfer->contentType();
        const std::string bodyStart = transfer->peek(sniffBytes);
        if (looksLikeHtml(contentType, bodyStart)) {
            return ErrorCode::NotAudio;
        }
        const std::string address = transfer->effectiveUrl();
        PlaylistKind kind = playlistKindOf(contentType, address, bodyStart);
        // When type and address say nothing, the opening line decides: "[playlist]" means PLS and
        // "#EXTM3U" means M3U.
        if (kind == PlaylistKind::None && looksLikePlaylistBody(bodyStart)) {
            kind = lowered(bodyStart).rfind("[playlist]", 0) == 0 ? PlaylistKind::Pls : PlaylistKind::M3u;
        }
        // A refused HLS playlist is caught from its first bytes, before the rest is read.
        if (!m_config.openHls && (kind == PlaylistKind::Hls || isHlsPlaylistText(bodyStart))) {
            return refuseHls();
        }
        if (kind == PlaylistKind::None) {
            // adopt() clears m_pending, so the reader becomes the transfer's owner and streaming
            // goes on from the bytes already peeked.
            return adopt(std::make_unique<IcyReader>(std::move(transfer))) ? ErrorCode::Ok
                                                                           : ErrorCode::Aborted;
        }
        std::string body;
        const ErrorCode read = transfer->readAll(body, maximumPlaylistBytes);
        if (read != ErrorCode::Ok) {
            // An oversized playlist counts as a playlist error, not a lack of memory.
            return read == ErrorCode::Memory ? ErrorCode::Playlist : read;
        }
        // The full text is checked again, since it may show HLS where the first 64 bytes did not.
        if (isHlsPlaylistText(body)) {
            if (!m_config.openHls) {
                return refuseHls();
            }
            if (!adopt(std::make_unique<HlsReader>(address, m_config, body))) {
                return ErrorCode::Aborted;
            }
            return m_reader->open();
        }
        if (!m_config.followPlaylists) {
            return ErrorCode::FileFormat;
        }
        const auto entry = firstStreamEntry(body, kind, address);
        if (!entry) {
            return ErrorCode::Playlist;
        }
        // The entry becomes the next hop's address; the previous transfer is released when track()
        // replaces m_pending.
        url = *entry;
    }
    return ErrorCode::Playlist; // playlists that only lead to further playlists
}

bool NetworkInput::track(std::shared_ptr<HttpTransfer> transfer)
{
    std::lock_guard lock(m_mutex);
    m_pending = std::move(transfer);
    if (m_aborted) {
        m_pending->abort();
        return false;
    }
    return true;
}

bool NetworkInput::adopt(std::unique_ptr<InputStream> reader)
{
    std::lock_guard lock(m_mutex);
    m_pending = nullptr;
    m_reader = std::move(reader);
    if (m_aborted) {
        m_reader->abort();
        return false;
    }
    return true;
}

// Records the refusal so that isHls() reports true although no reader exists.
ErrorCode NetworkInput::refuseHls()
{
    std::lock_guard lock(m_mutex);
    m_pending = nullptr;
    m_refusedHls = true;
    return ErrorCode::FileFormat;
}

ErrorCode NetworkInput::fail(ErrorCode code)
{
    std::lock_guard lock(m_mutex);
    if (m_aborted) {
        code = ErrorCode::Aborted;
    }
    if (code != ErrorCode::Ok) {
        // Dropping m_pending on failure releases the transfer that failed.
        m_pending = nullptr;
    }
    m_error = code;
    return code;
}

long NetworkInput::read(std::uint8_t *buffer, std::size_t size)
{
    InputStream *reader = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_aborted) {
            m_error = ErrorCode::Aborted;
            return -1;
        }
        reader = m_reader.get();
        // Before a successful open there is no reader: Handle is recorded and -1 returned. After
        // Ended, further reads give 0.
        if (!reader || m_error != ErrorCode::Ok) {
            if (m_error == ErrorCode::Ok) {
                m_error = ErrorCode::Handle;
            }
            return m_error == ErrorCode::Ended ? 0 : -1;
        }
    }
    // Called outside the mutex so abort() can take it and interrupt this read. Only open()
    // replaces m_reader, on this same reader thread.
    const long count = reader->read(buffer, size);
    if (count <= 0) {
        std::lock_guard lock(m_mutex);
        // Abort wins over what the reader returned, so an interrupted read gives -1 even when it
        // returned 0.
        m_error = m_aborted ? ErrorCode::Aborted : count == 0 ? ErrorCode::Ended : reader->lastError();
        return m_aborted ? -1 : count;
    }
    return count;
}

void NetworkInput::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_pending) {
        m_pending->abort();
    }
    if (m_reader) {
        m_reader->abort();
    }
}

ErrorCode NetworkInput::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string NetworkInput::contentType() const
{
    std::lock_guard lock(m_mutex);
    return m_reader ? m_reader->contentType() : std::string();
}

bool NetworkInput::isHls() const
{
    std::lock_guard lock(m_mutex);
    return m_refusedHls || (m_reader && m_reader->isHls());
}

InputTags NetworkInput::tags() const
{
    std::lock_guard lock(m_mutex);
    return m_reader ? m_reader->tags() : InputTags();
}

std::unique_ptr<InputStream> openInput(const std::string &url, const InputConfig &config, bool hlsHint)
{
    // Nothing is fetched here; the network work starts in open().
    return std::make_unique<NetworkInput>(url, config, hlsHint);
}

} // namespace audio
