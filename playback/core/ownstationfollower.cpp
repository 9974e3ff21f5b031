/*
 * Keeps the player's current station and the remembered station in step with the listener's own
 * station records in the store. The constructor runs follow() once, then again whenever the store
 * reports a change to the record entity. Each pass fetches the records keyed by id and handles the
 * remembered station before the current one. It then adds every record id to m_knownIds, so a
 * station whose record later disappears still counts as own and is dropped. An edit is seen only
 * as a change of name or of first stream address.
 */
#include "playback/core/ownstationfollower.h"

#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontext.h"
#include "playback/core/playermanager.h"

namespace {

QString addressOf(const RadioItemModel &station)
{
    const QList<RadioStreamPtr> &streams = station.streams();
    // Empty when the station has no streams or its first stream is null, so such a station
    // compares equal to a record whose address is unset.
    return !streams.isEmpty() && streams.first() ? streams.first()->url() : QString();
}

bool isRemoved(const RadioUserItemModelPtr &record)
{
    // A missing record counts as removed, as does one flagged removed; an unset flag means the
    // record is still there.
    return !record || record->isRemoved().value_or(false);
}

// The station as the record now describes it, or null when it shows nothing new.
RadioItemPtr edited(const RadioItemModel &station, const RadioUserItemModel &record)
{
    // An unset name or address in the record compares as an empty string.
    const bool sameName = station.name() == record.name().value_or(QString());
    const bool sameAddress = addressOf(station) == record.stream().value_or(QString());
    if (sameName && sameAddress)
        return nullptr;
    return RadioItemModel::fromUserStation(record);
}

} // namespace

OwnStationFollower::OwnStationFollower(PlayerManager *player, RadioUserDefaults *settings,
                                       ModelContext *context, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_settings(settings)
    , m_context(context)
{
    if (m_context) {
        const QString entity = QString::fromUtf8(RadioUserItemModel::entitySchema().name);
        connect(m_context, &ModelContext::entityChanged, this, [this, entity](const QString &changed) {
            if (changed == entity)
                follow();
        });
    }
    follow();
}

void OwnStationFollower::follow()
{
    const Records records = ownRecords();
    // The remembered one first: the players read it again when the current one changes.
    followRemembered(records);
    followCurrent(records);
    // Ids are only ever added here and never dropped, so a station stays recognised as own after
    // its record has gone.
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        m_knownIds.insert(it.key());
}

OwnStationFollower::Records OwnStationFollower::ownRecords() const
{
    Records records;
    if (!m_context)
        return records;
    const auto fetched = m_context->fetch<RadioUserItemModel>();
    if (!fetched)
        return records;
    for (const RadioUserItemModelPtr &record : fetched.value()) {
        // Records without an id, or with an empty one, are skipped and never match a station.
        if (const std::optional<QString> ids = record->ids(); ids && !ids->isEmpty())
            records.insert(*ids, record);
    }
    return records;
}

bool OwnStationFollower::isOwn(const RadioItemModel &station, const Records &records) const
{
    return station.createdByUser() || records.contains(station.id()) || m_knownIds.contains(station.id());
}

void OwnStationFollower::followCurrent(const Records &records)
{
    if (!m_player)
        return;
    const RadioItemPtr current = m_player->station();
    if (!current || !isOwn(*current, records))
        return;
    // A null pointer when the record has gone, which isRemoved() treats as removed.
    const RadioUserItemModelPtr record = records.value(current->id());
    if (isRemoved(record)) {
        m_player->setStation(nullptr);
        return;
    }
    const RadioItemPtr updated = edited(*current, *record);
    if (!updated)
        return;
    // Compared and read before setStation(), which may clear the track and change the state; a
    // paused or stopped station only takes the new address for its next start.
    const bool newAddress = addressOf(*current) != addressOf(*updated);
    const Playback::PlayState state = m_player->playStatus();
    m_player->setStation(updated); // the same id: the station stays as it plays
    if (newAddress && (state == Playback::PlayState::playing || state == Playback::PlayState::buffering))
        m_player->playCurrentStation();
}

void OwnStationFollower::followRemembered(const Records &records)
{
    if (!m_settings)
        return;
    const RadioItemPtr saved = m_settings->savedStation();
    if (!saved || !isOwn(*saved, records))
        return;
    const RadioUserItemModelPtr record = records.value(saved->id());
    if (isRemoved(record)) {
        m_settings->forgetSavedStation();
        return;
    }
    if (const RadioItemPtr updated = edited(*saved, *record))
        m_settings->setSavedStation(updated);
}
