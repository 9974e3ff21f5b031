/*
 * Exercises the audio-input parsers through their public calls: the ICY demuxer, which splits an
 * interval-framed body into audio and metadata blocks and decides whether the body is framed at
 * all; the stream-title and metadata-block checks; the ID3v2 tag reader; and the playlist, URL and
 * HLS parsers. Helpers build bodies by hand or through TestSupport and run a demuxer to
 * completion. demux feeds fixed slices and demuxInPieces random ones, and both call endOfBody and
 * then drain hasAudioWaiting with empty feeds before taking the last metadata. The id3 helpers lay
 * out tags byte by byte, and feedTag offers again whatever the reader left. QtTest runs each slot
 * once per row that its _data slot adds.
 */
#include "platform/audio/input/playlistparser.h"
#include "platform/audio/text/icydemuxer.h"
#include "platform/audio/text/id3tag.h"
#include "tests/support/icyframingstations.h"
#include "tests/support/mediafixtures.h"

#include <QtTest>
#include <map>
#include <random>

using namespace audio;

namespace {

// Builds a Shoutcast body: `audio` with a metadata block after every `interval` bytes, the
// block's text taken from `blocks` by index (missing indices give empty blocks).
std::string interleave(const std::string &audio, std::size_t interval,
                       const std::map<std::size_t, std::string> &blocks)
{
    std::string body;
    std::size_t index = 0;
    // Each pass copies up to `interval` audio bytes. A block follows every full run, including one
    // that ends exactly at the end of `audio`, while a shorter last run gets none. With 20 bytes
    // at interval 10, two blocks are written; with 25 bytes, two blocks and then a 5-byte tail.
    for (std::size_t offset = 0; offset < audio.size(); offset += interval) {
        body += audio.substr(offset, interval);
        if (offset + interval > audio.size()) {
            break;
        }
        std::string text;
        // Indices with no entry in `blocks` leave `text` empty, which yields a single zero length
        // byte and no padding.
        if (auto found = blocks.find(index); found != blocks.end()) {
            text = found->second;
        }
        // Rounds up to whole 16-byte units: "StreamTitle='First';" is 20 bytes, so length 2,
        // padded with NULs to 32.
        const std::size_t length = (text.size() + 15) / 16;
        text.resize(length * 16, '\0');
        // The length is written as one byte, so up to 255 units (4,080 bytes of text) fit; the 255
        // x 16 rows below use the largest.
        body.push_back(static_cast<char>(length));
        body += text;
        // Counts every block, empty ones included, so the keys of `blocks` are block numbers in
        // body order.
        ++index;
    }
    return body;
}

// Filler whose byte i is (7i + i/251) mod 256, e.g. 0, 7, 14, and 222 at i = 251. Neighbouring
// bytes differ, so a dropped, repeated or shifted byte shows up in a comparison with the source.
std::string patternAudio(std::size_t size)
{
    std::string audio(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        audio[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return audio;
}

// What a run of the demuxer left behind, filled by demux or demuxInPieces and checked by the
// tests.
struct Demuxed
{
    // Every byte the demuxer produced, in order, to be compared byte for byte with the audio the
    // body was built from.
    std::string audio;
    // Each metadata text taken from the demuxer, in the order it was taken.
    QStringList metadata;
    // The demuxer's verdict, read after endOfBody so that a body still undecided at its end has
    // been settled.
    IcyFraming framing = IcyFraming::undecided;
    // Only demuxInPieces fills this, from the demuxer's own count; framingWorkIsBoundedPerByte
    // divides it by the body size.
    std::size_t bytesExamined = 0;
    // Only demuxInPieces fills this. After 9,000 body bytes consumed with 8,000 audio bytes out,
    // it is at least 1,000; block bytes count as held too.
    std::size_t mostHeld = 0; // body bytes fed whose audio had not come out, at most
};

// Offers `body` in slices of `feedSize`, with outputs of `audioCapacity`, then finishes the body.
// The metadata it returns depends on how often takeMetadata ran between blocks.
Demuxed demux(const std::string &body, std::size_t interval, std::size_t feedSize, std::size_t audioCapacity)
{
    IcyDemuxer demuxer(interval);
    Demuxed result;
    // One output buffer reused for every call; its size bounds the audio a single feed can
    // produce.
    std::vector<std::uint8_t> out(audioCapacity);
    std::size_t offset = 0;
    while (offset < body.size()) {
        const std::size_t size = std::min(feedSize, body.size() - offset);
        std::size_t used = 0;
        // A call may consume only part of what it is offered, for instance when the output is
        // full, so the rest of the slice is offered again until all of it is used.
        while (used < size) {
            const auto progress =
                demuxer.feed(reinterpret_cast<const std::uint8_t *>(body.data()) + offset + used, size - used,
                             out.data(), out.size());
            result.audio.append(reinterpret_cast<const char *>(out.data()), progress.produced);
            used += progress.consumed;
            // Metadata is polled after every call. A call that passes several blocks leaves only
            // one to take, which is why the whole-body row expects the last block alone.
            if (auto metadata = demuxer.takeMetadata()) {
                result.metadata << QString::fromStdString(*metadata);
            }
        }
        offset += size;
    }
    // Declares that no more bytes come; the framing verdict is read only after this.
    demuxer.endOfBody();
    result.framing = demuxer.framing();
    // Audio the demuxer still holds, for example while it weighed the framing, comes out only
    // through empty feeds (null input, size 0), repeated until none is waiting.
    while (demuxer.hasAudioWaiting()) {
        const auto progress = demuxer.feed(nullptr, 0, out.data(), out.size());
        result.audio.append(reinterpret_cast<const char *>(out.data()), progress.produced);
    }
    // A block completed by the final bytes can still be waiting here.
    if (auto metadata = demuxer.takeMetadata()) {
        result.metadata << QString::fromStdString(*metadata);
    }
    return result;
}

// Hands `body` to a demuxer in pieces of 1 to 5,000 bytes, into outputs of 1 to 5,000 bytes, as
// `random` picks them.
Demuxed demuxInPieces(const std::string &body, std::size_t interval, std::mt19937 &random)
{
    // Inclusive bounds on both ends; every choice draws from the caller's generator, so the same
    // seed replays the same pieces.
    const auto pick = [&random](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    IcyDemuxer demuxer(interval);
    Demuxed result;
    // 5,000 bytes is the largest output size picked, so the capacity passed never exceeds this
    // buffer.
    std::vector<std::uint8_t> buffer(5000);
    const auto takeMetadata = [&] {
        if (auto metadata = demuxer.takeMetadata())
            result.metadata << QString::fromStdString(*metadata);
    };
    // The offset moves by what was consumed, not by what was offered, so unconsumed bytes start
    // the next piece, whose size is drawn afresh.
    for (std::size_t offset = 0; offset < body.size();) {
        const std::size_t size = std::min(pick(1, 5000), body.size() - offset);
        const auto progress = demuxer.feed(reinterpret_cast<const std::uint8_t *>(body.data()) + offset, size,
                                           buffer.data(), pick(1, 5000));
        result.audio.append(reinterpret_cast<const char *>(buffer.data()), progress.produced);
        offset += progress.consumed;
        takeMetadata();
        // Body bytes consumed minus audio produced, clamped at zero by the min, kept as a running
        // maximum.
        result.mostHeld = std::max(result.mostHeld, offset - std::min(offset, result.audio.size()));
    }
    demuxer.endOfBody();
    // Draining also uses random output sizes, so held audio is given out across several calls.
    while (demuxer.hasAudioWaiting()) {
        const auto progress = demuxer.feed(nullptr, 0, buffer.data(), pick(1, 5000));
        result.audio.append(reinterpret_cast<const char *>(buffer.data()), progress.produced);
    }
    takeMetadata();
    // Read after draining here, whereas demux reads it before; both come after endOfBody.
    result.framing = demuxer.framing();
    result.bytesExamined = demuxer.bytesExamined();
    return result;
}

// The title from the latest block taken, through streamTitleOf, or a null QString when no block
// was taken or the latest holds no title.
QString lastTitleOf(const Demuxed &result)
{
    const std::optional<std::string> title =
        result.metadata.isEmpty() ? std::nullopt : streamTitleOf(result.metadata.back().toStdString());
    return title ? QString::fromStdString(*title) : QString();
}

// ID3v2 tags as writers lay them out.
namespace id3 {

// Most significant byte first, `bytes` wide; higher bits are dropped. bigEndian(6, 4) gives 00 00
// 00 06, and bigEndian(300, 3) gives 00 01 2C.
std::string bigEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift & 0xFF));
    }
    return out;
}

// Four bytes of seven bits each, every top bit clear, so at most 28 bits. 300 becomes 00 00 02 2C
// where a plain size is 00 00 01 2C, and 0x0FFFFFFF becomes 7F 7F 7F 7F.
std::string syncSafe(std::uint32_t value)
{
    std::string out;
    for (int shift = 21; shift >= 0; shift -= 7) {
        out.push_back(static_cast<char>(value >> shift & 0x7F));
    }
    return out;
}

// Ten bytes: the "ID3" marker, major version, a zero revision, the flags, and the sync-safe size
// of everything after the header.
std::string header(int version, std::uint8_t flags, std::uint32_t bodySize)
{
    return std::string("ID3") + char(version) + '\0' + char(flags) + syncSafe(bodySize);
}

// A frame of that version: a 2.4 frame's size is sync-safe unless `plainSize`.
std::string frame(int version, const std::string &id, const std::string &content, std::uint8_t format = 0,
                  bool plainSize = false)
{
    // The content length; a frame's own header is not counted in it.
    const auto size = static_cast<std::uint32_t>(content.size());
    // A 2.2 frame has a three-character id, a three-byte plain size and no flag bytes.
    if (version == 2) {
        return id + bigEndian(size, 3) + content;
    }
    // Version 3 always uses a plain four-byte size. Version 4 uses a sync-safe one unless
    // `plainSize`, which is how the "plain size" rows produce a size a strict 2.4 reader would
    // misread.
    const std::string sizeBytes = version == 4 && !plainSize ? syncSafe(size) : bigEndian(size, 4);
    // Two flag bytes follow: status, left zero, then `format`. The rows pass 0x80 for a compressed
    // 2.3 frame and 0x03 for a 2.4 frame with a data length and unsynchronisation.
    return id + sizeBytes + '\0' + char(format) + content;
}

// A whole tag: `frames`, then `padding` zeros.
std::string tag(int version, const std::string &frames, std::size_t padding = 64, std::uint8_t flags = 0)
{
    // The declared size covers frames plus padding. The rows use header flags 0x80
    // (unsynchronised), 0x40 (extended header) and 0x10 (footer).
    return header(version, flags, std::uint32_t(frames.size() + padding)) + frames +
           std::string(padding, '\0');
}

// Encoding byte 0 and then the bytes as given; nothing checks that they are Latin-1, which lets
// one row put bytes of another single-byte code page in.
std::string latin1(const std::string &text)
{
    return '\0' + text;
}

std::string utf8(const QString &text)
{
    // Encoding byte 3 before the UTF-8 bytes of `text`.
    return '\3' + text.toUtf8().toStdString();
}

// UTF-16, little-endian behind a byte-order mark (encoding 1) or big-endian without (encoding 2).
std::string utf16(const QString &text, bool withMark)
{
    // The encoding byte: 1 with a byte-order mark, 2 without.
    std::string out(1, withMark ? '\1' : '\2');
    if (withMark) {
        out += "\xFF\xFE";
    }
    // Iterates over UTF-16 code units, so a character beyond the basic plane, such as the note in
    // one row, is written as its two surrogate units.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        out += withMark ? std::string{char(unit & 0xFF), char(unit >> 8)}
                        : std::string{char(unit >> 8), char(unit & 0xFF)};
    }
    // Two zero bytes end the text as a UTF-16 terminator.
    return out + std::string(2, '\0');
}

