/*
 * Gives the stream record its schema and keeps its one link, a weak reference to the owning
 * favourite, in step with that favourite's list of streams. setFavorite and nullifyRelationships
 * take the stream out of the old owner's list before changing the link. The link can be kept aside
 * and put back, and equality and hashing go by ids alone.
 */
#include "data/store/streamlocalmodel.h"

#include "data/store/favoritelocalmodel.h"

#include <QHashFunctions>

const EntitySchema &StreamLocalModel::entitySchema()
{
    // Built once, on first call; its factory makes empty records of this kind.
    static const EntitySchema schema{
        "StreamLocalModel",
        {
            {"ids", PropertyKind::Text},
            {"created_at", PropertyKind::Date},
            {"updated_at", PropertyKind::Date},
            {"stationId", PropertyKind::Text},
            {"bitrate", PropertyKind::Integer},
            {"url", PropertyKind::Text},
            {"is_active", PropertyKind::Bool},
            {"is_default", PropertyKind::Bool},
            {"type", PropertyKind::Text},
            {"favorite", PropertyKind::ToOne},
        },
        [] { return std::make_shared<StreamLocalModel>(); },
    };
    return schema;
}

StreamLocalModel::StreamLocalModel()
    : PersistentModel(entitySchema())
{}

void StreamLocalModel::setFavorite(const FavoriteLocalModelPtr &favorite)
{
    const FavoriteLocalModelPtr owner = m_favorite.lock();
    if (owner == favorite)
        return;
    // The favourite's list holds owning pointers, so the stream must itself be held by a
    // shared_ptr; if not, it warns and leaves the link as it was.
    const auto self = std::static_pointer_cast<StreamLocalModel>(weak_from_this().lock());
    if (!self) {
        warnNotShared();
        return;
    }
    if (owner)
        owner->detachStream(this);
    m_favorite = favorite;
    if (favorite) {
        // An unset stream list is made empty before the first append.
        if (!favorite->m_streams)
            favorite->m_streams = QList<StreamLocalModelPtr>();
        favorite->m_streams->append(self);
        favorite->noteChanged();
    }
    noteChanged();
}

QVariant StreamLocalModel::relationshipValue(int index) const
{
    // Only Favorite is a relationship here; any other index gives an empty value.
    if (index != Favorite)
        return {};
    const FavoriteLocalModelPtr owner = m_favorite.lock();
    return owner ? QVariant::fromValue(static_cast<QObject *>(owner.get())) : QVariant();
}

std::vector<PersistentModelPtr> StreamLocalModel::relatedRecords() const
{
    if (const FavoriteLocalModelPtr owner = m_favorite.lock())
        return {owner};
    return {};
}

void StreamLocalModel::nullifyRelationships()
{
    if (const FavoriteLocalModelPtr owner = m_favorite.lock()) {
        owner->detachStream(this);
        m_favorite.reset();
        noteChanged();
    }
}

void StreamLocalModel::keepSavedRelationships()
{
    m_savedFavorite = m_favorite;
}

void StreamLocalModel::restoreSavedRelationships()
{
    // Only the link is put back; the favourite's list of streams is left as it is.
    m_favorite = m_savedFavorite;
}

bool operator==(const StreamLocalModel &left, const StreamLocalModel &right)
{
    return left.ids() == right.ids();
}

size_t qHash(const StreamLocalModel &stream, size_t seed)
{
    const std::optional<QString> ids = stream.ids();
    // Presence is mixed in first, then the text, so records equal under operator== hash alike.
    seed ^= qHash(ids.has_value()) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    if (ids)
        seed ^= qHash(*ids) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    return seed;
}
