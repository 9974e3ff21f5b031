#!/usr/bin/env bash
# Salvage benchmark: a store of a listener's size (33,180 own stations by default, 117 favourites
# with a stream each, searches, presets, history) damaged in each way the salvage's table of cases
# names, one at a time on a copy: the first and the last leaf of the own stations, their root
# pointing to itself, two inner pages pointing back to the root, five inner pointers cross-linked,
# the file one page short, page 1 overwritten, an overflow page overwritten, the header's page size
# doubled, its encoding made UTF-16, the schema's root left without cells, an overflow page copied
# over another's, a last overflow page zeroed; then the claims the salvage weighs against the rest
# of the file: a free list that names a live leaf (added, and in a store of the program's with
# free pages), a key bit flipped past the table's sequence and amid a leaf, a record header bit
# that makes a station another table's record, a last overflow page copied over a page amid
# another chain, a stale copy of a leaf, a first-overflow pointer led into another chain, a
# column's name damaged in the schema; and the page-level ones: header byte 20 (reserved) made 1,
# byte 21 (a fixed fraction) changed, the file cut to 22 pages, a leaf's cell count lowered, a root
# leaf's cell count and content start zeroed, a cell pointer into a free block, a UTF-16 store
# whose schema cannot be read, header byte 47 (the schema format) made 5; and a nearly full folder
# (200 kB left; needs root to mount a small file system). For each, in a process of its own: how
# the start went, the own stations, favourites, streams and rows kept of the store before the
# damage, how long the store's start takes (the damaged file found out, read, its rows written,
# the new store opened), the next start's, the salvage's steps (pages read and rows written), the
# new store's size and the process's peak memory. Then: how many deleted own stations come back
# from an earlier version's store (every other one deleted without secure delete, the root and the
# free list lost, a quarter cut off), straight and once the program opened it; and a start on a crafted store of 12 MB (records
# of a value for every byte of their header, and records that claim the whole file), its time and
# its process's peak memory.
#
#   scripts/bench/salvage.sh [own stations, default 33180]
#
# The salvage's own warnings go to <build>/bench-salvage.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
stations="${1:-33180}"

PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" tst_datastoresalvage >/dev/null
echo "Salvage of a damaged store, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build_dir/tests/tst_datastoresalvage" --bench "$stations" 2>"$build_dir/bench-salvage.log"
