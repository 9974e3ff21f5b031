#include "playback/core/playerregistry.h"

#include "data/util/diagnostics.h"
#include "playback/core/baseplayer.h"

#include <QHash>

namespace {

struct Registry
{
    QHash<TypePlayer, PlayerRegistry::EngineProvider> providers;
    QHash<TypePlayer, BasePlayer *> standIns;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Answers for a type without an engine: it plays nothing, so every play and every stop ends in a
// stopped report, and nothing that asked it to play goes on showing a state it never reached.
class StandInPlayer : public BasePlayer
{
public:
    using BasePlayer::BasePlayer;

    void play() override
    {
        printDiagnostic(QStringLiteral("## no engine for ") + objectName());
        reportStopped();
    }
    void stop() override { reportStopped(); }

private:
    void reportStopped() const
    {
        if (BasePlayerDelegate *receiver = delegate())
            receiver->playerStateDidChange(Playback::PlayState::stopped);
    }
};

BasePlayer *standIn(TypePlayer type)
{
    auto &standIns = registry().standIns;
    auto found = standIns.find(type);
    if (found == standIns.end()) {
        // Never destroyed, like the engines themselves.
        auto *player = new StandInPlayer();
        player->setObjectName(QStringLiteral("standIn-") + typePlayerString(type));
        found = standIns.insert(type, player);
    }
    return found.value();
}

} // namespace

namespace PlayerRegistry {

void registerEngine(TypePlayer type, EngineProvider provider)
{
    if (provider)
        registry().providers.insert(type, std::move(provider));
    else
        registry().providers.remove(type);
}

void unregisterEngine(TypePlayer type)
{
    registry().providers.remove(type);
}

BasePlayer *engine(TypePlayer type)
{
    const auto found = registry().providers.constFind(type);
    if (found != registry().providers.cend()) {
        if (BasePlayer *player = found.value()())
            return player;
    }
    return standIn(type);
}

bool isRegistered(TypePlayer type)
{
    return registry().providers.contains(type);
}

} // namespace PlayerRegistry
