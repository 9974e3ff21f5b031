#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

QList<State> settings()
{
    return {};
}

} // namespace SnapshotStates
