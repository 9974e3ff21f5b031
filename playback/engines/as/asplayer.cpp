/*
 * Adapts a streamplayer::StreamPlayer to BasePlayer. It hands the URL to the stream player, keeps
 * an equaliser node attached with gains at BassEngine's band centres, and turns the player's
 * callbacks into delegate reports. Callbacks may come on the player's own threads, so each report
 * is queued onto this object's thread before it reaches the delegate. Play numbers from the stream
 * player let stale reports be dropped. A failure only counts for the latest play, and state
 * reports for a play stopped while no delegate was set are ignored.
 */
#include "playback/engines/as/asplayer.h"

#include "data/util/diagnostics.h"
#include "playback/core/enginequit.h"
#include "playback/core/titles.h"
#include "playback/engines/bass/bassengine.h"

#include <QCoreApplication>
#include <QStringList>

using Playback::PlayState;
using streamplayer::PlayerState;

const std::vector<float> &ASPlayer::frequencies()
{
    return BassEngine::frequencies();
}

ASPlayer *ASPlayer::shared()
{
    // Created on first use and never deleted here.
    static auto *instance = new ASPlayer();
    return instance;
}

// A null player gets a default StreamPlayer; a caller may pass its own instead.
ASPlayer::ASPlayer(std::unique_ptr<streamplayer::StreamPlayer> player, QObject *parent)
    : BasePlayer(parent)
    , m_player(player ? std::move(player) : std::make_unique<streamplayer::StreamPlayer>())
    , m_equalizer(std::make_shared<streamplayer::EqualizerNode>())
{
    // The engine lives as long as the program, but its threads must not: one still opening a
    // stream while the program's libraries are unloaded brings the program down as it quits.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                [player = m_player.get()] { EngineQuit::endWithin([player] { player->shutdown(); }); });
}

ASPlayer::~ASPlayer()
{
    // Its threads call this object; they end here, before the members they use.
    m_player->setDelegate(nullptr);
    m_player.reset();
}

float ASPlayer::volume() const
{
    return m_player->volume();
}

void ASPlayer::setVolume(float volume)
{
    m_player->setVolume(volume);
}

void ASPlayer::setURL(const QUrl &url)
{
    m_url = url;
    // The equaliser is detached first, so repeated calls do not attach the same node twice.
    m_player->setDelegate(this);
    m_player->detach(m_equalizer);
    m_player->attach(m_equalizer);
}

void ASPlayer::play()
{
    // Without a URL, play does nothing and reports nothing.
    if (!m_url)
        return;
    m_player->play(m_url->toString(QUrl::FullyEncoded).toStdString());
    // The stored gains are applied again after each play; an empty preset skips this.
    if (!m_presset.empty())
        applyPresset();
}

void ASPlayer::stop()
{
    m_player->stop();
    // With no delegate, the play being stopped is remembered, so that its state reports are
    // dropped even after a delegate is set again.
    if (!delegate())
        m_unheardStop = m_player->latestPlay();
}

void ASPlayer::setEqualizerPresset(const QList<float> &gains)
{
    m_presset.assign(gains.cbegin(), gains.cend());
    applyPresset();
}

void ASPlayer::applyPresset()
{
    const std::vector<float> &centres = frequencies();
    // Each band takes the gain at its index. With five gains, for example, bands 0 to 4 take them
    // and the rest stay at 0 dB.
    for (int band = 0; band < streamplayer::EqualizerNode::bandCount; ++band) {
        // Missing gains leave their bands flat; extra ones have no band.
        const float gain = std::size_t(band) < m_presset.size() ? m_presset[std::size_t(band)] : 0.0f;
        m_equalizer->setBand(band, {centres[std::size_t(band)], bandwidthOctaves, gain, false});
    }
}

// Ready and running count as playing. Stopped, error and disposed fall through to stopped after
// the switch, as would any value it does not list.
PlayState ASPlayer::reportedState(PlayerState state)
{
    switch (state) {
    case PlayerState::ready:
    case PlayerState::running:
    case PlayerState::playing:
        return PlayState::playing;
    case PlayerState::buffering:
        return PlayState::buffering;
    case PlayerState::paused:
        return PlayState::paused;
    case PlayerState::stopped:
    case PlayerState::error:
    case PlayerState::disposed:
        break;
    }
    return PlayState::stopped;
}

void ASPlayer::streamPlayerStateChanged(PlayerState state, PlayerState, std::uint64_t play)
{
    const PlayState reported = reportedState(state);
    // Queued so that the delegate is called on this object's thread; the comparison with
    // m_unheardStop also happens there.
    QMetaObject::invokeMethod(
        this,
        [this, reported, play] {
            if (play == m_unheardStop)
                return;
            if (BasePlayerDelegate *receiver = delegate())
                receiver->playerStateDidChange(reported);
        },
        Qt::QueuedConnection);
}

void ASPlayer::streamPlayerMetadataReceived(const streamplayer::StreamMetadata &metadata)
{
    std::optional<QString> streamTitle;
    // Only the StreamTitle entry is read. Without it the title is none, and splitStreamTitle gives
    // neither part.
    if (const auto found = metadata.find("StreamTitle"); found != metadata.end())
        streamTitle = QString::fromStdString(found->second);
    QMetaObject::invokeMethod(
        this,
        [this, streamTitle] {
            const TrackTitle title = Titles::splitStreamTitle(streamTitle);
            if (BasePlayerDelegate *receiver = delegate())
                receiver->playerMetadataDidChange(title.artist, title.track);
            printDiagnostic(streamTitle ? QStringLiteral("🎵 ") +
                                              Titles::hyphenPieces(*streamTitle).join(QStringLiteral(" | "))
                                        : QStringLiteral("🎵 без названия"));
        },
        Qt::QueuedConnection);
}

void ASPlayer::streamPlayerUnexpectedError(const streamplayer::PlayerError &error, std::uint64_t play)
{
    printDiagnostic(QStringLiteral("❌ Ошибка потока: ") + QString::fromStdString(error.message));
    // Only the error code travels with the queued call; the message goes to diagnostics alone.
    QMetaObject::invokeMethod(
        this, [this, play, code = error.code] { reportFailureOf(play, code); }, Qt::QueuedConnection);
}

void ASPlayer::streamPlayerDidEnd(std::uint64_t play)
{
    // A station plays until it is stopped: one that ends by itself broke off.
    printDiagnostic(QStringLiteral("⏹ Поток завершился"));
    // No code is passed, so reportFailureOf emits no streamFailed, only the failure.
    QMetaObject::invokeMethod(
        this, [this, play] { reportFailureOf(play, std::nullopt); }, Qt::QueuedConnection);
}

// Runs on this object's thread, after the queued hop from the callback.
void ASPlayer::reportFailureOf(std::uint64_t play, std::optional<audio::ErrorCode> error)
{
    // The report crossed a newer play or stop on its way here: it is about a stream that is gone.
    if (play != m_player->latestPlay())
        return;
    // streamFailed carries the code as an int; reportFailure runs with or without a code.
    if (error)
        emit streamFailed(int(*error));
    reportFailure();
}
