#pragma once

// Header only: the test support library does not link the data records; the tests that include it do.

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"

#include <QDateTime>
#include <QTimeZone>

namespace TestSupport {

// A station made on 14 November 2023 with one MP3 stream, "<id>-s0", at `streamUrl`, by default at a
// closed port of 127.0.0.1.
inline RadioItemPtr makeStation(const QString &id, const QString &name, const QString &streamUrl = {})
{
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.code = QStringLiteral("code-") + id;
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    RadioStreamModel::Fields stream;
    stream.created_at = fields.created_at;
    stream.updated_at = fields.created_at;
    stream.id = id + QStringLiteral("-s0");
    stream.stationId = id;
    stream.url = streamUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9/") + id : streamUrl;
    stream.type = QStringLiteral("mp3");
    stream.bitrate = 128;
    fields.streams.append(RadioStreamModel::create(stream));
    return RadioItemModel::create(fields);
}

} // namespace TestSupport
