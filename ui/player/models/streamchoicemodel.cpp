/*
 * Serves the stream line and the stream menu under the large artwork. station() picks the current
 * or the saved station, storedChoice fetches that station's SelectedStreamModel record from the
 * model context, and the static labelFor turns the two into text. streamTitles lists the menu in
 * the station's own stream order, so the index passed to pick addresses the same stream. Player,
 * settings and store changes all collapse into the single changed signal, which also drives
 * tipShownChanged.
 */
#include "streamchoicemodel.h"

#include "app/views/models/playerfacade.h"
#include "app/views/models/tips.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/fetchdescriptor.h"
#include "data/store/modelcontainer.h"
#include "data/store/modelcontext.h"
#include "data/store/selectedstreammodel.h"
#include "data/util/localization.h"
#include "playback/core/playermanager.h"
#include "services/userstations/userstationmanager.h"

namespace {

// The key under which Tips tracks whether the alternative-streams tip was closed.
const QString tipId = QStringLiteral("AlternateStreamTip");

// The place of `stream` in the station's list, counted from 1; 1 when it is not there.
int placeOf(const RadioItemModel &station, const RadioStreamPtr &stream)
{
    const QList<RadioStreamPtr> streams = station.streams();
    for (int index = 0; index < streams.size(); ++index) {
        // Streams are matched by id, skipping null entries on either side; with entries a, b, c
        // and stream b the result is 2.
        if (streams.at(index) && stream && streams.at(index)->id() == stream->id())
            return index + 1;
    }
    return 1;
}

} // namespace

StreamChoiceModel::StreamChoiceModel(QObject *parent)
    : StreamChoiceModel(
          Dependencies{PlayerFacade::current()->player(), PlayerFacade::current()->settings(),
                       &sharedModelContainer().mainContext(),
                       [](const RadioStreamPtr &stream, const RadioItemPtr &station) {
                           // The default saver hands the pick to the shared UserStationManager.
                           UserStationManager::shared()->saveSelectedStream(stream, station);
                       },
                       Tips::shared()},
          parent)
{}

StreamChoiceModel::StreamChoiceModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_player(dependencies.player)
    , m_settings(dependencies.settings)
    , m_context(dependencies.context)
    , m_saveChoice(std::move(dependencies.saveChoice))
    , m_tips(dependencies.tips)
{
    if (m_player)
        connect(m_player, &PlayerManager::stationChanged, this, &StreamChoiceModel::changed);
    if (m_settings) {
        connect(m_settings, &RadioUserDefaults::size_playerChanged, this, &StreamChoiceModel::changed);
        connect(m_settings, &RadioUserDefaults::savedStationChanged, this, &StreamChoiceModel::changed);
    }
    if (m_context) {
        connect(m_context, &ModelContext::entityChanged, this, [this](const QString &entity) {
            // Only stores of chosen-stream records matter, so a choice saved anywhere through this
            // context refreshes the label.
            if (entity == QLatin1String(SelectedStreamModel::entitySchema().name))
                emit changed();
        });
    }
    // tipShown depends on hasMenu, so every change announces it as well.
    connect(this, &StreamChoiceModel::changed, this, &StreamChoiceModel::tipShownChanged);
    if (m_tips)
        connect(m_tips, &Tips::changed, this, &StreamChoiceModel::tipShownChanged);
}

QString StreamChoiceModel::streamTitle(const RadioStreamModel &stream, int place)
{
    // Example: a stream with no quality label at place 2 is titled "Stream 2".
    return stream.qualityLabel().value_or(QStringLiteral("Stream ") + QString::number(place));
}

QString StreamChoiceModel::labelFor(const RadioItemPtr &station, const SelectedStreamModel *record, bool small)
{
    if (!station)
        return localized("no radio station");
    // With fewer than two streams there is nothing to choose, so the name alone is shown.
    if (station->streams().size() < 2)
        return station->name();
    const RadioStreamPtr stream = UserStationManager::resolveSelectedStream(station, record);
    if (!stream)
        return station->name();
    // Example: a station "Jazz" with three streams, whose stored stream sits at place 2 with no
    // quality label, gives "Jazz - 2" in the small form; the large form gives "Jazz - (", the
    // localized word for stream, then " 2)".
    const int place = placeOf(*station, stream);
    // A quality label takes precedence in both forms.
    if (const std::optional<QString> quality = stream->qualityLabel())
        return station->name() + QStringLiteral(" - (") + *quality + QLatin1Char(')');
    if (small)
        return station->name() + QStringLiteral(" - ") + QString::number(place);
    return station->name() + QStringLiteral(" - (") + localized("stream") + QLatin1Char(' ') +
           QString::number(place) + QLatin1Char(')');
}

RadioItemPtr StreamChoiceModel::station() const
{
    if (m_player && m_player->station())
        return m_player->station();
    // With nothing current it falls back to the saved station, or to null without settings.
    return m_settings ? m_settings->savedStation() : nullptr;
}

std::shared_ptr<SelectedStreamModel> StreamChoiceModel::storedChoice(const RadioItemPtr &station) const
{
    if (!m_context)
        return nullptr;
    // Without a station the record is looked up under the id "default".
    const QString stationId = station ? station->id() : QStringLiteral("default");
    FetchDescriptor<SelectedStreamModel> descriptor;
    descriptor.predicate = [stationId](const SelectedStreamModel &record) {
        return record.idStation() == stationId;
    };
    // A failed fetch counts as no record, and with several matching records the first one is used.
    const QList<std::shared_ptr<SelectedStreamModel>> records = m_context->fetch(descriptor).valueOr({});
    return records.isEmpty() ? nullptr : records.first();
}

QString StreamChoiceModel::label() const
{
    const RadioItemPtr current = station();
    const bool small = m_settings && m_settings->size_player() == RadioUserDefaults::SizesPlayer::small;
    return labelFor(current, storedChoice(current).get(), small);
}

bool StreamChoiceModel::hasMenu() const
{
    const RadioItemPtr current = station();
    return current && current->streams().size() > 1;
}

QStringList StreamChoiceModel::streamTitles() const
{
    QStringList titles;
    if (!hasMenu())
        return titles;
    const QList<RadioStreamPtr> streams = station()->streams();
    for (int index = 0; index < streams.size(); ++index)
        titles.append(streams.at(index) ? streamTitle(*streams.at(index), index + 1) : QString());
    return titles;
}

bool StreamChoiceModel::tipShown() const
{
    return hasMenu() && m_tips && m_tips->isEligible(tipId);
}

void StreamChoiceModel::pick(int index)
{
    const RadioItemPtr current = station();
    // Out-of-range indexes and a missing station are ignored.
    if (!current || index < 0 || index >= current->streams().size())
        return;
    const RadioStreamPtr stream = current->streams().at(index);
    if (!stream)
        return;
    // The choice is stored before the restart is requested; without a player it is only stored.
    if (m_saveChoice)
        m_saveChoice(stream, current);
    if (m_player)
        m_player->playCurrentStation();
}

void StreamChoiceModel::closeTip()
{
    if (m_tips)
        m_tips->invalidate(tipId);
}
