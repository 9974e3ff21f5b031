#pragma once

#include <QString>
#include <optional>

// Artist and title of the current track as an engine reports it: untrimmed (the player
// controller trims), either part may be missing.
struct TrackTitle
{
    std::optional<QString> artist;
    std::optional<QString> track;

    friend bool operator==(const TrackTitle &, const TrackTitle &) = default;
};

namespace Titles {

// Decodes every %XX escape (UTF-8). A "%" that does not start an escape stays as it is, so
// "100% Love" keeps its text; escapes that do not decode to valid UTF-8 leave the whole text
// unchanged.
QString percentDecoded(const QString &text);
std::optional<QString> percentDecoded(const std::optional<QString> &text);

// The first non-empty piece of the title cut at every " | " ("Artist - Title | Station" gives
// "Artist - Title"); "" when there is none.
QString firstTitleSegment(const QString &title);

// Removes every part in round or square brackets together with the word characters that
// directly follow it ("Artist - Song (Live)" gives "Artist - Song ").
QString withoutBracketedParts(const QString &title);

// BASS engine: split at every "-"; the first piece is the artist, the last the track; a title
// without "-" is the artist alone. Both parts percent-decoded.
TrackTitle splitBassTitle(const QString &title);

// Audio-stream engine: split at every "-"; the first piece is the artist, the last the track,
// so a title without "-" is both. No title at all gives neither. Both parts percent-decoded.
TrackTitle splitStreamTitle(const std::optional<QString> &streamTitle);

// Media-player core: bracketed parts removed, split at every " - "; the first piece is the
// artist, the last the track (the same piece without a separator). Not percent-decoded: the
// media-player engine decodes what the core hands it.
TrackTitle splitMediaPlayerTitle(const std::optional<QString> &title);

} // namespace Titles
