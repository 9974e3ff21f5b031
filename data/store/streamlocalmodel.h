#pragma once

#include "data/store/persistentmodel.h"

#include <cstddef>

class RadioStreamModel;
class FavoriteLocalModel;
using FavoriteLocalModelPtr = std::shared_ptr<FavoriteLocalModel>;

// One stream of a favourite station; `favorite` is the to-one end of the store's one relationship.
// Two stream records are equal when their `ids` are equal (both absent counts as equal).
class StreamLocalModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { Ids, CreatedAt, UpdatedAt, StationId, Bitrate, Url, IsActive, IsDefault, Type, Favorite };

    static const EntitySchema &entitySchema();

    StreamLocalModel();

    // A new stream record (not inserted) from a stream, owned by the given favourite (or none).
    static std::shared_ptr<StreamLocalModel> fromStream(const RadioStreamModel &stream,
                                                        const FavoriteLocalModelPtr &favorite);

    std::optional<QString> ids() const { return textValue(Ids); }
    void setIds(const std::optional<QString> &value) { setTextValue(Ids, value); }
    std::optional<QDateTime> created_at() const { return dateValue(CreatedAt); }
    void setCreated_at(const std::optional<QDateTime> &value) { setDateValue(CreatedAt, value); }
    std::optional<QDateTime> updated_at() const { return dateValue(UpdatedAt); }
    void setUpdated_at(const std::optional<QDateTime> &value) { setDateValue(UpdatedAt, value); }
    std::optional<QString> stationId() const { return textValue(StationId); }
    void setStationId(const std::optional<QString> &value) { setTextValue(StationId, value); }
    std::optional<qint64> bitrate() const { return integerValue(Bitrate); }
    void setBitrate(const std::optional<qint64> &value) { setIntegerValue(Bitrate, value); }
    std::optional<QString> url() const { return textValue(Url); }
    void setUrl(const std::optional<QString> &value) { setTextValue(Url, value); }
    std::optional<bool> is_active() const { return boolValue(IsActive); }
    void setIs_active(const std::optional<bool> &value) { setBoolValue(IsActive, value); }
    std::optional<bool> is_default() const { return boolValue(IsDefault); }
    void setIs_default(const std::optional<bool> &value) { setBoolValue(IsDefault, value); }
    std::optional<QString> type() const { return textValue(Type); }
    void setType(const std::optional<QString> &value) { setTextValue(Type, value); }

    // The owning favourite, or none.
    FavoriteLocalModelPtr favorite() const { return m_favorite.lock(); }
    // Moves the stream to the end of the given favourite's streams, or out of its favourite.
    void setFavorite(const FavoriteLocalModelPtr &favorite);

protected:
    QVariant relationshipValue(int index) const override;

private:
    friend class FavoriteLocalModel;
    friend class ModelContext;

    std::vector<PersistentModelPtr> relatedRecords() const override;
    void nullifyRelationships() override;
    void keepSavedRelationships() override;
    void restoreSavedRelationships() override;

    std::weak_ptr<FavoriteLocalModel> m_favorite;
    std::weak_ptr<FavoriteLocalModel> m_savedFavorite;
};

bool operator==(const StreamLocalModel &left, const StreamLocalModel &right);
size_t qHash(const StreamLocalModel &stream, size_t seed = 0);

using StreamLocalModelPtr = std::shared_ptr<StreamLocalModel>;
