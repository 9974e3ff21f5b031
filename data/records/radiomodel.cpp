/*
 * Decodes one page of the station search answer: the search text, the leading stations up to a
 * limit, and the paging metadata. The byte overload parses first and returns a parse error
 * unchanged. The value overload without a limit takes every station.
 */
#include "data/records/radiomodel.h"

#include <algorithm>
#include <limits>

namespace {

// The first `maxCount` stations of the array; one bad station among them fails them all, and the
// rest are neither decoded nor checked.
QList<RadioItemPtr> leadingStations(const QJsonArray &items, const JSONDecoder &decoder, qsizetype maxCount)
{
    // With 50 items and a maxCount of 20, only indices 0 to 19 are decoded; items 20 to 49 are
    // never looked at, even when malformed.
    const qsizetype count = std::min(items.size(), maxCount);
    QList<RadioItemPtr> stations;
    stations.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        auto station = RadioItemModel::decode(items.at(index), decoder);
        // A bad station at index 3 fails the whole page with "items", then "[3]", in front of its
        // own path.
        if (!station)
            throw station.error()
                .prependingPath(QStringLiteral("[%1]").arg(index))
                .prependingPath(QStringLiteral("items"));
        stations.append(std::move(station).value());
    }
    return stations;
}

} // namespace

DecodeResult<RadioMetadataModel> RadioMetadataModel::decode(const QJsonValue &value,
                                                            const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        RadioMetadataModel metadata;
        // All three paging numbers are required.
        metadata.total = reader.required<qint64>(QStringLiteral("total"));
        metadata.page = reader.required<qint64>(QStringLiteral("page"));
        metadata.per = reader.required<qint64>(QStringLiteral("per"));
        return metadata;
    });
}

DecodeResult<RadioModel> RadioModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    // The largest qsizetype acts as no limit at all.
    return decode(value, decoder, std::numeric_limits<qsizetype>::max());
}

DecodeResult<RadioModel> RadioModel::decode(const QByteArray &json, const JSONDecoder &decoder,
                                            qsizetype maxItems)
{
    const DecodeResult<QJsonValue> parsed = JSONDecoder::parse(json);
    // A parse failure is returned before any key is read.
    if (!parsed)
        return parsed.error();
    return decode(parsed.value(), decoder, maxItems);
}

DecodeResult<RadioModel> RadioModel::decode(const QJsonValue &value, const JSONDecoder &decoder,
                                            qsizetype maxItems)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        RadioModel page;
        page.search = reader.required<QString>(QStringLiteral("search"));
        page.items = leadingStations(reader.required<QJsonArray>(QStringLiteral("items")), decoder, maxItems);
        // A missing or malformed metadata object fails the page even when every station decoded.
        page.metadata = reader.requiredRecord<RadioMetadataModel>(QStringLiteral("metadata"));
        return page;
    });
}
