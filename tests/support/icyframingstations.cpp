/*
 * Builds the rows of data-driven QTest cases on ICY metadata framing, and turns the current row
 * into an IcyStreamScript for the fake station. addIcyFramingRows must come first in a data
 * function, because it alone declares the six columns that the other add functions and the QFETCH
 * calls rely on. icyFramingStationOfRow and icyFramingLastTrackOfRow read the current row, so they
 * work only inside the test function of that data. Rows whose framing changes midway are framed
 * here by icyFramedBody, following a plan from planOf. Steady rows leave the framing to the
 * script's metaInterval and metadata.
 */
#include "tests/support/icyframingstations.h"

#include "tests/support/mediafixtures.h"

#include <QTest>

namespace TestSupport {

namespace {

constexpr double rowSeconds = 2.0;

void addColumns()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("change");
}

void addRow(const QString &name, const char *format, const QByteArray &block, bool framed, int interval,
            double seconds, IcyStationChange change = IcyStationChange::none)
{
    // change goes in as an int, the type of its column, and icyFramingStationOfRow casts it back.
    QTest::newRow(qPrintable(name)) << QString(format) << block << framed << interval << seconds
                                    << int(change);
}

std::string title(int song)
{
    return icyTitleBlock("Artist - Song " + std::to_string(song));
}

// The plan of a row whose framing changes, for audio of `audio` bytes, `bytesPerSecond` a second.
IcyFramingPlan planOf(IcyStationChange change, std::size_t interval, std::size_t audio,
                      std::size_t bytesPerSecond)
{
    IcyFramingPlan plan;
    plan.interval = interval;
    if (change == IcyStationChange::framingBegins)
        plan.framedFrom = bytesPerSecond * 3 / 2;
    // The number of whole blocks that fit in the framed part. half picks the block that carries
    // the second title: 64000 bytes framed from 0 at an interval of 16000 give 4 blocks, with
    // title 2 in block 2.
    const std::size_t blocks = (audio - plan.framedFrom) / interval;
    // Block 0 always carries title 1, block half carries title 2, and every other block is empty.
    // titleEveryBlock puts title 1 in all of them.
    plan.blockText = [change, half = blocks / 2](std::size_t index) {
        if (change == IcyStationChange::titleEveryBlock || index == 0)
            return title(1);
        return index == half ? title(2) : std::string();
    };
    if (change == IcyStationChange::slip || change == IcyStationChange::shortSlip) {
        // slipAfter 0 makes the run before block 1 longer by slip bytes. Block 0 is on time, while
        // block 1 and every block after it lie 16 or 5 bytes past where icy-metaint puts them.
        plan.slipAfter = 0;
        plan.slip = change == IcyStationChange::slip ? 16 : 5;
    }
    if (change == IcyStationChange::framingStops)
        plan.blockCount = 2;
    return plan;
}

} // namespace

std::string icyTitleBlock(const std::string &title)
{
    return "StreamTitle='" + title + "';";
}

std::string icyFramedBody(const std::string &audio, const IcyFramingPlan &plan)
{
    // The audio before framedFrom goes out unframed. From there on, each full run of interval
    // bytes is followed by a length byte and its block.
    std::string body = audio.substr(0, plan.framedFrom);
    std::size_t offset = plan.framedFrom;
    for (std::size_t index = 0; offset < audio.size(); ++index) {
        std::size_t run = plan.interval;
        // This one longer run shifts every later offset too, so the slip lasts to the end of the
        // body.
        if (plan.slipAfter && index == *plan.slipAfter + 1)
            run = std::size_t(std::ptrdiff_t(run) + plan.slip);
        // Stops at blockCount, or when a full run no longer fits. The rest is then appended with
        // no block after it.
        if (index >= plan.blockCount || offset + run > audio.size()) {
            body += audio.substr(offset);
            break;
        }
        body += audio.substr(offset, run);
        offset += run;
        std::string text = plan.blockText ? plan.blockText(index) : std::string();
        // Padded with nuls to a multiple of 16 and cut to 255 * 16 at most. "StreamTitle='Artist -
        // Song 1';" is 30 bytes and becomes 32, so its length byte is 2. An empty text gives byte
        // 0 and no block.
        text.resize(std::min<std::size_t>(255, (text.size() + 15) / 16) * 16, '\0');
        body.push_back(char(text.size() / 16));
        body += text;
    }
    return body;
}

