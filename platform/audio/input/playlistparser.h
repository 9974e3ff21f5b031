#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// Lines of a text file: LF, CRLF and CR line ends, a leading UTF-8 byte-order mark dropped,
// surrounding blanks trimmed.
std::vector<std::string> playlistLines(std::string_view text);

// `reference` resolved against `base` (both URL texts); empty when either does not parse.
std::string resolveUrl(const std::string &base, const std::string &reference);
// An http or https address with characters that may not appear in one (blanks, non-ASCII)
// percent-encoded; empty when `url` is not such an address.
std::string normalizedStreamUrl(const std::string &url);
// True for absolute http and https addresses (scheme compared without regard to case).
bool isStreamUrl(const std::string &url);

enum class PlaylistKind { None, Pls, M3u, Hls };

// Judges a response by its Content-Type, its address and the first bytes of its body.
PlaylistKind playlistKindOf(const std::string &contentType, const std::string &url,
                            std::string_view bodyStart);

// The first entry of a PLS or M3U playlist that is (or resolves against `playlistUrl` to) an
// http or https address; other schemes such as file: are skipped.
std::optional<std::string> firstStreamEntry(std::string_view text, PlaylistKind kind,
                                            const std::string &playlistUrl);

// True for a text that begins with #EXTM3U and carries HLS tags (#EXT-X-...).
bool isHlsPlaylistText(std::string_view text);

struct HlsVariant
{
    std::string uri; // absolute
    std::int64_t bandwidth = 0;
};

struct HlsSegment
{
    std::string uri;    // absolute
    std::string extinf; // the text after "#EXTINF:"
    double duration = 0;
    std::int64_t sequence = 0;
};

// Playlist numbers are clamped to these ranges as they are parsed, so that no later arithmetic on
// them can overflow: durations in seconds (what is not a number, or negative, gives 0) and the
// media sequence (a negative one gives 0).
constexpr double maximumHlsDurationSeconds = 24 * 60 * 60;
constexpr std::int64_t maximumHlsMediaSequence = std::numeric_limits<std::int64_t>::max() / 2;

struct HlsPlaylist
{
    bool valid = false; // began with #EXTM3U
    bool isMaster = false;
    std::vector<HlsVariant> variants;
    std::vector<HlsSegment> segments;
    double targetDuration = 0;
    std::int64_t mediaSequence = 0;
    bool endList = false;
    std::string mapUri;     // #EXT-X-MAP initialisation section, absolute; empty when none
    bool encrypted = false; // an #EXT-X-KEY other than METHOD=NONE
};

// Parses an HLS master or media playlist; URIs are resolved against `playlistUrl`. Entries whose
// address is not http or https are left out.
HlsPlaylist parseHlsPlaylist(std::string_view text, const std::string &playlistUrl);

} // namespace audio
