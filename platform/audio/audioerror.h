#pragma once

#include <string>

namespace audio {

// Error codes of the audio library. The numbers are ours and stable: the playback engine reports
// them to the listener's diagnostics and callers compare them.
enum class ErrorCode : int {
    Ok = 0,
    Memory = 1,        // out of memory
    FileOpen = 2,      // the address could not be opened (refused connection, 404, dead host)
    Driver = 3,        // no usable output
    Handle = 5,        // the handle does not name a live stream or effect
    Format = 6,        // the output format is not supported
    Init = 8,          // the library is not initialised
    Start = 9,         // the channel could not start
    Already = 14,      // already initialised or already playing
    NotAudio = 17,     // the data is not audio we can decode (an HTML page, for example)
    Timeout = 20,      // the connection or a read timed out
    FileFormat = 41,   // unsupported or unrecognised stream format
    Codec = 44,        // no decoder for the stream's codec
    Ended = 45,        // the stream has ended
    Busy = 46,         // the device is busy
    Unstreamable = 47, // the address needs a protocol we do not fetch (only http and https)
    Aborted = 48,      // the request was cancelled by a stop or free
    Plugin = 49,       // no add-on of that name
    Playlist = 50,     // a playlist without a usable entry
    Network = 51,      // a network failure other than the above
    Parameter = 52,    // an argument is out of range (band number, volume, option value)
    NotAvailable = 53, // the stream has no data of the requested kind (tags)
    // A container's header is larger than the decoder reads (see DemuxerFeed).
    HeaderTooLarge = 54,
    Unknown = -1,
};

// A short English description, for diagnostics.
std::string describe(ErrorCode code);
// The code's name as written here ("Timeout", "FileFormat"); "Unknown" for a number that names
// no code.
std::string nameOf(ErrorCode code);

} // namespace audio
