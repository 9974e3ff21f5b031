/*
 * Implements the MPRIS2 remote. A MediaRemote carries two D-Bus adaptors, created as its children
 * in the constructor, and publish() exports it at the fixed object path and claims a service name.
 * Calls from the bus land on the adaptors, which only forward: Play, Pause and PlayPause become
 * run() of a command, Raise goes to the raise handler, and a Volume write becomes a
 * volumeRequested signal. In the other direction, the owner's setters for playback state, enabled
 * commands and volume store the value and then announce it with a PropertiesChanged signal built
 * by hand, which is sent only once publish() has succeeded.
 */
#include "platform/mpris/mediaremote.h"

#include "platform/mpris/mprisadaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <algorithm>
#include <cmath>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Builds the MPRIS PlaybackStatus text; stopped, and any value outside the enum, falls out of the
// switch to "Stopped".
QString playbackStatusText(MediaRemote::PlaybackState state)
{
    switch (state) {
    case MediaRemote::PlaybackState::playing:
        return QStringLiteral("Playing");
    case MediaRemote::PlaybackState::paused:
        return QStringLiteral("Paused");
    case MediaRemote::PlaybackState::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

MediaRemote *MediaRemote::shared()
{
    // The lambda runs once, on the first call; nothing here deletes the instance, and the result
    // of publish() is not checked, so a remote whose publish failed is returned unpublished.
    static MediaRemote *const instance = [] {
        auto *remote = new MediaRemote();
        remote->publish(QDBusConnection::sessionBus());
        return remote;
    }();
    return instance;
}

// All three commands start enabled; a command missing from m_enabled would read as disabled,
// because QHash::value returns false for an absent key. m_connection starts under an empty name
// and is not on any bus until publish() assigns one.
MediaRemote::MediaRemote(const QString &playerName, const QString &identity, QObject *parent)
    : QObject(parent)
    , m_playerName(playerName)
    , m_identity(identity)
    , m_connection(QString())
    , m_enabled{{Command::play, true}, {Command::pause, true}, {Command::togglePlayPause, true}}
{
    // The adaptors take the remote as their parent, so they are deleted with it; they must exist
    // before publish(), because registerObject with ExportAdaptors exports only the adaptors the
    // object already has.
    m_rootAdaptor = new MprisRootAdaptor(this);
    m_playerAdaptor = new MprisPlayerAdaptor(this);
}

MediaRemote::~MediaRemote()
{
    // Only a successful publish() is undone; otherwise m_connection may be on no bus at all.
    if (!m_published)
        return;
    m_connection.unregisterObject(objectPath);
    m_connection.unregisterService(m_serviceName);
}

bool MediaRemote::publish(const QDBusConnection &connection)
{
    // A second call returns true and keeps the first bus, even when `connection` is a different
    // one.
    if (m_published)
        return true;
    if (!connection.isConnected())
        return false;
    m_connection = connection;
    if (!m_connection.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;

    // The object is registered before any name is claimed, so a claimed name always has the object
    // behind it. Example: player name "pellarin" and pid 4242 try
    // "org.mpris.MediaPlayer2.pellarin", then "org.mpris.MediaPlayer2.pellarin.instance4242".
    const QString preferred = servicePrefix + m_playerName;
    const QString fallback =
        preferred + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    for (const QString &name : {preferred, fallback}) {
        if (m_connection.registerService(name)) {
            m_serviceName = name;
            m_published = true;
            return true;
        }
    }
    // Neither name could be had, so the export is withdrawn and nothing stays half published.
    m_connection.unregisterObject(objectPath);
    return false;
}

void MediaRemote::addHandler(Command command, std::function<void()> handler)
{
    // Empty functions are dropped, so run() never calls an empty std::function, which would throw.
    if (handler)
        m_handlers[command].push_back(std::move(handler));
}

void MediaRemote::setHandler(Command command, std::function<void()> handler)
{
    // With an empty `handler`, the command is left with no handlers at all.
    m_handlers.remove(command);
    addHandler(command, std::move(handler));
}

void MediaRemote::setRaiseHandler(std::function<void()> handler)
{
    m_raiseHandler = std::move(handler);
}

void MediaRemote::raise()
{
    if (m_raiseHandler)
        m_raiseHandler();
}

void MediaRemote::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    // qFuzzyCompare cannot compare values near zero, so both sides are shifted by 1.0. A request
    // of 1.7 is clamped to 1.0; if the volume is already 1.0, nothing is stored or announced.
    if (qFuzzyCompare(m_volume + 1.0, volume + 1.0))
        return;
    m_volume = volume;
    announcePlayerProperties({{QStringLiteral("Volume"), volume}});
}

void MediaRemote::requestVolume(double volume)
{
    // NaN and infinities are no volume.
    if (!std::isfinite(volume))
        return;
    // Without the check above, clamp would pass NaN through, since every comparison with NaN is
    // false. The stored volume is not changed here.
    emit volumeRequested(std::clamp(volume, 0.0, 1.0));
}

void MediaRemote::run(Command command)
{
    if (!isCommandEnabled(command))
        return;
    // A handler may add handlers; they run from the next command on.
    const auto handlers = m_handlers.value(command);
    // Iterating the copy keeps the loop valid when a handler appends to this command's vector or
    // replaces it; a handler removed by setHandler during the loop still runs this once.
    for (const auto &handler : handlers)
        handler();
}

void MediaRemote::setCommandEnabled(Command command, bool enabled)
{
    if (m_enabled.value(command) == enabled)
        return;
    m_enabled[command] = enabled;
    emit commandEnabledChanged();
    // CanPlay and CanPause each depend on two commands, so both are announced whenever any command
    // changes. Example: disabling play while togglePlayPause stays enabled still sends CanPlay
    // true.
    announcePlayerProperties({{QStringLiteral("CanPlay"), m_playerAdaptor->canPlay()},
                              {QStringLiteral("CanPause"), m_playerAdaptor->canPause()}});
}

bool MediaRemote::isCommandEnabled(Command command) const
{
    return m_enabled.value(command);
}

void MediaRemote::setPlaybackState(PlaybackState state)
{
    if (m_playbackState == state)
        return;
    m_playbackState = state;
    emit playbackStateChanged(state);
    announcePlayerProperties({{QStringLiteral("PlaybackStatus"), playbackStatusText(state)}});
}

void MediaRemote::announcePlayerProperties(const QVariantMap &changed)
{
    if (!m_published)
        return;
    // PropertiesChanged carries the interface name, the changed values and an empty list of
    // invalidated names. It has no destination, so every listener on the bus receives it.
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    m_connection.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MediaRemote *remote)
    : QDBusAbstractAdaptor(remote)
    , m_remote(remote)
{}

QString MprisRootAdaptor::identity() const
{
    return m_remote->identity();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return m_remote->desktopEntry();
}

bool MprisRootAdaptor::canRaise() const
{
    return m_remote->canRaise();
}

void MprisRootAdaptor::Raise()
{
    m_remote->raise();
}

double MprisPlayerAdaptor::volume() const
{
    return m_remote->volume();
}

// A bus write of Volume goes through requestVolume, so it is filtered and clamped there and shows
// in Volume only after the owner reports it back with setVolume.
void MprisPlayerAdaptor::setVolume(double volume)
{
    m_remote->requestVolume(volume);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaRemote *remote)
    : QDBusAbstractAdaptor(remote)
    , m_remote(remote)
{}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return playbackStatusText(m_remote->playbackState());
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    // No track details are published, only the id the interface asks for.
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
}

bool MprisPlayerAdaptor::canPlay() const
{
    // A toggle can also start playback. Example: play disabled with togglePlayPause enabled still
    // gives CanPlay true.
    return m_remote->isCommandEnabled(MediaRemote::Command::play) ||
           m_remote->isCommandEnabled(MediaRemote::Command::togglePlayPause);
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_remote->isCommandEnabled(MediaRemote::Command::pause) ||
           m_remote->isCommandEnabled(MediaRemote::Command::togglePlayPause);
}

void MprisPlayerAdaptor::Play()
{
    m_remote->run(MediaRemote::Command::play);
}

void MprisPlayerAdaptor::Pause()
{
    m_remote->run(MediaRemote::Command::pause);
}

void MprisPlayerAdaptor::PlayPause()
{
    m_remote->run(MediaRemote::Command::togglePlayPause);
}

void MprisPlayerAdaptor::Stop()
{
    m_remote->run(MediaRemote::Command::pause);
}
