/*
 * Keeps the channel list copy-on-write. add and remove publish a changed copy with one atomic
 * store, and render holds one snapshot per call, so a channel removed mid-render stays alive until
 * that pass ends.
 */
#include "platform/audio/mixer.h"

#include <algorithm>

namespace audio {

void Mixer::add(const std::shared_ptr<Channel> &channel)
{
    auto next = std::make_shared<ChannelList>(*m_channels.load());
    // Adding a channel that is already present publishes nothing.
    if (std::find(next->begin(), next->end(), channel) == next->end()) {
        next->push_back(channel);
        m_channels.store(std::move(next));
    }
}

void Mixer::remove(const Channel *channel)
{
    auto next = std::make_shared<ChannelList>(*m_channels.load());
    std::erase_if(*next, [channel](const std::shared_ptr<Channel> &c) { return c.get() == channel; });
    m_channels.store(std::move(next));
}

bool Mixer::render(float *interleaved, std::size_t frames, const OutputPosition &position)
{
    const std::shared_ptr<const ChannelList> channels = m_channels.load();
    // Grows but never shrinks, and only on the output thread.
    if (m_scratch.size() < frames * Library::outputChannels) {
        m_scratch.resize(frames * Library::outputChannels);
    }
    for (const auto &channel : *channels) {
        channel->notePlayed(position);
        // Each channel first notes what has played. The frame count that mix returns is then
        // recorded as written from position.firstFrame.
        channel->noteWritten(position.firstFrame, channel->mix(interleaved, m_scratch.data(), frames));
    }
    for (std::size_t i = 0; i < frames * Library::outputChannels; ++i) {
        interleaved[i] = std::clamp(interleaved[i], -1.0f, 1.0f);
    }
    return !channels->empty();
}

} // namespace audio
