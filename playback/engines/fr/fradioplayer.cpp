/*
 * Plays one radio stream at a time through the gstplayer types. setRadioURL stops and releases the
 * old stream and player, then opens a MediaStream and loads it as m_loadingItem. onLoaded checks
 * that this stream is still the one loading and is playable, then passes it to setupPlayer, which
 * creates the MediaPlayer and makes the stream the player item. playerItemDidChange moves the
 * observation from the last item to the new one, clears the title, and starts playback when
 * autoplay is on. Signals from the current item set the load state, and each change of load or
 * playback state is emitted, then told to the delegate.
 */
#include "playback/engines/fr/fradioplayer.h"

#include "data/util/diagnostics.h"
#include "playback/core/enginequit.h"
#include "playback/core/titles.h"

#include <QCoreApplication>
#include <QMetaObject>

using gstplayer::MediaPlayer;
using gstplayer::MediaStream;

// The empty string is reached only for a value outside the cases, such as one cast from an
// unchecked integer.
QString description(FRadioPlayerState state)
{
    switch (state) {
    case FRadioPlayerState::urlNotSet:
        return QStringLiteral("URL is not set");
    case FRadioPlayerState::readyToPlay:
        return QStringLiteral("Ready to play");
    case FRadioPlayerState::loading:
        return QStringLiteral("Loading");
    case FRadioPlayerState::loadingFinished:
        return QStringLiteral("Loading finished");
    case FRadioPlayerState::error:
        return QStringLiteral("Error");
    }
    return QString();
}

QString description(FRadioPlaybackState state)
{
    switch (state) {
    case FRadioPlaybackState::playing:
        return QStringLiteral("Player is playing");
    case FRadioPlaybackState::paused:
        return QStringLiteral("Player is paused");
    case FRadioPlaybackState::stopped:
        return QStringLiteral("Player is stopped");
    }
    return QString();
}

std::optional<FRadioPlayerState> fradioPlayerStateFromRaw(int raw)
{
    // The bounds are the first and last enumerators, so this holds only while the values run
    // without gaps, 0 to 4 here; for example, 5 or -1 gives none.
    if (raw < int(FRadioPlayerState::urlNotSet) || raw > int(FRadioPlayerState::error))
        return std::nullopt;
    return FRadioPlayerState(raw);
}

std::optional<FRadioPlaybackState> fradioPlaybackStateFromRaw(int raw)
{
    if (raw < int(FRadioPlaybackState::playing) || raw > int(FRadioPlaybackState::stopped))
        return std::nullopt;
    return FRadioPlaybackState(raw);
}

FRadioPlayer *FRadioPlayer::shared()
{
    // Created on the first call and never deleted, so it relies on shutdown from aboutToQuit to
    // end the stream threads.
    static auto *instance = new FRadioPlayer();
    return instance;
}

FRadioPlayer::FRadioPlayer(gstplayer::AudioOutput output, QObject *parent)
    : QObject(parent)
    , m_output(output)
{
    // Without an application object no quit is heard, and shutdown has to be called by hand.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &FRadioPlayer::shutdown);
}

FRadioPlayer::~FRadioPlayer()
{
    m_delegate = nullptr;
    // Cut before the members are destroyed, so the last item's signals no longer reach this object
    // while it is torn down.
    if (m_lastPlayerItem)
        disconnect(m_lastPlayerItem.get(), nullptr, this, nullptr);
}

std::optional<float> FRadioPlayer::volume() const
{
    if (!m_player)
        return std::nullopt;
    return float(m_player->volume());
}

void FRadioPlayer::setVolume(float volume)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is ignored too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return;
    // Kept even when there is a player, so a player created later by setupPlayer starts at this
    // volume.
    m_volume = volume;
    if (m_player)
        m_player->setVolume(volume);
}

void FRadioPlayer::setRadioURL(const std::optional<QUrl> &url)
{
    // After shutdown no stream is opened, since shutdown returns at once on a second call and
    // would not close its threads.
    if (m_shutDown)
        return;
    m_radioURL = url;
    radioURLDidChange();
}

