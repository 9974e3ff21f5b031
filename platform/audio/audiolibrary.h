#pragma once

#include "platform/audio/audioerror.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audio {

class InputStream;
struct InputConfig;

// Opaque handle of a stream or an effect. 0 names nothing; handles are never reused within a run.
using Handle = std::uint32_t;

enum class OutputKind {
    Pulse, // PulseAudio (also PipeWire through its Pulse server): what listeners hear
    Null,  // "no sound": consumes samples at real-time pace and keeps them for tests
};

struct InitOptions
{
    OutputKind output = OutputKind::Pulse;
    int sampleRate = 44100;                   // only 44100 is supported
    std::string applicationName = "Pellarin"; // shown by the sound server
    int nullCaptureSeconds = 10;              // how much the null output keeps for inspection (0: none)
    // How long the output stays open with no stream playing; then it closes its device (no
    // stream on the sound server, no thread waking) until a stream is opened or played again.
    int outputRestMs = 3000;
};

// Numeric settings. Values that do not fit an option are clamped to its range.
enum class ConfigOption {
    NetTimeoutMs,     // connect and read time-out of network inputs
    NetBufferMs,      // how much decoded audio a stream keeps ahead of the output
    NetPlaylist,      // non-zero: playlist addresses (PLS, M3U) are followed
    FloatDsp,         // non-zero: effects run on float samples (always the case here; accepted)
    ResamplerQuality, // 0 (fastest) .. 4 (best) quality of the sample-rate conversion
    ResamplerSample,  // sample-level option of the converter (accepted, no effect)
};

enum class TextOption {
    UserAgent, // User-Agent of the next stream requests
};

struct StreamFlags
{
    bool status = false;   // keep the input's tags available (always done here; accepted)
    bool block = false;    // streaming without seeking (always the case here; accepted)
    bool autoFree = false; // free the stream when it ends by itself
    bool prescan = false;  // the caller judges the address to be HLS
};

enum class ActiveState {
    Stopped, // never played, stopped, ended, or the handle names nothing
    Playing,
    Stalled, // playing, but waiting for data
    Paused,
};

enum class Attribute {
    Volume, // 0..1
};

// One band of the peaking equaliser. With `bandwidth` > 0 it gives the width in octaves,
// otherwise `q` is used.
struct PeakEqBand
{
    int band = 0;
    float bandwidth = 1.0f;
    float q = 0.0f;
    float centerHz = 1000.0f;
    float gainDb = 0.0f;
    int channel = -1; // -1 = every channel, 0 = left, 1 = right
};

enum class TagType {
    Icy,       // the response's status and header lines, in order
    Meta,      // one entry: the latest in-band block, e.g. "StreamTitle='A - B';StreamUrl='';"
    HlsExtinf, // the EXTINF texts of the segment being played
};

// What the null output has seen since init or the last resetNullOutput().
struct NullOutputStats
{
    std::uint64_t framesConsumed = 0; // every frame pulled, silence included
    std::uint64_t nonSilentFrames = 0;
    std::optional<std::chrono::steady_clock::time_point> firstSound;
};

// Makes the input of a stream; the default opens the address over the network.
using InputFactory =
    std::function<std::unique_ptr<InputStream>(const std::string &url, const InputConfig &, bool hlsHint)>;

class Engine; // the implementation

// The audio library: decoding, effects and output of network streams. One process-wide object
// (shared()); every call is thread-safe. Failing calls return 0 / false / std::nullopt and set
// the calling thread's lastErrorCode().
class Library
{
public:
    Library();
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    static Library &shared();

    // Opens the output. Already initialised: fails with Already. PulseAudio unreachable with
    // OutputKind::Pulse: fails with Driver (the null output is never chosen silently).
    bool init(const InitOptions &options = {});
    // Frees every stream and effect (aborting streams still opening) and closes the output.
    bool free();
    bool isInitialized() const;

    // Our decoders are built in; the known add-on names succeed, any other fails with Plugin.
    bool pluginLoad(const std::string &name);

    bool setConfig(ConfigOption option, int value);
    std::optional<int> getConfig(ConfigOption option) const;
    bool setConfigText(TextOption option, const std::string &value);

    // Opens an address and blocks on the calling thread until the stream's first audio is decoded
    // or the attempt fails. Returns the stream's handle, or 0 (lastErrorCode() tells why). An open
    // still without audio after the network time-out (NetTimeoutMs) fails with Timeout, whatever
    // trickles in meanwhile; so does a stream that has played and then gives no audio for as long.
    // Input that gives no audio is held to a bounded amount (see StreamDecoder).
    Handle streamCreateUrl(const std::string &url, StreamFlags flags);
    // The same on an input the caller made; the library takes it over and opens it.
    Handle streamCreateInput(std::unique_ptr<InputStream> input, StreamFlags flags);
    // Makes every streamCreateUrl/streamCreateInput still opening fail at once with Aborted.
    void cancelPendingCreates();
    bool streamFree(Handle stream);

    // Starts or resumes the stream (restart is accepted; network streams cannot rewind).
    bool channelPlay(Handle stream, bool restart = false);
    bool channelPause(Handle stream);
    bool channelStop(Handle stream);
    ActiveState channelIsActive(Handle stream) const;
    // Why the stream's input ended: Ok while it goes on, Ended when its server closed it, else the
    // failure (Timeout once no audio came for the network time-out, whatever bytes still came).
    // Known for a while after a stream freed itself (auto-free); Handle (failing) after that.
    ErrorCode channelEndReason(Handle stream) const;
    // When the stream's audio last reached the output; none before its first (and for no stream).
    std::optional<std::chrono::steady_clock::time_point> channelLastSound(Handle stream) const;

    bool channelSetAttribute(Handle stream, Attribute attribute, float value);
    std::optional<float> channelGetAttribute(Handle stream, Attribute attribute) const;
    bool channelSetVolume(Handle stream, float volume)
    {
        return channelSetAttribute(stream, Attribute::Volume, volume);
    }

    // Adds a 12-band peaking equaliser (all bands flat at first) and returns its handle.
    // Effects of higher priority run first.
    Handle channelSetPeakEq(Handle stream, int priority = 0);
    bool channelRemoveFx(Handle stream, Handle fx);
    bool fxSetPeakEqBand(Handle fx, const PeakEqBand &band);
    std::optional<PeakEqBand> fxGetPeakEqBand(Handle fx, int band) const;

    // A copy of the tags of that type; nullopt when the stream has none of them.
    std::optional<std::vector<std::string>> channelGetTags(Handle stream, TagType type) const;

    // The error of the calling thread's last failed call (Ok after a successful one).
    static ErrorCode lastErrorCode();

    // Whether the output holds its device open (false before init, after free, and while it rests
    // with nothing to play).
    bool isOutputOpen() const;

    // For tests: where streams get their input from (the default opens the network).
    void setInputFactory(InputFactory factory);

    // The null output's counters and the last `seconds` of what it consumed, as interleaved
    // stereo floats. nullopt / empty when the null output is not in use.
    std::optional<NullOutputStats> nullOutputStats() const;
    std::vector<float> nullOutputCapture(double seconds) const;
    void resetNullOutput();

    static constexpr int bandCount = 12;
    static constexpr int outputSampleRate = 44100;
    static constexpr int outputChannels = 2;

private:
    std::unique_ptr<Engine> m_engine;
};

} // namespace audio
