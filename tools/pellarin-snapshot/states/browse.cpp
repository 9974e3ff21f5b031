#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

QList<State> browse()
{
    return {};
}

} // namespace SnapshotStates
