/*
 * Backs the two buttons beside the play control with state read live from the player, the settings
 * and the Last.fm client. Each model holds its sources through QPointer and only forwards their
 * change signals as its own, so every property is computed on each read, and a source that is null
 * or destroyed yields the resting value. The Apple Music model opens the artwork record's track
 * address. The Last.fm model maps the client's scrobbling state to a label and scrobbles the
 * player's current artist and track.
 */
#include "trackbuttonsmodel.h"

#include "app/views/models/playerfacade.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "data/util/openurl.h"
#include "playback/core/playermanager.h"
#include "playback/core/trackscrobbler.h"
#include "services/lastfm/lastfmmanager.h"

// The parameterless form takes the player and the settings from the current PlayerFacade.
AppleMusicButtonModel::AppleMusicButtonModel(QObject *parent)
    : AppleMusicButtonModel(PlayerFacade::current()->player(), PlayerFacade::current()->settings(), parent)
{}

AppleMusicButtonModel::AppleMusicButtonModel(PlayerManager *player, RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_settings(settings)
{
    // Artwork changes drive the opacity; size changes drive both the small flag and the badge
    // symbol, since both notify on sizeChanged.
    if (m_player)
        connect(m_player, &PlayerManager::artworkDataChanged, this, &AppleMusicButtonModel::artworkChanged);
    if (m_settings)
        connect(m_settings, &RadioUserDefaults::size_playerChanged, this, &AppleMusicButtonModel::sizeChanged);
}

double AppleMusicButtonModel::opacity() const
{
    // 0.01 rather than 0 keeps the badge nearly invisible yet still in its place when there is no
    // artwork record.
    return m_player && m_player->artworkData() ? 1.0 : 0.01;
}

bool AppleMusicButtonModel::isSmall() const
{
    return m_settings && m_settings->size_player() == RadioUserDefaults::SizesPlayer::small;
}

QString AppleMusicButtonModel::badgeSymbol() const
{
    // The small size uses a fixed symbol name; any other size looks its name up through
    // localization, so it can differ by language.
    return isSmall() ? QStringLiteral("apple-music-listen") : localized("AppleMusicListen");
}

void AppleMusicButtonModel::open()
{
    // Without a record there is no address to open.
    if (!m_player || !m_player->artworkData())
        return;
    // Only http and https addresses are ever opened.
    openURLString(m_player->artworkData()->track_view_url);
}

namespace {

// The Last.fm client the player scrobbles through: the registered one (the program's registers
// itself when it is made), else the program's.
LastFMManager *playerLastFm()
{
    // dynamic_cast yields null when nothing is registered or the registered scrobbler is not a
    // LastFMManager, and the shared client is used then.
    if (auto *registered = dynamic_cast<LastFMManager *>(TrackScrobbler::registered()))
        return registered;
    return LastFMManager::shared();
}

} // namespace

LastFmButtonModel::LastFmButtonModel(QObject *parent)
    : LastFmButtonModel(playerLastFm(), PlayerFacade::current()->player(), PlayerFacade::current()->settings(),
                        parent)
{}

LastFmButtonModel::LastFmButtonModel(LastFMManager *lastfm, PlayerManager *player, RadioUserDefaults *settings,
                                     QObject *parent)
    : QObject(parent)
    , m_lastfm(lastfm)
    , m_player(player)
    , m_settings(settings)
{
    // linkChanged follows the client's login state, labelChanged its scrobbling state.
    if (m_lastfm) {
        connect(m_lastfm, &LastFMManager::stateChanged, this, &LastFmButtonModel::linkChanged);
        connect(m_lastfm, &LastFMManager::stateScroblingChanged, this, &LastFmButtonModel::labelChanged);
    }
    if (m_player) {
        // One metadata change feeds two notifications because both opacity, through hasTrack, and
        // enabled depend on artist and track.
        connect(m_player, &PlayerManager::metadataChanged, this, &LastFmButtonModel::metadataChanged);
        connect(m_player, &PlayerManager::metadataChanged, this, &LastFmButtonModel::enabledChanged);
    }
    // Turning automatic scrobbling on or off flips isEnabled.
    if (m_settings)
        connect(m_settings, &RadioUserDefaults::auto_scrobblingChanged, this, &LastFmButtonModel::enabledChanged);
}

bool LastFmButtonModel::isLinked() const
{
    // Only the complete login state counts as linked; a missing client counts as unlinked.
    return m_lastfm && m_lastfm->stateKind() == LastFMManager::StateKind::complete;
}

LastFmButtonModel::Label LastFmButtonModel::label() const
{
    // A missing client is treated as no scrobble, which gives the logo.
    switch (m_lastfm ? m_lastfm->scrobling() : LastFMManager::Scrobling::none) {
    case LastFMManager::Scrobling::wait:
        return Label::progress;
    case LastFMManager::Scrobling::error:
        return Label::failed;
    case LastFMManager::Scrobling::complete:
        return Label::done;
    case LastFMManager::Scrobling::none:
        break;
    }
    return Label::logo;
}

QString LastFmButtonModel::labelSymbol() const
{
    switch (label()) {
    case Label::progress:
        return QString();
    case Label::failed:
        return QStringLiteral("exclamation-triangle-fill");
    case Label::done:
        return QStringLiteral("check-circle-fill");
    case Label::logo:
        break;
    }
    return QStringLiteral("ic_lastfm");
}

bool LastFmButtonModel::hasTrack() const
{
    if (!m_player)
        return false;
    const PlayerMetadata metadata = m_player->metadata();
    // Both must be non-empty: metadata with a track but an empty artist leaves the button faint
    // and disabled.
    return !metadata.artist.isEmpty() && !metadata.track.isEmpty();
}

bool LastFmButtonModel::isEnabled() const
{
    // With automatic scrobbling on, the manual button stays disabled even with a track; missing
    // settings count as automatic scrobbling off.
    return hasTrack() && !(m_settings && m_settings->auto_scrobbling());
}

void LastFmButtonModel::scrobble()
{
    // The guards repeat what the view shows, so a call from QML on an unlinked or disabled button
    // does nothing.
    if (!m_lastfm || !m_player || !isLinked() || !isEnabled())
        return;
    // A scrobble waits, or its result is still shown.
    if (m_lastfm->scrobling() != LastFMManager::Scrobling::none)
        return;
    // The metadata is read at the moment of the click, so the scrobbled pair is whatever plays
    // then.
    const PlayerMetadata metadata = m_player->metadata();
    m_lastfm->scrobbleTrack(metadata.artist, metadata.track);
}
