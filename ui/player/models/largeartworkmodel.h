#pragma once

#include "data/settings/radiouserdefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ClockTimer;
class PlayerManager;
class ViewClock;

// The square artwork of the large player. Without an artwork record, or when its cover address is
// no web address once sized, it shows the plain placeholder. Otherwise it loads the cover at the
// size the setting `album_cover_quality` asks for, shows the shimmering placeholder until the image
// has arrived (and after a failed load), and fades the image in over a second, on the views'
// clock (at once where animations are off). The fade is for a cover that arrives: one whose image
// has been shown before in this process (the Player tab opened again) stands at once. Where
// `animated_artwork` is on and the record has a preview video with a web address, the looping video lies over
// the cover, fully transparent until it has reported that it plays.
class LargeArtworkModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY coverChanged)
    Q_PROPERTY(bool coverLoaded READ coverLoaded WRITE setCoverLoaded NOTIFY coverLoadedChanged)
    Q_PROPERTY(bool shimmering READ isShimmering NOTIFY coverLoadedChanged)
    Q_PROPERTY(double coverOpacity READ coverOpacity NOTIFY coverOpacityChanged)
    Q_PROPERTY(bool animated READ isAnimated WRITE setAnimated NOTIFY animatedChanged)
    Q_PROPERTY(QString videoUrl READ videoUrl NOTIFY videoChanged)
    Q_PROPERTY(bool videoPlaying READ isVideoPlaying WRITE setVideoPlaying NOTIFY videoPlayingChanged)
    Q_PROPERTY(double videoOpacity READ videoOpacity NOTIFY videoPlayingChanged)

public:
    // Seconds the loaded cover takes to fade in.
    static constexpr double coverFadeSeconds = 1.0;

    explicit LargeArtworkModel(QObject *parent = nullptr);
    LargeArtworkModel(PlayerManager *player, RadioUserDefaults *settings, QObject *parent = nullptr);

    // The pixel size that replaces "{w}x{h}" in the cover address: "200x200", "400x400", "800x800".
    static QString sizeToken(RadioUserDefaults::AlbumCoverQuality quality);

    // Empty: the plain placeholder.
    QString coverUrl() const;
    // The view says whether its image has arrived for the current address.
    bool coverLoaded() const { return m_coverLoaded; }
    void setCoverLoaded(bool loaded);
    bool isShimmering() const { return !coverUrl().isEmpty() && !m_coverLoaded; }
    // 0 until the image has arrived, then rising ease-in-out to 1 over coverFadeSeconds; 1 at once
    // for a cover shown before.
    double coverOpacity() const;
    bool isAnimated() const { return m_animated; }
    void setAnimated(bool animated);
    // The clock the fade runs on; the views' steady clock unless a test hands its own.
    void setClock(ViewClock *clock);

    // Empty: no video layer.
    QString videoUrl() const;
    // Follows the video's reports; kept as it is when the track, cover or video changes.
    bool isVideoPlaying() const { return m_videoPlaying; }
    void setVideoPlaying(bool playing);
    double videoOpacity() const { return m_videoPlaying ? 1.0 : 0.0; }

signals:
    void coverChanged();
    void coverLoadedChanged();
    void coverOpacityChanged();
    void animatedChanged();
    void videoChanged();
    void videoPlayingChanged();

private:
    void inputsChanged();
    void startFade();
    void fadeFrame();

    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
    QString m_coverUrl;
    bool m_coverLoaded = false;
    bool m_videoPlaying = false;
    bool m_animated = true;
    ViewClock *m_clock = nullptr;
    ClockTimer *m_fadeFrames = nullptr;
    // The moment the image arrived; none once the fade has ended or when nothing fades.
    std::optional<double> m_fadeStartedAt;
};
