#include "platform/audio/text/icydemuxer.h"

#include "platform/audio/text/tagtext.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace audio {

bool isMetadataBlock(std::string_view block)
{
    const std::size_t end = std::min(block.find('\0'), block.size());
    if (block.find_first_not_of('\0', end) != std::string_view::npos) {
        return false; // a NUL inside the text: not padding
    }
    const std::string_view text = block.substr(0, end);
    const auto isKeyCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    };
    const auto keyEnd = std::find_if_not(text.begin(), text.end(), isKeyCharacter);
    return keyEnd != text.begin() && keyEnd != text.end() && *keyEnd == '=' &&
           std::isalpha(static_cast<unsigned char>(text.front()));
}

IcyDemuxer::IcyDemuxer(std::size_t metaInterval, StrayBlocks strayBlocks)
    : m_metaInterval(metaInterval)
    , m_strayBlocks(strayBlocks)
    , m_audioLeft(metaInterval)
{}

IcyDemuxer::Progress IcyDemuxer::feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                                      std::size_t audioCapacity)
{
    Progress progress;
    if (m_metaInterval == 0) {
        const std::size_t count = std::min(size, audioCapacity);
        std::memcpy(audio, input, count);
        progress.consumed = progress.produced = count;
        return progress;
    }
    for (;;) {
        if (hasAudioWaiting()) {
            const std::size_t count =
                std::min(m_stray.size() - m_strayOffset, audioCapacity - progress.produced);
            std::memcpy(audio + progress.produced, m_stray.data() + m_strayOffset, count);
            progress.produced += count;
            m_strayOffset += count;
            if (hasAudioWaiting()) {
                break; // `audio` is full
            }
            m_stray.clear();
            m_strayOffset = 0;
        }
        if (progress.consumed >= size) {
            break;
        }
        const std::uint8_t *in = input + progress.consumed;
        const std::size_t available = size - progress.consumed;
        if (m_inMeta) {
            const std::size_t count = std::min(available, m_metaLeft);
            m_block.append(reinterpret_cast<const char *>(in), count);
            m_metaLeft -= count;
            progress.consumed += count;
            if (m_metaLeft == 0) {
                m_inMeta = false;
                m_audioLeft = m_metaInterval;
                const std::string_view content = std::string_view(m_block).substr(1);
                if (isMetadataBlock(content)) {
                    std::string text(content.substr(0, std::min(content.find('\0'), content.size())));
                    m_pending = tagText(text);
                } else if (m_strayBlocks == StrayBlocks::keptAsAudio) {
                    m_stray = std::move(m_block);
                }
                m_block.clear();
            }
        } else if (m_audioLeft == 0) {
            m_metaLeft = std::size_t(*in) * 16;
            progress.consumed += 1;
            if (m_metaLeft > 0) {
                m_inMeta = true;
                m_block.assign(1, static_cast<char>(*in));
            } else {
                m_audioLeft = m_metaInterval;
            }
        } else {
            const std::size_t room = audioCapacity - progress.produced;
            if (room == 0) {
                break;
            }
            const std::size_t count = std::min({available, m_audioLeft, room});
            std::memcpy(audio + progress.produced, in, count);
            progress.produced += count;
            progress.consumed += count;
            m_audioLeft -= count;
        }
    }
    return progress;
}

std::optional<std::string> IcyDemuxer::takeMetadata()
{
    return std::exchange(m_pending, std::nullopt);
}

bool isValidUtf8(const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > size) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string toUtf8(const std::string &text)
{
    return isValidUtf8(text) ? text : legacyTextToUtf8(text);
}

std::optional<std::string> streamTitleOf(const std::string &metadata)
{
    static constexpr std::string_view key = "StreamTitle='";
    const auto start = metadata.find(key);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto from = start + key.size();
    const auto end = metadata.find("';", from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return metadata.substr(from, end - from);
}

} // namespace audio
