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

namespace {

constexpr std::size_t largestBlock = 1 + 255 * 16;

using Bytes = std::span<const std::uint8_t>;

bool isTextContent(Bytes content)
{
    return std::all_of(content.begin(), content.end(), [](std::uint8_t byte) {
        return byte >= 0x20 ? byte != 0x7F : byte == 0 || byte == '\t' || byte == '\n' || byte == '\r';
    });
}

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace

// The blocks the phase foretells in the held bytes, which begin with a length byte: the whole
// ones, and the held bytes read with them taken out.
struct IcyDemuxer::HeldBlocks
{
    std::vector<std::size_t> offsets; // of each whole block's length byte in the held bytes
    std::vector<std::uint8_t> audio;  // the held bytes with those blocks taken out
    std::vector<std::size_t> joins;   // where in `audio` each block was
    std::size_t end = 0;              // where the reading stops: a block not whole yet, or the end
    std::size_t untilNext = 0;        // when it stops amid audio: the audio bytes still to come
};

IcyDemuxer::IcyDemuxer(std::size_t metaInterval)
    : m_metaInterval(metaInterval)
    , m_state(metaInterval == 0 ? State::unframed : State::undecided)
    , m_untilBlock(metaInterval)
{}

IcyFraming IcyDemuxer::framing() const
{
    switch (m_state) {
    case State::undecided:
        return IcyFraming::undecided;
    case State::framed:
    case State::lost:
        return IcyFraming::framed;
    case State::unframed:
        break;
    }
    return IcyFraming::unframed;
}

IcyDemuxer::Progress IcyDemuxer::feed(const std::uint8_t *input, std::size_t size, std::uint8_t *audio,
                                      std::size_t audioCapacity)
{
    Progress progress;
    for (;;) {
        progress.produced += give(audio + progress.produced, audioCapacity - progress.produced);
        if (hasAudioWaiting() || progress.consumed == size)
            return progress; // the audio is full, or all taken
        progress.consumed += take(input + progress.consumed, size - progress.consumed);
    }
}

std::size_t IcyDemuxer::give(std::uint8_t *audio, std::size_t capacity)
{
    const std::size_t count = std::min(capacity, audioWaiting());
    if (count > 0)
        std::memcpy(audio, m_settled.data() + m_given, count);
    m_given += count;
    return count;
}

std::size_t IcyDemuxer::releaseEnd() const
{
    // Once framed, the bytes just before the block in question wait: it may have come early.
    const std::size_t waiting =
        m_state == State::framed && !m_bodyEnded ? std::min({earlyReach, m_sinceBlock, m_settled.size()}) : 0;
    return std::max(m_given, m_settled.size() - waiting);
}

std::size_t IcyDemuxer::take(const std::uint8_t *input, std::size_t size)
{
    if (m_state == State::unframed) {
        const std::size_t count = std::min<std::size_t>(size, 64 * 1024);
        settle(Bytes(input, count));
        return count;
    }
    if (m_untilBlock > 0) {
        // Audio however the blocks are judged.
        const std::size_t count = std::min(size, m_untilBlock);
        m_untilBlock -= count;
        settle(Bytes(input, count));
        return count;
    }
    // No more than the next judgement wants, so that it comes in time.
    const std::size_t count = std::min(size, std::max(m_nextJudgement, m_held.size() + 1) - m_held.size());
    m_held.insert(m_held.end(), input, input + count);
    if (m_held.size() >= m_nextJudgement)
        judge(m_held.size() >= heldCap());
    return count;
}

void IcyDemuxer::settle(Bytes audio)
{
    m_settled.insert(m_settled.end(), audio.begin(), audio.end());
    m_sinceBlock += audio.size();
    m_work += audio.size();
    if (m_state == State::unframed)
        watchUnframed();
    else
        followSettled();
    dropSettled();
}

void IcyDemuxer::followSettled()
{
    if (m_settledFrameBroke)
        return; // until the block in question is judged
    while (const auto broken = m_frames.follow(icy::Reading(m_settled, {}), nullptr, m_work, true)) {
        // Once framed, a frame that breaks just before the block in question may hold that block,
        // come early: it is judged with it.
        const std::size_t nextBlock = m_settled.size() + m_untilBlock;
        if (m_state == State::framed && broken->start + broken->frame.length + earlyReach >= nextBlock) {
            m_settledFrameBroke = true;
            return;
        }
        m_frames.searchFrom(broken->start + 1);
    }
}

void IcyDemuxer::watchUnframed()
{
    if (m_metaInterval == 0 || m_settled.size() < m_watchAgainAt)
        return;
    while (const auto broken = m_frames.follow(icy::Reading(m_settled, {}), nullptr, m_work, true)) {
        const Bytes frame = Bytes(m_settled).subspan(broken->start);
        const icy::BlockPlace found = icy::blockPlace(frame, broken->frame, m_metaInterval, 1, 1, {}, m_work);
        if (found.place) {
            m_frames.searchFrom(broken->start + 1);
            framingBeganAt(broken->start + *found.place);
            return;
        }
        if (found.needsMore && !m_bodyEnded) {
            // Looked at again once a quarter more has come.
            m_watchAgainAt = m_settled.size() + std::max<std::size_t>(1024, frame.size() / 4);
            return;
        }
        m_frames.searchFrom(broken->start + 1); // damage
    }
}

void IcyDemuxer::dropSettled()
{
    // Kept: what is still to be given, the frames' bytes, a silent run before the block in
    // question, and at most about the largest Ogg page twice.
    constexpr std::size_t kept = 192 * 1024;
    const std::size_t size = m_settled.size();
    const std::size_t oldest = size > kept ? size - kept : 0;
    const std::size_t drop =
        std::min({m_given, std::max(m_frames.keepsFrom(), oldest), size - std::min(size, silentRun)});
    if (drop < 64 * 1024 || drop < size / 2)
        return;
    if (m_frames.keepsFrom() < drop) {
        m_frames.searchFrom(drop);
        m_settledFrameBroke = false;
    }
    m_settled.erase(m_settled.begin(), m_settled.begin() + std::ptrdiff_t(drop));
    m_given -= drop;
    m_searchedFrame = m_searchedFrame >= drop ? m_searchedFrame - drop : SIZE_MAX;
    m_frames.drop(drop);
    m_watchAgainAt -= std::min(m_watchAgainAt, drop);
}

std::size_t IcyDemuxer::heldCap() const
{
    if (m_state == State::undecided)
        return framingBudget;
    // Two blocks' worth and the largest Ogg page: what the frames of any block show within.
    return std::min(framingBudget, 2 * (m_metaInterval + largestBlock) + 64 * 1024);
}

void IcyDemuxer::judge(bool final)
{
    while (!m_held.empty() && m_state != State::unframed && judgeOnce(final)) {
    }
    if (m_held.empty()) {
        m_nextJudgement = 1;
        return;
    }
    // A block not whole yet is judged as soon as it is; one that is, again once the frames can go
    // further and no sooner than a quarter more bytes, so that each byte is looked at a few times
    // at most.
    const std::size_t step = std::max(std::min<std::size_t>(1024, m_metaInterval + 16), m_held.size() / 4);
    m_nextJudgement = std::min(heldCap(), m_blockWhole ? std::max(m_held.size() + step, m_needed) : m_needed);
}

bool IcyDemuxer::judgeOnce(bool final)
{
    if (m_state == State::lost)
        return judgeLost(final);
    return judgeBlocks(final);
}

IcyDemuxer::HeldBlocks IcyDemuxer::heldBlocks() const
{
    HeldBlocks blocks;
    std::size_t at = 0;
    for (;;) {
        const std::size_t size = at < m_held.size() ? 1 + std::size_t(m_held[at]) * 16 : 0;
        if (at >= m_held.size() || at + size > m_held.size()) {
            blocks.end = at;
            return blocks;
        }
        blocks.offsets.push_back(at);
        blocks.joins.push_back(blocks.audio.size());
        at += size;
        const std::size_t run = std::min(m_metaInterval, m_held.size() - at);
        blocks.audio.insert(blocks.audio.end(), m_held.begin() + std::ptrdiff_t(at),
                            m_held.begin() + std::ptrdiff_t(at + run));
        at += run;
        if (run < m_metaInterval) {
            blocks.end = at;
            blocks.untilNext = m_metaInterval - run;
            return blocks;
        }
    }
}

bool IcyDemuxer::judgeBlocks(bool final)
{
    if (m_state == State::undecided && passOverSilentLengthByte())
        return true;
    if (m_settledFrameBroke) {
        // The block in question came early, into the frame that broke, or the frame is damaged.
        const std::size_t base = m_settled.size();
        const Slip slip = followSlip(m_frames.frameStart(), m_frames.frame(), base, base);
        if (slip == Slip::needsMore && !final)
            return false;
        m_settledFrameBroke = false;
        if (slip == Slip::followed)
            return true;
        if (slip == Slip::none) {
            m_frames.searchFrom(m_frames.frameStart() + 1);
            followSettled();
        }
    }
    const HeldBlocks blocks = heldBlocks();
    m_work += m_held.size();
    if (blocks.offsets.empty()) {
        m_needed = 1 + std::size_t(m_held[0]) * 16;
        m_blockWhole = false;
        if (!final)
            return false;
        if (m_state == State::undecided)
            becomeUnframed();
        else
            judgeCutBlock();
        return true;
    }
    // Both readings followed from where the settled audio's frames stand.
    const std::size_t base = m_settled.size();
    const icy::Reading framed(m_settled, blocks.audio);
    const icy::Reading raw(m_settled, m_held);
    icy::Joins framedJoins;
    icy::Joins rawJoins;
    for (std::size_t i = 0; i < blocks.offsets.size(); ++i) {
        framedJoins.add(base + blocks.joins[i]);
        rawJoins.add(base + blocks.offsets[i]);
    }
    icy::FrameFollower framedFrames = m_frames;
    icy::FrameFollower rawFrames = m_frames;
    framedFrames.follow(framed, &framedJoins, m_work, false, m_bodyEnded);
    rawFrames.follow(raw, &rawJoins, m_work, false, m_bodyEnded);
    m_needed = std::min(m_held.size() + framedFrames.needs() - framed.size(), rawFrames.needs() - base);
    m_blockWhole = true;

    const auto evidenceOf = [&](std::size_t i) {
        return icy::BlockEvidence{framedJoins.marks[i].crossing, rawJoins.marks[i].crossing,
                                  icy::blockContentVote(raw, base + blocks.offsets[i], m_metaInterval)};
    };
    // Whether a reading's frames have told all they will of block i.
    const auto told = [](const icy::Joins &joins, const icy::FrameFollower &frames, std::size_t i) {
        return joins.marks[i].crossing != icy::Crossing::unknown || frames.passed() > joins.offsets[i];
    };
    const auto framesTold = [&](std::size_t i) {
        return told(framedJoins, framedFrames, i) && told(rawJoins, rawFrames, i);
    };
    const auto known = [&](std::size_t i) { return final || framesTold(i); };
    const icy::BlockEvidence first = evidenceOf(0);
    const icy::Joins::Mark &firstFrame = framedJoins.marks[0];

    if (m_state == State::undecided) {
        if (!final && !framesTold(0) && first.content < 0) {
            // Bytes no title holds, and no frames yet to say it is a block: the body goes on as
            // audio at once, and its frames are watched for blocks.
            becomeUnframed();
            return true;
        }
        if (known(0) && first.framed == icy::Crossing::broken && first.unframed != icy::Crossing::crossed) {
            const Slip slip = followSlip(firstFrame.frameStart, firstFrame.frame, base, base);
            if (slip == Slip::followed)
                return true;
            if (slip == Slip::needsMore && !final)
                return false;
            if (slip == Slip::foretold) {
                m_state = State::framed;
                takeBlocks(1, blocks);
                return true;
            }
        }
        // Each block's votes as far as its frames have told: one reading's frames may tell long
        // before the other's find their way (where blocks come more often than their pages).
        int lead = 0;
        for (std::size_t i = 0; i < blocks.offsets.size(); ++i) {
            const bool framedTold = final || told(framedJoins, framedFrames, i);
            const bool rawTold = final || told(rawJoins, rawFrames, i);
            icy::BlockEvidence evidence = evidenceOf(i);
            if (!framedTold)
                evidence.framed = icy::Crossing::unknown;
            if (!rawTold)
                evidence.unframed = icy::Crossing::unknown;
            const bool framesSaid =
                evidence.framed != icy::Crossing::unknown || evidence.unframed != icy::Crossing::unknown;
            if (!(framedTold && rawTold) && !framesSaid)
                break;
            lead += icy::framingVotes(evidence);
        }
        IcyFraming verdict = lead >= 2    ? IcyFraming::framed
                             : lead <= -2 ? IcyFraming::unframed
                                          : IcyFraming::undecided;
        if (verdict == IcyFraming::undecided && final)
            verdict = lead > 0 ? IcyFraming::framed : IcyFraming::unframed;
        // A first block whose frames run on only when it is taken out, or "Key=" fields that no
        // frames gainsay: the blocks after it slipped or stopped, which the framed state follows.
        const int firstVotes = icy::framingVotes(first);
        if (verdict == IcyFraming::unframed && known(0) &&
            (firstVotes == 2 || (firstVotes > -2 && heldBlockIsMetadata())))
            verdict = IcyFraming::framed;
        if (verdict == IcyFraming::undecided)
            return false;
        if (verdict == IcyFraming::unframed) {
            becomeUnframed();
            return true;
        }
        m_state = State::framed;
    }

    // Framed: the blocks whose frames run on when they are taken out, or whose bytes say they are
    // blocks where no frames tell, are taken. With no frames in hand in either reading, waiting
    // tells no more (a station that stalls is given its audio up to the block).
    const bool noFrames = !framedFrames.onFrame() && !rawFrames.onFrame();
    const auto isBlock = [&](std::size_t i) {
        const icy::BlockEvidence evidence = evidenceOf(i);
        if (evidence.framed == icy::Crossing::crossed)
            return true;
        if (noFrames && evidence.framed == icy::Crossing::unknown &&
            evidence.unframed == icy::Crossing::unknown && evidence.content >= 0)
            return true;
        if (!known(i) || evidence.framed == icy::Crossing::broken ||
            evidence.unframed == icy::Crossing::crossed)
            return false;
        // At the end, frames that cannot tell for the bytes the foretold block would take leave
        // it to be looked for.
        if (final && evidence.framed == icy::Crossing::unknown && evidence.unframed == icy::Crossing::broken)
            return false;
        return evidence.unframed == icy::Crossing::broken || evidence.content >= 0;
    };
    std::size_t taken = 0;
    while (taken < blocks.offsets.size() && isBlock(taken))
        ++taken;
    if (taken > 0) {
        takeBlocks(taken, blocks);
        return true;
    }
    if (!known(0))
        return false;
    if (first.unframed == icy::Crossing::crossed) {
        // The frame spanning its length byte runs on with the block left in: it is missing here.
        const icy::Joins::Mark &mark = rawJoins.marks[0];
        becomeLost(mark.frameStart + mark.frame.length - base);
        return true;
    }
    // The frames break where the block was foretold, or at the end cannot tell for the bytes it
    // would take: the block is looked for where its frame runs on.
    const icy::Joins::Mark &spanning =
        firstFrame.crossing != icy::Crossing::unknown ? firstFrame : rawJoins.marks[0];
    if (first.framed == icy::Crossing::broken || (final && spanning.crossing != icy::Crossing::unknown)) {
        const Slip slip = followSlip(spanning.frameStart, spanning.frame, base, base);
        if (slip == Slip::followed)
            return true;
        if (slip == Slip::needsMore && !final)
            return false;
        // Found where it was foretold (the frame broke for a block after it, which lies elsewhere),
        // or nowhere (damage): it is taken there.
        takeBlocks(1, blocks);
        return true;
    }
    // No frames tell, and the block's bytes say it is none: it is metadata all the same unless
    // the next block's bytes say so too.
    if (blocks.offsets.size() >= 2 && known(1)) {
        if (evidenceOf(1).content >= 0) {
            takeBlocks(1, blocks);
            return true;
        }
        if (!followSlipByContent())
            becomeLost(0);
        return true;
    }
    if (final) {
        takeBlocks(1, blocks);
        return true;
    }
    return false;
}

void IcyDemuxer::judgeCutBlock()
{
    // The body ended within the block foretold: a block the end cut off, unless the frame spanning
    // its length byte runs on across it, or runs on with a block at another place.
    const std::size_t base = m_settled.size();
    icy::FrameFollower rawFrames = m_frames;
    icy::Joins joins;
    joins.add(base);
    rawFrames.follow(icy::Reading(m_settled, m_held), &joins, m_work, false, true);
    const icy::Joins::Mark &mark = joins.marks[0];
    if (mark.crossing == icy::Crossing::crossed)
        becomeLost(m_held.size());
    else if (mark.crossing == icy::Crossing::unknown ||
             followSlip(mark.frameStart, mark.frame, base, base) == Slip::none)
        m_held.clear();
}

bool IcyDemuxer::passOverSilentLengthByte()
{
    if (m_held.size() < 1 + silentRun || m_held[0] != 0)
        return false;
    const auto isZero = [](std::uint8_t byte) { return byte == 0; };
    const std::size_t before = std::min({silentRun, m_metaInterval, m_settled.size()});
    if (!std::all_of(m_settled.end() - std::ptrdiff_t(before), m_settled.end(), isZero) ||
        !std::all_of(m_held.begin(), m_held.begin() + std::ptrdiff_t(1 + silentRun), isZero))
        return false;
    // Taken as the empty block that framed bodies, nearly all of those that give an interval, have
    // there: among so many zeros no frame of a compressed format lies for it to shift.
    takeBlocks(1, heldBlocks());
    return true;
}

void IcyDemuxer::takeBlocks(std::size_t count, const HeldBlocks &blocks)
{
    m_blocksTaken += count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = blocks.offsets[i];
        takeBlock(Bytes(m_held).subspan(at + 1, std::size_t(m_held[at]) * 16));
    }
    const bool all = count == blocks.offsets.size();
    const std::size_t rawCut = all ? blocks.end : blocks.offsets[count];
    const std::size_t audioCut = all ? blocks.audio.size() : blocks.joins[count];
    const std::size_t lastBlock = blocks.joins[count - 1];
    const Bytes audio(blocks.audio);
    settle(audio.first(lastBlock));
    m_sinceBlock = 0;
    settle(audio.subspan(lastBlock, audioCut - lastBlock));
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(rawCut));
    if (all && m_held.empty())
        m_untilBlock = blocks.untilNext;
}

