#pragma once

#include "platform/audio/input/httptransfer.h"
#include "platform/audio/input/inputstream.h"
#include "platform/audio/text/icydemuxer.h"

#include <memory>
#include <mutex>

namespace audio {

// Audio bytes of a plain HTTP or Shoutcast/Icecast response whose body has begun, with the
// in-band metadata taken out into tags().
class IcyReader final : public InputStream
{
public:
    explicit IcyReader(std::shared_ptr<HttpTransfer> transfer);

    ErrorCode open() override { return ErrorCode::Ok; }
    long read(std::uint8_t *buffer, std::size_t size) override;
    void abort() override;
    ErrorCode lastError() const override;
    std::string contentType() const override { return m_contentType; }
    bool isHls() const override { return false; }
    InputTags tags() const override;

private:
    std::shared_ptr<HttpTransfer> m_transfer;
    IcyDemuxer m_demuxer;
    std::vector<std::uint8_t> m_raw; // read from the transfer, not fed yet from m_rawOffset on
    std::size_t m_rawOffset = 0;
    bool m_bodyEnded = false;
    std::string m_contentType;
    mutable std::mutex m_mutex;
    InputTags m_tags;
    ErrorCode m_error = ErrorCode::Ok;
};

// The icy-metaint header's value; 0 when absent or not a positive number.
std::size_t metaIntervalOf(const std::string &headerValue);

} // namespace audio
