/*
 * Maps each PlayState to its lowercase string and back through one four-entry table, so both
 * directions use the same spelling.
 */
#include "playback/core/playstate.h"

#include <array>
#include <utility>

namespace Playback {

namespace {

constexpr std::array<std::pair<PlayState, const char16_t *>, 4> kPlayStateStrings{{
    {PlayState::playing, u"playing"},
    {PlayState::paused, u"paused"},
    {PlayState::stopped, u"stopped"},
    {PlayState::buffering, u"buffering"},
}};

} // namespace

// Linear search over the table; a value the table does not list gives an empty string.
QString playStateString(PlayState state)
{
    for (const auto &[value, text] : kPlayStateStrings) {
        if (value == state)
            return QString::fromUtf16(text);
    }
    return {};
}

// The match is exact and case-sensitive: "Playing" or " playing" gives none.
std::optional<PlayState> playStateFromString(QStringView text)
{
    for (const auto &[value, name] : kPlayStateStrings) {
        if (text == QStringView(name))
            return value;
    }
    return std::nullopt;
}

} // namespace Playback
