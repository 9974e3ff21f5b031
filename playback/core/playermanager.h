#pragma once

#include "data/records/artworkmodel.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/typeplayer.h"
#include "playback/core/baseplayer.h"
#include "playback/core/playstate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

class MediaRemote;

// Artist and title of the current track, both trimmed; both empty when nothing is known.
struct PlayerMetadata
{
    Q_GADGET
    Q_PROPERTY(QString artist MEMBER artist)
    Q_PROPERTY(QString track MEMBER track)
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(QString statusText READ statusText)

public:
    QString artist;
    QString track;

    bool isEmpty() const { return artist.isEmpty() && track.isEmpty(); }
    // The status item's text: "artist - track" when both are known, else the name of `station`,
    // else the product name.
    QString statusText(const RadioItemPtr &station) const;
    // The same for the current station of PlayerManager::shared().
    QString statusText() const;

    friend bool operator==(const PlayerMetadata &, const PlayerMetadata &) = default;
};

// The one object that turns the choice of a station into sound: it stops every engine, resolves
// the station's stream and engine, starts it, and publishes what the engine reports. Main thread
// only; engine reports may come from any thread.
//
// Published values change on the main thread; the reactions to them (starting a station, the track
// lookup, the scrobble, the media remote's state) run on a later turn of the event loop, never
// inside the call that made the change.
class PlayerManager : public QObject, public BasePlayerDelegate
{
    Q_OBJECT
    Q_PROPERTY(RadioItemPtr station READ station WRITE setStation NOTIFY stationChanged)
    Q_PROPERTY(TypePlayer typePlayer READ typePlayer WRITE setTypePlayer NOTIFY typePlayerChanged)
    Q_PROPERTY(Playback::PlayState playStatus READ playStatus NOTIFY playStatusChanged)
    Q_PROPERTY(QString playStatusText READ playStatusText NOTIFY playStatusChanged)
    Q_PROPERTY(PlayerMetadata metadata READ metadata NOTIFY metadataChanged)
    Q_PROPERTY(std::optional<ArtworkModel> artworkData READ artworkData NOTIFY artworkDataChanged)
    Q_PROPERTY(float peakPower READ peakPower NOTIFY peakPowerChanged)
    Q_PROPERTY(std::optional<QString> currentRoute READ currentRoute WRITE setCurrentRoute NOTIFY
                   currentRouteChanged)
    Q_PROPERTY(bool isConnected READ isConnected WRITE setIsConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(StateFavorite isFavorite READ isFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(BasePlayer *player READ player NOTIFY playerChanged)

public:
    using PlayState = Playback::PlayState;
    using Metadata = PlayerMetadata;
    enum class StateFavorite { wait, yes, no };
    Q_ENUM(StateFavorite)

    // The gains (12, in dB) to apply for a station and output route.
    using EqualizerGains = std::function<QList<float>(const RadioItemPtr &, const std::optional<QString> &)>;

    // What a test may replace; empty members take the program's own.
    struct Dependencies
    {
        MediaRemote *remote = nullptr; // MediaRemote::shared()
        EqualizerGains equalizerGains; // the preset EQManager remembers for the station
    };

    static PlayerManager *shared();

    PlayerManager();
    explicit PlayerManager(Dependencies dependencies, QObject *parent = nullptr);
    ~PlayerManager() override;

    RadioItemPtr station() const { return m_station; }
    void setStation(const RadioItemPtr &station);
    TypePlayer typePlayer() const { return m_typePlayer; }
    void setTypePlayer(TypePlayer typePlayer);
    PlayState playStatus() const { return m_playStatus; }
    QString playStatusText() const { return Playback::playStateString(m_playStatus); }
    PlayState playNotificationStatus() const { return m_playNotificationStatus; }
    void setPlayNotificationStatus(PlayState state) { m_playNotificationStatus = state; }
    Metadata metadata() const { return m_metadata; }
    const std::optional<ArtworkModel> &artworkData() const { return m_artworkData; }
    float peakPower() const { return m_peakPower; }
    std::optional<QString> currentRoute() const { return m_currentRoute; }
    void setCurrentRoute(const std::optional<QString> &route);
    bool isConnected() const { return m_isConnected; }
    void setIsConnected(bool connected);
    StateFavorite isFavorite() const { return m_isFavorite; }
    // The engine in use.
    BasePlayer *player() const { return m_player; }

    // The status item's text for the current metadata and station.
    Q_INVOKABLE QString statusText() const { return m_metadata.statusText(m_station); }

    // Stops every engine, then starts the current station on its engine, when there is a station
    // with a usable stream. Ending early publishes stopped; a station whose address no engine may
    // open counts as failed (`isConnected` false).
    Q_INVOKABLE void playCurrentStation();
    // Playing or buffering: stops the engine in use; otherwise starts the current station.
    Q_INVOKABLE void togglePlayback();
    // Hands the equaliser gains remembered for the current station to the engine in use.
    Q_INVOKABLE void applyEqualizer();

    // Looks the current artist and title up at the backend and publishes the artwork record.
    void requestAppleMusicLink();
    // Asks the registered scrobbler to scrobble the current track, when automatic scrobbling is on
    // and no scrobble is under way.
    void scrobbleCurrentTrack();

    // BasePlayerDelegate; callable from any thread. A report made before the latest choice or start
    // of a station belongs to what played before and is dropped.
    void playerStateDidChange(Playback::PlayState state) override;
    void playerMetadataDidChange(const std::optional<QString> &artist,
                                 const std::optional<QString> &track) override;
    // The current station failed to open, broke off or ended: `isConnected` turns false until the
    // next start or choice, and its track and cover are cleared.
    void playerDidFail() override;

signals:
    void stationChanged();
    void typePlayerChanged();
    void playStatusChanged();
    void metadataChanged();
    void artworkDataChanged();
    void peakPowerChanged();
    void currentRouteChanged();
    void isConnectedChanged();
    void isFavoriteChanged();
    void playerChanged();
    // An engine was asked to play the current station: every start, a restart included.
    void stationStarted();
    // The current station could not be played or broke off (`isConnected` turns false, or stays
    // so); `played` says whether it had played since its latest start.
    void stationFailed(bool played);
    // The current station played for the first time since its latest start.
    void stationPlayed();
    // The listener stopped the station (play/pause, or the media keys' pause).
    void stoppedByListener();

private:
    void setupRemoteCommands();
    void subscribe();
    void later(std::function<void()> work);
    void deliverStation(const RadioItemPtr &station);
    void handleConnectionChange(bool connected);
    void applyNowPlaying(PlayState state);
    void setPlayStatus(PlayState state);
    void setMetadata(const Metadata &metadata);
    void setArtworkData(const std::optional<ArtworkModel> &artwork);
    // Clears the track, its cover and any lookup of them still under way.
    void clearTrack();
    void stopByListener();
    void usePlayer(BasePlayer *player);
    void endStartEarly();
    void failStart();
    // The station failed: the track goes and the connection counts as lost.
    void fail();
    // A start or the choice of another station: the connection counts as there again.
    void markConnected();
    // Runs `work` on the main thread on a later turn, unless a new attempt began meanwhile or
    // the report comes while another station waits for its start.
    void laterForAttempt(std::function<void()> work);
    QList<float> equalizerGains() const;

    MediaRemote *m_remote;
    EqualizerGains m_equalizerGains;

    RadioItemPtr m_station;
    TypePlayer m_typePlayer;
    PlayState m_playStatus = PlayState::stopped;
    PlayState m_playNotificationStatus = PlayState::stopped;
    Metadata m_metadata;
    std::optional<ArtworkModel> m_artworkData;
    float m_peakPower = 0;
    std::optional<QString> m_currentRoute;
    bool m_isConnected = true;
    StateFavorite m_isFavorite = StateFavorite::no;
    BasePlayer *m_player = nullptr;

    // The address the engine was last asked to play.
    std::optional<QUrl> m_startedAddress;
    // Last station passed on to the start procedure, to drop repeats of the same station.
    bool m_stationDelivered = false;
    RadioItemPtr m_deliveredStation;
    // Each lookup gets the next number; only the latest one may publish its answer.
    quint64 m_lookupGeneration = 0;
    // Bumped by every start of an engine, every refused start and every choice of another station:
    // an engine's report made before it is dropped. Engines report from any thread.
    std::atomic<quint64> m_attempt = 0;
    // The engine said it plays since the latest start; main thread only.
    bool m_playedSinceStart = false;
    // Another station was chosen and the start procedure has not run yet: the engine in use still
    // plays the previous one, and what it reports is not heard.
    std::atomic<bool> m_deafUntilStart = false;
};
