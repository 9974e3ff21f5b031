/*
 * Implements the favourite station record and the to-many end of its link to stream records. Each
 * change keeps both ends in step: a stream's m_favorite and this record's m_streams are updated
 * together, and every record whose stored row changes is marked with noteChanged. setStreams and
 * appendStream need the record to be owned by a shared_ptr, because streams are given a pointer
 * from weak_from_this. The store reaches the list through relatedRecords, relationshipValue and
 * nullifyRelationships, and through a keep/restore pair that snapshots m_streams and puts it back.
 */
#include "data/store/favoritelocalmodel.h"

#include "data/store/streamlocalmodel.h"

const EntitySchema &FavoriteLocalModel::entitySchema()
{
    static const EntitySchema schema{
        "FavoriteLocalModel",
        {
            {"is_active", PropertyKind::Bool},
            {"created_at", PropertyKind::Date},
            {"updated_at", PropertyKind::Date},
            {"ids", PropertyKind::Text},
            {"image_is_local", PropertyKind::Bool},
            {"country_name", PropertyKind::Text},
            {"name", PropertyKind::Text},
            {"code", PropertyKind::Text},
            {"country", PropertyKind::Text},
            {"country_image", PropertyKind::Text},
            {"streams", PropertyKind::ToMany},
            {"order", PropertyKind::Integer},
            {"modificationdate", PropertyKind::Date},
            {"metadata", PropertyKind::Text},
            {"regex", PropertyKind::Text},
            {"typemetadata", PropertyKind::Text},
        },
        [] { return std::make_shared<FavoriteLocalModel>(); },
    };
    return schema;
}

FavoriteLocalModel::FavoriteLocalModel()
    : PersistentModel(entitySchema())
{}

FavoriteLocalModel::~FavoriteLocalModel() = default;

void FavoriteLocalModel::setStreams(const std::optional<QList<StreamLocalModelPtr>> &streams)
{
    // The lock is empty when no shared_ptr owns this record, for example one built on the stack;
    // then nothing is changed.
    const auto self = std::static_pointer_cast<FavoriteLocalModel>(weak_from_this().lock());
    if (!self) {
        warnNotShared();
        return;
    }
    QList<StreamLocalModelPtr> kept;
    if (streams) {
        // Nulls and duplicates are dropped, so [a, null, a, b] keeps [a, b].
        for (const StreamLocalModelPtr &stream : *streams) {
            if (stream && !kept.contains(stream))
                kept.append(stream);
        }
    }
    const QList<StreamLocalModelPtr> previous = m_streams.value_or(QList<StreamLocalModelPtr>());
    // Streams left out of the new list lose their favourite and are marked, so the cleared link is
    // saved.
    for (const StreamLocalModelPtr &stream : previous) {
        if (!kept.contains(stream)) {
            stream->m_favorite.reset();
            stream->noteChanged();
        }
    }
    for (const StreamLocalModelPtr &stream : kept) {
        const FavoriteLocalModelPtr owner = stream->favorite();
        // A stream owned by another favourite is first taken out of that favourite's list, so it
        // does not stay in two lists.
        if (owner && owner != self)
            owner->detachStream(stream.get());
        stream->m_favorite = self;
    }
    // An absent argument leaves the list absent, not empty, though the old members were already
    // released above.
    m_streams = streams ? std::optional(kept) : std::nullopt;
    noteChanged();
    // Positions are written from the list, so every member is due for the next save.
    for (const StreamLocalModelPtr &stream : kept)
        stream->noteChanged();
}

void FavoriteLocalModel::appendStream(const StreamLocalModelPtr &stream)
{
    const auto self = std::static_pointer_cast<FavoriteLocalModel>(weak_from_this().lock());
    // Goes through the stream's setFavorite; a null stream is ignored.
    if (!self)
        warnNotShared();
    else if (stream)
        stream->setFavorite(self);
}

void FavoriteLocalModel::detachStream(StreamLocalModel *stream)
{
    if (!m_streams)
        return;
    // Matches by raw pointer, because the caller holds only a raw pointer to the stream.
    const qsizetype removed =
        m_streams->removeIf([stream](const StreamLocalModelPtr &member) { return member.get() == stream; });
    if (removed == 0)
        return;
    noteChanged();
    // The remaining members are marked because their stored positions shift after a removal.
    for (const StreamLocalModelPtr &member : std::as_const(*m_streams))
        member->noteChanged();
}

QVariant FavoriteLocalModel::relationshipValue(int index) const
{
    // Any other index, or an absent list, gives an invalid QVariant.
    if (index != Streams || !m_streams)
        return {};
    QVariantList list;
    for (const StreamLocalModelPtr &stream : *m_streams)
        list.append(QVariant::fromValue(static_cast<QObject *>(stream.get())));
    return list;
}

std::vector<PersistentModelPtr> FavoriteLocalModel::relatedRecords() const
{
    std::vector<PersistentModelPtr> related;
    if (m_streams) {
        for (const StreamLocalModelPtr &stream : *m_streams)
            related.push_back(stream);
    }
    return related;
}

void FavoriteLocalModel::nullifyRelationships()
{
    if (!m_streams || m_streams->isEmpty())
        return;
    // The copy is taken because m_streams is cleared before the loop. The list ends empty, not
    // absent.
    const QList<StreamLocalModelPtr> former = *m_streams;
    m_streams->clear();
    for (const StreamLocalModelPtr &stream : former) {
        stream->m_favorite.reset();
        stream->noteChanged();
    }
    noteChanged();
}

void FavoriteLocalModel::keepSavedRelationships()
{
    // Only the list is copied, not the streams' back pointers, so restoring it leaves every
    // stream's m_favorite as it is.
    m_savedStreams = m_streams;
}

void FavoriteLocalModel::restoreSavedRelationships()
{
    m_streams = m_savedStreams;
}
