/*
 * Defines the track-history record's schema and a constructor that stamps a new entry with a fresh
 * uid and the current UTC time. The schema's properties follow the Property enum order, which the
 * accessors use as indexes.
 */
#include "data/store/historymodel.h"

#include "data/store/newuid.h"

const EntitySchema &HistoryModel::entitySchema()
{
    static const EntitySchema schema{
        "HistoryModel",
        {
            {"uid", PropertyKind::Text},
            {"radioName", PropertyKind::Text},
            {"artist", PropertyKind::Text},
            {"track", PropertyKind::Text},
            {"track_view_url", PropertyKind::Text},
            {"artwork_url", PropertyKind::Text},
            {"createdAt", PropertyKind::Date},
        },
        [] { return std::make_shared<HistoryModel>(); },
    };
    return schema;
}

HistoryModel::HistoryModel()
    : PersistentModel(entitySchema())
{}

HistoryModel::HistoryModel(const std::optional<QString> &radioName, const std::optional<QString> &artist,
                           const std::optional<QString> &track, const std::optional<QString> &trackViewUrl,
                           const std::optional<QString> &artworkUrl)
    : HistoryModel()
{
    setUid(newUid());
    setRadioName(radioName);
    setArtist(artist);
    setTrack(track);
    setTrack_view_url(trackViewUrl);
    setArtwork_url(artworkUrl);
    // Taken in UTC; the store keeps dates to the millisecond, so finer precision is lost on save.
    setCreatedAt(QDateTime::currentDateTimeUtc());
}
