// Conversions between stored records and station records.

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/streamlocalmodel.h"

// Copies each field of a station record into a new stored favorite, with its id going into ids;
// the stream list is set empty first, and then each station stream is converted with this favorite
// passed as its owner.
FavoriteLocalModelPtr FavoriteLocalModel::fromStation(const RadioItemModel &station)
{
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setIs_active(station.is_active());
    favorite->setCreated_at(station.created_at());
    favorite->setUpdated_at(station.updated_at());
    favorite->setIds(station.id());
    favorite->setImage_is_local(station.image_is_local());
    favorite->setCountry_name(station.country_name());
    favorite->setName(station.name());
    favorite->setCode(station.code());
    favorite->setCountry(station.country());
    favorite->setCountry_image(station.country_image());
    favorite->setStreams(QList<StreamLocalModelPtr>());
    for (const RadioStreamPtr &stream : station.streams())
        StreamLocalModel::fromStream(*stream, favorite);
    favorite->setOrder(station.order());
    favorite->setModificationdate(station.modificationdate());
    favorite->setMetadata(station.metadata());
    favorite->setRegex(station.regex());
    return favorite;
}

// Copies the fields of a station stream into a new stored stream, with its id going into ids, and
// sets favorite as the stream's owner.
StreamLocalModelPtr StreamLocalModel::fromStream(const RadioStreamModel &stream,
                                                 const FavoriteLocalModelPtr &favorite)
{
    auto local = std::make_shared<StreamLocalModel>();
    local->setIds(stream.id());
    local->setCreated_at(stream.created_at());
    local->setUpdated_at(stream.updated_at());
    local->setStationId(stream.stationId());
    local->setBitrate(stream.bitrate());
    local->setUrl(stream.url());
    local->setIs_active(stream.is_active());
    local->setIs_default(stream.is_default());
    local->setType(stream.type());
    local->setFavorite(favorite);
    return local;
}

// Builds a station record from a stored favorite: a property the favorite lacks takes a default,
// which is false for flags, an empty string for texts and the current UTC time for either date, so
// a favorite stored without dates reads as created and updated now.
RadioItemPtr RadioItemModel::fromFavorite(const FavoriteLocalModel &favorite)
{
    Fields fields;
    fields.is_active = favorite.is_active().value_or(false);
    fields.created_at = favorite.created_at().value_or(QDateTime::currentDateTimeUtc());
    fields.updated_at = favorite.updated_at().value_or(QDateTime::currentDateTimeUtc());
    fields.id = favorite.ids().value_or(QString());
    fields.image_is_local = favorite.image_is_local().value_or(false);
    fields.country_name = favorite.country_name().value_or(QString());
    fields.name = favorite.name().value_or(QString());
    fields.code = favorite.code().value_or(QString());
    fields.country = favorite.country().value_or(QString());
    fields.country_image = favorite.country_image().value_or(QString());
    // order, metadata and regex are passed on as they are, with no default applied.
    fields.order = favorite.order();
    // streams() may hold no list, and then no stream is appended; a list that is present is
    // converted stream by stream, in its order.
    if (const auto &streams = favorite.streams()) {
        for (const StreamLocalModelPtr &stream : *streams)
            fields.streams.append(RadioStreamModel::fromLocalStream(*stream));
    }
    fields.metadata = favorite.metadata();
    fields.regex = favorite.regex();
    return create(std::move(fields));
}

// Uses the same defaults as fromFavorite, with a bitrate of 0 where none is stored.
RadioStreamPtr RadioStreamModel::fromLocalStream(const StreamLocalModel &stream)
{
    Fields fields;
    fields.id = stream.ids().value_or(QString());
    fields.created_at = stream.created_at().value_or(QDateTime::currentDateTimeUtc());
    fields.updated_at = stream.updated_at().value_or(QDateTime::currentDateTimeUtc());
    fields.stationId = stream.stationId().value_or(QString());
    fields.bitrate = stream.bitrate().value_or(0);
    fields.url = stream.url().value_or(QString());
    fields.is_active = stream.is_active().value_or(false);
    fields.is_default = stream.is_default().value_or(false);
    fields.type = stream.type().value_or(QString());
    return create(std::move(fields));
}

// A station the listener made is always active, has a local image and no country name, and has
// createdByUser set; order is passed on as it is.
RadioItemPtr RadioItemModel::fromUserStation(const RadioUserItemModel &station)
{
    Fields fields;
    fields.is_active = true;
    fields.created_at = station.created_at().value_or(QDateTime::currentDateTimeUtc());
    fields.updated_at = station.updated_at().value_or(QDateTime::currentDateTimeUtc());
    fields.id = station.ids().value_or(QString());
    fields.image_is_local = true;
    fields.country_name = QString();
    fields.name = station.name().value_or(QString());
    // The station gets its one stream only when stream() holds a value; an empty URL string still
    // counts as present.
    if (station.stream())
        fields.streams.append(RadioStreamModel::fromUserStation(station));
    fields.order = station.order();
    fields.createdByUser = true;
    return create(std::move(fields));
}

RadioStreamPtr RadioStreamModel::fromUserStation(const RadioUserItemModel &station)
{
    Fields fields;
    fields.id = station.ids().value_or(QString());
    // The stream takes the station's ids as both its id and its stationId, which ties it to its
    // station; for example, ids "A" gives a stream with id "A" and stationId "A".
    fields.stationId = fields.id;
    fields.created_at = station.created_at().value_or(QDateTime::currentDateTimeUtc());
    fields.updated_at = station.updated_at().value_or(QDateTime::currentDateTimeUtc());
    fields.url = station.stream().value_or(QString());
    // A user stream has no known bitrate or type, so they are 0 and an empty string; the stream is
    // active and is the station's default.
    fields.bitrate = 0;
    fields.is_active = true;
    fields.is_default = true;
    fields.type = QString();
    return create(std::move(fields));
}