// What follows a tag: the start of an MP3 frame.
const std::string mp3Start("\xFF\xFB\x90\x64\x00\x0F\xF0\x00\x00\x69\x00\x00\x00\x08\x00\x00", 16);

// What feedTag saw: the bytes the reader claimed, whether it reported itself finished, and the
// largest leftover while it was not.
struct Fed
{
    std::size_t taken = 0;
    bool finished = false;
    std::size_t mostPending = 0; // bytes the reader left to come again
};

// Hands `bytes` to a reader `piece` bytes at a time (all at once for 0), each time again with
// what it left.
Fed feedTag(const std::string &bytes, std::size_t piece)
{
    // A fresh reader per call, so each piece size in a test starts from the first byte.
    audio::Id3TagReader reader;
    Fed fed;
    std::string pending;
    // Stops as soon as the reader reports finished; bytes after the tag are then never offered.
    for (std::size_t offset = 0; !reader.finished() && offset < bytes.size();) {
        // With `piece` 0 the whole input goes in one feed. Otherwise the last piece is cut to what
        // remains, e.g. 7-byte pieces of 20 bytes are 7, 7 and 6.
        const std::size_t size = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - offset);
        // New bytes are appended to the unclaimed rest, so the reader always sees a contiguous run
        // starting where it stopped.
        pending += bytes.substr(offset, size);
        offset += size;
        // The return value is the number of bytes claimed from the front of `pending`; those are
        // dropped and the rest is offered again with the next piece.
        const std::size_t taken =
            reader.feed(reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size());
        pending.erase(0, taken);
        fed.taken += taken;
        // The leftover is measured only while the reader is unfinished; once it finishes, what is
        // left is the audio behind the tag and says nothing about buffering.
        if (!reader.finished()) {
            fed.mostPending = std::max(fed.mostPending, pending.size());
        }
    }
    fed.finished = reader.finished();
    return fed;
}

} // namespace id3

} // namespace

// Each private slot is a test, and a slot named X_data supplies the rows QtTest runs X with,
// fetched there through QFETCH by column name.
class AudioInputParsersTest : public QObject
{
    Q_OBJECT

private slots:
    void demuxerSeparatesAudioAndMetadata_data()
    {
        // The metadata interval in audio bytes, the slice size (0 for the whole body at once) and
        // the output capacity of each feed call.
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("feedSize");
        QTest::addColumn<int>("audioCapacity");

        // feedSize 0 hands over the whole body at once.
        QTest::newRow("whole body at once") << 1000 << 0 << 100000;
        // One byte in and one byte out per call, so every length byte and padding byte is crossed
        // on its own.
        QTest::newRow("byte by byte") << 1000 << 1 << 1;
        // Splits land next to the length byte and inside blocks; a small output stops early.
        QTest::newRow("odd splits, small output") << 1000 << 7 << 5;
        // With 17-byte slices at interval 16, each slice edge moves one byte further through runs
        // and blocks.
        QTest::newRow("splits around block size") << 16 << 17 << 4096;
        // At interval 1 a length byte follows every audio byte, and most of them are zero.
        QTest::newRow("interval of one byte") << 1 << 9 << 2;
    }

    void demuxerSeparatesAudioAndMetadata()
    {
        QFETCH(int, interval);
        QFETCH(int, feedSize);
        QFETCH(int, audioCapacity);
        const bool wholeBody = feedSize == 0;
        // Twelve whole intervals and 5 more bytes: blocks follow runs 0 to 11, and the 5-byte tail
        // has none.
        const std::string audio = patternAudio(std::size_t(interval) * 12 + 5);
        // Blocks 0, 4 and 7 carry text; the last spans several 16-byte units, and every other
        // block is empty.
        const std::map<std::size_t, std::string> blocks{
            {0, "StreamTitle='First';"},
            {4, "StreamTitle='Second - Song';StreamUrl='';"},
            {7, std::string("StreamTitle='Longer title that spans several sixteen byte units of metadata';")},
        };
        const std::string body = interleave(audio, std::size_t(interval), blocks);
        // A feed size of zero becomes one slice of the whole body.
        const std::size_t feed = wholeBody ? body.size() : std::size_t(feedSize);

        const Demuxed result = demux(body, std::size_t(interval), feed, std::size_t(audioCapacity));

        // The size is compared first so a length mismatch is reported as such before the
        // byte-for-byte check.
        QCOMPARE(result.audio.size(), audio.size());
        QVERIFY(result.audio == audio);
        const QString last = "StreamTitle='Longer title that spans several sixteen byte units of metadata';";
        if (wholeBody) {
            QCOMPARE(result.metadata, QStringList{last}); // only the latest block is kept
        } else {
            // With slices, each block is taken before a later one replaces it, so all three appear
            // in body order and the empty blocks add nothing.
            QCOMPARE(result.metadata, (QStringList{"StreamTitle='First';",
                                                   "StreamTitle='Second - Song';StreamUrl='';", last}));
        }
    }

