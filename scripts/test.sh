#!/usr/bin/env bash
# Installs, builds and runs every test. The tests get a private session bus of their own, with an
# unlocked keyring on it (the Secret Service test stores its items there); the keyring's files live
# in a temporary folder that goes when the run ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
cd "$build_dir"
keyring_dir="$(mktemp -d)"
trap 'rm -rf "$keyring_dir"' EXIT
dbus-run-session -- bash -c '
  keyring_dir="$1"; shift
  printf "pellarin-test" | XDG_DATA_HOME="$keyring_dir" gnome-keyring-daemon --unlock --components=secrets \
    --daemonize --control-directory="$keyring_dir/control" >/dev/null ||
    echo "gnome-keyring-daemon did not start: the Secret Service test will be skipped" >&2
  exec ctest --output-on-failure --parallel "$(nproc)" "$@"' test-session "$keyring_dir" "$@"
