/*
 * Holds one shared MediaStream as the current one, keeps the play request and volume so that a new
 * stream takes them on, and passes on the stream's statusChanged as its own; with no stream the
 * status is unknown.
 */
#include "platform/gstplayer/mediaplayer.h"

namespace gstplayer {

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent)
{}

MediaPlayer::~MediaPlayer()
{
    if (m_current)
        m_current->stop();
}

// The deleter stops the stream before deleteLater, so the last owner letting go silences it at
// once, even from inside one of its signals.
std::shared_ptr<MediaStream> MediaPlayer::share(std::unique_ptr<MediaStream> stream)
{
    return std::shared_ptr<MediaStream>(stream.release(), [](MediaStream *item) {
        item->stop();
        item->deleteLater();
    });
}

void MediaPlayer::replaceCurrentItem(std::shared_ptr<MediaStream> item)
{
    if (item == m_current)
        return;
    if (m_current) {
        // Disconnected first, the old stream's later status changes no longer reach this player's
        // signal.
        disconnect(m_current.get(), nullptr, this, nullptr);
        m_current->stop();
    }
    m_current = std::move(item);
    if (m_current) {
        connect(m_current.get(), &MediaStream::statusChanged, this, &MediaPlayer::statusChanged);
        m_current->setVolume(m_volume);
        if (m_playing)
            m_current->setPlaying(true);
    }
    emit statusChanged();
}

void MediaPlayer::play()
{
    m_playing = true;
    if (m_current)
        m_current->setPlaying(true);
}

void MediaPlayer::pause()
{
    m_playing = false;
    if (m_current)
        m_current->setPlaying(false);
}

void MediaPlayer::setVolume(double volume)
{
    // For example, 1.5 becomes 1.0, and that clamped value is what a later stream gets in
    // replaceCurrentItem().
    m_volume = qBound(0.0, volume, 1.0);
    if (m_current)
        m_current->setVolume(m_volume);
}

MediaPlayer::Status MediaPlayer::status() const
{
    return m_current ? m_current->status() : Status::unknown;
}

} // namespace gstplayer
