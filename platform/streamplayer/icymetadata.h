#pragma once

#include <map>
#include <string>
#include <string_view>

namespace streamplayer {

// The fields of an in-band metadata block, by key ("StreamTitle", "StreamUrl", ...).
using StreamMetadata = std::map<std::string, std::string>;

// Reads a block such as "StreamTitle='Artist - Song';StreamUrl='';". A quoted value runs to
// the next "';", so titles keep their own quotes and semicolons ("Guns N' Roses"); the last one
// may also end with a bare quote. A key given twice keeps its first value.
StreamMetadata parseIcyMetadata(std::string_view block);

} // namespace streamplayer
