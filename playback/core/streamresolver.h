#pragma once

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"

#include <functional>

class ModelContext;

// Which stream of a station plays. The own-station service, which also stores the listener's
// choice, registers its own resolver when it is created (UserStationManager::shared()); until then
// the choice is read from the store directly.
namespace StreamResolver {

using Resolver = std::function<RadioStreamPtr(const RadioItemPtr &station)>;

// The stream the listener chose for `station` (the first SelectedStreamModel record with the
// station's id, when one of the station's streams has its idStream), else the station's first
// stream; null without a station or without streams. Reads `context` only.
RadioStreamPtr selectedStreamFromStore(ModelContext &context, const RadioItemPtr &station);

// The stream to play for `station`: the registered resolver's answer, or selectedStreamFromStore
// on the shared store. Main thread only.
RadioStreamPtr selectedStream(const RadioItemPtr &station);

// Replaces the resolver (an empty function restores the store lookup).
void setResolver(Resolver resolver);

} // namespace StreamResolver
