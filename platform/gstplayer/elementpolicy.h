#pragma once

#include <string_view>

namespace gstplayer {

// What GStreamer may build for a radio stream in this process. playbin plugs whatever element the
// bytes or a manifest ask for, and demuxers make source elements for the addresses a playlist
// names; so instead of judging each choice, the process's element registry is cut down, once,
// to the elements a radio stream needs:
//
// - playbin's own parts (decoders' bins, queues, type finding, conversion, volume, the sinks);
// - one source: souphttpsrc, for http and https (no file, udp, rtsp, data or other scheme);
// - the containers a radio stream comes in: ID3, Ogg, MPEG-TS and (fragmented) MP4 for HLS
//   segments, and the classic HLS demuxer (ICY framing is taken off at the source);
// - parsers and decoders of MP3, AAC, Vorbis, Opus and FLAC.
//
// Nothing else can be made afterwards, by name, by address or by autoplugging: a body that
// needs another element (video, DASH, SDP) fails with GStreamer's "missing plug-in" error, and a
// playlist that names a local file or a udp address with its demuxer's download error.

// Restricts the registry as above. Call after gst_init(), before the first pipeline; later
// calls do nothing. Elements that a plugin loaded later registers are removed as they appear.
void restrictElementsToRadio();

// Whether an element made by the factory of that name belongs to a radio stream's pipeline.
bool isRadioElement(std::string_view factoryName);

} // namespace gstplayer
