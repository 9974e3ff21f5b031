#pragma once

#include "platform/audio/audioerror.h"

#include <cstddef>
#include <functional>

namespace audio {

// Fills `frames` interleaved stereo frames at 44.1 kHz. Called on the output's own thread.
using RenderCallback = std::function<void(float *interleaved, std::size_t frames)>;

// A sink that pulls audio at its own pace from a render callback.
class AudioOutput
{
public:
    static constexpr std::size_t maxFramesPerPull = 2048;

    virtual ~AudioOutput() = default;

    // Opens the device and starts pulling. Ok, or the reason it cannot play.
    virtual ErrorCode start(RenderCallback render) = 0;
    // Stops pulling and closes the device; the callback is not called after this returns.
    virtual void stop() = 0;
};

} // namespace audio
