/*
 * Drives the large player's artwork. It turns the player's artwork record and the cover-quality
 * setting into a sized cover address and an optional preview-video address, and it runs the
 * cover's fade-in. The view reports that an image arrived through setCoverLoaded and that the
 * video plays through setVideoPlaying. The model answers with coverOpacity, which a frame timer on
 * the injected clock announces again about sixty times a second while a fade lasts. A process-wide
 * list of recently shown covers lets a rebuilt screen skip the fade for a cover it has already
 * shown, and every player or settings change goes through inputsChanged, which resets the loaded
 * state only when the cover address really changes.
 */
#include "largeartworkmodel.h"

#include "app/views/models/playerfacade.h"
#include "app/views/models/viewclock.h"
#include "app/views/models/webaddress.h"
#include "playback/core/playermanager.h"

#include <QStringList>
#include <algorithm>

namespace {

// Interval of the fade's frame timer: one sixtieth of a second, about 16.7 ms between opacity
// updates.
constexpr double fadeFrameSeconds = 1.0 / 60.0;

// The covers whose image has been shown in this process, the latest last: a screen made again
// (each opening of the Player tab) shows such a cover at once, as it was when the screen was left.
constexpr qsizetype rememberedCovers = 16;

// A function-local static, so the list is built on first use and outlives every model instance.
QStringList &shownCovers()
{
    static QStringList covers;
    return covers;
}

// Whether `address` had been shown before; it counts as shown from now on.
bool rememberShown(const QString &address)
{
    QStringList &covers = shownCovers();
    // Removing and then appending moves a known address to the end, so the front entry is always
    // the least recently shown; with 16 remembered, a 17th distinct address drops the one at the
    // front.
    const bool known = covers.removeOne(address);
    covers.append(address);
    if (covers.size() > rememberedCovers)
        covers.removeFirst();
    return known;
}

double easeInOut(double t)
{
    // Quadratic ease: t=0.25 gives 0.125, t=0.5 gives 0.5 from either branch, and t=0.75 gives 1 -
    // 0.25/2 = 0.875.
    return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
}

} // namespace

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
        // The video setting changes only the video layer, so it skips the cover comparison in
        // inputsChanged.
        connect(m_settings, &RadioUserDefaults::animated_artworkChanged, this, &LargeArtworkModel::videoChanged);
    }
    // Seeded here so that the first inputsChanged compares against the real address and does not
    // reset a fresh model.
    m_coverUrl = coverUrl();
    setClock(ViewClock::steady());
}

void LargeArtworkModel::setClock(ViewClock *clock)
{
    if (!clock || clock == m_clock)
        return;
    // A new clock needs a timer from that clock, so the old timer and its connection go. A fade
    // under way restarts from the new clock's present moment.
    delete m_fadeFrames;
    m_clock = clock;
    m_fadeFrames = m_clock->createTimer(this);
    connect(m_fadeFrames, &ClockTimer::timeout, this, &LargeArtworkModel::fadeFrame);
    if (m_fadeStartedAt)
        startFade();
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
    // Reached by high and by any value outside the three named cases.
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
    // Thanks to short-circuiting, rememberShown runs only when an image arrived for a non-empty
    // address. It also runs when animation is off, so the cover counts as shown either way.
    const bool shownBefore = m_coverLoaded && !m_coverUrl.isEmpty() && rememberShown(m_coverUrl);
    if (m_coverLoaded && m_animated && !shownBefore) {
        startFade();
    } else {
        // Covers being unloaded, animation off and a cover known before: with no fade,
        // coverOpacity gives 0 while unloaded and 1 at once otherwise.
        m_fadeStartedAt.reset();
        m_fadeFrames->stop();
    }
    emit coverOpacityChanged();
}

void LargeArtworkModel::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    emit animatedChanged();
    // Turning animation off in the middle of a fade snaps the opacity to 1. Turning it on never
    // starts a fade for an image that is already in place.
    if (!m_animated && m_fadeStartedAt) {
        m_fadeStartedAt.reset();
        m_fadeFrames->stop();
        emit coverOpacityChanged();
    }
}

double LargeArtworkModel::coverOpacity() const
{
    if (!m_coverLoaded)
        return 0.0;
    if (!m_fadeStartedAt)
        return 1.0;
    // Example: 0.25 s after arrival with a 1 s fade, 0.25 eases to 0.125; past one second the
    // clamp holds the input at 1.
    const double elapsed = m_clock->now() - *m_fadeStartedAt;
    return easeInOut(std::clamp(elapsed / coverFadeSeconds, 0.0, 1.0));
}

void LargeArtworkModel::startFade()
{
    m_fadeStartedAt = m_clock->now();
    m_fadeFrames->start(fadeFrameSeconds, true);
}

void LargeArtworkModel::fadeFrame()
{
    // The last frame still emits, so views read the final opacity of 1 after the fade state is
    // cleared.
    if (m_fadeStartedAt && m_clock->now() - *m_fadeStartedAt >= coverFadeSeconds) {
        m_fadeStartedAt.reset();
        m_fadeFrames->stop();
    }
    emit coverOpacityChanged();
}

QString LargeArtworkModel::videoUrl() const
{
    if (!m_settings || !m_settings->animated_artwork() || !m_player || !m_player->artworkData())
        return QString();
    // A missing preview becomes empty, and a value that isWebAddress rejects also gives no video
    // layer.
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
    // With the same address, the loaded state and any running fade are left as they are.
    if (address != m_coverUrl) {
        m_coverUrl = address;
        // A new address loads anew: the shimmer stands until its image has arrived.
        setCoverLoaded(false);
        emit coverChanged();
    }
    // Emitted on every input change, since the preview video can change while the cover address
    // stays the same.
    emit videoChanged();
}
