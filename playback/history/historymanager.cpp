#include "playback/history/historymanager.h"

#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"

namespace {

HistoryManager::Source sourceOf(PlayerManager *player)
{
    return {
        [player] { return player->station(); },
        [player] { return player->metadata(); },
        [player] { return player->artworkData(); },
    };
}

FetchDescriptor<HistoryModel> newestFirst(std::optional<qsizetype> limit = std::nullopt)
{
    FetchDescriptor<HistoryModel> descriptor;
    descriptor.sortBy.append(SortDescriptor<HistoryModel>(&HistoryModel::createdAt, SortOrder::Reverse));
    descriptor.fetchLimit = limit;
    return descriptor;
}

} // namespace

HistoryManager::HistoryManager(QObject *parent)
    : HistoryManager(sharedModelContainer().mainContext(), PlayerManager::shared(), parent)
{}

HistoryManager::HistoryManager(ModelContext &context, PlayerManager *player, QObject *parent)
    : HistoryManager(context, sourceOf(player), parent)
{
    connect(player, &PlayerManager::artworkDataChanged, this, &HistoryManager::artworkDataDidChange);
}

HistoryManager::HistoryManager(ModelContext &context, Source source, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_source(std::move(source))
{
    // The value present at creation is passed on like any later one.
    artworkDataDidChange();
}

HistoryManager *HistoryManager::shared()
{
    static auto *instance = new HistoryManager;
    return instance;
}

void HistoryManager::artworkDataDidChange()
{
    std::optional<ArtworkModel> artwork = m_source.artworkData();
    if (m_hasDelivered && artwork == m_lastArtwork) {
        return;
    }
    m_hasDelivered = true;
    m_lastArtwork = std::move(artwork);
    // Delivered on a later turn, where it starts the recording task on the turn after; the
    // station and track read are those current when the task runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    recordTrack();
                    trimHistory();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void HistoryManager::recordTrack()
{
    const RadioItemPtr station = m_source.station();
    if (!station) {
        return;
    }
    const PlayerMetadata metadata = m_source.metadata();
    if (metadata.artist.isEmpty() || metadata.track.isEmpty()) {
        return;
    }
    const QList<HistoryModelPtr> newest = m_context.fetch(newestFirst(1)).valueOr({});
    if (!newest.isEmpty() && newest.first()->artist() == metadata.artist &&
        newest.first()->track() == metadata.track) {
        return;
    }
    const std::optional<ArtworkModel> artwork = m_source.artworkData();
    m_context.insert(
        std::make_shared<HistoryModel>(station->name(), metadata.artist, metadata.track,
                                       artwork ? std::optional(artwork->track_view_url) : std::nullopt,
                                       artwork ? std::optional(artwork->artwork_url100) : std::nullopt));
}

void HistoryManager::trimHistory()
{
    const auto records = m_context.fetch(newestFirst());
    if (records && records.value().size() > historyLimit) {
        m_context.remove(records.value().last());
    }
    // Kept while another program holds a lock on the store, and written once it ends; a save that
    // fails otherwise is taken back by the store: the track does not enter the history.
    (void)m_context.save();
}
