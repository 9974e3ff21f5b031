#include "tests/support/icyframingstations.h"

#include "tests/support/mediafixtures.h"

#include <QTest>

namespace TestSupport {

namespace {

constexpr double rowSeconds = 2.0;

} // namespace

void addIcyFramingRows()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("seconds");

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
    for (const char *format : {"ogg-vorbis", "ogg-opus"}) {
        for (const auto &framing : framings) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2, %3").arg(format, framing.name).arg(framing.interval)))
                << QString(format) << framing.block << true << framing.interval << rowSeconds;
        }
    }
}

void addIcyUnframedRows()
{
    for (const char *format : {"mp3", "ogg-vorbis", "ogg-opus"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, unframed, 2048").arg(format)))
            << QString(format) << QByteArray() << false << 2048 << rowSeconds;
    }
}

void addIcyShortBodyRow()
{
    QTest::newRow("ogg-opus, ordinary title, 2048, a second, ends while held")
        << QStringLiteral("ogg-opus") << QByteArray("StreamTitle='Artist - Song';") << true << 2048 << 1.0;
}

IcyStreamScript icyFramingStationOfRow(double seconds)
{
    QFETCH(QString, format);
    QFETCH(QByteArray, block);
    QFETCH(bool, framed);
    QFETCH(int, interval);
    const StationAudio audio = sineStationAudio(format.toStdString(), seconds);
    IcyStreamScript script;
    script.contentType = format == "mp3" ? "audio/mpeg" : "audio/ogg";
    script.audio = audio.bytes;
    script.loop = false;
    script.burstBytes = audio.bytesPerSecond / 2;
    script.byteRate = audio.bytesPerSecond;
    if (framed) {
        script.metaInterval = std::size_t(interval);
        for (std::size_t index = 0; index < audio.bytes.size() / script.metaInterval; ++index)
            script.metadata[index] = block.toStdString();
    } else {
        script.headers = {{"icy-metaint", std::to_string(interval)}};
    }
    return script;
}

} // namespace TestSupport
