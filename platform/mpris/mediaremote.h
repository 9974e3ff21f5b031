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
// command, in the order they were added. It knows nothing of the player: whoever owns playback
// adds handlers and reports the playback state.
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
    // Runs every handler of the command; a disabled command runs none.
    void run(Command command);

    void setCommandEnabled(Command command, bool enabled);
    bool isCommandEnabled(Command command) const;

    PlaybackState playbackState() const { return m_playbackState; }
    void setPlaybackState(PlaybackState state);

signals:
    void playbackStateChanged(MediaRemote::PlaybackState state);
    void commandEnabledChanged();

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
    MprisRootAdaptor *m_rootAdaptor = nullptr;
    MprisPlayerAdaptor *m_playerAdaptor = nullptr;
};