void FRadioPlayer::radioURLDidChange()
{
    // The old stream, including one still loading, is stopped and released before the new one is
    // created.
    stop();
    dropPlayer();

    if (!m_radioURL)
        return setState(FRadioPlayerState::urlNotSet);
    setState(FRadioPlayerState::loading);

    gstplayer::MediaStreamOptions options;
    options.output = m_output;
    // Read here, so a change of the time-out applies from the next address on.
    options.openTimeout = m_openTimeout;
    if (m_httpHeaderFields)
        options.httpHeaders = *m_httpHeaderFields;
    std::unique_ptr<MediaStream> stream = MediaStream::create(*m_radioURL, std::move(options));
    // A stream that cannot be opened for this address leaves the player in the error state.
    if (!stream) {
        printDiagnostic(QStringLiteral("FRadioPlayer: cannot open ") + m_radioURL->toString());
        return failLoading();
    }
    // The stream is kept as m_loadingItem, which stop or a newer address resets, and its raw
    // pointer is captured so onLoaded can recognize this load.
    m_loadingItem = MediaPlayer::share(std::move(stream));
    MediaStream *loading = m_loadingItem.get();
    connect(loading, &MediaStream::loaded, this,
            [this, loading](bool playable) { onLoaded(loading, playable); });
    loading->load();
}

void FRadioPlayer::onLoaded(MediaStream *stream, bool playable)
{
    if (!m_loadingItem || m_loadingItem.get() != stream)
        return; // an address that was replaced meanwhile
    // Taking the stream out of m_loadingItem ends the load, and the disconnect keeps a repeated
    // loaded signal from reaching here.
    std::shared_ptr<MediaStream> loaded = std::move(m_loadingItem);
    disconnect(stream, &MediaStream::loaded, this, nullptr);
    if (!playable) {
        printDiagnostic(QStringLiteral("FRadioPlayer: not playable: ") + stream->errorString());
        return failLoading();
    }
    setupPlayer(std::move(loaded));
}

void FRadioPlayer::failLoading()
{
    // The error state is set last, so the delegate hears it after the stopped playback state.
    stop();
    dropPlayer();
    setState(FRadioPlayerState::error);
}

void FRadioPlayer::dropPlayer()
{
    m_loadingItem.reset();
    m_playerItem.reset();
    // With m_playerItem already null, this pauses and disconnects the last item and clears the
    // title before the player is released.
    playerItemDidChange();
    m_lastPlayerItem.reset();
    m_player.reset();
}

void FRadioPlayer::setupPlayer(std::shared_ptr<MediaStream> stream)
{
    if (!m_player) {
        m_player = std::make_unique<MediaPlayer>();
        m_player->setVolume(m_volume);
    }
    m_playerItem = std::move(stream);
    playerItemDidChange();

    // What the stream announced while it loaded is the title in force now.
    if (m_playerItem) {
        connect(m_playerItem.get(), &MediaStream::titleChanged, this,
                [this](const QString &title) { timedMetadataDidChange(title); });
        if (const std::optional<QString> title = m_playerItem->currentTitle()) {
            // Delivered on a later turn, after the title that playerItemDidChange cleared, and
            // only if the item is still current; the weak pointer keeps the queued call from
            // holding the stream.
            const std::weak_ptr<MediaStream> item = m_playerItem;
            QMetaObject::invokeMethod(
                this,
                [this, item, title] {
                    if (const auto current = item.lock(); current && current == m_playerItem)
                        timedMetadataDidChange(title);
                },
                Qt::QueuedConnection);
        }
    }
}

void FRadioPlayer::playerItemDidChange()
{
    // m_lastPlayerItem is the item this object observes and m_playerItem the one it should
    // observe; the work below runs only when they differ.
    const std::shared_ptr<MediaStream> oldItem = m_lastPlayerItem;
    const std::shared_ptr<MediaStream> newItem = m_playerItem;

    if (oldItem) {
        if (newItem == oldItem)
            return;
        pause();
        disconnect(oldItem.get(), nullptr, this, nullptr);
    }
    // There is no item before or now, so there is no title to clear and nothing to tell the
    // delegate.
    if (!oldItem && !newItem)
        return;

    m_lastPlayerItem = newItem;
    timedMetadataDidChange(std::nullopt);

    if (newItem) {
        observe(newItem.get());
        if (m_player)
            m_player->replaceCurrentItem(newItem);
        // Autoplay is on unless turned off, so a loaded stream plays as soon as it is in the
        // player.
        if (m_isAutoPlay)
            play();
    }
    if (m_delegate)
        m_delegate->radioPlayerItemDidChange(this, m_radioURL);
}

void FRadioPlayer::observe(MediaStream *item)
{
    connect(item, &MediaStream::statusChanged, this, &FRadioPlayer::onStatusChanged);
    connect(item, &MediaStream::playbackBufferEmptyChanged, this, &FRadioPlayer::onBufferEmptyChanged);
    connect(item, &MediaStream::playbackLikelyToKeepUpChanged, this, &FRadioPlayer::onLikelyToKeepUpChanged);
    connect(item, &MediaStream::endReached, this, &FRadioPlayer::onEndReached);
}

