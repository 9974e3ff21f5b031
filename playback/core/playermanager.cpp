#include "playback/core/playermanager.h"

#include "data/json/jsoncoding.h"
#include "data/net/backendurl.h"
#include "data/net/httpdiagnostics.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"
#include "data/util/diagnostics.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/ownstationfollower.h"
#include "playback/core/playerregistry.h"
#include "playback/core/streamresolver.h"
#include "playback/core/trackscrobbler.h"
#include "playback/engines/builtinengines.h"
#include "playback/eq/eqmanager.h"

#include <QPointer>
#include <utility>

namespace {

// Shown in the status item when there is neither a track nor a station.
const QString productName = QStringLiteral("Pellarin");

QList<float> rememberedEqualizerGains(const RadioItemPtr &station, const std::optional<QString> &route)
{
    return EQManager::shared()->presetForStation(station, route).gains();
}

float engineVolume(double settingValue)
{
    return static_cast<float>(settingValue / 100.0);
}

// Only addresses of the web are handed to an engine. Catalogues hold addresses with blanks around
// them and with characters such as " " or "|" that an address must carry percent-encoded; those
// are read tolerantly (trimmed, the characters encoded, existing escapes kept).
std::optional<QUrl> streamAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

MediaRemote::PlaybackState nowPlayingState(Playback::PlayState state)
{
    switch (state) {
    case Playback::PlayState::playing:
    case Playback::PlayState::buffering:
        return MediaRemote::PlaybackState::playing;
    case Playback::PlayState::paused:
    case Playback::PlayState::stopped:
        break;
    }
    // A stopped radio shows as paused, so the play control stays offered.
    return MediaRemote::PlaybackState::paused;
}

} // namespace

QString PlayerMetadata::statusText(const RadioItemPtr &station) const
{
    if (!artist.isEmpty() && !track.isEmpty())
        return artist + QStringLiteral(" - ") + track;
    return station ? station->name() : productName;
}

QString PlayerMetadata::statusText() const
{
    return statusText(PlayerManager::shared()->station());
}

PlayerManager *PlayerManager::shared()
{
    static PlayerManager *const instance = [] {
        registerBuiltInEngines();
        auto *created = new PlayerManager();
        new OwnStationFollower(created, RadioUserDefaults::shared(), &sharedModelContainer().mainContext(),
                               created);
        return created;
    }();
    return instance;
}

PlayerManager::PlayerManager()
    : PlayerManager(Dependencies{})
{}

PlayerManager::PlayerManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_remote(dependencies.remote ? dependencies.remote : MediaRemote::shared())
    , m_equalizerGains(dependencies.equalizerGains ? std::move(dependencies.equalizerGains)
                                                   : EqualizerGains(rememberedEqualizerGains))
    , m_typePlayer(RadioUserDefaults::shared()->type_player())
    , m_player(PlayerRegistry::engine(m_typePlayer))
{
    setupRemoteCommands();
    subscribe();
}

PlayerManager::~PlayerManager()
{
    // Engines outlive the controller; leave none of them pointing at it.
    for (TypePlayer type : allTypePlayers()) {
        BasePlayer *engine = PlayerRegistry::engine(type);
        if (engine->delegate() == this)
            engine->setDelegate(nullptr);
    }
    if (m_player && m_player->delegate() == this)
        m_player->setDelegate(nullptr);
}

void PlayerManager::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void PlayerManager::setupRemoteCommands()
{
    const QPointer<PlayerManager> self(this);
    m_remote->addHandler(MediaRemote::Command::play, [self] {
        if (self)
            self->playCurrentStation();
    });
    m_remote->addHandler(MediaRemote::Command::pause, [self] {
        if (self)
            self->stopByListener();
    });
    m_remote->addHandler(MediaRemote::Command::togglePlayPause, [self] {
        if (self)
            self->togglePlayback();
    });
}

void PlayerManager::subscribe()
{
    RadioUserDefaults *settings = RadioUserDefaults::shared();

    // 1. Volume, starting with the current value.
    const auto applyVolume = [this](double value) {
        later([this, value] { m_player->setVolume(engineVolume(value)); });
    };
    connect(settings, &RadioUserDefaults::player_volumeChanged, this,
            [settings, applyVolume] { applyVolume(settings->player_volume()); });
    applyVolume(settings->player_volume());

    // 2. The engine setting, from its next change on.
    connect(settings, &RadioUserDefaults::type_playerChanged, this, [this, settings] {
        const TypePlayer type = settings->type_player();
        later([this, type] { setTypePlayer(type); });
    });

    // 3. The engine choice: restart on it.
    connect(this, &PlayerManager::typePlayerChanged, this,
            [this] { later([this] { playCurrentStation(); }); });

    // 4. The station, starting with the current one; the same station again starts nothing.
    deliverStation(m_station);

    // 5. The connection: resume what the drop interrupted.
    connect(this, &PlayerManager::isConnectedChanged, this, [this] {
        const bool connected = m_isConnected;
        later([this, connected] { handleConnectionChange(connected); });
    });

    // 6. Each new track: look it up, then maybe scrobble it.
    const auto onTrack = [this] {
        later([this] {
            requestAppleMusicLink();
            scrobbleCurrentTrack();
        });
    };
    connect(this, &PlayerManager::metadataChanged, this, onTrack);
    onTrack();

    // 7. The media remote's playback state follows the play state.
    const auto onPlayStatus = [this] {
        const PlayState state = m_playStatus;
        later([this, state] { applyNowPlaying(state); });
    };
    connect(this, &PlayerManager::playStatusChanged, this, onPlayStatus);
    onPlayStatus();
}

