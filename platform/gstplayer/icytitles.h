#pragma once

#include <QString>
#include <atomic>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace gstplayer {

// Reads the StreamTitle of an ICY body as it leaves `source` (an http source element), with the
// audio library's reader and text cleaning, which the other engines use too: a title in a legacy
// encoding (Windows-1251, KOI8-R, Latin-1...) is decoded as such, control characters are
// removed. Each title is posted on the source's bus as an application message (see
// icyTitleOf()). `isIcyBody`, which must outlive the source's streaming, is set once the body
// turns out to be ICY-framed.
void readIcyTitles(GstElement *source, std::atomic<bool> *isIcyBody);

// The title that a message posted by readIcyTitles() carries; none for other messages.
std::optional<QString> icyTitleOf(GstMessage *message);

} // namespace gstplayer
