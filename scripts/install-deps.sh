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
  nodejs npm
)
# Installed, or provided by an installed package (a nodejs that brings its own npm).
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q "install ok installed" && return 0
  dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null \
    | awk -F'|' -v p="$1" '$1 == "install ok installed" { n = split($2, a, ", *");
        for (i = 1; i <= n; i++) { sub(/ .*/, "", a[i]); if (a[i] == p) found = 1 } } END { exit !found }'
}
missing=()
for p in "${PKGS[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages the tests use as independent peers, at the versions of the committed
# lock file, in a folder of their own (the tests look there too).
NPM_DIR="${BREVIK_NPM_DIR:-/var/cache/brevik/npm}"
LOCK_DIR="$(cd "$(dirname "$0")/../tests/onvif/npm" && pwd)"
if ! cmp -s "$LOCK_DIR/package-lock.json" "$NPM_DIR/node_modules/.package-lock.json.installed"; then
  mkdir -p "$NPM_DIR"
  cp "$LOCK_DIR/package.json" "$LOCK_DIR/package-lock.json" "$NPM_DIR/"
  (cd "$NPM_DIR" && npm ci --omit=dev --no-audit --no-fund --loglevel=error)
  cp "$LOCK_DIR/package-lock.json" "$NPM_DIR/node_modules/.package-lock.json.installed"
fi
