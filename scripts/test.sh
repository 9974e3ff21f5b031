#!/usr/bin/env bash
# Installs, builds and runs every test. The tests get a private session bus of their own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
cd "$build_dir"
exec dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" "$@"
