#!/usr/bin/env bash
# How each engine of pellarin-play (null output) plays stations whose ICY framing is hard to
# follow, served from 127.0.0.1: tiny intervals with empty blocks, blocks that slip a few bytes on
# Ogg pages of a second, framing that starts or stops midway, and a head that gives an interval
# over a body never framed. Prints the sound heard of the seconds played, the state changes, the
# titles, CPU seconds per minute of audio and the time from the quit to the exit (see
# icyframing.py for the stations).
#
#   scripts/bench/icy-framing.sh [engines, default cbPlayer,asPlayer,frPlayer] [stations]
#
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
engines="${1:-cbPlayer,asPlayer,frPlayer}"
stations="${2:-}"
tool="$build_dir/tools/pellarin-play"

if [ ! -x "$tool" ]; then
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-play pellarin_modules
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A tone for MP3 and Opus (Opus pages of about 14 KB, a second each, the muxer's default); a tone
# in noise for Vorbis, whose pages a pure tone keeps short.
tone=(-f lavfi -i "sine=frequency=440:duration=70:sample_rate=48000")
noisy=(-f lavfi -i "sine=frequency=440:duration=70:sample_rate=48000"
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:duration=70:sample_rate=48000"
  -filter_complex "[0][1]amix=inputs=2")
ffmpeg -hide_banner -loglevel error -y "${tone[@]}" -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k -write_xing 0 \
  -id3v2_version 0 -f mp3 "$work/stream.mp3"
ffmpeg -hide_banner -loglevel error -y "${tone[@]}" -ac 2 -c:a libopus -b:a 96k -f ogg "$work/stream.opus"
ffmpeg -hide_banner -loglevel error -y "${noisy[@]}" -ac 2 -c:a libvorbis -b:a 128k -f ogg "$work/stream.ogg"

python3 "$root/scripts/bench/icyframing.py" --tool "$tool" --mp3 "$work/stream.mp3" --opus "$work/stream.opus" \
  --vorbis "$work/stream.ogg" --engines "$engines" --stations "$stations"
