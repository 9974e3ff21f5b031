#pragma once

#include "data/settings/radiouserdefaults.h"
#include "data/settings/typeplayer.h"
#include "playback/core/playerregistry.h"
#include "tests/support/fakeplayer.h"

#include <QStringList>
#include <memory>

namespace TestSupport {

// One fake engine that every player type hands out, with the BASS-style type chosen in the shared
// settings, so whatever the code under test asks for, the test watches the calls in `log`.
// Like the program's shared engines, it is never deleted.
inline FakePlayer *installFakePlayerForEveryType(const std::shared_ptr<QStringList> &log)
{
    auto *engine = new FakePlayer(QStringLiteral("cb"), log);
    for (TypePlayer type : allTypePlayers())
        PlayerRegistry::registerEngine(type, [engine] { return engine; });
    RadioUserDefaults::shared()->setType_player(TypePlayer::cbPlayer);
    return engine;
}

} // namespace TestSupport
