/*
 * Backs the now-playing panel. Every property is read live from the player, the settings and the
 * shared tips, and the constructor maps their change signals onto this model's notify signals so
 * QML bindings read again. Static helpers keep the text rules (the two-line and one-line forms and
 * the copy text) apart from the live state. The clipboard write goes through an injectable
 * function that defaults to the system clipboard.
 */
#include "largeplayermodel.h"

#include "app/views/models/playerfacade.h"
#include "app/views/models/tips.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "playback/core/playermanager.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// The key under which Tips tracks whether the copy tip was closed.
const QString copyTipId = QStringLiteral("CopyTrackTip");

void copyToSystemClipboard(const QString &text)
{
    // Without a clipboard object nothing is copied.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace

LargePlayerModel::LargePlayerModel(QObject *parent)
    : LargePlayerModel(Dependencies{PlayerFacade::current()->player(), PlayerFacade::current()->settings(),
                                    Tips::shared(), {}},
                       parent)
{}

LargePlayerModel::LargePlayerModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_player(dependencies.player)
    , m_settings(dependencies.settings)
    , m_tips(dependencies.tips)
    , m_clipboard(dependencies.clipboard ? std::move(dependencies.clipboard) : Clipboard(copyToSystemClipboard))
{
    if (m_player) {
        connect(m_player, &PlayerManager::playStatusChanged, this, &LargePlayerModel::playStatusChanged);
        connect(m_player, &PlayerManager::stationChanged, this, &LargePlayerModel::stationChanged);
        connect(m_player, &PlayerManager::metadataChanged, this, &LargePlayerModel::metadataChanged);
        // copyTipShown depends on the artist, so metadata changes announce it as well.
        connect(m_player, &PlayerManager::metadataChanged, this, &LargePlayerModel::copyTipShownChanged);
        connect(m_player, &PlayerManager::isConnectedChanged, this, &LargePlayerModel::connectionChanged);
    }
    if (m_settings) {
        connect(m_settings, &RadioUserDefaults::size_playerChanged, this, &LargePlayerModel::sizeChanged);
        // playOpacity also counts the saved station, so a change to it is announced as
        // stationChanged.
        connect(m_settings, &RadioUserDefaults::savedStationChanged, this, &LargePlayerModel::stationChanged);
    }
    if (m_tips)
        connect(m_tips, &Tips::changed, this, &LargePlayerModel::copyTipShownChanged);
}

QStringList LargePlayerModel::largeLines(const QString &artist, const QString &track)
{
    const QString blank = QStringLiteral(" ");
    // Example: an empty artist with track "Song" gives {" ", "Song"}.
    return {artist.isEmpty() ? blank : artist, track.isEmpty() ? blank : track};
}

QString LargePlayerModel::smallLine(const QString &artist, const QString &track)
{
    QStringList parts;
    for (const QString &part : {artist, track}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    // Example: artist "A" with an empty track gives "A"; both empty give an empty string.
    return parts.join(QStringLiteral(" - "));
}

QString LargePlayerModel::copyText(CopyEntry entry, const QString &artist, const QString &track)
{
    switch (entry) {
    case CopyArtist:
        return artist;
    case CopyTrack:
        return track;
    case CopyArtistAndTrack:
        break;
    }
    // Example: an empty artist with track "T" copies " - T".
    return artist + QStringLiteral(" - ") + track;
}

bool LargePlayerModel::isSmall() const
{
    return m_settings && m_settings->size_player() == RadioUserDefaults::SizesPlayer::small;
}

QString LargePlayerModel::playSymbol() const
{
    // Without a player the symbol is the one for the stopped state.
    return PlayerFacade::playSymbolFor(m_player ? m_player->playStatus() : Playback::PlayState::stopped);
}

bool LargePlayerModel::isBuffering() const
{
    return m_player && m_player->playStatus() == Playback::PlayState::buffering;
}

bool LargePlayerModel::isPlaying() const
{
    return m_player && m_player->playStatus() == Playback::PlayState::playing;
}

double LargePlayerModel::playOpacity() const
{
    // Playable when the player has a current station or the settings hold a saved one.
    const bool canPlay = (m_player && m_player->station()) || (m_settings && m_settings->savedStation());
    return PlayerFacade::playOpacityFor(canPlay);
}

QString LargePlayerModel::artist() const
{
    return m_player ? m_player->metadata().artist : QString();
}

QString LargePlayerModel::track() const
{
    return m_player ? m_player->metadata().track : QString();
}

QString LargePlayerModel::artistLine() const
{
    // Both lines are built again on each property read; the list always has two entries, so at(0)
    // and at(1) are always valid.
    return largeLines(artist(), track()).at(0);
}

QString LargePlayerModel::trackLine() const
{
    return largeLines(artist(), track()).at(1);
}

QString LargePlayerModel::singleLine() const
{
    return smallLine(artist(), track());
}

bool LargePlayerModel::copyTipShown() const
{
    // Without a Tips object the tip never shows.
    return !artist().isEmpty() && m_tips && m_tips->isEligible(copyTipId);
}

QStringList LargePlayerModel::copyTitles() const
{
    return {localized("Copy Artist"), localized("Copy Track"), localized("Copy Artist + Track")};
}

bool LargePlayerModel::connectionFailed() const
{
    return m_player && !m_player->isConnected();
}

void LargePlayerModel::play()
{
    PlayerFacade::playAction(m_player, m_settings);
}

void LargePlayerModel::copy(int entry)
{
    // The entry arrives from QML as an int; values outside the enum, such as -1 or 3, copy
    // nothing.
    if (entry < CopyArtist || entry > CopyArtistAndTrack)
        return;
    m_clipboard(copyText(static_cast<CopyEntry>(entry), artist(), track()));
}

void LargePlayerModel::closeCopyTip()
{
    if (m_tips)
        m_tips->invalidate(copyTipId);
}
