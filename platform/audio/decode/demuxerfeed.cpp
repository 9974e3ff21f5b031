#include "platform/audio/decode/demuxerfeed.h"

#include "platform/audio/input/inputstream.h"
#include "platform/audio/text/id3tag.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace audio {

namespace {

// What is read from the input at a time, for the demuxer and while a tag's bytes are dropped.
constexpr std::size_t readChunkBytes = 16 * 1024;
// What a demuxer that spent its budget may hold that it has not made a frame of, at most: two of
// FFmpeg's reads.
constexpr std::size_t replayBytes = 32 * 1024;

constexpr char id3Magic[] = {'I', 'D', '3'};

// Zeros in front of what a demuxer reads that are kept: an MP4 box's size begins with up to three.
constexpr std::size_t zerosKeptInFront = 3;

std::mutex holdMutex;
std::shared_ptr<const FeedHold> testHold;

std::shared_ptr<const FeedHold> currentHold()
{
    std::lock_guard lock(holdMutex);
    return testHold;
}

} // namespace

void setFeedHoldForTesting(FeedHold hold)
{
    std::lock_guard lock(holdMutex);
    testHold = hold ? std::make_shared<const FeedHold>(std::move(hold)) : nullptr;
}

void DemuxerFeed::hold(FeedMoment moment)
{
    if (const std::shared_ptr<const FeedHold> held = currentHold()) {
        (*held)(moment, [this] { return interrupted(); });
    }
}

DemuxerFeed::DemuxerFeed(InputStream &input, std::shared_ptr<std::atomic<bool>> abort, Limits limits)
    : m_input(input)
    , m_abort(std::move(abort))
    , m_limits(limits)
{
    restartClock();
}

void DemuxerFeed::startDemuxer()
{
    if (m_servedToDemuxer || m_spent) {
        ++m_counts.restarts;
    }
    if (m_spent) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_pending.insert(m_pending.begin(), m_lastServed.begin(), m_lastServed.end());
        m_offset = 0;
    }
    m_lastServed.clear();
    m_servedToDemuxer = false;
    m_readingHeader = false;
    m_givenWithoutAudio = 0;
    m_spent = false;
}

void DemuxerFeed::headerRead()
{
    m_readingHeader = false;
    m_givenWithoutAudio = 0;
}

void DemuxerFeed::restartClock()
{
    m_deadline = std::chrono::steady_clock::now() + m_limits.timeWithoutAudio;
}

void DemuxerFeed::audioDecoded()
{
    m_givenWithoutAudio = 0;
    m_lastServed.clear(); // made audio of: never to be handed on again
    restartClock();
}

bool DemuxerFeed::interrupted()
{
    if (!m_timedOut && std::chrono::steady_clock::now() >= m_deadline) {
        m_timedOut = true;
    }
    return m_timedOut || m_abort->load();
}

ErrorCode DemuxerFeed::stopReason() const
{
    if (m_abort->load()) {
        return ErrorCode::Aborted;
    }
    if (m_timedOut) {
        return ErrorCode::Timeout;
    }
    if (m_failed) {
        const ErrorCode code = m_input.lastError();
        return code == ErrorCode::Ok || code == ErrorCode::Ended ? ErrorCode::Network : code;
    }
    return m_ended ? ErrorCode::Ended : ErrorCode::Ok;
}

std::span<const std::uint8_t> DemuxerFeed::front(std::size_t count)
{
    do {
        while (pendingSize() < count && readMore(count - pendingSize())) {
        }
    } while (dropTagInFront() || dropZerosInFront());
    return {pendingData(), std::min(count, pendingSize())};
}

void DemuxerFeed::dropFront(std::size_t count)
{
    m_offset += std::min(count, pendingSize());
}

long DemuxerFeed::read(std::uint8_t *buffer, std::size_t size)
{
    while (size > 0) {
        if (interrupted() || m_failed) {
            return -1;
        }
        if (m_givenWithoutAudio >= budget()) {
            m_spent = true;
            return 0;
        }
        if (pendingSize() == 0 && !readMore(readChunkBytes)) {
            return m_ended ? 0 : -1;
        }
        if (dropTagInFront()) {
            continue;
        }
        const std::size_t count =
            std::min({size, bytesBeforeNextTag(), std::size_t(budget() - m_givenWithoutAudio)});
        std::memcpy(buffer, pendingData(), count);
        keepServed(pendingData(), count);
        m_offset += count;
        m_servedToDemuxer = true;
        const std::uint64_t quarter = m_limits.bytesWithoutAudio / 4;
        if (m_givenWithoutAudio < quarter && m_givenWithoutAudio + count >= quarter) {
            hold(FeedMoment::manyWithoutAudio);
        }
        m_givenWithoutAudio += count;
        m_counts.demuxed += count;
        m_counts.largestWithoutAudio = std::max(m_counts.largestWithoutAudio, m_givenWithoutAudio);
        return static_cast<long>(count);
    }
    return 0;
}

