#pragma once

#include "platform/audio/audioerror.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// What a network input is told by the library's configuration.
struct InputConfig
{
    std::string userAgent = "Pellarin";
    int connectTimeoutMs = 30000; // connecting and waiting for the first bytes
    int readTimeoutMs = 30000;    // a stall longer than this ends the stream
    bool followPlaylists = true;  // PLS and M3U addresses are resolved to their first usable entry
    // False: an HLS playlist fails the open with FileFormat as soon as it is recognised (by its
    // address or its text), before anything it names is fetched; isHls() is then true.
    bool openHls = true;
    std::size_t bufferBytes = 256 * 1024; // network bytes held ahead of read() (at least 64 KiB)
};

// Metadata that the input has seen so far, as UTF-8 text without control characters. Each field
// is a snapshot; empty when unseen.
struct InputTags
{
    // The response's status line and header lines, in order ("ICY 200 OK", "icy-name:Jazz", ...).
    std::vector<std::string> icyHeaders;
    // The latest in-band metadata block as sent, e.g. "StreamTitle='Artist - Song';StreamUrl='';".
    std::string meta;
    // For HLS: the EXTINF lines (text after "#EXTINF:") of the segment now being read.
    std::vector<std::string> hlsExtinf;
};

// A source of compressed audio bytes with in-band metadata removed. One reader thread calls
// open() and read(); abort() and tags() may be called from any thread.
class InputStream
{
public:
    virtual ~InputStream() = default;

    // Blocks until audio bytes can be read or the source fails.
    virtual ErrorCode open() = 0;
    // Blocks until at least one byte is available. Returns the count read, 0 at the end of the
    // stream, or -1 on failure or after abort() (lastError() says which).
    virtual long read(std::uint8_t *buffer, std::size_t size) = 0;
    // Makes a blocked open() or read() return at once; later calls fail with ErrorCode::Aborted.
    virtual void abort() = 0;

    virtual ErrorCode lastError() const = 0;
    // The Content-Type of the audio as served (may be empty).
    virtual std::string contentType() const = 0;
    virtual bool isHls() const = 0;
    virtual InputTags tags() const = 0;
};

// Chooses the input for an address: HLS playlists, PLS/M3U playlists (resolved to their first
// http or https entry), or a plain HTTP/ICY stream. Only http and https addresses are accepted;
// anything else gives an input whose open() fails with ErrorCode::Unstreamable.
// `hlsHint` is the caller's own judgement that the address is HLS.
std::unique_ptr<InputStream> openInput(const std::string &url, const InputConfig &config, bool hlsHint);

} // namespace audio
