/*
 * Recognises and reads the playlists a stream address may lead to. playlistKindOf classifies a
 * response from its Content-Type, its path and the first bytes of its body. firstStreamEntry picks
 * the first http or https entry of a PLS or M3U list, and parseHlsPlaylist turns an HLS master or
 * media playlist into variants, segments and flags. Every address found is resolved against the
 * playlist's own address through libcurl's URL API, and is kept only when isStreamUrl accepts the
 * result. Numeric tags pass through clamping helpers, so later arithmetic on them stays in range.
 */
#include "platform/audio/input/playlistparser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>

namespace audio {
namespace {

// Lowers byte by byte through unsigned char, so bytes above 127 never reach std::tolower as
// negative values.
std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Only space, tab, CR and LF count as blanks. The view is narrowed in place, so the result still
// points into the caller's text.
std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The path of an address, lower-cased, without query or fragment.
std::string lowerPathOf(const std::string &url)
{
    std::string path = url.substr(0, url.find_first_of("?#"));
    return lowered(path);
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Returns the value of the first key that equals `name` exactly after trimming, or an empty string
// when there is none. Example: in `BANDWIDTH=128000,CODECS="a,b"`, looking up CODECS starts after
// the opening quote and ends at the closing one, so the inner comma does not split it, and the
// result is "a,b".
std::string attributeOf(std::string_view attributes, std::string_view name)
{
    // NAME=value or NAME="value", separated by commas outside quotes.
    std::size_t i = 0;
    while (i < attributes.size()) {
        const auto equals = attributes.find('=', i);
        if (equals == std::string_view::npos) {
            break;
        }
        const auto key = trimmed(attributes.substr(i, equals - i));
        std::size_t valueStart = equals + 1;
        std::size_t valueEnd;
        std::size_t next;
        // A quoted value runs to the next quote, or to the end when that quote is never closed;
        // the next key begins after the first comma past it.
        if (valueStart < attributes.size() && attributes[valueStart] == '"') {
            ++valueStart;
            valueEnd = attributes.find('"', valueStart);
            if (valueEnd == std::string_view::npos) {
                valueEnd = attributes.size();
            }
            next = attributes.find(',', valueEnd);
        } else {
            valueEnd = attributes.find(',', valueStart);
            if (valueEnd == std::string_view::npos) {
                valueEnd = attributes.size();
            }
            next = valueEnd;
        }
        if (key == name) {
            return std::string(attributes.substr(valueStart, valueEnd - valueStart));
        }
        if (next == std::string_view::npos) {
            break;
        }
        i = next + 1;
    }
    return {};
}

double numberOf(std::string_view text)
{
    const std::string copy(trimmed(text));
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() ? 0.0 : value;
}

// A failed parse leaves `value` untouched, so a text with no leading digits gives 0.
std::int64_t integerOf(std::string_view text)
{
    text = trimmed(text);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

double durationOf(std::string_view text)
{
    const double seconds = numberOf(text);
    // strtod can yield infinity or NaN from texts such as "inf" or "nan". NaN becomes 0, infinity
    // and other large values clamp to the maximum, and negatives clamp to 0.
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, maximumHlsDurationSeconds);
}

// A number too large for 64 bits counts as the largest we keep.
std::int64_t mediaSequenceOf(std::string_view text)
{
    text = trimmed(text);
    std::int64_t value = 0;
    // On overflow from_chars leaves `value` at 0, so the sign is read from the text instead: an
    // overlong negative run gives 0 and an overlong positive run gives the maximum.
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
    if (error == std::errc::result_out_of_range) {
        return text.starts_with('-') ? 0 : maximumHlsMediaSequence;
    }
    return std::clamp<std::int64_t>(value, 0, maximumHlsMediaSequence);
}

struct UrlDeleter
{
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

// The whole address held by `handle`; empty when curl cannot write it out.
std::string urlText(CURLU *handle)
{
    char *text = nullptr;
    // curl allocates the text, which must be released through curl_free once it has been copied.
    if (curl_url_get(handle, CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return {};
    }
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

std::vector<std::string> playlistLines(std::string_view text)
{
    // The three-byte UTF-8 byte-order mark.
    if (startsWith(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets a text that ends in a line break produce one last empty line. Trailing empty lines
    // are dropped below, so an empty or all-blank text yields no lines, while empty lines in the
    // middle stay: "a\r\n\r\nb" gives "a", "", "b".
    while (start <= text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        const auto line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        lines.emplace_back(trimmed(line));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::string resolveUrl(const std::string &base, const std::string &reference)
{
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) {
        return {};
    }
    // The base may use any scheme that curl can parse, so resolution does not fail before the http
    // check that callers make.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) {
        return {};
    }
    if (curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), flags | CURLU_URLENCODE) != CURLUE_OK) {
        return {};
    }
    return urlText(handle.get());
}

std::string normalizedStreamUrl(const std::string &url)
{
    const std::string lower = lowered(url.substr(0, 8));
    if (!startsWith(lower, "http://") && !startsWith(lower, "https://")) {
        return {};
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
        return {};
    }
    // The encoded result is checked again, so only what isStreamUrl accepts is returned.
    const std::string result = urlText(handle.get());
    return isStreamUrl(result) ? result : std::string();
}

bool isStreamUrl(const std::string &url)
{
    const std::string lower = lowered(url.substr(0, 8));
    const bool schemeOk = startsWith(lower, "http://") || startsWith(lower, "https://");
    if (!schemeOk) {
        return false;
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    // Parsed without URLENCODE, so the text must be a valid URL exactly as it stands.
    return handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

PlaylistKind playlistKindOf(const std::string &contentType, const std::string &url,
                            std::string_view bodyStart)
{
    // Parameters after ';' are dropped, so "Audio/X-MpegURL; charset=utf-8" becomes
    // "audio/x-mpegurl".
    const std::string type = lowered(trimmed(contentType.substr(0, contentType.find(';'))));
    const std::string path = lowerPathOf(url);
    const std::string body =
        lowered(trimmed(bodyStart.substr(0, std::min<std::size_t>(bodyStart.size(), 4096))));
    const bool hlsBody = isHlsPlaylistText(bodyStart);
    const bool m3uType = type == "audio/x-mpegurl" || type == "audio/mpegurl" ||
                         type == "application/x-mpegurl" || type == "application/vnd.apple.mpegurl" ||
                         type == "audio/m3u";
    // A .m3u8 path means HLS whatever the body holds. An M3U type or .m3u path means HLS only when
    // the body carries HLS tags, and otherwise falls through. PLS is tested before plain M3U, so
    // an M3U type with a body starting "[playlist]" counts as PLS.
    if (endsWith(path, ".m3u8") || ((m3uType || endsWith(path, ".m3u")) && hlsBody)) {
        return PlaylistKind::Hls;
    }
    if (type == "audio/x-scpls" || type == "application/pls+xml" || endsWith(path, ".pls") ||
        startsWith(body, "[playlist]")) {
        return PlaylistKind::Pls;
    }
    if (m3uType || endsWith(path, ".m3u")) {
        return PlaylistKind::M3u;
    }
    return PlaylistKind::None;
}

std::optional<std::string> firstStreamEntry(std::string_view text, PlaylistKind kind,
                                            const std::string &playlistUrl)
{
    for (const std::string &line : playlistLines(text)) {
        std::string entry;
        if (kind == PlaylistKind::Pls) {
            const auto equals = line.find('=');
            // PLS entries are keys beginning with "file" in any case, such as "File1="; Title and
            // Length lines are skipped.
            if (equals == std::string::npos || !startsWith(lowered(line.substr(0, equals)), "file")) {
                continue;
            }
            entry = std::string(trimmed(std::string_view(line).substr(equals + 1)));
        } else {
            if (line.empty() || line.front() == '#') {
                continue;
            }
            entry = line;
        }
        if (entry.empty()) {
            continue;
        }
        // An entry that does not resolve gives an empty address, which isStreamUrl rejects, so the
        // loop moves on to the next entry.
        const std::string address = resolveUrl(playlistUrl, entry);
        if (isStreamUrl(address)) {
            return address;
        }
    }
    return std::nullopt;
}

bool isHlsPlaylistText(std::string_view text)
{
    // Only the first 64 KiB are examined. The "#extm3u" check allows for a byte-order mark, and
    // "#ext-x-" may appear anywhere in that window; both checks ignore case.
    const std::string body = lowered(trimmed(text.substr(0, std::min<std::size_t>(text.size(), 64 * 1024))));
    const std::string_view start = startsWith(body, "\xef\xbb\xbf") ? std::string_view(body).substr(3) : body;
    return startsWith(start, "#extm3u") && body.find("#ext-x-") != std::string::npos;
}

HlsPlaylist parseHlsPlaylist(std::string_view text, const std::string &playlistUrl)
{
    HlsPlaylist playlist;
    const auto lines = playlistLines(text);
    // Here the header check is case-sensitive, and playlistLines has already dropped any
    // byte-order mark. An invalid playlist comes back with every field at its default.
    if (lines.empty() || !startsWith(lines.front(), "#EXTM3U")) {
        return playlist;
    }
    playlist.valid = true;
    bool variantPending = false;
    std::int64_t pendingBandwidth = 0;
    std::optional<std::string> pendingExtinf;
    // Stays -1 until the first segment. Numbering starts from the MEDIA-SEQUENCE seen by then, so
    // a MEDIA-SEQUENCE tag that comes later does not renumber the segments.
    std::int64_t sequence = -1;
    for (const std::string &line : lines) {
        const std::string_view view(line);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '#') {
            if (startsWith(view, "#EXT-X-STREAM-INF:")) {
                playlist.isMaster = true;
                variantPending = true;
                pendingBandwidth = integerOf(attributeOf(view.substr(18), "BANDWIDTH"));
            } else if (startsWith(view, "#EXTINF:")) {
                pendingExtinf = std::string(view.substr(8));
            } else if (startsWith(view, "#EXT-X-TARGETDURATION:")) {
                playlist.targetDuration = durationOf(view.substr(22));
            } else if (startsWith(view, "#EXT-X-MEDIA-SEQUENCE:")) {
                playlist.mediaSequence = mediaSequenceOf(view.substr(22));
            } else if (startsWith(view, "#EXT-X-ENDLIST")) {
                playlist.endList = true;
            } else if (startsWith(view, "#EXT-X-MAP:")) {
                const std::string uri = resolveUrl(playlistUrl, attributeOf(view.substr(11), "URI"));
                playlist.mapUri = isStreamUrl(uri) ? uri : std::string();
            } else if (startsWith(view, "#EXT-X-KEY:")) {
                // The last KEY tag decides. A KEY with no METHOD counts as encrypted, since its
                // empty value differs from "NONE".
                playlist.encrypted = attributeOf(view.substr(11), "METHOD") != "NONE";
            }
            continue;
        }
        const std::string uri = resolveUrl(playlistUrl, line);
        // A pending variant takes the URI before a pending EXTINF does, and the EXTINF then waits
        // for the next URI. URI lines with nothing pending are ignored.
        if (variantPending) {
            if (isStreamUrl(uri)) {
                playlist.variants.push_back({uri, pendingBandwidth});
            }
            variantPending = false;
        } else if (pendingExtinf) {
            if (sequence < 0) {
                sequence = playlist.mediaSequence;
            }
            if (isStreamUrl(uri)) {
                const std::string &extinf = *pendingExtinf;
                // The duration is the part before the comma, so "9.976,Title" gives 9.976.
                const double duration = durationOf(std::string_view(extinf).substr(0, extinf.find(',')));
                playlist.segments.push_back({uri, extinf, duration, sequence});
            }
            // The number advances even when a segment is dropped for its scheme. With
            // MEDIA-SEQUENCE 100 and an unusable second URI, the segments kept are numbered 100
            // and 102.
            ++sequence;
            pendingExtinf.reset();
        }
    }
    return playlist;
}

} // namespace audio