void PlayerManager::setStation(const RadioItemPtr &station)
{
    if (!sameStation(m_station, station)) {
        // Nothing of the previous station may stay next to the new one's name, not even for the
        // turn until its start: its track, its cover, its failure and its engine's late reports.
        m_deafUntilStart = true;
        ++m_attempt;
        markConnected();
        clearTrack();
    }
    if (station != m_station) {
        m_station = station;
        emit stationChanged();
    }
    deliverStation(station);
}

void PlayerManager::deliverStation(const RadioItemPtr &station)
{
    if (m_stationDelivered && sameStation(m_deliveredStation, station))
        return;
    m_stationDelivered = true;
    m_deliveredStation = station;
    later([this] { playCurrentStation(); });
}

void PlayerManager::setTypePlayer(TypePlayer typePlayer)
{
    if (m_typePlayer == typePlayer)
        return;
    m_typePlayer = typePlayer;
    emit typePlayerChanged();
}

void PlayerManager::setCurrentRoute(const std::optional<QString> &route)
{
    if (m_currentRoute == route)
        return;
    m_currentRoute = route;
    emit currentRouteChanged();
}

void PlayerManager::setIsConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged();
}

void PlayerManager::setPlayStatus(PlayState state)
{
    if (m_playStatus == state)
        return;
    m_playStatus = state;
    emit playStatusChanged();
}

void PlayerManager::setMetadata(const Metadata &metadata)
{
    if (m_metadata == metadata)
        return;
    m_metadata = metadata;
    emit metadataChanged();
}

void PlayerManager::setArtworkData(const std::optional<ArtworkModel> &artwork)
{
    if (m_artworkData == artwork)
        return;
    m_artworkData = artwork;
    emit artworkDataChanged();
}

void PlayerManager::clearTrack()
{
    ++m_lookupGeneration; // a lookup still under way answers for the track that went
    setMetadata({});
    setArtworkData(std::nullopt);
}

void PlayerManager::usePlayer(BasePlayer *player)
{
    if (m_player == player)
        return;
    m_player = player;
    emit playerChanged();
}

void PlayerManager::endStartEarly()
{
    // Every engine was stopped without a delegate to hear it, so say it here; otherwise the last
    // state (often playing) would stay and toggling could not start again.
    setPlayStatus(PlayState::stopped);
}

void PlayerManager::failStart()
{
    ++m_attempt;
    m_playedSinceStart = false;
    endStartEarly();
    fail();
}

void PlayerManager::fail()
{
    // What the stream said of its track and cover is no longer heard.
    clearTrack();
    setIsConnected(false);
    emit stationFailed(m_playedSinceStart);
}

void PlayerManager::markConnected()
{
    // This start takes the place of the one a returning connection would make.
    m_playNotificationStatus = PlayState::stopped;
    setIsConnected(true);
}

void PlayerManager::laterForAttempt(std::function<void()> work)
{
    if (m_deafUntilStart)
        return;
    const quint64 attempt = m_attempt.load();
    QMetaObject::invokeMethod(
        this,
        [this, attempt, work = std::move(work)] {
            if (attempt == m_attempt.load())
                work();
        },
        Qt::QueuedConnection);
}