    void demuxerIgnoresEmptyAndPaddingOnlyBlocks()
    {
        // Block 1 has length 0, block 2 one unit of NULs: neither replaces the title.
        const std::string audio = patternAudio(40);
        // At interval 10, block 0 is one unit whose 16 bytes are exactly "StreamTitle='A';", with
        // no padding.
        std::string body = audio.substr(0, 10) + char(1) + std::string("StreamTitle='A';", 16);
        body += audio.substr(10, 10) + char(0);
        body += audio.substr(20, 10) + char(1) + std::string(16, '\0');
        // The last 10 bytes end the body with no block after them.
        body += audio.substr(30, 10);

        // Three-byte slices and 64-byte outputs split the one-unit blocks across calls.
        const Demuxed result = demux(body, 10, 3, 64);

        QVERIFY(result.audio == audio);
        // Neither the zero-length block nor the all-NUL unit yields a second entry.
        QCOMPARE(result.metadata, QStringList{"StreamTitle='A';"});
    }

    void metadataBlocksAreTold_data()
    {
        // Raw block bytes, NUL padding included, and whether isMetadataBlock should accept them.
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("isMetadata");

        // Trailing NUL padding is accepted, as the demuxer sees it in whole 16-byte units.
        QTest::newRow("title, padded") << QByteArray("StreamTitle='A - B';\0\0\0\0", 24) << true;
        QTest::newRow("title and url") << QByteArray("StreamTitle='A';StreamUrl='';") << true;
        // Escape, carriage return and line feed inside the quoted value still count as metadata.
        QTest::newRow("title with control bytes") << QByteArray("StreamTitle='A\x1B[2J\r\n';") << true;
        QTest::newRow("unquoted value") << QByteArray("StreamTitle=A;") << true;
        QTest::newRow("mp3 frame bytes")
            << QByteArray("\xFF\xFB\x90\x64\x00\x0F\xF0\x00\x00\x69", 10) << false;
        // A NUL followed by more non-NUL bytes is not treated as padding, so the block is
        // rejected.
        QTest::newRow("nul inside the text") << QByteArray("StreamTitle='A';\0\x7F\x12garbage", 26) << false;
        QTest::newRow("no key") << QByteArray("Artist - Song") << false;
        QTest::newRow("key without equals") << QByteArray("StreamTitle") << false;
        // Letters that start like a key but turn into binary bytes before the equals sign are
        // rejected.
        QTest::newRow("letters, then binary") << QByteArray("Ab\xFE=\x01") << false;
    }

