#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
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

// A title as it may be shown: control characters (C0, DEL, C1) left out, except that tab, line
// feed and carriage return become a space; the bidirectional embedding, override and isolate
// characters (U+202A..U+202E, U+2066..U+2069) left out, so that no title turns the text around it.
QString cleaned(const QString &text);

// A title as a station sent it, in bytes: UTF-8 when it is valid UTF-8, otherwise decoded from the
// legacy encoding it most likely is in (Windows-1251, KOI8-R, Latin-1, CJK encodings), then
// cleaned(). Every engine that receives raw title bytes goes through this.
QString fromStationBytes(QByteArrayView bytes);

// One part of a reported title (artist or track): percent-escapes decoded, then cleaned(), as
// decoding may bring in what the text did not show before ("%E2%80%AE", "%00").
std::optional<QString> decodedPart(const std::optional<QString> &part);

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

// The pieces of a title between its artist-title separators: every "-" with a blank on both sides
// when the title holds one (the blanks stay with the pieces, so "Jay-Z - Empire" gives "Jay-Z "
// and " Empire"), otherwise every "-".
QStringList hyphenPieces(const QString &title);

// BASS engine: split by hyphenPieces(); the first piece is the artist, the last the track; a title
// without "-" is the artist alone. Both parts decoded (decodedPart()).
TrackTitle splitBassTitle(const QString &title);

// Audio-stream engine: split by hyphenPieces(); the first piece is the artist, the last the track,
// so a title without "-" is both. No title at all gives neither. Both parts decoded
// (decodedPart()).
TrackTitle splitStreamTitle(const std::optional<QString> &streamTitle);

// Media-player core: bracketed parts removed, split at every " - "; the first piece is the
// artist, the last the track (the same piece without a separator). Not percent-decoded: the
// media-player engine decodes what the core hands it.
TrackTitle splitMediaPlayerTitle(const std::optional<QString> &title);

} // namespace Titles
