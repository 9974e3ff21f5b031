/*
 * Exposes the player controller and the saved-station settings to QML as plain values and calls.
 * The constructor forwards the manager's and settings' change signals to this object's notify
 * signals, with station and metadata changes also raising titleTextChanged, so each getter
 * re-reads live state instead of caching it. Player and settings are held through QPointer, and
 * every getter falls back to empty, "stopped" or saved-station values when they are missing. A
 * process-wide shared instance exists, but the QML singleton factory returns whatever current()
 * picks, so a host can substitute its own facade.
 */
#include "app/views/models/playerfacade.h"

#include "app/views/models/webaddress.h"
#include "data/net/backendurl.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "playback/core/playermanager.h"

#include <QJSEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantList>

namespace {

// Held weakly: if an installed facade is destroyed, current() falls back to shared().
QPointer<PlayerFacade> qmlInstance;

QVariantMap streamValue(const RadioStreamModel &stream)
{
    return {
        {QStringLiteral("id"), stream.id()},
        {QStringLiteral("url"), stream.url()},
        {QStringLiteral("bitrate"), stream.bitrate()},
        {QStringLiteral("type"), stream.type()},
        {QStringLiteral("isActive"), stream.is_active()},
        {QStringLiteral("isDefault"), stream.is_default()},
        {QStringLiteral("qualityLabel"), stream.qualityLabelText()},
    };
}

} // namespace

PlayerFacade *PlayerFacade::shared()
{
    // Built once on the first call from the shared manager and settings and never deleted; C++
    // guarantees this static is initialised only once even with concurrent callers.
    static PlayerFacade *const instance =
        new PlayerFacade(PlayerManager::shared(), RadioUserDefaults::shared());
    return instance;
}

PlayerFacade *PlayerFacade::current()
{
    return qmlInstance ? qmlInstance.data() : shared();
}

PlayerFacade *PlayerFacade::create(QQmlEngine *, QJSEngine *)
{
    PlayerFacade *facade = current();
    // CppOwnership keeps the JS engine from deleting the singleton, which outlives any engine.
    QJSEngine::setObjectOwnership(facade, QJSEngine::CppOwnership);
    return facade;
}

void PlayerFacade::setQmlInstance(PlayerFacade *facade)
{
    qmlInstance = facade;
}

PlayerManager *PlayerFacade::player() const
{
    return m_player;
}

RadioUserDefaults *PlayerFacade::settings() const
{
    return m_settings;
}

