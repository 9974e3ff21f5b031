#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

// Stopped, buffering and playing with a long title on the station search screen (mini player
// shown) and stopped on the large player.
QList<State> shell()
{
    using PlayerState = MainViewSnapshot::PlayerState;
    struct Base
    {
        const char *name;
        PlayerState player;
        bool longTitle;
        int screen;
    };
    const Base bases[] = {
        {"stopped", PlayerState::stopped, false, 2},
        {"buffering", PlayerState::buffering, false, 2},
        {"playing-long-title", PlayerState::playing, true, 2},
        {"large-player-stopped", PlayerState::stopped, false, 0},
    };
    QList<State> states;
    for (const Base &base : bases) {
        State state;
        state.player = base.player;
        state.longTitle = base.longTitle;
        state.screen = base.screen;
        states += MainViewSnapshot::inEverySizeAndStyle(QString::fromLatin1(base.name), state);
    }
    return states;
}

} // namespace SnapshotStates
