#pragma once

#include "playback/core/titles.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// What a BASS stream carries about its current track, as the library hands it out.
struct BassStreamTags
{
    QString meta;       // the latest in-band block, e.g. "StreamTitle='Artist - Song';"
    QStringList extinf; // HLS: the EXTINF texts of the segment being read
};

namespace BassTags {

// The title the stream itself carries: the StreamTitle of the in-band block, overridden by the
// last EXTINF text that gives one; "" when neither does. The ICY headers name the station, not
// the track, so they never give a title. Prints the EXTINF diagnostics.
QString streamTitle(const BassStreamTags &tags);

// The value of StreamTitle='…'; in an in-band metadata block, or none.
std::optional<QString> titleFromMeta(const QString &meta);

// The title one EXTINF text gives ("10.0,title=\"Song\",artist=\"Band\"" gives "Band-Song",
// "10.0,Some Text" gives "Some Text"), or none when it has no info part.
std::optional<QString> titleFromExtinf(const QString &extinf);

// Artist and track of a title: cleaned (Titles::cleaned), the part before the first " | ", split
// as Titles::splitBassTitle does.
TrackTitle reportedTitle(const QString &title);

// Whether a stream address looks like HLS.
bool isHLSStream(const QUrl &url);

} // namespace BassTags
