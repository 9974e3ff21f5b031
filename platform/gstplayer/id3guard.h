#pragma once

#include <cstddef>

typedef struct _GstPad GstPad;

namespace gstplayer {

// ID3v2 tags up to this size (header and footer included) are left to GStreamer, which holds a
// tag whole before it reads it.
constexpr std::size_t largestHeldId3Tag = 1024 * 1024;

// Keeps an ID3v2 tag that declares more than largestHeldId3Tag out of memory: at the start of
// each body that flows through `pad`, such a tag is replaced by an empty one and its bytes are
// dropped as they pass, so memory stays bounded whatever size a tag claims. (A tag whose size
// lies keeps swallowing the stream; the open's time-out ends that.) A body that turns out to
// be ICY-framed (application/x-icy) is left alone: its tags are guarded after ICY demuxing.
void guardId3Tags(GstPad *pad);

} // namespace gstplayer
