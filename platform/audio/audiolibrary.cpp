#include "platform/audio/audiolibrary.h"

#include "platform/audio/input/inputstream.h"

namespace audio {

namespace {
thread_local ErrorCode t_lastError = ErrorCode::Ok;

template<typename T>
T fail(ErrorCode code, T value)
{
    t_lastError = code;
    return value;
}
} // namespace

class Engine
{
};

Library::Library()
    : m_engine(std::make_unique<Engine>())
{}
Library::~Library() = default;

Library &Library::shared()
{
    static auto *library = new Library;
    return *library;
}

bool Library::init(const InitOptions &)
{
    return fail(ErrorCode::Init, false);
}
bool Library::free()
{
    return fail(ErrorCode::Init, false);
}
bool Library::isInitialized() const
{
    return false;
}
bool Library::pluginLoad(const std::string &)
{
    return fail(ErrorCode::Plugin, false);
}
bool Library::setConfig(ConfigOption, int)
{
    return fail(ErrorCode::Init, false);
}
std::optional<int> Library::getConfig(ConfigOption) const
{
    return std::nullopt;
}
bool Library::setConfigText(TextOption, const std::string &)
{
    return fail(ErrorCode::Init, false);
}
Handle Library::streamCreateUrl(const std::string &, StreamFlags)
{
    return fail(ErrorCode::Init, Handle{0});
}
Handle Library::streamCreateInput(std::unique_ptr<InputStream>, StreamFlags)
{
    return fail(ErrorCode::Init, Handle{0});
}
void Library::cancelPendingCreates()
{}
bool Library::streamFree(Handle)
{
    return fail(ErrorCode::Handle, false);
}
bool Library::channelPlay(Handle, bool)
{
    return fail(ErrorCode::Handle, false);
}
bool Library::channelPause(Handle)
{
    return fail(ErrorCode::Handle, false);
}
bool Library::channelStop(Handle)
{
    return fail(ErrorCode::Handle, false);
}
ActiveState Library::channelIsActive(Handle) const
{
    return ActiveState::Stopped;
}
bool Library::channelSetAttribute(Handle, Attribute, float)
{
    return fail(ErrorCode::Handle, false);
}
std::optional<float> Library::channelGetAttribute(Handle, Attribute) const
{
    return std::nullopt;
}
Handle Library::channelSetPeakEq(Handle, int)
{
    return fail(ErrorCode::Handle, Handle{0});
}
bool Library::channelRemoveFx(Handle, Handle)
{
    return fail(ErrorCode::Handle, false);
}
bool Library::fxSetPeakEqBand(Handle, const PeakEqBand &)
{
    return fail(ErrorCode::Handle, false);
}
std::optional<PeakEqBand> Library::fxGetPeakEqBand(Handle, int) const
{
    return std::nullopt;
}
std::optional<std::vector<std::string>> Library::channelGetTags(Handle, TagType) const
{
    return std::nullopt;
}
ErrorCode Library::lastErrorCode()
{
    return t_lastError;
}
void Library::setInputFactory(InputFactory)
{}
std::optional<NullOutputStats> Library::nullOutputStats() const
{
    return std::nullopt;
}
std::vector<float> Library::nullOutputCapture(double) const
{
    return {};
}
void Library::resetNullOutput()
{}

} // namespace audio
