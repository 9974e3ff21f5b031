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
    if (m_framing == IcyFraming::unframed) {
        rest.consumed = rest.produced = std::min(size, audioCapacity - progress.produced);
        if (rest.consumed > 0)
            std::memcpy(audio + progress.produced, input, rest.consumed);
    } else {
        rest = feedHeld(input, size, audio + progress.produced, audioCapacity - progress.produced);
    }
    progress.consumed = rest.consumed;
    progress.produced += rest.produced;
    return progress;
}

void IcyDemuxer::endOfBody()
{
    // Each judgement on what there is settles the block in question.
    while (m_framing != IcyFraming::unframed && m_window.size() > m_firstLengthByte)
        judge(true);
    if (m_framing == IcyFraming::undecided) {
        becomeUnframed();
        return;
    }
    if (m_framing == IcyFraming::framed) {
        m_waiting.insert(m_waiting.end(),
                         m_window.begin() + std::ptrdiff_t(std::min(m_released, m_window.size())),
                         m_window.end());
        m_window = {};
        m_released = 0;
        m_firstLengthByte = 0;
    }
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

std::size_t IcyDemuxer::releaseEnd() const
{
    // Once framed, the bytes just before the length byte in question wait too: a block that
    // slipped back a little may begin among them.
    const std::size_t margin = m_framing == IcyFraming::framed ? slipReach : 0;
    const std::size_t end = m_firstLengthByte > margin ? m_firstLengthByte - margin : 0;
    return std::max(m_released, std::min(end, m_window.size()));
}

IcyDemuxer::Progress IcyDemuxer::feedHeld(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                                          std::size_t audioCapacity)
{
    // The context kept in front of the bytes held, for the container's frames to be found in.
    constexpr std::size_t context = 64 * 1024;
    Progress progress;
    for (;;) {
        // The bytes before the length byte in question are audio however it is judged.
        const std::size_t count = std::min(releaseEnd() - m_released, audioCapacity - progress.produced);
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
        if (m_framing == IcyFraming::undecided && passOverSilentLengthByte())
            continue;
        const std::size_t held =
            m_window.size() > m_firstLengthByte ? m_window.size() - m_firstLengthByte : 0;
        const bool budgetSpent = held >= framingBudget;
        if (held > 0 && (m_window.size() >= m_nextJudgement || budgetSpent)) {
            // Once more after the next block at least, and no later than a few frames on.
            // Framed, a block that waits for its frames is looked at again less often the longer
            // it waits, so that each is judged a few times at most.
            const std::size_t step = std::min<std::size_t>(1024, m_metaInterval + 16);
            m_nextJudgement =
                m_window.size() + (m_framing == IcyFraming::framed ? std::max(step, held / 4) : step);
            if (judge(budgetSpent)) {
                if (m_framing == IcyFraming::framed)
                    continue;
                const Progress rest = feed(input + progress.consumed, size - progress.consumed,
                                           audio + progress.produced, audioCapacity - progress.produced);
                progress.consumed += rest.consumed;
                progress.produced += rest.produced;
                return progress;
            }
        }
        if (progress.consumed == size || m_released < releaseEnd())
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

IcyDemuxer::Lead IcyDemuxer::leadOfNextBlocks(std::size_t lengthByte) const
{
    // Two blocks: one that broke alone is damage, two in a row are the stream.
    const std::vector<IcyFramingVotes> votes = icyFramingBlockVotes(m_window, lengthByte, m_metaInterval);
    Lead lead;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, votes.size()); ++i) {
        lead.votes += votes[i].framed - votes[i].unframed;
        lead.byFrames = lead.byFrames || votes[i].containerVotes > 0;
    }
    lead.firstFramedByFrames = !votes.empty() && votes.front().framed >= 2;
    return lead;
}

bool IcyDemuxer::judge(bool final)
{
    const std::size_t at = m_firstLengthByte;
    if (m_framing == IcyFraming::undecided) {
        const std::vector<IcyFramingVotes> blocks = icyFramingBlockVotes(m_window, at, m_metaInterval);
        IcyFramingVotes votes;
        for (const IcyFramingVotes &block : blocks) {
            votes.framed += block.framed;
            votes.unframed += block.unframed;
            votes.containerVotes += block.containerVotes;
        }
        IcyFraming verdict = icyFramingVerdict(votes, final);
        // Frames that run on across the first block only when it is taken out, or "Key=" fields in
        // it (which no audio holds): the blocks after it slipped or stopped, which each block's own
        // judgement from there on finds.
        if (verdict == IcyFraming::unframed && !blocks.empty() &&
            (blocks.front().framed >= 2 || (blocks.front().unframed < 2 && heldBlockIsMetadata())))
            verdict = IcyFraming::framed;
        if (verdict == IcyFraming::undecided)
            return false;
        if (verdict == IcyFraming::unframed) {
            becomeUnframed();
        } else {
            m_framing = IcyFraming::framed;
            takeHeldBlock();
        }
        return true;
    }
    // Framed: the block in question stays metadata unless two blocks from it show otherwise.
    const Lead lead = leadOfNextBlocks(at);
    const int here = lead.votes;
    // Its frames run on only where it is taken out, or text that no frames gainsay: metadata.
    // Frames seen on one side only wait for more, as a block that slipped gives those too.
    if (lead.firstFramedByFrames || (here >= 2 && !lead.byFrames)) {
        takeHeldBlock();
        return true;
    }
    const bool heldEnough = final || m_window.size() - at >= reviewSpan();
    if (here >= 0 && !heldEnough) {
        // Where no container's frames are in view, and nothing speaks against the block, waiting
        // tells no more (a long run of a tag's zeros).
        const bool whole = at + 1 + std::size_t(m_window[at]) * 16 <= m_window.size();
        if (whole && !lead.byFrames && !icyFramesFound(m_window)) {
            takeHeldBlock();
            return true;
        }
        return false;
    }
    int bestLead = 0;
    std::size_t bestPlace = at;
    for (std::size_t reach = 1; reach <= slipReach; ++reach) {
        for (const std::size_t place : {at + reach, at - std::min(at, reach)}) {
            if (place == at || place < m_released || place >= m_window.size())
                continue;
            const int there = leadOfNextBlocks(place).votes;
            if (there > bestLead) {
                bestLead = there;
                bestPlace = place;
            }
        }
    }
    // Two blocks whose frames run on at the new place; or, where frames tell nothing, two blocks
    // that read as blocks there and not here.
    if (bestLead > here && (bestLead >= 4 || (heldEnough && bestLead >= 2 && here <= -2))) {
        // The blocks go on, a few bytes off: from there on they are framed at the new place.
        m_firstLengthByte = bestPlace;
        takeHeldBlock();
        return true;
    }
    if (here <= -4 || (heldEnough && here <= -2)) {
        becomeUnframed(); // no blocks here any more: every byte from here on is audio
        return true;
    }
    if (!heldEnough)
        return false;
    takeHeldBlock();
    return true;
}

std::size_t IcyDemuxer::reviewSpan() const
{
    return std::min(framingBudget, 2 * (m_metaInterval + 1 + 255 * 16) + 16 * 1024);
}

bool IcyDemuxer::heldBlockIsMetadata() const
{
    const std::size_t at = m_firstLengthByte;
    const std::size_t size = std::size_t(m_window[at]) * 16;
    if (size == 0 || at + 1 + size > m_window.size())
        return false;
    const std::string_view content(reinterpret_cast<const char *>(m_window.data() + at + 1), size);
    const auto isText = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 ? byte != 0x7F : byte == 0 || byte == '\t' || byte == '\n' || byte == '\r';
    };
    return std::all_of(content.begin(), content.end(), isText) && isMetadataBlock(metadataTextOf(content));
}

void IcyDemuxer::becomeUnframed()
{
    m_framing = IcyFraming::unframed;
    m_waiting.assign(m_window.begin() + std::ptrdiff_t(std::min(m_released, m_window.size())),
                     m_window.end());
    m_waitingOffset = 0;
    m_window = {};
    m_released = 0;
}

void IcyDemuxer::takeHeldBlock()
{
    const std::size_t at = m_firstLengthByte;
    const std::size_t size = std::size_t(m_window[at]) * 16;
    const std::size_t end = std::min(m_window.size(), at + 1 + size);
    m_block.assign(m_window.begin() + std::ptrdiff_t(at + 1), m_window.begin() + std::ptrdiff_t(end));
    if (m_block.size() == size && size > 0)
        takeBlock();
    m_block.clear();
    m_window.erase(m_window.begin() + std::ptrdiff_t(at), m_window.begin() + std::ptrdiff_t(end));
    m_firstLengthByte = at + m_metaInterval;
    m_nextJudgement = 0;
}

void IcyDemuxer::takeBlock()
{
    const std::string text = metadataTextOf(std::string_view(m_block));
    if (isMetadataBlock(text))
        m_pending = tagText(text);
    m_block.clear();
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
