/*
 * Keeps the equaliser preset in force and one saved preset per memory key in the model store.
 * presetForStation() resolves a saved id to a built-in or user preset, and savePreset() writes
 * one. Station or route changes of the player controller are deduplicated, then restored through
 * setEq() two turns later.
 */
#include "playback/eq/eqmanager.h"

#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/savedeqmodel.h"
#include "playback/core/playermanager.h"

#include <QVariant>

namespace {

// Matches saved-preset records by idEQ; `key` is copied into the predicate, so the descriptor
// outlives the caller's string.
FetchDescriptor<SavedEQModel> savedUnder(const QString &key)
{
    FetchDescriptor<SavedEQModel> descriptor;
    descriptor.predicate = [key](const SavedEQModel &record) { return record.idEQ() == key; };
    return descriptor;
}

} // namespace

EQManager::EQManager(QObject *parent)
    : EQManager(sharedModelContainer().mainContext(), RadioUserDefaults::shared(), PlayerManager::shared(),
                parent)
{}

EQManager::EQManager(ModelContext &context, RadioUserDefaults *settings, PlayerManager *player,
                     QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_settings(settings)
    , m_player(player)
{
    // First the last station of the settings, then the controller's own pair, each on a later turn.
    QMetaObject::invokeMethod(
        this, [this] { setEq(presetForStation(m_settings->savedStation(), m_player->currentRoute())); },
        Qt::QueuedConnection);
    // Its first delivery is queued after the call above, so the current pair's preset is restored
    // on the turn after and replaces the saved station's preset.
    followPlayer();
}

EQManager *EQManager::shared()
{
    static auto *instance = new EQManager;
    return instance;
}

void EQManager::setEq(const Presset &preset)
{
    // An equal preset changes nothing and emits nothing.
    if (preset == m_eq) {
        return;
    }
    m_eq = preset;
    emit eqChanged();
}

void EQManager::setEqString(const QString &text)
{
    if (text == m_eqString) {
        return;
    }
    m_eqString = text;
    emit eqStringChanged();
}

QString EQManager::memoryKey(const RadioItemPtr &station, const std::optional<QString> &route) const
{
    // Example: with both settings on, station code "abc" and route "Speaker" give "abcSpeaker";
    // with no station they give "defaultSpeaker". The route is appended without a separator.
    QString key = station && m_settings->save_eq_station() ? station->code() : defaultKey;
    if (route && m_settings->save_eq_port()) {
        key += *route;
    }
    return key;
}

EQManager::Presset EQManager::presetForStation(const RadioItemPtr &station,
                                               const std::optional<QString> &route) const
{
    // A failed fetch counts as none; only the first record under the key is read.
    const QList<SavedEQModelPtr> saved = m_context.fetch(savedUnder(memoryKey(station, route))).valueOr({});
    if (saved.isEmpty()) {
        return {};
    }
    const std::optional<QString> presetId = saved.first()->pressetId();
    if (!presetId) {
        return {};
    }
    // A built-in preset's name wins; any other id is looked up as a user record's uid.
    if (const std::optional<EQPresets> builtIn = EQPresets::fromString(*presetId)) {
        return Presset::system(*builtIn);
    }
    FetchDescriptor<EQUserModel> byUid;
    byUid.predicate = [id = *presetId](const EQUserModel &record) { return record.uid() == id; };
    const QList<EQUserModelPtr> own = m_context.fetch(byUid).valueOr({});
    // A uid with no record left falls back to presset00.
    return own.isEmpty() ? Presset() : Presset::user(own.first());
}

void EQManager::savePreset(const RadioItemPtr &station, const Presset &preset)
{
    // The route is left out here, whatever save_eq_port says.
    const QString key = memoryKey(station, std::nullopt);
    const QList<SavedEQModelPtr> saved = m_context.fetch(savedUnder(key)).valueOr({});
    // Updates the first record under the key, or inserts one when there is none.
    if (saved.isEmpty()) {
        m_context.insert(std::make_shared<SavedEQModel>(key, preset.id()));
    } else {
        saved.first()->setPressetId(preset.id());
    }
    // Kept while another program holds a lock on the store, and written once it ends; a save that
    // fails otherwise is taken back by the store: the preset is not remembered for the station.
    (void)m_context.save();
}

void EQManager::saveCurrentPreset()
{
    // Station and `eq` are read when the queued call runs, not when it was asked for.
    QMetaObject::invokeMethod(
        this, [this] { savePreset(m_player->station(), m_eq); }, Qt::QueuedConnection);
}

std::optional<EQPresets> EQManager::matchingSystemPreset(const QList<double> &positions) const
{
    return matchingPreset(m_systemItems, positions);
}

QVariant EQManager::matchingSystemPresetValue(const QList<double> &positions) const
{
    const std::optional<EQPresets> match = matchingSystemPreset(positions);
    return match ? QVariant::fromValue(*match) : QVariant();
}

void EQManager::followPlayer()
{
    connect(m_player, &PlayerManager::stationChanged, this, &EQManager::playerValuesChanged);
    connect(m_player, &PlayerManager::currentRouteChanged, this, &EQManager::playerValuesChanged);
    playerValuesChanged();
}

void EQManager::playerValuesChanged()
{
    RadioItemPtr station = m_player->station();
    std::optional<QString> route = m_player->currentRoute();
    // The first call always passes; after that, a pair equal to the last one is dropped, the
    // station compared by sameStation and the route by value.
    if (m_hasDeliveredPair && sameStation(station, m_lastStation) && route == m_lastRoute) {
        return;
    }
    m_hasDeliveredPair = true;
    m_lastStation = station;
    m_lastRoute = route;
    // Delivered on a later turn, where it starts the restoring task on the turn after.
    QMetaObject::invokeMethod(
        this,
        [this, station = std::move(station), route = std::move(route)] {
            // Captured by value: restore uses this change's pair even if newer ones arrive first,
            // and each newer one queues its own restore after it.
            QMetaObject::invokeMethod(
                this, [this, station, route] { restore(station, route); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void EQManager::restore(const RadioItemPtr &station, const std::optional<QString> &route)
{
    setEq(presetForStation(station, route));
}
