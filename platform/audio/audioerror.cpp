/*
 * Turns ErrorCode values into text: describe gives a short English phrase for diagnostics, and
 * nameOf gives the enumerator's own spelling.
 */
#include "platform/audio/audioerror.h"

namespace audio {

// Each enumerator has its own case, so adding a code without a case here falls through to the
// generic text at the end.
std::string describe(ErrorCode code)
{
    switch (code) {
    // Ok has a description too, so callers can describe any result without first checking for
    // success.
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
    case ErrorCode::HeaderTooLarge:
        return "the stream's header is too large";
    case ErrorCode::Unknown:
        return "unknown error";
    }
    // Reached only by values that match no case, which an enum with an int base type can hold
    // after a cast from a number.
    return "unknown error";
}

// Spells each name exactly as it is declared, so diagnostics can be matched against the
// enumeration. Unknown (-1) and any undeclared number both give "Unknown".
std::string nameOf(ErrorCode code)
{
    switch (code) {
    case ErrorCode::Ok:
        return "Ok";
    case ErrorCode::Memory:
        return "Memory";
    case ErrorCode::FileOpen:
        return "FileOpen";
    case ErrorCode::Driver:
        return "Driver";
    case ErrorCode::Handle:
        return "Handle";
    case ErrorCode::Format:
        return "Format";
    case ErrorCode::Init:
        return "Init";
    case ErrorCode::Start:
        return "Start";
    case ErrorCode::Already:
        return "Already";
    case ErrorCode::NotAudio:
        return "NotAudio";
    case ErrorCode::Timeout:
        return "Timeout";
    case ErrorCode::FileFormat:
        return "FileFormat";
    case ErrorCode::Codec:
        return "Codec";
    case ErrorCode::Ended:
        return "Ended";
    case ErrorCode::Busy:
        return "Busy";
    case ErrorCode::Unstreamable:
        return "Unstreamable";
    case ErrorCode::Aborted:
        return "Aborted";
    case ErrorCode::Plugin:
        return "Plugin";
    case ErrorCode::Playlist:
        return "Playlist";
    case ErrorCode::Network:
        return "Network";
    case ErrorCode::Parameter:
        return "Parameter";
    case ErrorCode::NotAvailable:
        return "NotAvailable";
    case ErrorCode::HeaderTooLarge:
        return "HeaderTooLarge";
    case ErrorCode::Unknown:
        return "Unknown";
    }
    // Reached only by a number that names no enumerator.
    return "Unknown";
}

} // namespace audio
