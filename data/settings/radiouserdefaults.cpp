/*
 * Keeps the program's settings in a user-defaults store and turns each value into its stored form.
 * Booleans and doubles are stored as they are, TypePlayer as its own string, and the other enums
 * as the strings in their CaseNames tables. Construction runs load, which reads every key, falls
 * back to the member's initial value and writes all keys back in one batch. Each setter goes
 * through assign, which writes the key and emits the matching signal. The file also keeps the last
 * chosen station as JSON bytes, plus the name of a forgotten station. Each station's engine choice
 * is kept as TypePlayerModel records in a model context.
 */
#include "data/settings/radiouserdefaults.h"

#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/store/typeplayermodel.h"
#include "data/util/diagnostics.h"

#include <array>
#include <utility>

namespace {

// The primary template is only declared, so using caseName, allCases or caseFromString with an
// enum that has no specialization fails to compile. The order of a table is the order allCases
// returns.
template<typename E>
struct CaseNames;

template<>
struct CaseNames<RadioUserDefaults::SizesPlayer>
{
    using E = RadioUserDefaults::SizesPlayer;
    static constexpr std::array<std::pair<E, const char16_t *>, 2> table{{
        {E::small, u"small"},
        {E::large, u"large"},
    }};
};

template<>
struct CaseNames<RadioUserDefaults::AlbumCoverQuality>
{
    using E = RadioUserDefaults::AlbumCoverQuality;
    static constexpr std::array<std::pair<E, const char16_t *>, 3> table{{
        {E::low, u"low"},
        {E::medium, u"medium"},
        {E::high, u"high"},
    }};
};

template<>
struct CaseNames<RadioUserDefaults::InterfaceStyle>
{
    using E = RadioUserDefaults::InterfaceStyle;
    static constexpr std::array<std::pair<E, const char16_t *>, 3> table{{
        {E::dark, u"dark"},
        {E::light, u"light"},
        {E::system, u"system"},
    }};
};

template<>
struct CaseNames<RadioUserDefaults::MigrationStatus>
{
    using E = RadioUserDefaults::MigrationStatus;
    static constexpr std::array<std::pair<E, const char16_t *>, 3> table{{
        {E::none, u"none"},
        {E::migration, u"migration"},
        {E::complete, u"complete"},
    }};
};

// A linear search of the table. A value that is not in the table, such as an integer cast to the
// enum, gives the empty string.
template<typename E>
QString caseName(E value)
{
    for (const auto &[entry, name] : CaseNames<E>::table) {
        if (entry == value)
            return QString::fromUtf16(name);
    }
    return {};
}

template<typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto &entry : CaseNames<E>::table)
        cases.append(entry.first);
    return cases;
}

// What the file keeps for each kind of setting.
QVariant storedForm(bool value)
{
    return value;
}

QVariant storedForm(double value)
{
    return value;
}

// This non-template overload, like the bool and double ones, is an exact match and so wins over
// the template below. TypePlayer is therefore stored through typePlayerString, not through a
// CaseNames table.
QVariant storedForm(TypePlayer value)
{
    return typePlayerString(value);
}

template<typename E>
QVariant storedForm(E value)
{
    return caseName(value);
}

// A Boolean setting takes a stored Boolean, or a number that is exactly 0 or 1.
bool loaded(const QVariant &stored, bool fallback)
{
    // Integers are compared as doubles. For example, a stored 1 gives true and 0.0 gives false,
    // while 0.5, the text "true" or a missing value gives the fallback.
    switch (stored.metaType().id()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double: {
        const double number = stored.toDouble();
        return number == 0 || number == 1 ? number == 1 : fallback;
    }
    default:
        return fallback;
    }
}

// A floating-point setting takes any stored number.
double loaded(const QVariant &stored, double fallback)
{
    // A stored Boolean also counts as a number here: true becomes 1.0 and false becomes 0.0.
    switch (stored.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return stored.toDouble();
    default:
        return fallback;
    }
}

TypePlayer loaded(const QVariant &stored, TypePlayer fallback)
{
    // Only text is accepted, and text that typePlayerFromString does not know gives the fallback.
    if (stored.metaType().id() != QMetaType::QString)
        return fallback;
    return typePlayerFromString(stored.toString()).value_or(fallback);
}

