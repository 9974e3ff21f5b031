/*
 * Builds station records for the playback tests and brings the shared settle helper into this
 * namespace. makeStation derives the name and code from the id and attaches one stream per
 * address, in list order, each with the same type and bitrate.
 */
#pragma once

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "tests/support/testenvironment.h"

#include <QStringList>
#include <optional>

namespace PlaybackTest {

// A station with one stream per address; stream ids are "<id>-s0", "<id>-s1", ...
inline RadioItemPtr makeStation(const QString &id, const QStringList &streamUrls,
                                std::optional<QString> metadata = std::nullopt,
                                std::optional<QString> regex = std::nullopt)
{
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Station ") + id;
    fields.code = QStringLiteral("code-") + id;
    fields.metadata = std::move(metadata);
    fields.regex = std::move(regex);
    // An empty list gives a station with no streams, which the manager tests use to reach the
    // early-stop path.
    for (qsizetype i = 0; i < streamUrls.size(); ++i) {
        RadioStreamModel::Fields stream;
        stream.id = id + QStringLiteral("-s") + QString::number(i);
        stream.stationId = id;
        stream.url = streamUrls.at(i);
        stream.type = QStringLiteral("mp3");
        stream.bitrate = 128;
        fields.streams.append(RadioStreamModel::create(stream));
    }
    return RadioItemModel::create(fields);
}

using TestSupport::settle;

} // namespace PlaybackTest
