#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

typedef struct _GstPad GstPad;

namespace gstplayer {

// ID3v2 tags up to this size (header and footer included) are left to GStreamer, which holds a
// tag whole before it reads it.
constexpr std::size_t largestHeldId3Tag = 1024 * 1024;

// An ID3v2 tag header's size.
constexpr std::size_t id3HeaderSize = 10;

// The bytes an ID3v2 tag starting at `header` (id3HeaderSize bytes) takes, header and footer
// included; none when the bytes are no ID3v2 header.
std::optional<std::uint64_t> id3TagSize(const unsigned char *header);

// Keeps an ID3v2 tag that declares more than largestHeldId3Tag out of memory: at the start of
// each body that flows through `pad`, such a tag is replaced by an empty one and its bytes are
// dropped as they pass, so memory stays bounded whatever size a tag claims. (A tag whose size
// lies keeps swallowing the stream; the open's time-out ends that.) On an http source's pad it
// comes after the ICY framing is taken off (icytitles.h), so it sees the audio alone.
//
// Zeros in front of a body are dropped as they come, but for those that the bytes after them show
// to be the start of an MP4 box's size (a fragmented MP4 station, an HLS segment): type finding
// gives up on a body whose first frame lies more than about 10 KiB in, and a station may go on air
// with a second of zeros. Zeros without end cost no memory and end with the open's time-out.
void guardId3Tags(GstPad *pad);

} // namespace gstplayer