template<typename E>
E loaded(const QVariant &stored, E fallback)
{
    // The case string must match exactly, so a stored "Large" gives the fallback rather than
    // SizesPlayer::large.
    if (stored.metaType().id() != QMetaType::QString)
        return fallback;
    return RadioUserDefaults::caseFromString<E>(stored.toString()).value_or(fallback);
}

// These two keys are not in load's list. They are read and written only by the saved-station
// methods.
const QString kSavedStationKey = QStringLiteral("savedStation");
const QString kForgottenStationNameKey = QStringLiteral("forgottenStationName");

} // namespace

template<typename E>
std::optional<E> RadioUserDefaults::caseFromString(QStringView text)
{
    for (const auto &[entry, name] : CaseNames<E>::table) {
        // Compared exactly and case-sensitively; the first matching entry wins.
        if (text == QStringView(name))
            return entry;
    }
    return std::nullopt;
}

// The template is defined only in this file, so callers elsewhere can use only these four enums. A
// new enum needs a line here as well as a CaseNames specialization.
template std::optional<RadioUserDefaults::SizesPlayer> RadioUserDefaults::caseFromString(QStringView);
template std::optional<RadioUserDefaults::AlbumCoverQuality> RadioUserDefaults::caseFromString(QStringView);
template std::optional<RadioUserDefaults::InterfaceStyle> RadioUserDefaults::caseFromString(QStringView);
template std::optional<RadioUserDefaults::MigrationStatus> RadioUserDefaults::caseFromString(QStringView);

RadioUserDefaults *RadioUserDefaults::shared()
{
    // Created once, on the first call, and never deleted; it has no QObject parent.
    static RadioUserDefaults *settings = new RadioUserDefaults(UserDefaultsStore::standard());
    return settings;
}

