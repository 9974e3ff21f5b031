#pragma once

#include <cstddef>

namespace streamplayer {

// A node between the stream player's source and its volume: it changes interleaved stereo
// 44.1 kHz float samples in place. process() runs on the output thread and must never block;
// parameter changes may come from any other thread.
class EffectNode
{
public:
    virtual ~EffectNode() = default;

    virtual void process(float *interleavedStereo, std::size_t frames) = 0;
};

} // namespace streamplayer
