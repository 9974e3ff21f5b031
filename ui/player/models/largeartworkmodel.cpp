#include "largeartworkmodel.h"

#include "app/views/models/playerfacade.h"
#include "app/views/models/webaddress.h"
#include "playback/core/playermanager.h"

LargeArtworkModel::LargeArtworkModel(QObject *parent)
    : LargeArtworkModel(PlayerFacade::current()->player(), PlayerFacade::current()->settings(), parent)
{}

LargeArtworkModel::LargeArtworkModel(PlayerManager *player, RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_settings(settings)
{
    if (m_player)
        connect(m_player, &PlayerManager::artworkDataChanged, this, &LargeArtworkModel::inputsChanged);
    if (m_settings) {
        connect(m_settings, &RadioUserDefaults::album_cover_qualityChanged, this, &LargeArtworkModel::inputsChanged);
        connect(m_settings, &RadioUserDefaults::animated_artworkChanged, this, &LargeArtworkModel::videoChanged);
    }
    m_coverUrl = coverUrl();
}

QString LargeArtworkModel::sizeToken(RadioUserDefaults::AlbumCoverQuality quality)
{
    switch (quality) {
    case RadioUserDefaults::AlbumCoverQuality::low:
        return QStringLiteral("200x200");
    case RadioUserDefaults::AlbumCoverQuality::medium:
        return QStringLiteral("400x400");
    case RadioUserDefaults::AlbumCoverQuality::high:
        break;
    }
    return QStringLiteral("800x800");
}

QString LargeArtworkModel::coverUrl() const
{
    if (!m_player || !m_player->artworkData())
        return QString();
    const auto quality =
        m_settings ? m_settings->album_cover_quality() : RadioUserDefaults::AlbumCoverQuality::high;
    return PlayerFacade::sizedArtworkUrl(m_player->artworkData()->artwork_url100, sizeToken(quality));
}

void LargeArtworkModel::setCoverLoaded(bool loaded)
{
    if (loaded == m_coverLoaded)
        return;
    m_coverLoaded = loaded;
    emit coverLoadedChanged();
}

QString LargeArtworkModel::videoUrl() const
{
    if (!m_settings || !m_settings->animated_artwork() || !m_player || !m_player->artworkData())
        return QString();
    const QString video = m_player->artworkData()->video_preview_url.value_or(QString());
    return isWebAddress(video) ? video : QString();
}

void LargeArtworkModel::setVideoPlaying(bool playing)
{
    if (playing == m_videoPlaying)
        return;
    m_videoPlaying = playing;
    emit videoPlayingChanged();
}

void LargeArtworkModel::inputsChanged()
{
    const QString address = coverUrl();
    if (address != m_coverUrl) {
        m_coverUrl = address;
        // A new address loads anew: the shimmer stands until its image has arrived.
        setCoverLoaded(false);
        emit coverChanged();
    }
    emit videoChanged();
}
