#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pellarin need.
# Only what is missing is installed, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  # toolchain
  cmake g++ ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev libqt6sql6-sqlite libsqlite3-dev libqt6opengl6-dev qt6-l10n-tools qt6-tools-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qtwebsockets qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  # the file dialog's own implementation where the desktop offers none, and Qt's own texts in Russian
  qml6-module-qt-labs-folderlistmodel qt6-translations-l10n
  # the large player's animated artwork: a looping video in QML, its frames drawn by our own item
  qml6-module-qtmultimedia qt6-multimedia-dev
  # audio library: network, decoding, output
  libcurl4-openssl-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libpulse-dev
  # stream titles in legacy 8-bit encodings
  libuchardet-dev
  # station title expressions: PCRE2 with callouts, so a search can be given up
  libpcre2-dev
  # keychain: the desktop's Secret Service
  libsecret-1-dev
  # the shell asks the session bus for a status-item watcher before the application exists
  libdbus-1-dev
  # media-player engine
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # tests and tools: private session bus, fixture encoding, benchmark peers
  dbus dbus-bin ffmpeg gstreamer1.0-tools openssl
  # audio-engine benchmark: its local stream server and measuring
  python3
  # audio library's output test: a private sound server with a null sink
  pulseaudio pulseaudio-utils
  # keychain test: a Secret Service inside the private session bus
  gnome-keyring
  # the shell's symbols, copied into the resources with their licence
  bootstrap-icons
  # screenshots of the screens in a real window
  xvfb xauth
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