void addIcyFramingRows()
{
    addColumns();
    // The nul row gives its length, so QByteArray keeps the bytes after the nul. 255 x 16 spaces
    // is the largest block a length byte can announce.
    const struct
    {
        const char *name;
        QByteArray block;
        int interval;
    } framings[] = {
        {"leading space", " StreamTitle='Artist - Song';", 8192},
        {"byte-order mark", "\xEF\xBB\xBFStreamTitle='Artist - Song';", 8192},
        {"nul inside the title", QByteArray("StreamTitle='Art\0ist - Song';", 29), 8192},
        {"255 x 16 spaces", QByteArray(255 * 16, ' '), 2048},
    };
    // Each framing is tried with both Ogg formats, at the interval the framing names.
    for (const char *format : {"ogg-vorbis", "ogg-opus"}) {
        for (const auto &framing : framings) {
            addRow(QStringLiteral("%1, %2, %3").arg(format, framing.name).arg(framing.interval), format,
                   framing.block, true, framing.interval, rowSeconds);
        }
    }
}

void addIcyUnframedRows()
{
    // These rows announce icy-metaint but send no blocks; see the last branch of
    // icyFramingStationOfRow.
    for (const char *format : {"mp3", "ogg-vorbis", "ogg-opus"})
        addRow(QStringLiteral("%1, unframed, 2048").arg(format), format, {}, false, 2048, rowSeconds);
}

void addIcyShortBodyRow()
{
    // Only one second of audio here, half of rowSeconds.
    addRow("ogg-opus, ordinary title, 2048, a second, ends while held", "ogg-opus",
           "StreamTitle='Artist - Song';", true, 2048, 1.0);
}

void addIcyChangingFramingRows()
{
    using enum IcyStationChange;
    const struct
    {
        const char *format;
        int interval;
        IcyStationChange change;
        const char *name;
    } rows[] = {
        {"mp3", 1, titleChanges, "title changes"},
        {"adts", 2, titleChanges, "title changes"},
        {"mp3", 8, titleChanges, "title changes"},
        {"ogg-opus", 1, titleChanges, "title changes"},
        {"mp3", 1, titleEveryBlock, "a title in every block"},
        {"ogg-opus", 16000, slip, "blocks 16 bytes late"},
        {"mp3", 16000, shortSlip, "blocks 5 bytes late"},
        {"mp3", 16000, framingBegins, "framing begins midway"},
        {"ogg-opus", 16000, framingStops, "framing stops"},
    };
    // Every changing row carries 4 s of audio and no block of its own, because planOf makes its
    // blocks.
    for (const auto &row : rows)
        addRow(QStringLiteral("%1, %2, %3").arg(row.format, row.name).arg(row.interval), row.format, {}, true,
               row.interval, 4.0, row.change);
}

IcyStreamScript icyFramingStationOfRow(double seconds)
{
    QFETCH(QString, format);
    QFETCH(QByteArray, block);
    QFETCH(bool, framed);
    QFETCH(int, interval);
    QFETCH(int, change);
    const StationAudio audio = sineStationAudio(format.toStdString(), seconds);
    IcyStreamScript script;
    // mp3 goes out as audio/mpeg, adts as audio/aac, and any other format as audio/ogg.
    script.contentType = format == "mp3" ? "audio/mpeg" : format == "adts" ? "audio/aac" : "audio/ogg";
    script.audio = audio.bytes;
    script.loop = false;
    // Half a second at once, then the audio's own byte rate. loop is off, so the body goes out
    // once.
    script.burstBytes = audio.bytesPerSecond / 2;
    script.byteRate = audio.bytesPerSecond;
    if (IcyStationChange(change) != IcyStationChange::none) {
        // Framed here, as the server's own framing cannot change midway: sent as it is.
        script.audio = icyFramedBody(audio.bytes, planOf(IcyStationChange(change), std::size_t(interval),
                                                         audio.bytes.size(), audio.bytesPerSecond));
        script.headers = {{"icy-metaint", std::to_string(interval)}};
        // At the audio's pace, whatever the blocks add.
        script.burstBytes = script.audio.size() / std::size_t(2 * seconds);
        script.byteRate = std::size_t(double(script.audio.size()) / seconds);
    } else if (framed) {
        script.metaInterval = std::size_t(interval);
        // The same block goes after every whole interval of audio: 32000 bytes at an interval of
        // 8192 give blocks 0 to 2.
        for (std::size_t index = 0; index < audio.bytes.size() / script.metaInterval; ++index)
            script.metadata[index] = block.toStdString();
    } else {
        // icy-metaint is announced, while the body carries plain audio with no blocks.
        script.headers = {{"icy-metaint", std::to_string(interval)}};
    }
    return script;
}

std::optional<QString> icyFramingLastTrackOfRow()
{
    QFETCH(int, change);
    // Steady rows expect no track. titleEveryBlock only ever sends song 1, and every other
    // changing row expects the title of the block at half.
    switch (IcyStationChange(change)) {
    case IcyStationChange::none:
        return std::nullopt;
    case IcyStationChange::titleEveryBlock:
        return QStringLiteral("Song 1");
    default:
        return QStringLiteral("Song 2");
    }
}

} // namespace TestSupport