bool IcyDemuxer::heldBlockIsMetadata() const
{
    const Bytes content = Bytes(m_held).subspan(1, std::size_t(m_held[0]) * 16);
    return !content.empty() && isTextContent(content) && isMetadataBlock(metadataTextOf(textOf(content)));
}

IcyDemuxer::Slip IcyDemuxer::followSlip(std::size_t start, const icy::Frame &frame, std::size_t lowest,
                                        std::size_t expected)
{
    const std::size_t base = m_settled.size();
    // The looks at one frame, for each block in it and again as more bytes come, have a budget of
    // a few times its size and the bytes held.
    if (m_searchedFrame != start) {
        m_searchedFrame = start;
        m_searchWork = 0;
    }
    if (m_searchWork > 128 * (frame.length + 27 + 255) + 32 * (base - std::min(base, start) + m_held.size()))
        return Slip::none;
    const std::size_t workBefore = m_work;
    // The frame's bytes as the body sent them; those not given out yet after the last block taken
    // may hold a block that came early.
    const std::size_t early = std::min({earlyReach, m_sinceBlock, base - std::min(base, m_given)});
    lowest = std::max(start + 1, lowest - std::min(lowest, early));
    std::vector<std::uint8_t> raw;
    if (start < base)
        raw.assign(m_settled.begin() + std::ptrdiff_t(start), m_settled.end());
    raw.insert(raw.end(), m_held.begin() + std::ptrdiff_t(start > base ? start - base : 0), m_held.end());
    m_work += raw.size();
    const std::span<const std::ptrdiff_t> agreed = m_blocksTaken == m_otherPlacesFor
                                                       ? std::span<const std::ptrdiff_t>(m_otherPlaces)
                                                       : std::span<const std::ptrdiff_t>();
    icy::BlockPlace found =
        icy::blockPlace(raw, frame, m_metaInterval, lowest - start, expected - start, agreed, m_work);
    m_searchWork += m_work - workBefore;
    if (found.place) {
        // For the block after the one found: where the other places that fit would put it.
        m_otherPlaces = std::move(found.others);
        m_otherPlacesFor = m_blocksTaken + 1;
    }
    if (!found.place)
        return found.needsMore ? Slip::needsMore : Slip::none;
    if (start + *found.place == base && m_state != State::lost)
        return Slip::foretold;
    moveBlockTo(start + *found.place);
    return Slip::followed;
}

