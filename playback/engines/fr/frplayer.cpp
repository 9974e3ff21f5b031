/*
 * Adapts FRadioPlayer to the BasePlayer interface. It becomes the core's delegate when given an
 * address, passes play and stop to it, and turns the core's load and playback states into one
 * PlayState, reported once per change. Every report to its own delegate goes through later and is
 * dropped if the delegate has changed since. While play and stop call into the core, m_inOperation
 * holds back the states the core reports, and one state is published afterwards.
 */
#include "playback/engines/fr/frplayer.h"

#include "data/util/diagnostics.h"
#include "playback/core/titles.h"

#include <QMetaObject>

using Playback::PlayState;

FRPlayer *FRPlayer::shared()
{
    static auto *instance = new FRPlayer(FRadioPlayer::shared());
    return instance;
}

FRPlayer::FRPlayer(FRadioPlayer *player, QObject *parent)
    : BasePlayer(parent)
    , m_player(player)
{}

FRPlayer::~FRPlayer()
{
    // The core outlives this object, so it stops calling it here, unless another receiver has
    // taken its place.
    if (m_player->delegate() == this)
        m_player->setDelegate(nullptr);
}

void FRPlayer::setDelegate(BasePlayerDelegate *delegate)
{
    BasePlayer::setDelegate(delegate);
    // Counting the changes voids every report already queued for the previous delegate.
    ++m_delegateChanges;
}

void FRPlayer::setVolume(float volume)
{
    // The interface's own volume stays as it is; the core keeps the value for its next player.
    m_player->setVolume(volume);
}

void FRPlayer::setURL(const QUrl &url)
{
    m_url = url;
    // The address is only stored and goes to the core on play; taking the core's delegate here
    // routes its reports to this wrapper.
    m_player->setDelegate(this);
}

void FRPlayer::play()
{
    if (!m_url)
        return;
    ++m_play;
    m_playRequested = true;
    m_inOperation = true;
    // Every play reloads the stream, since setRadioURL stops and opens anew even for the same
    // address.
    m_player->setRadioURL(m_url);
    // After a new address the core has no player until the stream loads, so this mostly does
    // nothing and autoplay starts the stream.
    m_player->play();
    m_inOperation = false;
    m_reported.reset(); // a new start always says where it stands
    publishState();
}

void FRPlayer::stop()
{
    ++m_play;
    m_playRequested = false;
    m_inOperation = true;
    m_player->stop();
    m_inOperation = false;
    m_reported.reset();
    publishState();
}

PlayState FRPlayer::audibleState() const
{
    const FRadioPlayerState state = m_player->state();
    if (state == FRadioPlayerState::error)
        return PlayState::stopped;
    const bool loading = state == FRadioPlayerState::loading;
    // Without a stream in the player nothing can be heard; one that loads for a play request
    // is on its way.
    if (!m_player->playerItem())
        return m_playRequested && loading ? PlayState::buffering : PlayState::stopped;
    switch (m_player->playbackState()) {
    case FRadioPlaybackState::playing:
        // A playing core that is loading again has run dry, which counts as buffering until it
        // keeps up.
        return loading ? PlayState::buffering : PlayState::playing;
    case FRadioPlaybackState::paused:
        return PlayState::paused;
    case FRadioPlaybackState::stopped:
        break;
    }
    return PlayState::stopped;
}

void FRPlayer::publishState()
{
    // States the core reports during play and stop are skipped, and the caller publishes once at
    // the end.
    if (m_inOperation)
        return;
    const PlayState state = audibleState();
    if (m_reported == state)
        return;
    m_reported = state;
    later([this, state] {
        if (BasePlayerDelegate *receiver = delegate())
            receiver->playerStateDidChange(state);
    });
}

void FRPlayer::reportFailureOfThisPlay()
{
    // m_play is captured, so a failure that arrives after a newer play or stop is dropped.
    later([this, play = m_play] {
        if (play == m_play)
            reportFailure();
    });
}

void FRPlayer::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work), delegateChanges = m_delegateChanges] {
            // A report queued before setDelegate was called again belongs to the previous receiver
            // and is not delivered.
            if (delegateChanges == m_delegateChanges)
                work();
        },
        Qt::QueuedConnection);
}

void FRPlayer::radioPlayerPlayerStateDidChange(FRadioPlayer *, FRadioPlayerState state)
{
    if (state == FRadioPlayerState::error) {
        m_playRequested = false; // nothing plays until the next play
        reportFailureOfThisPlay();
    }
    publishState();
}

void FRPlayer::radioPlayerPlaybackStateDidChange(FRadioPlayer *, FRadioPlaybackState state)
{
    // The core stopped on its own while a play stands: the stream ended (its server closed the
    // connection), which for a station is a break-off.
    if (state == FRadioPlaybackState::stopped && m_playRequested && !m_inOperation) {
        m_playRequested = false;
        reportFailureOfThisPlay();
    }
    publishState();
}

void FRPlayer::radioPlayerMetadataDidChange(FRadioPlayer *, const std::optional<QString> &artistName,
                                            const std::optional<QString> &trackName)
{
    const std::optional<QString> artist = Titles::decodedPart(artistName);
    const std::optional<QString> track = Titles::decodedPart(trackName);
    later([this, artist, track] {
        if (BasePlayerDelegate *receiver = delegate())
            receiver->playerMetadataDidChange(artist, track);
    });
}

void FRPlayer::radioPlayerRawMetadataDidChange(FRadioPlayer *, const std::optional<QString> &rawValue)
{
    // The raw title is only logged; the split artist and track reach the delegate through
    // radioPlayerMetadataDidChange.
    printDiagnostic(rawValue.value_or(QString()));
}

void FRPlayer::radioPlayerArtworkDidChange(FRadioPlayer *, const std::optional<QUrl> &artworkURL)
{
    // Artwork is only logged, as an empty line when it is cleared.
    printDiagnostic(artworkURL ? artworkURL->toString() : QString());
}
