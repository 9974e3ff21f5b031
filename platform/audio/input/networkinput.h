#pragma once

#include "platform/audio/input/httptransfer.h"
#include "platform/audio/input/inputstream.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace audio {

// The input openInput() gives for an http or https address: open() fetches the address, follows
// PLS and M3U playlists to their first usable entry, hands HLS playlists to the HLS reader and
// plain audio responses to the ICY reader, which then serves read() and tags(). With
// InputConfig::openHls false an HLS playlist ends the open instead, fetching nothing it names.
class NetworkInput final : public InputStream
{
public:
    NetworkInput(std::string url, InputConfig config, bool hlsHint);
    ~NetworkInput() override;

    ErrorCode open() override;
    long read(std::uint8_t *buffer, std::size_t size) override;
    void abort() override;
    ErrorCode lastError() const override;
    std::string contentType() const override;
    bool isHls() const override;
    InputTags tags() const override;

private:
    ErrorCode openFrom(std::string url);
    ErrorCode fail(ErrorCode code);
    // The address or body is HLS and the configuration does not open HLS.
    ErrorCode refuseHls();
    // Makes `transfer` the one that abort() reaches; false when already aborted.
    bool track(std::shared_ptr<HttpTransfer> transfer);
    bool adopt(std::unique_ptr<InputStream> reader);

    const std::string m_url;
    const InputConfig m_config;
    const bool m_hlsHint;

    mutable std::mutex m_mutex;
    std::shared_ptr<HttpTransfer> m_pending;
    std::unique_ptr<InputStream> m_reader;
    ErrorCode m_error = ErrorCode::Ok;
    bool m_refusedHls = false;
    std::atomic<bool> m_aborted{false};
};

} // namespace audio