bool DemuxerFeed::readMore(std::size_t count)
{
    if (count == 0 || m_ended || m_failed || interrupted()) {
        return false;
    }
    if (m_offset > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    const std::size_t filled = m_pending.size();
    m_pending.resize(filled + count);
    const long n = m_input.read(m_pending.data() + filled, count);
    m_pending.resize(filled + static_cast<std::size_t>(std::max(0L, n)));
    m_counts.largestHeld = std::max(m_counts.largestHeld, m_pending.size());
    if (n == 0) {
        m_ended = true;
    } else if (n < 0) {
        m_failed = true;
    }
    return n > 0;
}

void DemuxerFeed::keepServed(const std::uint8_t *bytes, std::size_t count)
{
    if (count >= replayBytes) {
        m_lastServed.assign(bytes + (count - replayBytes), bytes + count);
        return;
    }
    const std::size_t excess =
        m_lastServed.size() + count > replayBytes ? m_lastServed.size() + count - replayBytes : 0;
    m_lastServed.erase(m_lastServed.begin(), m_lastServed.begin() + static_cast<std::ptrdiff_t>(excess));
    m_lastServed.insert(m_lastServed.end(), bytes, bytes + count);
}

void DemuxerFeed::drop(std::size_t count)
{
    m_offset += count;
    m_counts.skipped += count;
}

// Whether the bytes from `at` on begin as a tag's header does, as far as they go.
bool DemuxerFeed::startsLikeTag(std::size_t at) const
{
    const std::size_t compared = std::min(sizeof id3Magic, pendingSize() - std::min(at, pendingSize()));
    return compared > 0 && std::memcmp(pendingData() + at, id3Magic, compared) == 0;
}

// How many bytes may go to the demuxer before a place where a tag may start (the first byte is
// already known to start none).
std::size_t DemuxerFeed::bytesBeforeNextTag() const
{
    const std::size_t size = pendingSize();
    if (!m_tagsAnywhere) {
        return size;
    }
    const std::uint8_t *data = pendingData();
    for (std::size_t at = 1; at < size; ++at) {
        const void *found = std::memchr(data + at, id3Magic[0], size - at);
        if (!found) {
            break;
        }
        at = std::size_t(static_cast<const std::uint8_t *>(found) - data);
        if (startsLikeTag(at)) {
            return at;
        }
    }
    return size;
}

// Takes a tag off the front, when one starts there and tags are looked for there.
bool DemuxerFeed::dropTagInFront()
{
    const bool inFront = !m_servedToDemuxer;
    if ((!inFront && !m_tagsAnywhere) || !startsLikeTag(0)) {
        return false;
    }
    while (pendingSize() < id3HeaderSize && readMore(id3HeaderSize - pendingSize())) {
    }
    // In front of a stream a tag is the rule; among audio bytes it is judged more strictly, and
    // walked frame by frame, so that bytes that only look like a header cost a few bytes at most.
    const bool tag = inFront ? id3TagLength(pendingData(), pendingSize()).has_value()
                             : isStrictId3Header(pendingData(), pendingSize());
    if (!tag) {
        return false;
    }
    hold(FeedMoment::tagBegins);
    skipTag(!inFront);
    skipZeros();
    return true;
}

// Drops the tag in front as its bytes come, a chunk at a time, keeping nothing of it. What follows
// a tag that turns out to end early (the audio behind a header whose size lies) stays in front.
void DemuxerFeed::skipTag(bool walked)
{
    Id3TagReader tag(walked ? 0 : Id3TagReader::largestTrustedTag);
    for (;;) {
        drop(tag.feed(pendingData(), pendingSize()));
        if (tag.finished() || !readMore(readChunkBytes)) {
            return;
        }
    }
}

// Zeros in front of what a demuxer reads are no container's start: a station may go on air with
// seconds of them before its first frame, more than any demuxer looks through for one. They are
// let go of as they come, however many, holding none of them, until the time limit; the last few
// stay, as they may begin an MP4 box's size (the decoder judges where the format starts).
bool DemuxerFeed::dropZerosInFront()
{
    if (m_servedToDemuxer) {
        return false;
    }
    bool dropped = false;
    for (;;) {
        const std::uint8_t *data = pendingData();
        const auto zeros = std::size_t(
            std::find_if(data, data + pendingSize(), [](std::uint8_t b) { return b != 0; }) - data);
        if (zeros > zerosKeptInFront) {
            drop(zeros - zerosKeptInFront);
            if (!std::exchange(dropped, true)) {
                hold(FeedMoment::zerosInFront);
            }
        }
        if (zeros < pendingSize() || !readMore(readChunkBytes)) {
            return dropped;
        }
    }
}

// Zeros after a tag are more of its padding, however many come.
void DemuxerFeed::skipZeros()
{
    for (;;) {
        const std::uint8_t *data = pendingData();
        const std::uint8_t *nonZero =
            std::find_if(data, data + pendingSize(), [](std::uint8_t b) { return b != 0; });
        drop(std::size_t(nonZero - data));
        if (pendingSize() > 0 || !readMore(readChunkBytes)) {
            return;
        }
    }
}

} // namespace audio
