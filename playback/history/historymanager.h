#pragma once

#include "data/records/artworkmodel.h"
#include "data/records/radioitemmodel.h"
#include "playback/core/playermanager.h"

#include <QObject>
#include <functional>
#include <optional>

class ModelContext;

// Keeps the list of played tracks: each time the track lookup's answer changes, the current
// station, artist and title (with the lookup's link and artwork address) become a HistoryModel
// record. At most `historyLimit` records are kept; the oldest go first.
class HistoryManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int historyLimit = 1000;

    // What the history reads of the player controller when it records a track.
    struct Source
    {
        std::function<RadioItemPtr()> station;
        std::function<PlayerMetadata()> metadata;
        std::function<std::optional<ArtworkModel>()> artworkData;
    };

    // Records from PlayerManager::shared() into the shared store.
    explicit HistoryManager(QObject *parent = nullptr);
    // Records from `player` into `context`.
    HistoryManager(ModelContext &context, PlayerManager *player, QObject *parent = nullptr);
    // Records from `source` into `context`; the caller reports changes with artworkDataDidChange().
    HistoryManager(ModelContext &context, Source source, QObject *parent = nullptr);

    static HistoryManager *shared();

    // The lookup's answer may have changed. A value equal to the last one passed on is dropped;
    // any other one records the track and trims the history on a later turn of the event loop.
    void artworkDataDidChange();

    // Adds a record for the current track unless there is no station, the artist or title is
    // empty, or the newest record already holds this artist and title.
    void recordTrack();
    // Deletes the oldest record when there are more than historyLimit, then saves the store.
    void trimHistory();

private:
    ModelContext &m_context;
    Source m_source;
    bool m_hasDelivered = false;
    std::optional<ArtworkModel> m_lastArtwork;
};
