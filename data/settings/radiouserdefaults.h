#pragma once

#include "data/records/radioitemmodel.h"
#include "data/settings/typeplayer.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <optional>

class ModelContext;
class UserDefaultsStore;

// The program's settings. Each setting is a property named exactly as its key in the user-defaults
// file. Creation reads every setting once (a missing value, a value of another type or an unknown
// case string gives the default, silently) and writes all of them back at once, so after the first
// run every key exists. Every assignment writes the value and emits the change signal, also when the
// value did not change. `systemVolume` lives in memory only and starts at 0.
//
// To follow a setting including its current value, use subscribe(), or connect to the change
// signal and read the getter once.
//
// Main thread only.
class RadioUserDefaults : public QObject
{
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool display_images_in_station_list READ display_images_in_station_list WRITE setDisplay_images_in_station_list NOTIFY display_images_in_station_listChanged)
    Q_PROPERTY(bool display_eq_as_row READ display_eq_as_row WRITE setDisplay_eq_as_row NOTIFY display_eq_as_rowChanged)
    Q_PROPERTY(bool option_key_for_open_player READ option_key_for_open_player WRITE setOption_key_for_open_player NOTIFY option_key_for_open_playerChanged)
    Q_PROPERTY(bool auto_play_last_station READ auto_play_last_station WRITE setAuto_play_last_station NOTIFY auto_play_last_stationChanged)
    Q_PROPERTY(double player_volume READ player_volume WRITE setPlayer_volume NOTIFY player_volumeChanged)
    Q_PROPERTY(bool save_eq_station READ save_eq_station WRITE setSave_eq_station NOTIFY save_eq_stationChanged)
    Q_PROPERTY(bool save_eq_port READ save_eq_port WRITE setSave_eq_port NOTIFY save_eq_portChanged)
    Q_PROPERTY(RadioUserDefaults::SizesPlayer size_player READ size_player WRITE setSize_player NOTIFY size_playerChanged)
    Q_PROPERTY(RadioUserDefaults::AlbumCoverQuality album_cover_quality READ album_cover_quality WRITE setAlbum_cover_quality NOTIFY album_cover_qualityChanged)
    Q_PROPERTY(bool track_in_status_bar READ track_in_status_bar WRITE setTrack_in_status_bar NOTIFY track_in_status_barChanged)
    Q_PROPERTY(bool animated_artwork READ animated_artwork WRITE setAnimated_artwork NOTIFY animated_artworkChanged)
    Q_PROPERTY(RadioUserDefaults::InterfaceStyle interface_style READ interface_style WRITE setInterface_style NOTIFY interface_styleChanged)
    Q_PROPERTY(bool auto_scrobbling READ auto_scrobbling WRITE setAuto_scrobbling NOTIFY auto_scrobblingChanged)
    Q_PROPERTY(PlayerEngine::TypePlayer type_player READ type_player WRITE setType_player NOTIFY type_playerChanged)
    Q_PROPERTY(RadioUserDefaults::MigrationStatus migration_status READ migration_status WRITE setMigration_status NOTIFY migration_statusChanged)
    Q_PROPERTY(bool audio_spector READ audio_spector WRITE setAudio_spector NOTIFY audio_spectorChanged)
    Q_PROPERTY(double systemVolume READ systemVolume WRITE setSystemVolume NOTIFY systemVolumeChanged)
    // clang-format on

