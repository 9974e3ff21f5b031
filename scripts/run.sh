#!/usr/bin/env bash
# Installs, builds and starts Pellarin.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
if [ -x "$build_dir/app/pellarin" ]; then
  exec "$build_dir/app/pellarin" "$@"
fi
echo "Built everything; the tray application itself is not part of this build yet."
