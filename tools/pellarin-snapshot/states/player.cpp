#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

QList<State> player()
{
    return {};
}

} // namespace SnapshotStates
