#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $PELLARIN_BUILD_DIR):
# everything, or only the targets given.
#
#   scripts/build.sh                  everything, the tests included
#   scripts/build.sh pellarin_run     what scripts/run.sh runs
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
if [ ! -f "$build_dir/build.ninja" ]; then
  launcher=()
  # A compiler cache, where the developer has one, makes fresh build folders cheap.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build_dir" -G Ninja "${launcher[@]}"
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
