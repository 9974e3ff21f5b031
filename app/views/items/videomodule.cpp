#include "app/views/items/videomodule.h"

#include "playback/core/modulelibrary.h"

namespace {

using RegisterTypes = void (*)();

} // namespace

bool VideoModule::load()
{
    static const bool loaded = [] {
        const auto registerTypes = reinterpret_cast<RegisterTypes>(
            ModuleLibrary::resolve(QStringLiteral("pellarin-video"), "pellarinRegisterVideoTypes"));
        if (registerTypes)
            registerTypes();
        return registerTypes != nullptr;
    }();
    return loaded;
}
