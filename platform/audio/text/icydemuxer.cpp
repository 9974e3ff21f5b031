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

namespace {

// A block's text as a title is read from it: NUL padding and NULs inside left out, and spaces and
// a byte-order mark in front of it.
std::string metadataTextOf(std::string_view content)
{
    std::string text;
    for (const char c : content) {
        if (c != '\0')
            text.push_back(c);
    }
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t start = 0;
    for (;;) {
        if (std::string_view(text).substr(start).starts_with(byteOrderMark))
            start += byteOrderMark.size();
        else if (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
            ++start;
        else
            break;
    }
    return text.substr(start);
}

} // namespace

IcyDemuxer::IcyDemuxer(std::size_t metaInterval)
    : m_metaInterval(metaInterval)
    , m_framing(metaInterval == 0 ? IcyFraming::unframed : IcyFraming::undecided)
    , m_firstLengthByte(metaInterval)
{}

std::size_t IcyDemuxer::giveWaiting(std::uint8_t *audio, std::size_t capacity)
{
    const std::size_t count = std::min(audioWaiting(), capacity);
    std::memcpy(audio, m_waiting.data() + m_waitingOffset, count);
    m_waitingOffset += count;
    if (!hasAudioWaiting()) {
        m_waiting.clear();
        m_waitingOffset = 0;
    }
    return count;
}

IcyDemuxer::Progress IcyDemuxer::feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                                      std::size_t audioCapacity)
{
    Progress progress;
    progress.produced = giveWaiting(audio, audioCapacity);
    if (hasAudioWaiting())
        return progress;
    Progress rest;
    switch (m_framing) {
    case IcyFraming::undecided:
        rest = feedUndecided(input, size, audio + progress.produced, audioCapacity - progress.produced);
        break;
    case IcyFraming::framed:
        rest = feedFramed(input, size, audio + progress.produced, audioCapacity - progress.produced);
        break;
    case IcyFraming::unframed:
        rest.consumed = rest.produced = std::min(size, audioCapacity - progress.produced);
        if (rest.consumed > 0)
            std::memcpy(audio + progress.produced, input, rest.consumed);
        break;
    }
    progress.consumed = rest.consumed;
    progress.produced += rest.produced;
    return progress;
}

void IcyDemuxer::endOfBody()
{
    if (m_framing == IcyFraming::undecided)
        decide(icyFramingVerdict(icyFramingVotes(m_window, m_firstLengthByte, m_metaInterval), true));
}

bool IcyDemuxer::passOverSilentLengthByte()
{
    const std::size_t before = std::min(silentRun, m_metaInterval);
    const std::size_t at = m_firstLengthByte;
    if (m_released < at || m_window.size() < at + 1 + silentRun)
        return false;
    const auto isZero = [](std::uint8_t byte) { return byte == 0; };
    const auto from = m_window.begin() + std::ptrdiff_t(at >= before ? at - before : 0);
    if (!std::all_of(from, m_window.begin() + std::ptrdiff_t(at + 1 + silentRun), isZero))
        return false;
    // Taken as the empty block that framed bodies, nearly all of those that give an interval, have
    // there: among so many zeros no frame of a compressed format lies for it to shift.
    m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(at + 1));
    m_firstLengthByte = m_metaInterval;
    m_released = 0;
    m_nextJudgement = 0;
    return true;
}

IcyDemuxer::Progress IcyDemuxer::feedUndecided(const std::uint8_t *input, std::size_t size,
                                               std::uint8_t *audio, std::size_t audioCapacity)
{
    // The context kept in front of the bytes held, for the container's frames to be found in.
    constexpr std::size_t context = 64 * 1024;
    Progress progress;
    for (;;) {
        // The bytes before the first length byte in question are audio however it is decided.
        const std::size_t releasable = std::min(m_firstLengthByte, m_window.size()) - m_released;
        const std::size_t count = std::min(releasable, audioCapacity - progress.produced);
        std::memcpy(audio + progress.produced, m_window.data() + m_released, count);
        progress.produced += count;
        m_released += count;
        if (m_released > 2 * context) {
            const std::size_t drop = m_released - context;
            m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(drop));
            m_firstLengthByte -= drop;
            m_released -= drop;
            m_nextJudgement -= std::min(m_nextJudgement, drop);
        }
        if (passOverSilentLengthByte())
            continue;
        const std::size_t held =
            m_window.size() > m_firstLengthByte ? m_window.size() - m_firstLengthByte : 0;
        const bool budgetSpent = held >= framingBudget;
        if (held > 0 && (m_window.size() >= m_nextJudgement || budgetSpent)) {
            const IcyFraming verdict =
                icyFramingVerdict(icyFramingVotes(m_window, m_firstLengthByte, m_metaInterval), budgetSpent);
            // Once more after the next block at least, and no later than a few frames on.
            m_nextJudgement = m_window.size() + std::min<std::size_t>(1024, m_metaInterval + 16);
            if (verdict != IcyFraming::undecided) {
                decide(verdict);
                const Progress rest = feed(input + progress.consumed, size - progress.consumed,
                                           audio + progress.produced, audioCapacity - progress.produced);
                progress.consumed += rest.consumed;
                progress.produced += rest.produced;
                return progress;
            }
        }
        if (progress.consumed == size || m_released < std::min(m_firstLengthByte, m_window.size()))
            return progress; // all taken, or the audio is full
        // Takes no more than the budget and the next judgement allow, so both come in time.
        const std::size_t nextLook =
            std::max({m_nextJudgement, m_firstLengthByte + 1 + silentRun, m_window.size() + 1});
        const std::size_t until = std::min(m_firstLengthByte + framingBudget, nextLook);
        const std::size_t take = std::min(size - progress.consumed, until - m_window.size());
        m_window.insert(m_window.end(), input + progress.consumed, input + progress.consumed + take);
        progress.consumed += take;
    }
}

void IcyDemuxer::decide(IcyFraming framing)
{
    m_framing = framing;
    m_waiting.assign(m_window.begin() + std::ptrdiff_t(m_released),
                     m_window.begin() + std::ptrdiff_t(std::min(m_firstLengthByte, m_window.size())));
    if (framing == IcyFraming::framed) {
        m_audioLeft = 0;
        if (m_window.size() > m_firstLengthByte) {
            const std::size_t before = m_waiting.size();
            m_waiting.resize(before + m_window.size() - m_firstLengthByte);
            const Progress held =
                feedFramed(m_window.data() + m_firstLengthByte, m_window.size() - m_firstLengthByte,
                           m_waiting.data() + before, m_window.size() - m_firstLengthByte);
            m_waiting.resize(before + held.produced);
        }
    } else {
        m_waiting.insert(m_waiting.end(),
                         m_window.begin() + std::ptrdiff_t(std::min(m_firstLengthByte, m_window.size())),
                         m_window.end());
    }
    m_waitingOffset = 0;
    m_window = {};
}

void IcyDemuxer::takeBlock()
{
    const std::string text = metadataTextOf(std::string_view(m_block));
    if (isMetadataBlock(text))
        m_pending = tagText(text);
    m_block.clear();
}

IcyDemuxer::Progress IcyDemuxer::feedFramed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                                            std::size_t audioCapacity)
{
    Progress progress;
    while (progress.consumed < size) {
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
                takeBlock();
            }
        } else if (m_audioLeft == 0) {
            m_metaLeft = std::size_t(*in) * 16;
            progress.consumed += 1;
            m_inMeta = m_metaLeft > 0;
            if (!m_inMeta)
                m_audioLeft = m_metaInterval;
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
