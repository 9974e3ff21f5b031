/*
 * Turns an HTTP transfer whose body has begun into an audio-only stream by passing the body
 * through an ICY demuxer that removes metadata blocks at the interval the response announced.
 * read() refills a raw buffer from the transfer when it is used up, feeds it to the demuxer, keeps
 * any metadata block as the current tag, and loops until audio comes out or the body ends. tags()
 * and lastError() are read under a mutex from any thread.
 */
#include "platform/audio/input/icyreader.h"

#include "platform/audio/text/tagtext.h"

#include <algorithm>
#include <charconv>

namespace audio {

// Only a whole number is accepted: "8192" gives 8192, while "8192x", "-1" or anything above 1 MiB
// gives 0.
std::size_t metaIntervalOf(const std::string &headerValue)
{
    std::size_t value = 0;
    const auto [end, error] =
        std::from_chars(headerValue.data(), headerValue.data() + headerValue.size(), value);
    const bool whole = error == std::errc() && end == headerValue.data() + headerValue.size();
    // Larger intervals than this are nonsense and would only mask a broken header.
    return whole && value <= 1024 * 1024 ? value : 0;
}

IcyReader::IcyReader(std::shared_ptr<HttpTransfer> transfer)
    : m_transfer(std::move(transfer))
    , m_demuxer(metaIntervalOf(m_transfer->headerValue("icy-metaint")))
    , m_contentType(m_transfer->contentType())
{
    for (const std::string &line : m_transfer->headerLines()) {
        m_tags.icyHeaders.push_back(tagText(line));
    }
}

long IcyReader::read(std::uint8_t *buffer, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    for (;;) {
        // Refills only once every raw byte has been fed and the demuxer holds no audio, reading at
        // most the caller's size or 64 KiB.
        if (m_rawOffset == m_raw.size() && !m_demuxer.hasAudioWaiting()) {
            m_raw.resize(std::min<std::size_t>(size, 64 * 1024));
            const long count = m_transfer->read(m_raw.data(), m_raw.size());
            if (count <= 0) {
                m_raw.clear();
                m_rawOffset = 0;
                if (count == 0 && !m_bodyEnded) {
                    // What the framing's judgement still holds is audio too.
                    m_bodyEnded = true;
                    m_demuxer.endOfBody();
                    if (m_demuxer.hasAudioWaiting()) {
                        continue;
                    }
                }
                std::lock_guard lock(m_mutex);
                // A failure passes on the transfer's own error for lastError().
                m_error = count == 0 ? ErrorCode::Ended : m_transfer->error();
                return count;
            }
            m_raw.resize(std::size_t(count));
            m_rawOffset = 0;
        }
        // What does not fit (audio held while the framing was judged comes out at once) is fed at
        // the next read.
        const auto progress =
            m_demuxer.feed(m_raw.data() + m_rawOffset, m_raw.size() - m_rawOffset, buffer, size);
        m_rawOffset += progress.consumed;
        if (auto metadata = m_demuxer.takeMetadata()) {
            std::lock_guard lock(m_mutex);
            m_tags.meta = std::move(*metadata);
        }
        // A feed that only consumed metadata produces nothing, so the loop reads on instead of
        // returning 0, which would signal the end.
        if (progress.produced > 0) {
            return static_cast<long>(progress.produced);
        }
    }
}

void IcyReader::abort()
{
    m_transfer->abort();
}

ErrorCode IcyReader::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

InputTags IcyReader::tags() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}

} // namespace audio