    void metadataBlocksAreTold()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, isMetadata);
        // The view is built with an explicit length so embedded NULs are part of what is judged.
        QCOMPARE(isMetadataBlock(std::string_view(block.constData(), std::size_t(block.size()))), isMetadata);
    }

    void demuxerKeepsTitleAfterDesync_data()
    {
        // How many blocks pass before the stray byte: one, or four once the framing has been
        // confirmed several times.
        QTest::addColumn<int>("blocksBefore");
        QTest::newRow("after the first block") << 1;
        QTest::newRow("after the fourth block") << 4;
    }

    // One stray byte in the audio, after the first block or once several have told the body framed:
    // the blocks go on a byte later, and are found there. The title stays the last real one, and
    // the audio (with the stray byte) comes out whole.
    void demuxerKeepsTitleAfterDesync()
    {
        QFETCH(int, blocksBefore);
        // 64 KiB of noise from a linear congruential generator, taking the top byte of each state,
        // so no run of audio resembles a block.
        std::string audio(64 * 1024, '\0');
        std::uint32_t noise = 12345;
        for (char &byte : audio) {
            noise = noise * 1103515245u + 12345u;
            byte = static_cast<char>(noise >> 24);
        }
        const std::size_t interval = 1000;
        // Only block 0 holds a title; every later block is a single zero byte.
        std::string body = interleave(audio, interval, {{0, "StreamTitle='Artist - Song';"}});
        // Body position 3 bytes into audio run `blocksBefore`: that many runs, the title block (1
        // length byte + 32 bytes, since its 28-byte text rounds up to two units) and one byte per
        // later empty block. For 4 this is 4000 + 33 + 3 + 3 = 4039.
        const std::size_t strayAt =
            std::size_t(blocksBefore) * interval + (1 + 32) + std::size_t(blocksBefore - 1) + 3;
        body.insert(strayAt, 1, '\x01');
        std::string expected = audio;
        // In audio terms the stray byte lies inside run `blocksBefore`, 3 bytes in (4003 for 4),
        // so it is expected as audio and every later block sits one byte later.
        expected.insert(std::size_t(blocksBefore) * interval + 3, 1, '\x01');

        const Demuxed result = demux(body, interval, 4096, 8192);

        // The desync must neither yield a new title nor make the body count as unframed.
        QCOMPARE(result.metadata, QStringList{"StreamTitle='Artist - Song';"});
        QCOMPARE(result.framing, IcyFraming::framed);
        QCOMPARE(result.audio.size(), expected.size());
        QVERIFY(result.audio == expected);
    }

    void unframedBodyKeepsItsAudio_data()
    {
        // The interval the head claims, the slice size (0 for all at once) and the output
        // capacity.
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("feedSize");
        QTest::addColumn<int>("audioCapacity");
        QTest::newRow("16000, reads of a socket's size") << 16000 << 4096 << 8192;
        QTest::newRow("16000, byte by byte") << 16000 << 1 << 1;
        QTest::newRow("8192, odd splits, output smaller than a block") << 8192 << 777 << 100;
        // A 20-byte output against the whole body at once forces the demuxer to give out held
        // audio in many calls.
        QTest::newRow("100, whole body at once") << 100 << 0 << 20;
    }

    // A head that gives an interval over a body that is not framed: the body is judged unframed, and
    // every byte of it goes on as audio, in place, a zero where a length byte was looked for too. No
    // title comes of it.
    void unframedBodyKeepsItsAudio()
    {
        QFETCH(int, interval);
        QFETCH(int, feedSize);
        QFETCH(int, audioCapacity);
        // 256 KiB of generator noise with no blocks; the claimed interval is wrong for all of it.
        std::string body(256 * 1024, '\0');
        std::uint32_t noise = 4242;
        for (char &byte : body) {
            noise = noise * 1103515245u + 12345u;
            byte = static_cast<char>(noise >> 24);
        }
        // The body is its own expectation: every byte, including any the demuxer first read as a
        // length byte, must come out unchanged and in place.
        const std::string &expected = body;
        const std::size_t feed = feedSize == 0 ? body.size() : std::size_t(feedSize);

        const Demuxed result = demux(body, std::size_t(interval), feed, std::size_t(audioCapacity));

        QCOMPARE(result.framing, IcyFraming::unframed);
        QCOMPARE(result.audio.size(), expected.size());
        QVERIFY(result.audio == expected);
        QVERIFY(result.metadata.isEmpty());
    }

    void framingIsDecidedForTheWholeStream_data()
    {
        // Which container TestSupport generates.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("block"); // every third block holds it, the others are empty
        QTest::addColumn<bool>("framed");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("feedSize");  // 0: the whole body at once
        QTest::addColumn<QString>("title"); // the title read, "" for none

        // Block contents from ordinary to odd: a leading space, a UTF-8 byte-order mark, a NUL or
        // control bytes inside the title, the longest possible block of spaces, and no text at
        // all.
        const std::pair<const char *, QByteArray> blocks[] = {
            {"ordinary title", "StreamTitle='Artist - Song';"},
            {"leading space", " StreamTitle='Artist - Song';"},
            {"byte-order mark", "\xEF\xBB\xBFStreamTitle='Artist - Song';"},
            {"nul inside the title", QByteArray("StreamTitle='Art\0ist - Song';", 29)},
            {"255 x 16 spaces", QByteArray(255 * 16, ' ')},
            {"empty blocks", QByteArray()},
            {"control characters in the title", "StreamTitle='Art\x01ist\x1b - So\x7fng\x07';"},
        };
        // Five containers by three intervals; byte-by-byte feeds run only at 2048, so each
        // container has seven combinations of eight rows, 280 rows in all before the three added
        // below.
        for (const char *format : {"mp3", "ogg-vorbis", "ogg-opus", "adts", "flac"}) {
            for (const int interval : {2048, 8192, 16000}) {
                for (const int feedSize : {0, 1500, 1}) {
                    if (feedSize == 1 && interval != 2048)
                        continue; // byte by byte once per container is enough
                    const QString where =
                        QStringLiteral("%1, %2, feeds of %3").arg(format).arg(interval).arg(feedSize);
                    // The unframed row of each combination passes an empty block and expects no
                    // title.
                    QTest::newRow(qPrintable("unframed " + where))
                        << QString(format) << QByteArray() << false << interval << feedSize << QString();
                    for (const auto &[name, block] : blocks) {
                        // Every row whose block has the key expects "Artist - Song", so the
                        // leading space, the mark, the NUL and the control bytes must not reach
                        // the title read.
                        const bool titled = block.contains("StreamTitle");
                        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, where)))
                            << QString(format) << block << true << interval << feedSize
                            << (titled ? QStringLiteral("Artist - Song") : QString());
                    }
                }
            }
        }
        // An interval past the context kept in front of the bytes held.
        QTest::newRow("ordinary title, mp3, 200000, feeds of 1500")
            << "mp3" << blocks[0].second << true << 200000 << 1500 << "Artist - Song";
        QTest::newRow("255 x 16 spaces, mp3, 200000, feeds of 1500")
            << "mp3" << blocks[4].second << true << 200000 << 1500 << QString();
        QTest::newRow("unframed mp3, 200000, feeds of 1500")
            << "mp3" << QByteArray() << false << 200000 << 1500 << QString();
    }

    // Real station audio, framed with blocks of every content or not framed at all under the same
    // head: a framed body loses every block and nothing else, an unframed one nothing.
    void framingIsDecidedForTheWholeStream()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, block);
        QFETCH(bool, framed);
        QFETCH(int, interval);
        QFETCH(int, feedSize);
        QFETCH(QString, title);
        // Three blocks at least, at 16 kB/s.
        const double seconds = std::max(6.0, std::ceil(3.0 * interval / 16000));
        const std::string audio = TestSupport::sineStationAudio(format.toStdString(), seconds).bytes;
        QVERIFY(!audio.empty());
        std::map<std::size_t, std::string> texts;
        // Text goes into blocks 0, 3, 6 and so on among the whole intervals of audio; with an
        // empty `block` the map stays empty and every block is empty.
        for (std::size_t index = 0; !block.isEmpty() && index < audio.size() / std::size_t(interval);
             index += 3)
            texts[index] = block.toStdString();
        // The unframed case uses the same interval over the plain audio.
        const std::string body = framed ? interleave(audio, std::size_t(interval), texts) : audio;

        // A zero feed size again means one slice of the whole body; outputs stay at 4096.
        const Demuxed result =
            demux(body, std::size_t(interval), feedSize == 0 ? body.size() : std::size_t(feedSize), 4096);

        QCOMPARE(result.framing, framed ? IcyFraming::framed : IcyFraming::unframed);
        if (format == "flac" && !framed) {
            // Native FLAC pads its header with 8 KiB of zeros: a zero amid them where a length
            // byte is looked for is taken as an empty block, one zero fewer among zeros.
            const auto withoutZeros = [](std::string bytes) {
                std::erase(bytes, '\0');
                return bytes;
            };
            // At most one zero lost per interval across the 8 KiB of zeros, e.g. 4 at interval
            // 2048.
            QVERIFY(audio.size() - result.audio.size() <= 8192 / std::size_t(interval));
            QVERIFY(withoutZeros(result.audio) == withoutZeros(audio));
        } else {
            QCOMPARE(result.audio.size(), audio.size());
            QVERIFY(result.audio == audio);
        }
        // The title comes from the last block taken; rows without a title expect a null QString.
        const std::optional<std::string> read =
            result.metadata.isEmpty() ? std::nullopt : streamTitleOf(result.metadata.back().toStdString());
        QCOMPARE(read ? QString::fromStdString(*read) : QString(), title);
    }

    void framingHoldsAtAnySplit_data()
    {
        QTest::addColumn<int>("seed");
        // 300 seeded rows, each a different mix of container, interval, framing and block
        // contents.
        for (int seed = 1; seed <= 300; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    // Seeded: a container, an interval, blocks of mixed contents (or none: not framed), fed in pieces
    // of any size into outputs of any size. Every byte of audio comes out, and nothing else.
    void framingHoldsAtAnySplit()
    {
        QFETCH(int, seed);
        // The seed is scaled so each row gets its own reproducible generator; the same generator
        // then drives demuxInPieces, so adding a draw here changes every piece size after it.
        std::mt19937 random(std::uint32_t(seed) * 7919u);
        const auto pick = [&random](std::size_t low, std::size_t high) {
            return std::uniform_int_distribution<std::size_t>(low, high)(random);
        };
        const char *formats[] = {"mp3", "ogg-vorbis", "ogg-opus", "adts"};
        // One container per seed, picked from the four in `formats`.
        const std::string audio = TestSupport::sineStationAudio(formats[pick(0, 3)], 6.0).bytes;
        QVERIFY(!audio.empty());
        // Two blocks at least: one alone, at the end of a body, is judged on its own.
        const std::size_t interval = pick(1024, std::min<std::size_t>(20000, audio.size() / 2));
        // Framed in three seeds out of four on average (values 1 to 3 of 0 to 3).
        const bool framed = pick(0, 3) != 0;
        // Block contents include the empty one, so some bodies have long runs of zero length bytes
        // between texts.
        const std::string contents[] = {"",
                                        "StreamTitle='Artist - Song';",
                                        " StreamTitle='A';",
                                        "\xEF\xBB\xBFStreamTitle='B';",
                                        std::string("StreamTitle='C\0D';", 18),
                                        std::string(255 * 16, ' ')};
        std::map<std::size_t, std::string> blocks;
        // Every whole interval gets a block, chosen independently from `contents`.
        for (std::size_t index = 0; index < audio.size() / interval; ++index)
            blocks[index] = contents[pick(0, 5)];
        const std::string body = framed ? interleave(audio, interval, blocks) : audio;

        const Demuxed result = demuxInPieces(body, interval, random);

        QCOMPARE(result.framing, framed ? IcyFraming::framed : IcyFraming::unframed);
        QCOMPARE(result.audio.size(), audio.size());
        QVERIFY(result.audio == audio);
    }

    void framedStreamFollowsItsBlocks_data()
    {
        QTest::addColumn<QString>("format");
        // Which block's run changes length, or after which the blocks stop.
        QTest::addColumn<int>("slipAfter"); // the block after which the station changes
        QTest::addColumn<int>("slip");      // bytes the blocks move by from there; 0: they stop
        QTest::addColumn<int>("feedSize");
        // Two containers by two feed sizes by four rows: sixteen rows.
        for (const char *format : {"mp3", "ogg-opus"}) {
            for (const int feedSize : {4096, 1}) {
                const QString where = QStringLiteral("%1, feeds of %2").arg(format).arg(feedSize);
                QTest::newRow(qPrintable("slip of one after the first block, " + where))
                    << QString(format) << 1 << 1 << feedSize;
                QTest::newRow(qPrintable("slip of one after the fourth block, " + where))
                    << QString(format) << 4 << 1 << feedSize;
                QTest::newRow(qPrintable("slip back by one after the fourth block, " + where))
                    << QString(format) << 4 << -1 << feedSize;
                QTest::newRow(qPrintable("blocks stop after the fourth, " + where))
                    << QString(format) << 4 << 0 << feedSize;
            }
        }
    }

    // A framed station whose blocks slip by a byte, or stop, midway: each block from there is judged
    // again on its frames, so the blocks are found at their new place (or none are taken any more)
    // and every byte of sound comes out.
    void framedStreamFollowsItsBlocks()
    {
        QFETCH(QString, format);
        QFETCH(int, slipAfter);
        QFETCH(int, slip);
        QFETCH(int, feedSize);
        const std::string audio = TestSupport::sineStationAudio(format.toStdString(), 6.0).bytes;
        QVERIFY(!audio.empty());
        // A fixed interval, so the slip is the only irregularity.
        const std::size_t interval = 4096;
        // The run of audio after block `slipAfter` is `slip` bytes longer; with no slip the blocks
        // stop there.
        std::string body;
        std::size_t offset = 0;
        for (std::size_t index = 0; offset < audio.size(); ++index) {
            // For slip -1 the size_t conversion wraps, and the unsigned sum wraps back to 4095, so
            // that run is one byte short.
            const std::size_t run = index == std::size_t(slipAfter) ? interval + std::size_t(slip) : interval;
            // With no slip, everything from that run on is plain audio with no blocks.
            if (index == std::size_t(slipAfter) && slip == 0) {
                body += audio.substr(offset);
                break;
            }
            body += audio.substr(offset, run);
            offset += run;
            // Unlike interleave, no block follows a run that reaches the end of the audio.
            if (offset >= audio.size())
                break;
            // Even-numbered blocks hold the title and odd ones are empty length bytes.
            const std::string text = index % 2 == 0 ? "StreamTitle='Artist - Song';" : "";
            body.push_back(char((text.size() + 15) / 16));
            // Pads to whole units; (16 - 28 % 16) % 16 adds 4 NULs to the 28-byte title, and 0 to
            // an empty text.
            body += text + std::string((16 - text.size() % 16) % 16, '\0');
        }

        const Demuxed result = demux(body, interval, std::size_t(feedSize), 4096);

        // A body whose blocks stop ends judged unframed; one whose blocks move stays framed.
        QCOMPARE(result.framing, slip == 0 ? IcyFraming::unframed : IcyFraming::framed);
        QCOMPARE(result.audio.size(), audio.size());
        QVERIFY(result.audio == audio);
        // Empty blocks leave the title in place, so the last text taken is still the title.
        QCOMPARE(result.metadata.isEmpty() ? QString() : result.metadata.back(),
                 QStringLiteral("StreamTitle='Artist - Song';"));
    }

    void framingAtAnyIntervalLosesNothing_data()
    {
        QTest::addColumn<int>("seed");
        // 160 seeded rows; which seed gives which interval is set in the test itself.
        for (int seed = 1; seed <= 160; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    // Seeded: each container framed at an interval from 1 up (1 to 64 in most seeds), with empty
    // blocks and a title block whenever the title changes, or the title in every block, fed in
    // pieces of any size. Every byte of audio comes out and nothing else, and the last title is
    // read.
    void framingAtAnyIntervalLosesNothing()
    {
        QFETCH(int, seed);
        // A separate scaling from the other seeded tests, so the streams differ between them.
        std::mt19937 random(std::uint32_t(seed) * 104729u);
        const auto pick = [&random](std::size_t low, std::size_t high) {
            return std::uniform_int_distribution<std::size_t>(low, high)(random);
        };
        const char *formats[] = {"mp3", "adts", "ogg-vorbis", "ogg-opus"};
        // Seed % 4 picks the container, so each container gets every fourth seed.
        const std::string audio = TestSupport::sineStationAudio(formats[seed % 4], 4.0).bytes;
        QVERIFY(!audio.empty());
        // Seeds 1 to 128 give intervals 1, 1, 2, 2, ..., 64, 64; seeds 129 to 160 draw an interval
        // from 65 to 20000.
        const std::size_t interval = seed <= 128 ? std::size_t(seed + 1) / 2 : pick(65, 20000);
        // Seeds 5, 13, 21 and so on repeat the title in every block.
        const bool titleInEveryBlock = seed % 8 == 5;
        const std::size_t blocks = audio.size() / interval;
        // How many blocks each song lasts, at least 1 and at most a third of the blocks.
        const std::size_t songLength = pick(1, std::max<std::size_t>(1, blocks / 3));
        TestSupport::IcyFramingPlan plan;
        plan.interval = interval;
        // Song n covers blocks n*songLength up to but not including (n+1)*songLength; its title
        // block comes at its first block, and the others are empty unless every block carries it.
        plan.blockText = [&](std::size_t index) {
            const std::string title = "Artist - Song " + std::to_string(index / songLength);
            return titleInEveryBlock || index % songLength == 0 ? TestSupport::icyTitleBlock(title) : "";
        };
        const std::string body = TestSupport::icyFramedBody(audio, plan);

        const Demuxed result = demuxInPieces(body, interval, random);

        QCOMPARE(result.framing, IcyFraming::framed);
        QCOMPARE(result.audio.size(), audio.size());
        QVERIFY(result.audio == audio);
        // The last block has index blocks - 1, so with 100 blocks and songLength 7 the expected
        // title is song 99 / 7 = 14.
        QCOMPARE(lastTitleOf(result), QStringLiteral("Artist - Song %1").arg((blocks - 1) / songLength));
    }

    void framingWorkIsBoundedPerByte_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("framed");
        // "damaged mp3": a byte changed every 2,000 or so, so that the frames break again and again.
        for (const char *content :
             {"mp3", "adts", "ogg-vorbis", "ogg-opus", "damaged mp3", "noise", "zeros"}) {
            for (const int interval : {1, 2, 8, 64, 1000, 16000}) {
                for (const bool framed : {true, false}) {
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                                 .arg(content)
                                                 .arg(interval)
                                                 .arg(framed ? "framed" : "unframed")))
                        << QString(content) << interval << framed;
                }
            }
        }
    }

    // The bytes the judgement of the framing looks at stay a few for each byte of the body,
    // whatever the interval, the container and the content.
    void framingWorkIsBoundedPerByte()
    {
        QFETCH(QString, content);
        QFETCH(int, interval);
        QFETCH(bool, framed);
        std::string audio;
        if (content == "noise") {
            // Pattern bytes and all zeros are the two non-audio contents.
            audio = patternAudio(256 * 1024);
        } else if (content == "zeros") {
            audio.assign(256 * 1024, '\0');
        } else {
            audio = TestSupport::sineStationAudio(
                        content.startsWith("damaged") ? "mp3" : content.toStdString(), 4.0)
                        .bytes;
            QVERIFY(!audio.empty());
            if (content.startsWith("damaged")) {
                // XORs bytes 1000, 2999, 4998 and so on with 0x5A, breaking the MP3 frames at
                // regular places.
                for (std::size_t at = 1000; at < audio.size(); at += 1999)
                    audio[at] = char(audio[at] ^ 0x5A);
            }
        }
        TestSupport::IcyFramingPlan plan;
        plan.interval = std::size_t(interval);
        // A title every fiftieth block; the rest are empty length bytes.
        plan.blockText = [](std::size_t index) {
            return index % 50 == 0 ? TestSupport::icyTitleBlock("Artist - Song") : "";
        };
        const std::string body = framed ? TestSupport::icyFramedBody(audio, plan) : audio;
        // Seeded by the interval, so each row's piece sizes are reproducible.
        std::mt19937 random{std::uint32_t(interval)};

        const Demuxed result = demuxInPieces(body, std::size_t(interval), random);

        // Bytes examined over body bytes: 4,000,000 examined over a 262,144-byte body is about
        // 15.3, within the bound of 48.
        const double perByte = double(result.bytesExamined) / double(body.size());
        qInfo("%.1f bytes looked at for each byte of the body", perByte);
        QVERIFY2(perByte <= 48, qPrintable(QString::number(perByte)));
    }

    void slippedBlocksAreFollowed_data()
    {
        QTest::addColumn<int>("seed");
        // 120 seeded rows.
        for (int seed = 1; seed <= 120; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    // Seeded: each container (Ogg pages of a second among them) framed at an interval of 2,048 to
    // 20,000 whose blocks come late once, after any block, by 1, 4, 5 or 16 bytes or anything up
    // to 2,000, or early by up to 16 (Ogg) or one (MP3 and ADTS, whose frames are short): the
    // blocks are found at their new place, every byte of audio comes out (an Ogg page's checksum
    // tells the block's place within it to the byte) and the titles after it are read.
    void slippedBlocksAreFollowed()
    {
        QFETCH(int, seed);
        std::mt19937 random(std::uint32_t(seed) * 7901u);
        const auto pick = [&random](std::size_t low, std::size_t high) {
            return std::uniform_int_distribution<std::size_t>(low, high)(random);
        };
        const char *formats[] = {"mp3", "adts", "ogg-vorbis", "ogg-opus"};
        // Seed % 4 picks the container, so Ogg and the short-frame formats alternate across seeds.
        const std::string format = formats[seed % 4];
        const std::string audio = TestSupport::sineStationAudio(format, 6.0).bytes;
        QVERIFY(!audio.empty());
        TestSupport::IcyFramingPlan plan;
        // At most a quarter of the audio, so at least four blocks; that keeps blocks - 3 at 1 or
        // more for the pick below.
        plan.interval = pick(2048, std::min<std::size_t>(20000, audio.size() / 4));
        const std::size_t blocks = audio.size() / plan.interval;
        plan.slipAfter = pick(0, blocks - 3);
        // Seeds 1 to 48 use these slips in turn, eight seeds each.
        const std::ptrdiff_t fixedSlips[] = {1, 4, 5, 16, -1, -16};
        const std::ptrdiff_t earliest = format.starts_with("ogg") ? -16 : -1;
        // Later seeds draw a slip from -16 to 2000.
        plan.slip = seed <= 48 ? fixedSlips[(seed - 1) / 8] : std::ptrdiff_t(pick(0, 2016)) - 16;
        // Short-frame containers are clamped to -1: seed 41 picks -16, but 41 % 4 = 1 is ADTS, so
        // its slip becomes -1.
        plan.slip = std::max(plan.slip, earliest);
        std::size_t lastTitle = 0;
        // Captured by reference and set as icyFramedBody asks for texts, so `lastTitle` is read
        // only after the body is built; it ends at the last even block index.
        plan.blockText = [&lastTitle](std::size_t index) {
            if (index % 2 != 0)
                return std::string();
            lastTitle = index;
            return TestSupport::icyTitleBlock("Artist - Song " + std::to_string(index));
        };
        const std::string body = TestSupport::icyFramedBody(audio, plan);

        const Demuxed result = demuxInPieces(body, plan.interval, random);

        QCOMPARE(result.framing, IcyFraming::framed);
        QCOMPARE(result.audio.size(), audio.size());
        if (format.starts_with("ogg")) {
            QVERIFY(result.audio == audio);
        } else {
            // An empty block that slipped within an MP3 or ADTS frame onto a zero of that frame is
            // told from the zero by no frame: the bytes between them are displaced, in one frame.
            const auto first = std::mismatch(audio.begin(), audio.end(), result.audio.begin()).first;
            const auto last = std::mismatch(audio.rbegin(), audio.rend(), result.audio.rbegin()).first.base();
            // Equal audio gives first == end and last == begin, which passes through the first
            // test; otherwise the span must fit within 1441 bytes.
            QVERIFY2(first >= last || last - first <= 1441, qPrintable(QString::number(last - first)));
        }
        QCOMPARE(lastTitleOf(result), QStringLiteral("Artist - Song %1").arg(lastTitle));
    }

    void framingThatBeginsOrStopsIsFollowed_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("change");
        // Four containers, each with blocks that begin, stop or never come: twelve rows.
        for (const char *format : {"mp3", "adts", "ogg-vorbis", "ogg-opus"}) {
            for (const char *change : {"begins", "stops", "never"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(format, change)))
                    << QString(format) << QString(change);
        }
    }

    // A head that gives 16000 (or a second's bytes, when fewer) over a body that begins framing
    // after a second and a half (at any place, as a server restarted behind a relay does), stops
    // after three blocks, or never frames. A body that stops loses nothing and ends unframed; one
    // that begins loses at most its first block's frame, where the block went on as audio, and its
    // titles are read, that block's too; one never framed loses nothing and is held back no more
    // than a block's bytes while weighed.
    void framingThatBeginsOrStopsIsFollowed()
    {
        QFETCH(QString, format);
        QFETCH(QString, change);
        const TestSupport::StationAudio station = TestSupport::sineStationAudio(format.toStdString(), 6.0);
        const std::string &audio = station.bytes;
        QVERIFY(!audio.empty());
        TestSupport::IcyFramingPlan plan;
        // 16,000, or one second of audio when the station produces fewer bytes a second.
        plan.interval = std::min<std::size_t>(16000, station.bytesPerSecond);
        // Every block carries a title numbered by its index, so the titles read show which blocks
        // were found.
        plan.blockText = [](std::size_t index) {
            return TestSupport::icyTitleBlock("Artist - Song " + std::to_string(index));
        };
        if (change == "begins")
            plan.framedFrom = station.bytesPerSecond * 3 / 2 + 7;
        if (change == "stops")
            plan.blockCount = 3;
        // The "never" body is the plain audio under the same claimed interval.
        const std::string body = change == "never" ? audio : TestSupport::icyFramedBody(audio, plan);
        // A fixed seed, so every row splits its body the same way.
        std::mt19937 random(4711);

        const Demuxed result = demuxInPieces(body, plan.interval, random);

        if (change == "begins") {
            // The first block went on as audio, unless it was not given out yet when its frame
            // showed it.
            const std::size_t firstBlock = plan.framedFrom + plan.interval;
            // The audio with the first block's length byte and units inserted whole, as they would
            // come out if the block went on as audio.
            const std::string firstLeftIn = audio.substr(0, firstBlock) +
                                            body.substr(firstBlock, 1 + 16 * std::size_t(body[firstBlock])) +
                                            audio.substr(firstBlock);
            QCOMPARE(result.framing, IcyFraming::framed);
            QVERIFY2(result.audio == audio || result.audio == firstLeftIn,
                     qPrintable(QString::number(qint64(result.audio.size()) - qint64(audio.size()))));
            // The first block's title is expected first, even when that block's bytes also went on
            // as audio.
            QVERIFY(!result.metadata.isEmpty());
            QCOMPARE(result.metadata.first(), QStringLiteral("StreamTitle='Artist - Song 0';"));
            // Blocks counted from where framing begins, so the last title's index is one less.
            const std::size_t blocks = (audio.size() - plan.framedFrom) / plan.interval;
            QCOMPARE(lastTitleOf(result), QStringLiteral("Artist - Song %1").arg(blocks - 1));
        } else {
            QCOMPARE(result.framing, IcyFraming::unframed);
            QCOMPARE(result.audio.size(), audio.size());
            QVERIFY(result.audio == audio);
            QCOMPARE(lastTitleOf(result), change == "stops" ? QStringLiteral("Artist - Song 2") : QString());
        }
        if (change == "never")
            QVERIFY2(result.mostHeld <= 5000 + 4096, qPrintable(QString::number(result.mostHeld)));
    }

    void demuxerWithoutIntervalPassesEverything()
    {
        // An interval of zero means no blocks: every byte passes through unchanged and nothing is
        // taken as metadata.
        const std::string audio = patternAudio(1000);
        const Demuxed result = demux(audio, 0, 333, 100);
        QVERIFY(result.audio == audio);
        QVERIFY(result.metadata.isEmpty());
    }

    void titleTextBecomesUtf8_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");

        // Valid UTF-8 is kept as it is, including four-byte sequences.
        QTest::newRow("ascii") << QByteArray("Artist - Song") << "Artist - Song";
        QTest::newRow("utf-8 kept") << QString("Кино - Группа крови").toUtf8() << "Кино - Группа крови";
        QTest::newRow("utf-8 four bytes") << QString("Song 🎵").toUtf8() << "Song 🎵";
        // Bytes that are not valid UTF-8 are read as Latin-1, one code point per byte.
        QTest::newRow("latin-1") << QByteArray("Caf\xe9 - Beyonc\xe9") << "Café - Beyoncé";
        // An overlong sequence is invalid UTF-8, so the whole string falls back to Latin-1.
        QTest::newRow("overlong form is not utf-8") << QByteArray("a\xc0\xaf") << "aÀ¯";
        QTest::newRow("surrogate is not utf-8") << QByteArray("\xed\xa0\x80") << "í\u00a0\u0080";
        // A lead byte at the end with no continuation also makes the string Latin-1.
        QTest::newRow("cut sequence is not utf-8") << QByteArray("Ende \xc3") << "Ende Ã";
    }

    void titleTextBecomesUtf8()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        const std::string block = "StreamTitle='" + raw.toStdString() + "';";
        // Eight bytes of 'x' and then of 'y' at interval 8: block 0 holds the title, and an empty
        // block follows the second run.
        const std::string body = interleave(std::string(8, 'x') + std::string(8, 'y'), 8, {{0, block}});

        // Whole body at once; the empty trailing block does not replace the title.
        const Demuxed result = demux(body, 8, body.size(), 64);

        // Exactly one entry, so the empty block adds none.
        QCOMPARE(result.metadata.size(), 1);
        const auto title = streamTitleOf(result.metadata.front().toStdString());
        QVERIFY(title.has_value());
        QCOMPARE(QString::fromStdString(*title), expected);
    }

    void streamTitleIsCut_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("title");

        // The value stops at the closing "';", so the following key is left out.
        QTest::newRow("with url") << "StreamTitle='A - B';StreamUrl='http://x';" << true << "A - B";
        // An empty quoted title is found, as an empty string, not as no title.
        QTest::newRow("empty") << "StreamTitle='';" << true << "";
        // An apostrophe inside the title ends nothing; only the quote before the semicolon does.
        QTest::newRow("apostrophe inside") << "StreamTitle='Don't Stop';" << true << "Don't Stop";
        // No closing quote and semicolon means no title at all.
        QTest::newRow("unterminated") << "StreamTitle='A - B" << false << "";
        QTest::newRow("absent") << "StreamUrl='x';" << false << "";
    }

    void streamTitleIsCut()
    {
        QFETCH(QString, metadata);
        QFETCH(bool, found);
        QFETCH(QString, title);
        // The title is compared only when one is expected.
        const auto result = streamTitleOf(metadata.toStdString());
        QCOMPARE(result.has_value(), found);
        if (found) {
            QCOMPARE(QString::fromStdString(*result), title);
        }
    }

    void id3TagEndsWhereItShould_data()
    {
        using namespace id3;
        QTest::addColumn<QByteArray>("bytes"); // a tag and what follows it
        QTest::addColumn<int>("tagBytes");

        // Each row appends what follows the tag (by default the start of an MP3 frame) and expects
        // exactly the tag's bytes to be taken.
        const auto row = [](const char *name, const std::string &tagBytes,
                            const std::string &after = mp3Start) {
            QTest::newRow(name) << QByteArray::fromStdString(tagBytes + after) << int(tagBytes.size());
        };
        const std::string band3 = frame(3, "TPE1", latin1("Band"));
        const std::string song3 = frame(3, "TIT2", latin1("Song"));
        row("2.3, artist and title", tag(3, band3 + song3));
        row("2.3, title first, then other frames",
            tag(3, song3 + frame(3, "TXXX", latin1(std::string(500, 'x'))) + band3));
        row("2.3, title only", tag(3, song3));
        row("2.3, artist only", tag(3, band3));
        // A tag of size 0 is its 10-byte header alone.
        row("2.3, no frames at all", header(3, 0, 0));
        row("2.2 frames", tag(2, frame(2, "TP1", latin1("Band")) + frame(2, "TT2", latin1("Song"))));
        // 300 bytes: a sync-safe size differs from a plain one.
        row("2.4, UTF-8, sync-safe sizes",
            tag(4, frame(4, "TXXX", utf8(QString(300, 'x'))) + frame(4, "TPE1", utf8("Кино")) +
                       frame(4, "TIT2", utf8("Группа крови"))));
        row("2.4, a plain size as some writers put it",
            tag(4, frame(4, "TXXX", utf8(QString(200, 'x')), 0, true) + frame(4, "TIT2", utf8("Song"))));
        // The footer flag adds ten bytes after the padding, which the expected count includes.
        row("2.4 with a footer", tag(4, song3, 16, 0x10) + "3DI\x04" + std::string(6, '\0'));
        // The 2.3 extended header's size, 6, does not count its own four bytes; six bytes follow
        // it.
        row("2.3 with an extended header", tag(3, bigEndian(6, 4) + std::string(6, '\0') + song3, 16, 0x40));
        // The 2.4 extended header's sync-safe size, 6, counts itself: four size bytes, one count
        // of flag bytes and one flag byte.
        row("2.4 with an extended header",
            tag(4, syncSafe(6) + std::string("\x01\x00", 2) + frame(4, "TIT2", latin1("Song")), 16, 0x40));
        row("UTF-16 behind a byte-order mark", tag(3, frame(3, "TIT2", utf16("Sóng 🎵", true))));
        row("UTF-16 big-endian", tag(4, frame(4, "TIT2", utf16("Sóng", false))));
        row("Windows-1251 in a Latin-1 frame",
            tag(3, frame(3, "TIT2", latin1("\xc3\xf0\xf3\xef\xef\xe0 \xea\xf0\xee\xe2\xe8"))));
        // "ÿ" is FF 00 in UTF-16LE: unsynchronised, each FF gets a 00 behind it.
        row("2.4, data length and unsynchronisation",
            tag(4,
                frame(4, "TIT2",
                      bigEndian(9, 4) + std::string("\x01\xFF\x00\xFE\xFF\x00\x00!\x00\x00\x00", 11), 0x03)));
        row("2.3, compressed title", tag(3, frame(3, "TIT2", latin1("Song"), 0x80)));
        row("long artist and title frames", tag(3, frame(3, "TPE1", latin1(std::string(3000, 'a'))) +
                                                       frame(3, "TIT2", latin1(std::string(3000, 't')))));
        row("controls in the title", tag(3, frame(3, "TIT2", latin1("So\x1bng\x07"))));
        // With no frames to walk, the declared 2,000 bytes are taken as they stand.
        row("a tag of bytes that are no frames, taken at its word",
            header(3, 0, 2000) + std::string(2000, '\x01'));
        // An unsynchronised 2.3 tag is taken whole at its declared size.
        row("2.3, unsynchronised: taken whole", tag(3, song3, 64, 0x80));

        // Beyond the size taken at its word, a tag ends where its frames do.
        constexpr std::uint32_t largest = 0x0FFFFFFF;
        constexpr std::uint32_t large = 300 * 1024;
        // Claims 256 MiB but audio follows at once, so only the 10-byte header counts as the tag.
        row("claiming 256 MiB, then the audio", header(3, 0, largest));
        row("claiming 256 MiB, a title, then the audio", header(3, 0, largest) + song3);
        // The zeros after the title are taken as padding and count toward the tag.
        row("claiming 256 MiB, title and padding, then the audio",
            header(3, 0, largest) + song3 + std::string(5000, '\0'));
        // A genuine 300 KiB tag, padding included, is taken in full.
        row("300 KiB, as declared", tag(3, song3, large - song3.size()));
        // A frame that would run past the tag's declared end is not part of the tag, so the tag
        // ends before it.
        row("300 KiB, then a frame larger than the tag", header(3, 0, large) + song3,
            "APIC" + bigEndian(large, 4) + std::string(2, '\0') + mp3Start);
        row("claiming 256 MiB, 2.3 unsynchronised: only its header", header(3, 0x80, largest));
        // An expected count of zero: the reader takes nothing from a header with version FF.
        row("not a tag: version FF", "", "ID3\xFF" + std::string(6, '\0') + mp3Start);
        // The frames of a lying tag are walked by their own version's rules.
        row("claiming 256 MiB, 2.2 frames, then the audio",
            header(2, 0, largest) + frame(2, "TXX", latin1(std::string(300, 'x'))) +
                frame(2, "TT2", latin1("Song")));
        row("claiming 256 MiB, 2.4 sync-safe sizes, then the audio",
            header(4, 0, largest) + frame(4, "TXXX", utf8(QString(300, 'x'))) +
                frame(4, "TIT2", utf8("Song")));
        row("claiming 256 MiB, 2.4 with a plain size, then the audio",
            header(4, 0, largest) + frame(4, "TXXX", utf8(QString(200, 'x')), 0, true) +
                frame(4, "TIT2", utf8("Song")));
        row("claiming 256 MiB, 2.3 extended header, then the audio",
            header(3, 0x40, largest) + bigEndian(6, 4) + std::string(6, '\0') + song3);
        row("claiming 256 MiB, 2.4 extended header and unsynchronised, then the audio",
            header(4, 0xC0, largest) + syncSafe(6) + std::string("\x01\x00", 2) +
                frame(4, "TIT2", latin1("Song")));
    }

    // Whatever size it claims, a tag is read in passing: never more than a header is handed back,
    // and the reader stops at the tag's last byte, or at the audio behind a large tag whose size
    // lies.
    void id3TagEndsWhereItShould()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tagBytes);
        // Whole, byte by byte, in 7-byte pieces and in 4 KiB pieces; every piece size must give
        // the same result.
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            const id3::Fed fed = id3::feedTag(bytes.toStdString(), piece);
            const QByteArray where = "in pieces of " + QByteArray::number(qulonglong(piece));
            QVERIFY2(fed.finished, where);
            QVERIFY2(fed.taken == std::size_t(tagBytes),
                     where + ": took " + QByteArray::number(qulonglong(fed.taken)));
            // The reader may leave fewer than a header's bytes unclaimed, however the tag is
            // split.
            QVERIFY2(fed.mostPending < audio::id3HeaderSize, where);
        }
    }

    void playlistGivesFirstStreamEntry_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");

        // Kinds go into int columns and are cast back in the test.
        const int pls = int(PlaylistKind::Pls);
        const int m3u = int(PlaylistKind::M3u);
        // The file: entry is skipped; the first http entry wins even though it is numbered second.
        QTest::newRow("pls with crlf, file: entry skipped")
            << QByteArray("[playlist]\r\nNumberOfEntries=2\r\nFile1=file:///home/a.mp3\r\nTitle1=Local\r\n"
                          "File2=http://radio.example/live\r\nVersion=2\r\n")
            << pls << "http://radio.example/live";
        // Section and key names match in any case, spaces around '=' are allowed, and the scheme
        // comes back lower-case.
        QTest::newRow("pls keys in other case") << QByteArray("[Playlist]\nfile1 = HTTPS://radio.example/a\n")
                                                << pls << "https://radio.example/a";
        // Only http and https entries count, so this playlist yields no entry.
        QTest::newRow("pls without usable entry")
            << QByteArray("[playlist]\nFile1=rtsp://radio.example/a\nFile2=ftp://radio.example/b\n") << pls
            << "";
        // The byte-order mark and comment lines are skipped, and so are rtsp and mms entries.
        QTest::newRow("m3u with comments and other schemes")
            << QByteArray("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Station\r\nrtsp://radio.example/a\r\n"
                          "mms://radio.example/b\r\nhttps://radio.example/c\r\nhttp://radio.example/d\r\n")
            << m3u << "https://radio.example/c";
        // A relative entry is resolved against the playlist's own URL, replacing its last path
        // segment.
        QTest::newRow("m3u relative entry")
            << QByteArray("stream/high.mp3\n") << m3u << "http://127.0.0.1:8000/lists/stream/high.mp3";
        // A lone carriage return also ends a line.
        QTest::newRow("m3u with old mac line ends")
            << QByteArray("#EXTM3U\r#x\rhttp://radio.example/e\r") << m3u << "http://radio.example/e";
        QTest::newRow("empty m3u") << QByteArray("#EXTM3U\n\n") << m3u << "";
    }

    void playlistGivesFirstStreamEntry()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        // Every row resolves against the same playlist URL.
        const auto entry =
            firstStreamEntry(text.toStdString(), PlaylistKind(kind), "http://127.0.0.1:8000/lists/radio.m3u");
        // An empty expectation means no entry at all.
        QCOMPARE(entry.has_value(), !expected.isEmpty());
        if (entry) {
            QCOMPARE(QString::fromStdString(*entry), expected);
        }
    }

    void playlistKindIsJudged_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");

        const QByteArray hls("#EXTM3U\n#EXT-X-TARGETDURATION:6\n");
        // The content type alone decides this row, since the body is empty.
        QTest::newRow("scpls type") << "audio/x-scpls"
                                    << "http://h/listen" << QByteArray() << int(PlaylistKind::Pls);
        // The extension is matched in any case, with the query ignored.
        QTest::newRow("pls path with query")
            << "text/plain"
            << "http://h/a.PLS?x=1" << QByteArray() << int(PlaylistKind::Pls);
        // Parameters after the content type are ignored.
        QTest::newRow("mpegurl type")
            << "audio/x-mpegurl; charset=utf-8"
            << "http://h/listen" << QByteArray("http://x") << int(PlaylistKind::M3u);
        // With no content type, the .m3u path decides.
        QTest::newRow("m3u path") << ""
                                  << "http://h/a.m3u" << QByteArray("http://x") << int(PlaylistKind::M3u);
        QTest::newRow("apple type with hls body") << "application/vnd.apple.mpegurl"
                                                  << "http://h/live" << hls << int(PlaylistKind::Hls);
        // An .m3u8 path means HLS even under a text/plain type and an empty body.
        QTest::newRow("m3u8 path") << "text/plain"
                                   << "http://h/live/index.m3u8?token=1" << QByteArray()
                                   << int(PlaylistKind::Hls);
        // Audio gives no playlist kind.
        QTest::newRow("audio") << "audio/mpeg"
                               << "http://h/stream" << QByteArray("\xff\xfb") << int(PlaylistKind::None);
    }

    void playlistKindIsJudged()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QCOMPARE(int(playlistKindOf(contentType.toStdString(), url.toStdString(), body.toStdString())), kind);
    }

    void urlsResolveAndOnlyHttpCounts_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<bool>("streamable");

        // The base's last segment and query are dropped; the reference takes their place.
        QTest::newRow("sibling") << "seg1.ts"
                                 << "http://127.0.0.1:9/live/hls/seg1.ts" << true;
        // ".." goes up one directory from the base's directory.
        QTest::newRow("parent") << "../low/index.m3u8"
                                << "http://127.0.0.1:9/live/low/index.m3u8" << true;
        // A leading slash keeps only the host, and the reference's own query is kept.
        QTest::newRow("absolute path") << "/a/b.aac?x=1"
                                       << "http://127.0.0.1:9/a/b.aac?x=1" << true;
        QTest::newRow("other host") << "https://cdn.example/s.ts"
                                    << "https://cdn.example/s.ts" << true;
        // Non-http schemes pass through resolution unchanged but are not stream URLs.
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "file:///etc/passwd" << false;
        QTest::newRow("data scheme") << "data:text/plain,x"
                                     << "data:text/plain,x" << false;
    }

    void urlsResolveAndOnlyHttpCounts()
    {
        QFETCH(QString, reference);
        QFETCH(QString, resolved);
        QFETCH(bool, streamable);
        const std::string result =
            resolveUrl("http://127.0.0.1:9/live/hls/index.m3u8?token=a", reference.toStdString());
        // The resolved text is compared only where it is streamable; for the others only
        // isStreamUrl is checked.
        if (streamable) {
            QCOMPARE(QString::fromStdString(result), resolved);
        }
        QCOMPARE(isStreamUrl(result), streamable);
    }

    void hlsMasterPlaylistListsVariants()
    {
        const std::string text = "#EXTM3U\r\n#EXT-X-VERSION:3\r\n"
                                 "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2,mp4a.40.5\"\r\n"
                                 "high/index.m3u8\r\n"
                                 "#EXT-X-STREAM-INF:BANDWIDTH=64000\r\n"
                                 "file:///tmp/low.m3u8\r\n"
                                 "#EXT-X-STREAM-INF:BANDWIDTH=32000\r\n"
                                 "https://cdn.example/low.m3u8\r\n";
        const HlsPlaylist playlist = parseHlsPlaylist(text, "http://127.0.0.1:9/radio/master.m3u8");
        QVERIFY(playlist.valid);
        QVERIFY(playlist.isMaster);
        // Three variants are listed, but the file: one is left out.
        QCOMPARE(playlist.variants.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(playlist.variants[0].uri),
                 "http://127.0.0.1:9/radio/high/index.m3u8");
        // Bandwidth is read from the attribute list even when a quoted CODECS value with a comma
        // follows.
        QCOMPARE(playlist.variants[0].bandwidth, 128000);
        QCOMPARE(QString::fromStdString(playlist.variants[1].uri), "https://cdn.example/low.m3u8");
    }

    void hlsMediaPlaylistListsSegments()
    {
        const std::string text = "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:6\r\n"
                                 "#EXT-X-MEDIA-SEQUENCE:120\r\n"
                                 "#EXTINF:6.006,title=\"Song\",artist=\"Band\"\r\n"
                                 "seg120.aac\r\n"
                                 "#EXT-X-DISCONTINUITY\r\n"
                                 "#EXTINF:5.5,\r\n"
                                 "file:///tmp/seg121.aac\r\n"
                                 "#EXTINF:6,Artist - Title\r\n"
                                 "/abs/seg122.aac\r\n"
                                 "#EXT-X-ENDLIST\r\n";
        const HlsPlaylist playlist = parseHlsPlaylist(text, "http://127.0.0.1:9/radio/media.m3u8");
        QVERIFY(playlist.valid);
        QVERIFY(!playlist.isMaster);
        QVERIFY(playlist.endList);
        QVERIFY(!playlist.encrypted);
        QCOMPARE(playlist.targetDuration, 6.0);
        QCOMPARE(playlist.mediaSequence, 120);
        QCOMPARE(playlist.segments.size(), std::size_t(2)); // the file: segment is left out
        QCOMPARE(QString::fromStdString(playlist.segments[0].uri), "http://127.0.0.1:9/radio/seg120.aac");
        // extinf keeps everything after "#EXTINF:", duration and attributes alike.
        QCOMPARE(QString::fromStdString(playlist.segments[0].extinf), "6.006,title=\"Song\",artist=\"Band\"");
        QCOMPARE(playlist.segments[0].duration, 6.006);
        QCOMPARE(playlist.segments[0].sequence, 120);
        // A root-relative segment keeps only the base's host.
        QCOMPARE(QString::fromStdString(playlist.segments[1].uri), "http://127.0.0.1:9/abs/seg122.aac");
        QCOMPARE(playlist.segments[1].sequence, 122); // numbering counts the skipped segment
    }

    void hlsPlaylistOddities_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("mapUri");

        // Text without the playlist header is not valid.
        QTest::newRow("not a playlist") << QByteArray("<html></html>") << false << false << "";
        // An AES-128 key marks the playlist encrypted.
        QTest::newRow("aes key") << QByteArray(
                                        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1,\ns.ts\n")
                                 << true << true << "";
        // METHOD=NONE does not count as encryption.
        QTest::newRow("key none") << QByteArray("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\ns.ts\n") << true
                                  << false << "";
        // The init section's URI is resolved against the playlist URL.
        QTest::newRow("init section")
            << QByteArray("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\ns.m4s\n") << true << false
            << "http://127.0.0.1:9/init.mp4";
    }

    void hlsPlaylistOddities()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(bool, encrypted);
        QFETCH(QString, mapUri);
        const HlsPlaylist playlist = parseHlsPlaylist(text.toStdString(), "http://127.0.0.1:9/media.m3u8");
        QCOMPARE(playlist.valid, valid);
        QCOMPARE(playlist.encrypted, encrypted);
        QCOMPARE(QString::fromStdString(playlist.mapUri), mapUri);
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(AudioInputParsersTest)
#include "tst_audioinputparsers.moc"