bool FRadioPlayer::isCurrentItem(QObject *sender) const
{
    // The test drops signals from items replaced meanwhile; sender() is the emitting stream.
    return m_playerItem && sender == m_playerItem.get();
}

void FRadioPlayer::onStatusChanged()
{
    if (!isCurrentItem(sender()) || !m_player)
        return;
    switch (m_player->status()) {
    case MediaPlayer::Status::readyToPlay:
        setState(FRadioPlayerState::readyToPlay);
        break;
    case MediaPlayer::Status::failed:
        printDiagnostic(QStringLiteral("FRadioPlayer: playback failed: ") + m_playerItem->errorString());
        setState(FRadioPlayerState::error);
        break;
    case MediaPlayer::Status::unknown:
        break;
    }
}

void FRadioPlayer::onBufferEmptyChanged()
{
    // Only an empty buffer moves the state back to loading; recovery comes through the keep-up
    // signal.
    if (isCurrentItem(sender()) && m_playerItem->isPlaybackBufferEmpty())
        setState(FRadioPlayerState::loading);
}

void FRadioPlayer::onLikelyToKeepUpChanged()
{
    if (!isCurrentItem(sender()))
        return;
    // For example, a stalled stream goes to loading, then to loadingFinished once the player
    // expects to keep up; FRPlayer reads these as buffering and playing.
    setState(m_playerItem->isPlaybackLikelyToKeepUp() ? FRadioPlayerState::loadingFinished
                                                      : FRadioPlayerState::loading);
}

void FRadioPlayer::onEndReached()
{
    // A stream that has ended plays nothing more: say so instead of staying "playing".
    if (isCurrentItem(sender()))
        stop();
}

void FRadioPlayer::play()
{
    // With no player yet, while the stream loads, a play does nothing, and autoplay starts the
    // stream once it is in the player.
    if (!m_player || m_shutDown)
        return;
    // stop empties the player, so a play after a stop puts the current item back before it plays.
    if (!m_player->currentItem() && m_playerItem)
        m_player->replaceCurrentItem(m_playerItem);
    m_player->play();
    setPlaybackState(FRadioPlaybackState::playing);
}

void FRadioPlayer::pause()
{
    if (!m_player)
        return;
    m_player->pause();
    setPlaybackState(FRadioPlaybackState::paused);
}

void FRadioPlayer::stop()
{
    // A stream still loading would otherwise start playing after this stop.
    m_loadingItem.reset();
    if (!m_player)
        return;
    setPlaybackState(FRadioPlaybackState::stopped);
    // The item leaves the player but stays as m_playerItem and is still observed, so play can put
    // it back.
    m_player->replaceCurrentItem(nullptr);
    timedMetadataDidChange(std::nullopt);
}

void FRadioPlayer::shutdown()
{
    if (m_shutDown)
        return;
    // Set first, so later plays and addresses are ignored and a second call returns at once.
    m_shutDown = true;
    // Also the streams let go just before, still waiting for their deletion on a later turn that
    // does not come at the end.
    if (!MediaStream::closeAll(EngineQuit::wait))
        EngineQuit::noteThreadsOutlastedQuit();
}

void FRadioPlayer::togglePlaying()
{
    // Both paused and stopped count as not playing, so either one leads to play.
    if (isPlaying())
        pause();
    else
        play();
}

void FRadioPlayer::timedMetadataDidChange(const std::optional<QString> &rawValue)
{
    if (!m_delegate)
        return;
    const TrackTitle title = Titles::splitMediaPlayerTitle(rawValue);
    m_delegate->radioPlayerMetadataDidChange(this, title.artist, title.track);
    // Checked again because the delegate's own callback may have cleared it.
    if (m_delegate)
        m_delegate->radioPlayerRawMetadataDidChange(this, rawValue);
    // Artwork is reset only when the title goes away, and only while artwork is enabled.
    if (!rawValue && m_enableArtwork && m_delegate)
        m_delegate->radioPlayerArtworkDidChange(this, std::nullopt);
}

void FRadioPlayer::setState(FRadioPlayerState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
    // The signal goes out first, then the delegate hears the new state.
    if (m_delegate)
        m_delegate->radioPlayerPlayerStateDidChange(this, state);
}

void FRadioPlayer::setPlaybackState(FRadioPlaybackState state)
{
    if (m_playbackState == state)
        return;
    m_playbackState = state;
    emit playbackStateChanged();
    if (m_delegate)
        m_delegate->radioPlayerPlaybackStateDidChange(this, state);
}