void PlayerManager::playCurrentStation()
{
    m_player->setDelegate(nullptr);
    for (TypePlayer type : {TypePlayer::asPlayer, TypePlayer::frPlayer, TypePlayer::cbPlayer})
        PlayerRegistry::engine(type)->stop();
    m_deafUntilStart = false;

    if (!m_station) {
        markConnected();
        return endStartEarly();
    }
    const RadioStreamPtr stream = StreamResolver::selectedStream(m_station);
    if (!stream)
        return endStartEarly();
    const std::optional<QUrl> address = streamAddress(stream->url());
    if (!address) {
        printDiagnostic(QStringLiteral("### not a playable http or https address: \"") + stream->url() +
                        QLatin1Char('"'));
        return failStart();
    }
    printDiagnostic(QStringLiteral("### ") + HttpDiagnostics::maskedUrl(*address).toString());

    RadioUserDefaults *settings = RadioUserDefaults::shared();
    const std::optional<TypePlayer> stationChoice = settings->stationPlayerType(m_station->id());
    if (stationChoice && *stationChoice != m_typePlayer)
        return setTypePlayer(*stationChoice); // the engine subscription starts it on a later turn
    if (!stationChoice && m_typePlayer != settings->type_player())
        return setTypePlayer(settings->type_player());

    printDiagnostic(QStringLiteral("##") + typePlayerString(m_typePlayer));
    ++m_attempt; // what the engines said of an earlier start is no longer heard
    m_playedSinceStart = false;
    markConnected();
    // Another address is another stream: what the previous one said of its track is not this one's.
    if (m_startedAddress != *address)
        clearTrack();
    m_startedAddress = *address;
    usePlayer(PlayerRegistry::engine(m_typePlayer));
    m_player->setDelegate(this);
    m_player->setCustomMetadata(m_station->metadata(), m_station->regex());
    m_player->setURL(*address);
    m_player->play();
    m_player->setVolume(engineVolume(settings->player_volume()));
    applyEqualizer();
    emit stationStarted();
}

void PlayerManager::togglePlayback()
{
    if (m_playStatus == PlayState::playing || m_playStatus == PlayState::buffering) {
        stopByListener();
        return;
    }
    playCurrentStation();
}

void PlayerManager::stopByListener()
{
    m_player->stop();
    m_playNotificationStatus = PlayState::stopped;
    emit stoppedByListener();
}

QList<float> PlayerManager::equalizerGains() const
{
    return m_equalizerGains(m_station, m_currentRoute);
}

void PlayerManager::applyEqualizer()
{
    m_player->setEqualizerPresset(equalizerGains());
}

void PlayerManager::handleConnectionChange(bool connected)
{
    if (m_playStatus == PlayState::playing && !connected)
        m_playNotificationStatus = PlayState::playing;
    if (connected && m_playNotificationStatus == PlayState::playing)
        playCurrentStation();
    printDiagnostic(QStringLiteral("## %1 %2")
                        .arg(connected ? QStringLiteral("true") : QStringLiteral("false"),
                             Playback::playStateString(m_playStatus)));
}

void PlayerManager::applyNowPlaying(PlayState state)
{
    m_remote->setPlaybackState(nowPlayingState(state));
}

void PlayerManager::playerStateDidChange(Playback::PlayState state)
{
    printDiagnostic(QString());
    laterForAttempt([this, state] {
        const bool firstPlay = state == PlayState::playing && !std::exchange(m_playedSinceStart, true);
        setPlayStatus(state);
        if (firstPlay)
            emit stationPlayed();
    });
}

void PlayerManager::playerMetadataDidChange(const std::optional<QString> &artist,
                                            const std::optional<QString> &track)
{
    laterForAttempt([this, artist, track] {
        setMetadata({artist.value_or(QString()).trimmed(), track.value_or(QString()).trimmed()});
    });
}

void PlayerManager::playerDidFail()
{
    printDiagnostic(QStringLiteral("### the station failed"));
    laterForAttempt([this] { fail(); });
}

void PlayerManager::requestAppleMusicLink()
{
    const quint64 generation = ++m_lookupGeneration;
    const Metadata requested = m_metadata;
    if (requested.track.isEmpty() || requested.artist.isEmpty()) {
        setArtworkData(std::nullopt);
        return;
    }

    HttpRequest request = HttpRequest::get(backendAddress(QStringLiteral("/am/ru/track")));
    request.query(QStringLiteral("track"), requested.track)
        .query(QStringLiteral("artist"), requested.artist)
        .validate()
        .printAsCurl();
    sharedHTTPSession().sendDecoding<ArtworkModel>(
        request, JSONDecoder(), this,
        [this, generation, requested](const HttpResponse<ArtworkModel> &response) {
            printDiagnostic(response.debugDescription());
            // An answer for a track that is no longer current must not replace the current one's.
            if (generation != m_lookupGeneration || requested != m_metadata)
                return;
            setArtworkData(response.valueOrNone());
        });
}

void PlayerManager::scrobbleCurrentTrack()
{
    if (!RadioUserDefaults::shared()->auto_scrobbling())
        return;
    if (m_metadata.isEmpty())
        return;
    TrackScrobbler *scrobbler = TrackScrobbler::registered();
    if (!scrobbler || scrobbler->stateScrobling() != TrackScrobbler::ScroblingState::none)
        return;
    scrobbler->scrobbleTrack(m_metadata.artist, m_metadata.track);
}
