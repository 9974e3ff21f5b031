#pragma once

#include "platform/gstplayer/mediastream.h"

#include <QObject>
#include <memory>

namespace gstplayer {

// Plays one MediaStream at a time, at its own volume. Lives on the main thread.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    // Follows the current stream: ready once it plays, failed when it failed, else unknown.
    using Status = MediaStream::Status;

    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Shares ownership of a stream whose deleter stops it at once and deletes it on a later turn,
    // so a stream may be let go from inside one of its own signals.
    static std::shared_ptr<MediaStream> share(std::unique_ptr<MediaStream> stream);

    std::shared_ptr<MediaStream> currentItem() const { return m_current; }
    // The stream that was current stops and drops its connection; the new one takes the volume
    // and plays when the player is playing. Null leaves the player without a stream.
    void replaceCurrentItem(std::shared_ptr<MediaStream> item);

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }

    // 0.0 to 1.0.
    double volume() const { return m_volume; }
    void setVolume(double volume);

    Status status() const;

signals:
    void statusChanged();

private:
    std::shared_ptr<MediaStream> m_current;
    bool m_playing = false;
    double m_volume = 1.0;
};

} // namespace gstplayer
