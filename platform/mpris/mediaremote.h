#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// The program's media remote on the session bus (MPRIS2): media keys and the desktop's
// Now Playing controls send play, pause and play/pause, which run every handler added for the
// command, in the order they were added (setHandler leaves one). Raise shows the program's
// interface and Volume follows the player's volume when their owner sets them up. It knows nothing of the
// player: whoever owns playback adds handlers and reports the playback state.
class MediaRemote : public QObject
{
    Q_OBJECT

public:
    enum class Command { play, pause, togglePlayPause };
    Q_ENUM(Command)
    enum class PlaybackState { playing, paused, stopped };
    Q_ENUM(PlaybackState)

    static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString servicePrefix = QStringLiteral("org.mpris.MediaPlayer2.");

    // The remote of the process, published on the session bus under
    // "org.mpris.MediaPlayer2.pellarin" on first use.
    static MediaRemote *shared();

    // A remote that is not yet on any bus; `playerName` completes the service name.
    explicit MediaRemote(const QString &playerName = QStringLiteral("pellarin"),
                         const QString &identity = QStringLiteral("Pellarin"), QObject *parent = nullptr);
    ~MediaRemote() override;

    // Exports the object and claims the service name on `connection`. When another process
    // holds the name, falls back to the name with ".instance<pid>" appended. False when
    // there is no bus or neither name can be had.
    bool publish(const QDBusConnection &connection);
    bool isPublished() const { return m_published; }
    QString serviceName() const { return m_serviceName; }
    QString identity() const { return m_identity; }

    void addHandler(Command command, std::function<void()> handler);
    // Makes `handler` the only handler of the command, replacing every one added before.
    void setHandler(Command command, std::function<void()> handler);
    int handlerCount(Command command) const { return static_cast<int>(m_handlers.value(command).size()); }
    // Runs every handler of the command; a disabled command runs none.
    void run(Command command);

    void setCommandEnabled(Command command, bool enabled);
    bool isCommandEnabled(Command command) const;

    PlaybackState playbackState() const { return m_playbackState; }
    void setPlaybackState(PlaybackState state);

    // The base name of the program's .desktop file ("pellarin"); empty leaves it out.
    QString desktopEntry() const { return m_desktopEntry; }
    void setDesktopEntry(const QString &name) { m_desktopEntry = name; }

    // What Raise does (show the program's interface); without a handler the remote cannot raise.
    bool canRaise() const { return bool(m_raiseHandler); }
    void setRaiseHandler(std::function<void()> handler);
    void raise();

    // The playback volume, 0 to 1. setVolume reports a change of the player's own volume; a
    // desktop's request to change it arrives as volumeRequested (clamped to 0..1) and takes effect
    // when the owner reports it back.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    void requestVolume(double volume);

signals:
    void playbackStateChanged(MediaRemote::PlaybackState state);
    void commandEnabledChanged();
    void volumeRequested(double volume);

private:
    void announcePlayerProperties(const QVariantMap &changed);

    QString m_playerName;
    QString m_identity;
    QString m_serviceName;
    QDBusConnection m_connection;
    bool m_published = false;
    QHash<Command, std::vector<std::function<void()>>> m_handlers;
    QHash<Command, bool> m_enabled;
    PlaybackState m_playbackState = PlaybackState::stopped;
    QString m_desktopEntry;
    std::function<void()> m_raiseHandler;
    double m_volume = 1.0;
    MprisRootAdaptor *m_rootAdaptor = nullptr;
    MprisPlayerAdaptor *m_playerAdaptor = nullptr;
};
