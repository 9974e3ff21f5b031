#pragma once

#include <QString>
#include <atomic>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace gstplayer {

// Takes the ICY framing off a body as it leaves `source` (an http source element), with the audio
// library's reader and text cleaning, which the other engines use too. The StreamTitle of each
// metadata block is read: a title in a legacy encoding (Windows-1251, KOI8-R, Latin-1...) is
// decoded as such, control characters are removed, and it is posted on the source's bus as an
// application message (see icyTitleOf()). The blocks are left out and the ICY caps are not passed
// on, so the audio bytes go on as a body without framing does: type finding and the guards in
// front of the parsers (id3guard.h) see the audio itself, zeros in front of it included.
// `isIcyBody`, which must outlive the source's streaming, is set once the body turns out to be
// ICY-framed. Add it before any other watch on the source's pad, which then sees the audio alone.
void demuxIcyBody(GstElement *source, std::atomic<bool> *isIcyBody);

// The title that a message posted by demuxIcyBody() carries; none for other messages.
std::optional<QString> icyTitleOf(GstMessage *message);

} // namespace gstplayer