RadioUserDefaults::RadioUserDefaults(UserDefaultsStore &store, ModelContext *context, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_context(context)
{
    // load sets the members directly and emits no signals. It finishes before the constructor
    // returns, so no listener can be connected yet anyway.
    load();
}

void RadioUserDefaults::load()
{
    // Every setting is written back right after it is read, so a missing or unusable value is
    // replaced by the default in the file; the sixteen writes go out as one, and only when the
    // file did not already hold them.
    QList<std::pair<QString, QVariant>> written;
    // The member's current value, which is its initializer in the header, serves as the fallback.
    // The type of `member` picks the loaded and storedForm overloads, so a double setting stored
    // as true loads as 1.0.
    const auto take = [&](const QString &key, auto &member) {
        member = loaded(m_store.object(key), member);
        written.append({key, storedForm(member)});
    };
    take(QStringLiteral("display_images_in_station_list"), m_display_images_in_station_list);
    take(QStringLiteral("display_eq_as_row"), m_display_eq_as_row);
    take(QStringLiteral("option_key_for_open_player"), m_option_key_for_open_player);
    take(QStringLiteral("auto_play_last_station"), m_auto_play_last_station);
    take(QStringLiteral("player_volume"), m_player_volume);
    take(QStringLiteral("save_eq_station"), m_save_eq_station);
    take(QStringLiteral("save_eq_port"), m_save_eq_port);
    take(QStringLiteral("size_player"), m_size_player);
    take(QStringLiteral("album_cover_quality"), m_album_cover_quality);
    take(QStringLiteral("track_in_status_bar"), m_track_in_status_bar);
    take(QStringLiteral("animated_artwork"), m_animated_artwork);
    take(QStringLiteral("interface_style"), m_interface_style);
    take(QStringLiteral("auto_scrobbling"), m_auto_scrobbling);
    take(QStringLiteral("type_player"), m_type_player);
    take(QStringLiteral("migration_status"), m_migration_status);
    take(QStringLiteral("audio_spector"), m_audio_spector);
    m_store.setObjectsIfChanged(written);
    // systemVolume is not in the written batch, so it is never stored and always starts at 0.
    m_systemVolume = 0;
}

template<typename T>
void RadioUserDefaults::assign(T &member, T value, const QString &key, void (RadioUserDefaults::*changed)(T))
{
    // Nothing is compared first: every call writes the key and emits the signal. The store is
    // written before the emit, so a slot that reads the store already sees the new value.
    member = value;
    m_store.setObject(key, storedForm(value));
    emit(this->*changed)(value);
}

void RadioUserDefaults::setDisplay_images_in_station_list(bool value)
{
    assign(m_display_images_in_station_list, value, QStringLiteral("display_images_in_station_list"),
           &RadioUserDefaults::display_images_in_station_listChanged);
}

void RadioUserDefaults::setDisplay_eq_as_row(bool value)
{
    assign(m_display_eq_as_row, value, QStringLiteral("display_eq_as_row"),
           &RadioUserDefaults::display_eq_as_rowChanged);
}

void RadioUserDefaults::setOption_key_for_open_player(bool value)
{
    assign(m_option_key_for_open_player, value, QStringLiteral("option_key_for_open_player"),
           &RadioUserDefaults::option_key_for_open_playerChanged);
}

void RadioUserDefaults::setAuto_play_last_station(bool value)
{
    assign(m_auto_play_last_station, value, QStringLiteral("auto_play_last_station"),
           &RadioUserDefaults::auto_play_last_stationChanged);
}

void RadioUserDefaults::setPlayer_volume(double value)
{
    assign(m_player_volume, value, QStringLiteral("player_volume"), &RadioUserDefaults::player_volumeChanged);
}

void RadioUserDefaults::setSave_eq_station(bool value)
{
    assign(m_save_eq_station, value, QStringLiteral("save_eq_station"),
           &RadioUserDefaults::save_eq_stationChanged);
}

void RadioUserDefaults::setSave_eq_port(bool value)
{
    assign(m_save_eq_port, value, QStringLiteral("save_eq_port"), &RadioUserDefaults::save_eq_portChanged);
}

void RadioUserDefaults::setSize_player(RadioUserDefaults::SizesPlayer value)
{
    assign(m_size_player, value, QStringLiteral("size_player"), &RadioUserDefaults::size_playerChanged);
}

void RadioUserDefaults::setAlbum_cover_quality(RadioUserDefaults::AlbumCoverQuality value)
{
    assign(m_album_cover_quality, value, QStringLiteral("album_cover_quality"),
           &RadioUserDefaults::album_cover_qualityChanged);
}

void RadioUserDefaults::setTrack_in_status_bar(bool value)
{
    assign(m_track_in_status_bar, value, QStringLiteral("track_in_status_bar"),
           &RadioUserDefaults::track_in_status_barChanged);
}

void RadioUserDefaults::setAnimated_artwork(bool value)
{
    assign(m_animated_artwork, value, QStringLiteral("animated_artwork"),
           &RadioUserDefaults::animated_artworkChanged);
}

void RadioUserDefaults::setInterface_style(RadioUserDefaults::InterfaceStyle value)
{
    assign(m_interface_style, value, QStringLiteral("interface_style"),
           &RadioUserDefaults::interface_styleChanged);
}

void RadioUserDefaults::setAuto_scrobbling(bool value)
{
    assign(m_auto_scrobbling, value, QStringLiteral("auto_scrobbling"),
           &RadioUserDefaults::auto_scrobblingChanged);
}

void RadioUserDefaults::setType_player(TypePlayer value)
{
    assign(m_type_player, value, QStringLiteral("type_player"), &RadioUserDefaults::type_playerChanged);
}

void RadioUserDefaults::setMigration_status(RadioUserDefaults::MigrationStatus value)
{
    assign(m_migration_status, value, QStringLiteral("migration_status"),
           &RadioUserDefaults::migration_statusChanged);
}

void RadioUserDefaults::setAudio_spector(bool value)
{
    assign(m_audio_spector, value, QStringLiteral("audio_spector"), &RadioUserDefaults::audio_spectorChanged);
}

void RadioUserDefaults::setSystemVolume(double value)
{
    // Kept in memory only; nothing is written to the store.
    m_systemVolume = value;
    emit systemVolumeChanged(value);
}

// These lists follow the CaseNames order, e.g. small then large. MigrationStatus has no list here.
QList<RadioUserDefaults::SizesPlayer> RadioUserDefaults::allSizesPlayer()
{
    return allCases<SizesPlayer>();
}

QList<RadioUserDefaults::AlbumCoverQuality> RadioUserDefaults::allAlbumCoverQuality()
{
    return allCases<AlbumCoverQuality>();
}

QList<RadioUserDefaults::InterfaceStyle> RadioUserDefaults::allInterfaceStyle()
{
    return allCases<InterfaceStyle>();
}

QString RadioUserDefaults::caseString(SizesPlayer value)
{
    return caseName(value);
}

QString RadioUserDefaults::caseString(AlbumCoverQuality value)
{
    return caseName(value);
}

QString RadioUserDefaults::caseString(InterfaceStyle value)
{
    return caseName(value);
}

QString RadioUserDefaults::caseString(MigrationStatus value)
{
    return caseName(value);
}

RadioItemPtr RadioUserDefaults::savedStation() const
{
    const QVariant stored = m_store.object(kSavedStationKey);
    // Any stored value other than bytes gives null without printing a diagnostic; only bytes that
    // fail to decode print one.
    if (stored.metaType().id() != QMetaType::QByteArray)
        return nullptr;
    const DecodeResult<RadioItemPtr> decoded = JSONDecoder().decode<RadioItemModel>(stored.toByteArray());
    if (!decoded) {
        printDiagnostic(QStringLiteral("Не удалось загрузить станцию: ") + decoded.error().description());
        return nullptr;
    }
    return decoded.value();
}

void RadioUserDefaults::setSavedStation(const RadioItemPtr &station)
{
    if (!station)
        return;
    // The station is encoded before the store is touched, so an encoding failure leaves both keys
    // as they were.
    const EncodeResult<QByteArray> encoded = JSONEncoder().encode(*station);
    if (!encoded) {
        printDiagnostic(QStringLiteral("Не удалось сохранить станцию: ") + encoded.error().description());
        return;
    }
    // Removing the forgotten name here is why forgottenStationName gives none once a new station
    // is stored.
    m_store.removeObject(kForgottenStationNameKey);
    m_store.setObject(kSavedStationKey, encoded.value());
    emit savedStationChanged();
}

void RadioUserDefaults::forgetSavedStation()
{
    // A name is recorded only when the stored station still decodes. Otherwise the station key is
    // removed and any earlier forgotten name is kept. The signal is emitted even when no station
    // was stored.
    if (const RadioItemPtr forgotten = savedStation())
        m_store.setObject(kForgottenStationNameKey, forgotten->name());
    m_store.removeObject(kSavedStationKey);
    emit savedStationChanged();
}

std::optional<QString> RadioUserDefaults::forgottenStationName() const
{
    const QVariant stored = m_store.object(kForgottenStationNameKey);
    // Only text is accepted; any other stored type gives none.
    if (stored.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

ModelContext &RadioUserDefaults::context() const
{
    // Resolved again on every call. When no context was given, the shared container's main context
    // is used.
    return m_context ? *m_context : sharedModelContainer().mainContext();
}

namespace {

StoreResult<QList<TypePlayerModelPtr>> fetchStationChoices(ModelContext &context, const QString &stationId)
{
    FetchDescriptor<TypePlayerModel> descriptor;
    // The predicate captures stationId by value, so it stays valid for as long as the fetch runs.
    // Every matching record is returned, in the order the fetch gives them.
    descriptor.predicate = [stationId](const TypePlayerModel &record) {
        return record.idStation() == stationId;
    };
    return context.fetch(descriptor);
}

} // namespace

std::optional<TypePlayer> RadioUserDefaults::stationPlayerType(const QString &stationId) const
{
    const auto records = fetchStationChoices(context(), stationId);
    // A failed fetch and an empty result both give none. A record with no engine text passes an
    // empty string to typePlayerFromString.
    if (!records || records.value().isEmpty())
        return std::nullopt;
    return typePlayerFromString(records.value().first()->typePlayer().value_or(QString()));
}

void RadioUserDefaults::setStationPlayerType(const QString &stationId, std::optional<TypePlayer> engine)
{
    ModelContext &store = context();
    const auto records = fetchStationChoices(store, stationId);
    // A failed fetch counts as "not found", so setting an engine after a failed fetch inserts a
    // new record.
    const bool found = records && !records.value().isEmpty();
    // Four cases follow. None with a record removes the first record, and none without a record
    // does nothing. An engine with a record updates that record and saves. An engine without a
    // record inserts one. Only the first record is ever changed; further records for the same
    // station stay as they are.
    if (!engine) {
        if (found)
            store.remove(records.value().first());
        return;
    }
    if (found) {
        records.value().first()->setTypePlayer(typePlayerString(*engine));
        store.save(); // a failed save is left to the store's own saving
        return;
    }
    store.insert(std::make_shared<TypePlayerModel>(stationId, typePlayerString(*engine)));
}