bool IcyDemuxer::followSlipByContent()
{
    // Where no frames tell: the nearest place, either side, where this block and the next both
    // read as blocks.
    const std::size_t base = m_settled.size();
    const std::size_t early = std::min({earlyReach, m_sinceBlock, base - std::min(base, m_given)});
    const icy::Reading raw(m_settled, m_held);
    const auto readsAsBlock = [&](std::size_t at) {
        if (at >= raw.size() || at + 1 + std::size_t(raw[at]) * 16 > raw.size())
            return false;
        m_work += 1 + std::size_t(raw[at]) * 16;
        return icy::blockContentVote(raw, at, m_metaInterval) > 0;
    };
    const std::size_t budget = m_work + 16 * (m_metaInterval + largestBlock);
    for (std::size_t distance = 1; distance <= m_held.size() && m_work < budget; ++distance) {
        for (const std::size_t at : {base + distance, distance <= early ? base - distance : base}) {
            if (at == base || !readsAsBlock(at))
                continue;
            const std::size_t next = at + 1 + std::size_t(raw[at]) * 16 + m_metaInterval;
            if (readsAsBlock(next)) {
                moveBlockTo(at);
                return true;
            }
        }
    }
    return false;
}

void IcyDemuxer::moveBlockTo(std::size_t settledOffset)
{
    const std::size_t base = m_settled.size();
    if (settledOffset < base) {
        // It came early: the bytes from it on are held again.
        const std::size_t back = base - settledOffset;
        m_held.insert(m_held.begin(), m_settled.end() - std::ptrdiff_t(back), m_settled.end());
        m_settled.resize(settledOffset);
        m_sinceBlock -= back;
    } else {
        // It came late: the bytes before it are audio.
        const std::size_t ahead = settledOffset - base;
        std::vector<std::uint8_t> audio(m_held.begin(), m_held.begin() + std::ptrdiff_t(ahead));
        m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(ahead));
        settle(audio);
    }
    m_state = State::framed;
}

