#include "platform/audio/audioerror.h"

namespace audio {

std::string describe(ErrorCode code)
{
    switch (code) {
    case ErrorCode::Ok:
        return "ok";
    case ErrorCode::Memory:
        return "out of memory";
    case ErrorCode::FileOpen:
        return "the address could not be opened";
    case ErrorCode::Driver:
        return "no usable output";
    case ErrorCode::Handle:
        return "invalid handle";
    case ErrorCode::Format:
        return "unsupported output format";
    case ErrorCode::Init:
        return "library not initialised";
    case ErrorCode::Start:
        return "the channel could not start";
    case ErrorCode::Already:
        return "already done";
    case ErrorCode::NotAudio:
        return "not audio data";
    case ErrorCode::Timeout:
        return "timed out";
    case ErrorCode::FileFormat:
        return "unsupported stream format";
    case ErrorCode::Codec:
        return "no decoder for the codec";
    case ErrorCode::Ended:
        return "the stream has ended";
    case ErrorCode::Busy:
        return "the device is busy";
    case ErrorCode::Unstreamable:
        return "unsupported address scheme";
    case ErrorCode::Aborted:
        return "cancelled";
    case ErrorCode::Plugin:
        return "no such add-on";
    case ErrorCode::Playlist:
        return "no usable playlist entry";
    case ErrorCode::Network:
        return "network failure";
    case ErrorCode::Parameter:
        return "invalid parameter";
    case ErrorCode::NotAvailable:
        return "not available";
    case ErrorCode::Unknown:
        return "unknown error";
    }
    return "unknown error";
}

} // namespace audio
