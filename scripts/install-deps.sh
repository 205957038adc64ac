#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Brevik. Idempotent; run as root.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config git file
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libqt6opengl6-dev libgl-dev
  zlib1g-dev libminizip-dev libzzip-dev libjsoncpp-dev libjpeg62-turbo-dev
  libsqlcipher-dev libssl-dev libcurl4-openssl-dev libxcb1-dev
  squashfs-tools util-linux u-boot-tools unzip zip sqlcipher openssl
  xvfb xauth x11-utils openbox xdotool imagemagick fonts-dejavu-core fonts-noto-cjk tmux
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
