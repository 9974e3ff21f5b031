#pragma once

#include "platform/audio/channel.h"
#include "platform/audio/output/audiooutput.h"

#include <atomic>
#include <memory>
#include <vector>

namespace audio {

// The channels the output hears. The list is replaced as a whole (under the library's lock) and
// read by the output thread through an atomic pointer, so rendering never waits for a caller.
class Mixer
{
public:
    using ChannelList = std::vector<std::shared_ptr<Channel>>;

    Mixer()
        : m_channels(std::make_shared<const ChannelList>())
    {}

    void add(const std::shared_ptr<Channel> &channel);
    void remove(const Channel *channel);
    void clear() { m_channels.store(std::make_shared<const ChannelList>()); }

    // Output thread. True while any channel is to be heard.
    bool render(float *interleaved, std::size_t frames, const OutputPosition &position);

private:
    std::atomic<std::shared_ptr<const ChannelList>> m_channels;
    std::vector<float> m_scratch; // output thread only
};

} // namespace audio
