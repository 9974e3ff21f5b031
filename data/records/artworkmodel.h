#pragma once

#include "data/json/jsoncoding.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <cstddef>
#include <optional>

// The answer of the artwork and track lookup for the current artist and title. Decoded only.
// Every key is required except "video_preview_url" (missing or null: absent).
struct ArtworkModel
{
    QString text_color2;
    QString collection_name;
    QString text_color3;
    QString text_color1;
    qint64 track_id = 0;
    QString preview_url;
    QString track_view_url; // the track's page in the music store
    QString artwork_url100; // cover address; "{w}x{h}" stands for the wanted size
    QString artist_name;
    QString primary_genre_name;
    QString track_name;
    QString bg_color;
    QString text_color4;
    std::optional<QString> video_preview_url; // animated cover

    static DecodeResult<ArtworkModel> decode(const QJsonValue &value, const JSONDecoder &decoder);

    // The decimal text of track_id.
    QString id() const { return QString::number(track_id); }

    bool operator==(const ArtworkModel &) const = default;
};

size_t qHash(const ArtworkModel &artwork, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(ArtworkModel)
