/*
 * Refreshes stored favourites from the catalogue by looking up one code at a time through the
 * transport. Each answer is collected in m_found and applied in slices of answersPerSlice: the
 * listed station is found by code, then the stored favourite by the listed station's code. A pass
 * number held in m_passes lets a newer pass silence an older one. When the latest pass ends, it
 * applies what is left, saves, calls every waiting `done` and emits finished().
 */
#include "services/favorites/cataloguerefresh.h"

#include "data/store/favoritelocalmodel.h"
#include "data/store/streamlocalmodel.h"
#include "services/favorites/favoritetransport.h"
#include "services/favorites/storedfavorites.h"

#include <QSet>

CatalogueRefresh::CatalogueRefresh(FavoriteTransport &transport, StoredFavorites &stored,
                                   ListedStation listed, std::function<void()> save, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
    , m_stored(stored)
    , m_listed(std::move(listed))
    , m_save(std::move(save))
{}

void CatalogueRefresh::start(QStringList codes, std::function<void()> done)
{
    // The pass goes by code, so it holds no stations of a list that has been replaced meanwhile.
    if (done)
        m_waiting.append(std::move(done));
    m_running = true;
    // Applies what an older pass had found before its answers are ignored.
    applyFound();
    // Incrementing m_passes makes any pending answer of an older pass return early at its pass
    // check.
    lookUp(std::move(codes), 0, ++m_passes);
}

void CatalogueRefresh::applyFound()
{
    // m_found is emptied before the loop, so answers are applied only once.
    for (const RadioItemPtr &found : std::exchange(m_found, {})) {
        const RadioItemPtr listed = m_listed(found->code());
        // If either the listed station or the stored favourite is missing, the answer is dropped.
        if (const FavoriteLocalModelPtr stored = listed ? m_stored.first(listed->code()) : nullptr)
            apply(*found, *listed, stored);
    }
}

void CatalogueRefresh::lookUp(QStringList codes, qsizetype index, quint64 pass)
{
    if (pass != m_passes)
        return;
    // The end of the latest pass: the last partial slice is applied before the save, so the save
    // writes it too.
    if (index >= codes.size()) {
        m_running = false;
        applyFound();
        if (m_save)
            m_save();
        for (const std::function<void()> &done : std::exchange(m_waiting, {}))
            done();
        emit finished();
        return;
    }
    const QString code = codes.at(index);
    m_transport.lookUp(code, [this, codes = std::move(codes), index, pass](const RadioItemPtr &found,
                                                                           const QString &) mutable {
        // An answer that arrives after a newer pass started is not even collected.
        if (pass != m_passes)
            return;
        if (found)
            m_found.append(found);
        // Example: with 450 answers, slices of 200 and 200 are applied during the pass and the
        // last 50 at its end.
        if (m_found.size() >= answersPerSlice)
            applyFound();
        lookUp(std::move(codes), index + 1, pass);
    });
}

void CatalogueRefresh::apply(const RadioItemModel &found, RadioItemModel &listed,
                             const FavoriteLocalModelPtr &stored)
{
    // Each field is written to the listed station and to the stored favourite only when it
    // differs.
    if (found.name() != listed.name()) {
        listed.setName(found.name());
        stored->setName(found.name());
    }
    if (found.metadata() != listed.metadata()) {
        listed.setMetadata(found.metadata());
        stored->setMetadata(found.metadata());
    }
    if (found.regex() != listed.regex()) {
        listed.setRegex(found.regex());
        stored->setRegex(found.regex());
    }
    if (!stored->streams())
        return; // a favourite stored without a stream list gains none
    // Maps each stream id to the first stored stream that carries it; stored streams without an id
    // are left out.
    QHash<QString, StreamLocalModelPtr> storedById;
    for (const StreamLocalModelPtr &stream : *stored->streams()) {
        if (stream->ids() && !storedById.contains(*stream->ids()))
            storedById.insert(*stream->ids(), stream);
    }
    for (const RadioStreamPtr &stream : found.streams()) {
        if (!storedById.contains(stream->id()))
            stored->appendStream(StreamLocalModel::fromStream(*stream, stored));
    }
    // Streams appended above are not in storedById, so only streams that were already stored get a
    // new address here.
    for (const RadioStreamPtr &stream : found.streams()) {
        const StreamLocalModelPtr match = storedById.value(stream->id());
        if (match && match->url() != stream->url())
            match->setUrl(stream->url());
    }
}
