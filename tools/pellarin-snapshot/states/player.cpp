#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

QList<State> equalizer(); // states/equalizer.cpp

QList<State> player()
{
    return equalizer();
}

} // namespace SnapshotStates
