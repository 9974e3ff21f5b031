/*
 * Splits an ICY metadata block of key=value pairs separated by semicolons into a map, accepting
 * both quoted and bare values.
 */
#include "platform/streamplayer/icymetadata.h"

#include <algorithm>

namespace streamplayer {

namespace {

constexpr std::string_view blanks = " \t\r\n";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

StreamMetadata parseIcyMetadata(std::string_view block)
{
    StreamMetadata fields;
    std::size_t position = 0;
    while (position < block.size()) {
        const std::size_t equals = block.find('=', position);
        // No '=' left means no further pair, so the rest of the block is ignored.
        if (equals == std::string_view::npos) {
            break;
        }
        const std::string_view key = trimmed(block.substr(position, equals - position));
        std::string_view value;
        const std::size_t valueStart = equals + 1;
        // A quoted value ends only at "';", so "StreamTitle='A;B';" gives the value "A;B".
        if (valueStart < block.size() && block[valueStart] == '\'') {
            const std::size_t end = block.find("';", valueStart + 1);
            // Without a closing "';", the rest of the block becomes the value, one trailing quote
            // is dropped and parsing stops.
            if (end == std::string_view::npos) {
                value = trimmed(block.substr(valueStart + 1));
                if (!value.empty() && value.back() == '\'') {
                    value.remove_suffix(1);
                }
                position = block.size();
            } else {
                value = block.substr(valueStart + 1, end - valueStart - 1);
                position = end + 2;
            }
        } else {
            // A bare value runs up to the next ';' or the end, and is trimmed.
            const std::size_t end = std::min(block.find(';', valueStart), block.size());
            value = trimmed(block.substr(valueStart, end - valueStart));
            position = end + 1;
        }
        // Pairs with a blank key are skipped.
        if (!key.empty()) {
            fields.emplace(std::string(key), std::string(value));
        }
    }
    return fields;
}

} // namespace streamplayer
