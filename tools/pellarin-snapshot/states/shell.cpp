#include "tools/pellarin-snapshot/states/snapshotstates.h"

namespace SnapshotStates {

// Stopped, buffering and playing with a long title on the station search screen (mini player
// shown), stopped on the large player, the mini player's warning after the connection was lost, and
// the large player's first-run tip.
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

    State connectionFailed;
    connectionFailed.player = PlayerState::playing;
    connectionFailed.connectionFailed = true;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("connection-failed"), connectionFailed);

    State largePlayerTip;
    largePlayerTip.player = PlayerState::playing;
    largePlayerTip.screen = 0;
    largePlayerTip.tips = true;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("tips-large-player"), largePlayerTip);
    return states;
}

} // namespace SnapshotStates