void IcyDemuxer::becomeLost(std::size_t audioBytes)
{
    m_state = State::lost;
    m_lostFor = audioBytes;
    std::vector<std::uint8_t> audio(m_held.begin(), m_held.begin() + std::ptrdiff_t(audioBytes));
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(audioBytes));
    settle(audio);
}

bool IcyDemuxer::judgeLost(bool final)
{
    // Frame after frame that runs on with nothing taken out goes on as audio; the first that does
    // not is looked at for a block.
    const std::size_t base = m_settled.size();
    icy::FrameFollower frames = m_frames;
    const auto broken = frames.follow(icy::Reading(m_settled, m_held), nullptr, m_work, true, m_bodyEnded);
    m_needed = frames.needs() > base ? frames.needs() - base : 0;
    m_blockWhole = true;
    const std::size_t passed = frames.onFrame() ? frames.frameStart() : frames.passed();
    std::size_t audio = std::min(m_held.size(), passed > base ? passed - base : 0);
    if (broken) {
        const std::size_t lowest = std::max(base, broken->start + 1);
        const Slip slip = followSlip(broken->start, broken->frame, lowest, lowest);
        if (slip == Slip::followed)
            return true;
        // Damage: its bytes go on, and frames are looked for after it.
        if (slip == Slip::none || final)
            audio = std::min(m_held.size(), std::max(audio, broken->start + broken->frame.length - base));
    }
    if (final)
        audio = m_held.size();
    std::vector<std::uint8_t> bytes(m_held.begin(), m_held.begin() + std::ptrdiff_t(audio));
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(audio));
    m_lostFor += audio;
    settle(bytes);
    if (final || m_lostFor >= m_metaInterval + largestBlock + earlyReach) {
        becomeUnframed(); // no block in an interval and more: the station stopped framing
        return true;
    }
    return audio > 0;
}

