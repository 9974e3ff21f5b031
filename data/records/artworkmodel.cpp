/*
 * Decodes the artwork and track lookup answer into an ArtworkModel and hashes it. Each text is
 * bounded through BackendText by what it holds: colours and codes are cut, names are cleaned and
 * cut, and addresses are kept whole or dropped. The hash takes in every field that the defaulted
 * equality compares, so equal records hash alike.
 */
#include "data/records/artworkmodel.h"

#include "data/records/backendtext.h"

DecodeResult<ArtworkModel> ArtworkModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        ArtworkModel artwork;
        // Colour texts go through code(), which cuts them to codeLength (128) UTF-16 units without
        // cleaning them.
        artwork.text_color2 = BackendText::code(reader.required<QString>(QStringLiteral("text_color2")));
        artwork.collection_name =
            BackendText::name(reader.required<QString>(QStringLiteral("collection_name")));
        artwork.text_color3 = BackendText::code(reader.required<QString>(QStringLiteral("text_color3")));
        artwork.text_color1 = BackendText::code(reader.required<QString>(QStringLiteral("text_color1")));
        // Read as a number; id() turns it into its decimal text, so 12345 gives "12345".
        artwork.track_id = reader.required<qint64>(QStringLiteral("track_id"));
        // An address longer than addressLength (8192 units) becomes an empty text rather than a
        // shortened one.
        artwork.preview_url = BackendText::address(reader.required<QString>(QStringLiteral("preview_url")));
        artwork.track_view_url =
            BackendText::address(reader.required<QString>(QStringLiteral("track_view_url")));
        artwork.artwork_url100 =
            BackendText::address(reader.required<QString>(QStringLiteral("artwork_url100")));
        artwork.artist_name = BackendText::name(reader.required<QString>(QStringLiteral("artist_name")));
        artwork.primary_genre_name =
            BackendText::name(reader.required<QString>(QStringLiteral("primary_genre_name")));
        artwork.track_name = BackendText::name(reader.required<QString>(QStringLiteral("track_name")));
        artwork.bg_color = BackendText::code(reader.required<QString>(QStringLiteral("bg_color")));
        artwork.text_color4 = BackendText::code(reader.required<QString>(QStringLiteral("text_color4")));
        // The optional overload of address(): a missing or null key stays absent, and an address
        // over 8192 units also becomes absent instead of empty.
        artwork.video_preview_url =
            BackendText::address(reader.ifPresent<QString>(QStringLiteral("video_preview_url")));
        return artwork;
    });
}

size_t qHash(const ArtworkModel &artwork, size_t seed) noexcept
{
    // The presence flag is hashed beside value_or(QString()), so an absent video address and an
    // empty one hash differently, just as operator== tells them apart.
    return qHashMulti(seed, artwork.text_color2, artwork.collection_name, artwork.text_color3,
                      artwork.text_color1, artwork.track_id, artwork.preview_url, artwork.track_view_url,
                      artwork.artwork_url100, artwork.artist_name, artwork.primary_genre_name,
                      artwork.track_name, artwork.bg_color, artwork.text_color4,
                      artwork.video_preview_url.has_value(), artwork.video_preview_url.value_or(QString()));
}