public:
    enum class SizesPlayer { small, large };
    Q_ENUM(SizesPlayer)
    enum class AlbumCoverQuality { low, medium, high };
    Q_ENUM(AlbumCoverQuality)
    enum class InterfaceStyle { dark, light, system };
    Q_ENUM(InterfaceStyle)
    enum class MigrationStatus { none, migration, complete };
    Q_ENUM(MigrationStatus)

    // The settings of the program, on UserDefaultsStore::standard() and the shared store.
    static RadioUserDefaults *shared();

    // Settings on `store`; the per-station engine choice uses `context`, or the shared store's main
    // context when none is given (resolved on first use).
    explicit RadioUserDefaults(UserDefaultsStore &store, ModelContext *context = nullptr,
                               QObject *parent = nullptr);

    bool display_images_in_station_list() const { return m_display_images_in_station_list; }
    void setDisplay_images_in_station_list(bool value);
    bool display_eq_as_row() const { return m_display_eq_as_row; }
    void setDisplay_eq_as_row(bool value);
    bool option_key_for_open_player() const { return m_option_key_for_open_player; }
    void setOption_key_for_open_player(bool value);
    bool auto_play_last_station() const { return m_auto_play_last_station; }
    void setAuto_play_last_station(bool value);
    double player_volume() const { return m_player_volume; }
    void setPlayer_volume(double value);
    bool save_eq_station() const { return m_save_eq_station; }
    void setSave_eq_station(bool value);
    bool save_eq_port() const { return m_save_eq_port; }
    void setSave_eq_port(bool value);
    SizesPlayer size_player() const { return m_size_player; }
    void setSize_player(SizesPlayer value);
    AlbumCoverQuality album_cover_quality() const { return m_album_cover_quality; }
    void setAlbum_cover_quality(AlbumCoverQuality value);
    bool track_in_status_bar() const { return m_track_in_status_bar; }
    void setTrack_in_status_bar(bool value);
    bool animated_artwork() const { return m_animated_artwork; }
    void setAnimated_artwork(bool value);
    InterfaceStyle interface_style() const { return m_interface_style; }
    void setInterface_style(InterfaceStyle value);
    bool auto_scrobbling() const { return m_auto_scrobbling; }
    void setAuto_scrobbling(bool value);
    TypePlayer type_player() const { return m_type_player; }
    void setType_player(TypePlayer value);
    MigrationStatus migration_status() const { return m_migration_status; }
    void setMigration_status(MigrationStatus value);
    bool audio_spector() const { return m_audio_spector; }
    void setAudio_spector(bool value);
    double systemVolume() const { return m_systemVolume; }
    void setSystemVolume(double value);

    // The cases offered by the settings pickers, in order.
    static QList<SizesPlayer> allSizesPlayer();
    static QList<AlbumCoverQuality> allAlbumCoverQuality();
    static QList<InterfaceStyle> allInterfaceStyle();

    // The stored string of a case ("large"), and the case whose string equals `text` exactly.
    static QString caseString(SizesPlayer value);
    static QString caseString(AlbumCoverQuality value);
    static QString caseString(InterfaceStyle value);
    static QString caseString(MigrationStatus value);
    template<typename E>
    static std::optional<E> caseFromString(QStringView text);

    // The last station the listener chose, decoded anew on every read; null when none is stored or
    // the stored bytes do not decode (which prints a line and leaves them in place).
    RadioItemPtr savedStation() const;
    // Stores `station` as the last station; null leaves the stored one as it is.
    void setSavedStation(const RadioItemPtr &station);
    // Forgets the last station (one that no longer exists), so none is remembered.
    void forgetSavedStation();
    // The name of the last station when it was forgotten for no longer existing; none once another
    // station is stored, and none when no station was ever forgotten.
    std::optional<QString> forgottenStationName() const;

    // The engine chosen for one station, from its first TypePlayerModel record; none when there is
    // no record or it names no engine.
    std::optional<TypePlayer> stationPlayerType(const QString &stationId) const;
    // Sets (updating the first record or inserting one) or, with none, clears (deleting the first
    // record) the engine chosen for one station.
    void setStationPlayerType(const QString &stationId, std::optional<TypePlayer> engine);

    // Connects `slot` to the change signal and also delivers the current value to it once, on the
    // next turn of the event loop. The slot runs only while `context` (or, when null, this object) lives.
    //   settings->subscribe(&RadioUserDefaults::player_volume, &RadioUserDefaults::player_volumeChanged,
    //                       this, [this](double volume) { ... });
    template<typename Value, typename Slot>
    QMetaObject::Connection subscribe(Value (RadioUserDefaults::*getter)() const,
                                      void (RadioUserDefaults::*changed)(Value), const QObject *context,
                                      Slot slot)
    {
        const QObject *receiver = context ? context : this;
        const QMetaObject::Connection connection = connect(this, changed, receiver, slot);
        QMetaObject::invokeMethod(
            const_cast<QObject *>(receiver),
            [self = QPointer(this), getter, slot] {
                if (self)
                    slot(((*self).*getter)());
            },
            Qt::QueuedConnection);
        return connection;
    }

signals:
    void display_images_in_station_listChanged(bool value);
    void display_eq_as_rowChanged(bool value);
    void option_key_for_open_playerChanged(bool value);
    void auto_play_last_stationChanged(bool value);
    void player_volumeChanged(double value);
    void save_eq_stationChanged(bool value);
    void save_eq_portChanged(bool value);
    void size_playerChanged(RadioUserDefaults::SizesPlayer value);
    void album_cover_qualityChanged(RadioUserDefaults::AlbumCoverQuality value);
    void track_in_status_barChanged(bool value);
    void animated_artworkChanged(bool value);
    void interface_styleChanged(RadioUserDefaults::InterfaceStyle value);
    void auto_scrobblingChanged(bool value);
    void type_playerChanged(PlayerEngine::TypePlayer value);
    void migration_statusChanged(RadioUserDefaults::MigrationStatus value);
    void audio_spectorChanged(bool value);
    void systemVolumeChanged(double value);
    // The remembered station was stored or forgotten.
    void savedStationChanged();

private:
    void load();
    template<typename T>
    void assign(T &member, T value, const QString &key, void (RadioUserDefaults::*changed)(T));
    ModelContext &context() const;

    bool m_display_images_in_station_list = true;
    bool m_display_eq_as_row = false;
    bool m_option_key_for_open_player = false;
    bool m_auto_play_last_station = false;
    double m_player_volume = 50.0;
    bool m_save_eq_station = false;
    bool m_save_eq_port = false;
    SizesPlayer m_size_player = SizesPlayer::large;
    AlbumCoverQuality m_album_cover_quality = AlbumCoverQuality::high;
    bool m_track_in_status_bar = false;
    bool m_animated_artwork = true;
    InterfaceStyle m_interface_style = InterfaceStyle::system;
    bool m_auto_scrobbling = false;
    TypePlayer m_type_player = TypePlayer::cbPlayer;
    MigrationStatus m_migration_status = MigrationStatus::none;
    bool m_audio_spector = true;
    double m_systemVolume = 0;

    UserDefaultsStore &m_store;
    ModelContext *m_context;
};