void IcyDemuxer::becomeUnframed()
{
    m_state = State::unframed;
    m_untilBlock = 0;
    m_watchAgainAt = 0;
    const std::vector<std::uint8_t> audio = std::move(m_held);
    m_held.clear();
    settle(audio);
}

void IcyDemuxer::framingBeganAt(std::size_t lengthByte)
{
    // The blocks from there that went on as audio give their titles all the same; the first not
    // given out yet is in question, held again with what follows it.
    std::size_t at = lengthByte;
    while (at < m_given) {
        const std::size_t size = std::size_t(m_settled[at]) * 16;
        if (at + 1 + size <= m_settled.size())
            takeBlock(Bytes(m_settled).subspan(at + 1, size));
        at += 1 + size + m_metaInterval;
    }
    m_state = State::undecided;
    if (at < m_settled.size()) {
        m_held.insert(m_held.begin(), m_settled.begin() + std::ptrdiff_t(at), m_settled.end());
        m_settled.resize(at);
        m_untilBlock = 0;
    } else {
        m_untilBlock = at - m_settled.size();
    }
    m_nextJudgement = 0;
}

void IcyDemuxer::endOfBody()
{
    m_bodyEnded = true;
    while (!m_held.empty() && m_state != State::unframed)
        judgeOnce(true);
    if (m_state != State::framed)
        m_state = State::unframed;
}

void IcyDemuxer::takeBlock(Bytes content)
{
    const std::string text = metadataTextOf(textOf(content));
    if (!content.empty() && isMetadataBlock(text))
        m_pending = tagText(text);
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