PlayerFacade::PlayerFacade(PlayerManager *player, RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_settings(settings)
{
    // With no player, none of the signals are wired, the settings ones included, so the properties
    // never notify.
    if (!m_player)
        return;
    connect(m_player, &PlayerManager::stationChanged, this, &PlayerFacade::stationChanged);
    connect(m_player, &PlayerManager::stationChanged, this, &PlayerFacade::titleTextChanged);
    connect(m_player, &PlayerManager::playStatusChanged, this, &PlayerFacade::playStatusChanged);
    connect(m_player, &PlayerManager::metadataChanged, this, &PlayerFacade::metadataChanged);
    connect(m_player, &PlayerManager::metadataChanged, this, &PlayerFacade::titleTextChanged);
    connect(m_player, &PlayerManager::isConnectedChanged, this, &PlayerFacade::isConnectedChanged);
    connect(m_player, &PlayerManager::artworkDataChanged, this, &PlayerFacade::artworkChanged);
    connect(m_player, &PlayerManager::typePlayerChanged, this, &PlayerFacade::engineChanged);
    // A new saved station can change canPlay, savedStation and titleText, all of which notify
    // through stationChanged.
    if (m_settings) {
        connect(m_settings, &RadioUserDefaults::savedStationChanged, this, &PlayerFacade::stationChanged);
        connect(m_settings, &RadioUserDefaults::savedStationChanged, this, &PlayerFacade::titleTextChanged);
    }
}

QString PlayerFacade::logoUrl(const RadioItemModel &station)
{
    // Own logos are files named by station id in the data folder; an empty id would name just
    // ".png", so none is given.
    if (station.image_is_local()) {
        if (station.id().isEmpty())
            return QString();
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               QStringLiteral("/pellarin/QuenbyLogo/");
        return QUrl::fromLocalFile(folder + station.id() + QStringLiteral(".png")).toString();
    }
    if (station.code().isEmpty())
        return QString();
    // Percent-encoding keeps a code such as "a/b" a single path segment.
    return backendAddress(QStringLiteral("/radiologos/") +
                          QString::fromLatin1(QUrl::toPercentEncoding(station.code())) +
                          QStringLiteral(".png"));
}

QVariantMap PlayerFacade::stationValue(const RadioItemPtr &station)
{
    if (!station)
        return {};
    QVariantList streams;
    // Null stream pointers are skipped, so every list entry is a full stream value.
    for (const RadioStreamPtr &stream : station->streams()) {
        if (stream)
            streams.append(streamValue(*stream));
    }
    return {
        {QStringLiteral("id"), station->id()},
        {QStringLiteral("name"), station->name()},
        {QStringLiteral("code"), station->code()},
        {QStringLiteral("country"), station->country()},
        {QStringLiteral("countryName"), station->country_name().value_or(QString())},
        {QStringLiteral("countryImage"), station->country_image()},
        {QStringLiteral("logoUrl"), logoUrl(*station)},
        {QStringLiteral("createdByUser"), station->createdByUser()},
        {QStringLiteral("streams"), streams},
        // The record itself, for handing the station back to setStation().
        {QStringLiteral("item"), QVariant::fromValue(station)},
    };
}

QString PlayerFacade::sizedArtworkUrl(const QString &artworkUrl100, const QString &sizeToken)
{
    QString text = artworkUrl100;
    // E.g. ".../{w}x{h}bb.jpg" with "80x80" becomes ".../80x80bb.jpg"; the result is returned only
    // when isWebAddress accepts it.
    text.replace(QStringLiteral("{w}x{h}"), sizeToken);
    return isWebAddress(text) ? text : QString();
}

QString PlayerFacade::sizedArtworkUrl(const QString &artworkUrl100, int size)
{
    // Size 80 gives the token "80x80".
    return sizedArtworkUrl(artworkUrl100, QStringLiteral("%1x%1").arg(size));
}

QString PlayerFacade::playSymbolFor(Playback::PlayState state)
{
    switch (state) {
    case Playback::PlayState::playing:
        return QStringLiteral("pause-circle-fill");
    case Playback::PlayState::buffering:
        return QStringLiteral("circle-dashed");
    // Paused and stopped fall through to the play symbol below; no default label is used, so a
    // newly added state is still reported by compiler switch warnings.
    case Playback::PlayState::paused:
    case Playback::PlayState::stopped:
        break;
    }
    return QStringLiteral("play-circle-fill");
}

void PlayerFacade::playAction(PlayerManager *player, RadioUserDefaults *settings)
{
    if (!player)
        return;
    // With a current station the saved one is not consulted; the tap only toggles.
    if (player->station()) {
        player->togglePlayback();
        return;
    }
    // Assigning "none" while there is no station would change nothing.
    if (const RadioItemPtr saved = settings ? settings->savedStation() : nullptr)
        player->setStation(saved);
}

bool PlayerFacade::hasStation() const
{
    return m_player && m_player->station();
}

QVariantMap PlayerFacade::station() const
{
    return m_player ? stationValue(m_player->station()) : QVariantMap();
}

QVariantMap PlayerFacade::savedStation() const
{
    return m_settings ? stationValue(m_settings->savedStation()) : QVariantMap();
}

bool PlayerFacade::canPlay() const
{
    // Mirrors playAction(): true exactly when the tap would toggle or assign a saved station.
    return hasStation() || (m_settings && m_settings->savedStation());
}

QString PlayerFacade::playStatus() const
{
    // Without a player the "stopped" text is shown.
    return m_player ? m_player->playStatusText() : Playback::playStateString(Playback::PlayState::stopped);
}

bool PlayerFacade::isPlaying() const
{
    return m_player && m_player->playStatus() == Playback::PlayState::playing;
}

bool PlayerFacade::isBuffering() const
{
    return m_player && m_player->playStatus() == Playback::PlayState::buffering;
}

QString PlayerFacade::playSymbol() const
{
    return playSymbolFor(m_player ? m_player->playStatus() : Playback::PlayState::stopped);
}

QString PlayerFacade::artist() const
{
    return m_player ? m_player->metadata().artist : QString();
}

QString PlayerFacade::track() const
{
    return m_player ? m_player->metadata().track : QString();
}

QString PlayerFacade::titleText() const
{
    if (m_player) {
        const PlayerMetadata metadata = m_player->metadata();
        if (!metadata.isEmpty()) {
            // Empty parts are left out, so artist "A" with no track gives "A", and both give "A -
            // B".
            QStringList parts;
            for (const QString &part : {metadata.artist, metadata.track}) {
                if (!part.isEmpty())
                    parts.append(part);
            }
            return parts.join(QStringLiteral(" - "));
        }
        // Without metadata the current station's name, then the saved station's name, then the
        // fallback text is used.
        if (const RadioItemPtr station = m_player->station())
            return station->name();
    }
    if (m_settings) {
        if (const RadioItemPtr saved = m_settings->savedStation())
            return saved->name();
    }
    return localized("no radio station");
}

bool PlayerFacade::isConnected() const
{
    // A missing player counts as connected, so no disconnected state is shown.
    return !m_player || m_player->isConnected();
}

bool PlayerFacade::hasArtwork() const
{
    return m_player && m_player->artworkData().has_value();
}

QVariantMap PlayerFacade::artwork() const
{
    if (!hasArtwork())
        return {};
    // hasArtwork() has already checked both the player and the optional value before this
    // dereference.
    const ArtworkModel &record = *m_player->artworkData();
    return {
        {QStringLiteral("id"), record.id()},
        {QStringLiteral("artistName"), record.artist_name},
        {QStringLiteral("trackName"), record.track_name},
        {QStringLiteral("collectionName"), record.collection_name},
        {QStringLiteral("primaryGenreName"), record.primary_genre_name},
        {QStringLiteral("artworkUrl100"), record.artwork_url100},
        {QStringLiteral("trackViewUrl"), record.track_view_url},
        {QStringLiteral("previewUrl"), record.preview_url},
        {QStringLiteral("videoPreviewUrl"), record.video_preview_url.value_or(QString())},
        {QStringLiteral("bgColor"), record.bg_color},
        {QStringLiteral("textColor1"), record.text_color1},
        {QStringLiteral("textColor2"), record.text_color2},
        {QStringLiteral("textColor3"), record.text_color3},
        {QStringLiteral("textColor4"), record.text_color4},
    };
}

QString PlayerFacade::artworkUrl(int size) const
{
    if (!hasArtwork())
        return QString();
    return sizedArtworkUrl(m_player->artworkData()->artwork_url100, size);
}

QStringList PlayerFacade::engineNames() const
{
    QStringList names;
    // One name per allTypePlayers() entry, in that order; the property is CONSTANT, so the list is
    // read once.
    for (TypePlayer type : allTypePlayers())
        names.append(typePlayerString(type));
    return names;
}

QString PlayerFacade::engine() const
{
    return m_player ? typePlayerString(m_player->typePlayer()) : QString();
}

void PlayerFacade::togglePlayback()
{
    if (m_player)
        m_player->togglePlayback();
}

void PlayerFacade::playCurrentStation()
{
    if (m_player)
        m_player->playCurrentStation();
}

void PlayerFacade::setStation(const QVariant &station)
{
    if (!m_player)
        return;
    // A bare RadioItemPtr is taken directly.
    if (station.metaType() == QMetaType::fromType<RadioItemPtr>()) {
        m_player->setStation(station.value<RadioItemPtr>());
        return;
    }
    // A value built by stationValue() carries its record under "item".
    const QVariantMap value = station.toMap();
    if (value.contains(QStringLiteral("item"))) {
        m_player->setStation(value.value(QStringLiteral("item")).value<RadioItemPtr>());
        return;
    }
    // Only null or undefined clears the station; other values, such as a string or a map without
    // "item", are ignored.
    if (!station.isValid() || station.isNull())
        m_player->setStation(nullptr);
}

void PlayerFacade::play()
{
    playAction(m_player, m_settings);
}
