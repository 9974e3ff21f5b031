/*
 * Picks the stream to play for a station. A resolver set through setResolver takes precedence;
 * without one, the listener's choice is read from the store as a SelectedStreamModel record, with
 * the station's first stream as the fallback.
 */
#include "playback/core/streamresolver.h"

#include "data/store/modelcontainer.h"
#include "data/store/selectedstreammodel.h"

namespace {

// Function-local static, built on first use and empty until setResolver fills it; selectedStream
// treats an empty function as no resolver.
StreamResolver::Resolver &registeredResolver()
{
    static StreamResolver::Resolver resolver;
    return resolver;
}

} // namespace

namespace StreamResolver {

RadioStreamPtr selectedStreamFromStore(ModelContext &context, const RadioItemPtr &station)
{
    if (!station)
        return nullptr;
    const QString stationId = station->id();
    FetchDescriptor<SelectedStreamModel> descriptor;
    descriptor.predicate = [stationId](const SelectedStreamModel &record) {
        return record.idStation() == stationId;
    };
    // A failed fetch counts as no records. Only the first matching record is consulted, and a
    // chosen id that matches none of the station's current streams falls through to the first
    // stream.
    const auto records = context.fetch(descriptor).valueOr({});
    if (!records.isEmpty()) {
        if (const auto chosenId = records.first()->idStream()) {
            for (const RadioStreamPtr &stream : station->streams()) {
                if (stream && stream->id() == *chosenId)
                    return stream;
            }
        }
    }
    return station->streams().isEmpty() ? nullptr : station->streams().first();
}

RadioStreamPtr selectedStream(const RadioItemPtr &station)
{
    if (const Resolver &resolver = registeredResolver())
        return resolver(station);
    return selectedStreamFromStore(sharedModelContainer().mainContext(), station);
}

void setResolver(Resolver resolver)
{
    registeredResolver() = std::move(resolver);
}

} // namespace StreamResolver
