/*
 * Turns the tags a BASS stream hands out into a track title. streamTitle takes the StreamTitle
 * value of the in-band block, then lets each EXTINF line with an info part replace it;
 * reportedTitle cleans that text and splits it into artist and track. isHLSStream judges an
 * address by its text alone.
 */
#include "playback/engines/bass/basstags.h"

#include "data/util/diagnostics.h"

#include <QRegularExpression>

namespace BassTags {
namespace {

// The whole match of key="value" (value not empty), or none.
std::optional<QString> quotedAttribute(const QString &text, const QString &key)
{
    // The key is escaped so that it matches literally; the value is one or more characters other
    // than a quote.
    const QRegularExpression pattern(QRegularExpression::escape(key) + QStringLiteral("=\"([^\"]+)\""));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 0 is the whole match, key and quotes included, which titleFromExtinf strips off.
    return match.captured(0);
}

} // namespace

QString streamTitle(const BassStreamTags &tags)
{
    QString title;
    if (const auto fromMeta = titleFromMeta(tags.meta))
        title = *fromMeta;
    // Later lines replace earlier ones, so the last EXTINF with an info part beats the meta title.
    for (const QString &line : tags.extinf) {
        printDiagnostic(QStringLiteral("EXTINF: ") + line);
        if (const auto fromExtinf = titleFromExtinf(line))
            title = *fromExtinf;
    }
    return title;
}

std::optional<QString> titleFromMeta(const QString &meta)
{
    static const QString opening = QStringLiteral("StreamTitle='");
    const qsizetype start = meta.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + opening.size();
    // "StreamTitle='A - B';" gives "A - B", and "StreamTitle='';" gives ""; a missing opening or
    // closing gives none.
    const qsizetype end = meta.indexOf(QStringLiteral("';"), valueStart);
    if (end < 0)
        return std::nullopt;
    return meta.mid(valueStart, end - valueStart);
}

std::optional<QString> titleFromExtinf(const QString &extinf)
{
    // Split once at the first comma that follows some text; empty pieces do not count.
    qsizetype start = 0;
    // Leading commas are skipped: ",,10.0,Song" gives duration "10.0" and info "Song".
    while (start < extinf.size() && extinf.at(start) == QLatin1Char(','))
        ++start;
    const qsizetype comma = extinf.indexOf(QLatin1Char(','), start);
    const QString duration = comma < 0 ? extinf.mid(start) : extinf.mid(start, comma - start);
    const QString info = comma < 0 ? QString() : extinf.mid(comma + 1);
    // "10.0" and "10.0," both give none.
    if (duration.isEmpty() || info.isEmpty()) {
        printDiagnostic(QStringLiteral("⏱ ") + extinf + QStringLiteral(" сек (без названия)"));
        return std::nullopt;
    }

    QString title = info;
    auto trackPart = quotedAttribute(info, QStringLiteral("title"));
    auto artistPart = quotedAttribute(info, QStringLiteral("artist"));
    // Both attributes are needed; with only one of them, the info is returned whole.
    if (trackPart && artistPart) {
        trackPart->remove(QStringLiteral("title=\""));
        trackPart->remove(QLatin1Char('"'));
        trackPart->remove(QStringLiteral("text=\\"));
        artistPart->remove(QStringLiteral("artist=\""));
        artistPart->remove(QLatin1Char('"'));
        title = *artistPart + QLatin1Char('-') + *trackPart;
    }
    printDiagnostic(QStringLiteral("⏱ ") + duration + QStringLiteral(" сек — 🎵 ") + info);
    return title;
}

TrackTitle reportedTitle(const QString &title)
{
    return Titles::splitBassTitle(Titles::firstTitleSegment(Titles::cleaned(title)));
}

bool isHLSStream(const QUrl &url)
{
    // Lowercased, so ".M3U8" also counts.
    const QString address = url.toString(QUrl::FullyEncoded).toLower();
    if (address.endsWith(QLatin1String(".m3u8")))
        return true;
    // Each marker may appear anywhere in the address, the query included.
    for (const char *marker : {"/hls/", "/live/", "master.m3u8", "index.m3u8", "playlist.m3u8"}) {
        if (address.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

} // namespace BassTags
