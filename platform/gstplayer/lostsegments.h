#pragma once

typedef struct _GstElement GstElement;

namespace gstplayer {

// Whether `element` was made inside an adaptive demuxer (a source of HLS segments), not by playbin
// for the station's own address.
bool isInsideAdaptiveDemuxer(GstElement *element);

// Makes a segment that the server answers with an error status (a live stream's segment gone
// missing, 404) an empty one, as the other engines skip it: the demuxer goes on with the next
// segment at once instead of asking again and again for the one that is gone, in silence, for as
// long as the segments it holds last (the classic HLS demuxer asks up to eight times, seconds
// apart). `source` is an http source of an adaptive demuxer; its error messages that carry such a
// status, and the end of its data flow that follows, never reach the demuxer, which sees the
// body end with no bytes. Other failures (no connection, a refused address) reach it as before.
void loseSegmentsThatFail(GstElement *source);

} // namespace gstplayer
