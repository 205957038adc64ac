#!/usr/bin/env bash
# Installs what the build needs, builds the programs into ./build (or $BUILD_DIR) and makes
# the Debian package with CPack; prints the package's path. Extra arguments go to cmake's
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
# Only what the package holds; the tests and benchmarks are not needed for it.
cmake --build "$BUILD_DIR" -j"$(nproc)" --target brevik brevikctl devsim brevik_runtime_data brevik_package_files
rm -f "$BUILD_DIR"/brevik_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null 2>&1) || { (cd "$BUILD_DIR" && cpack -G DEB); exit 1; }
debs=("$BUILD_DIR"/brevik_*_"$(dpkg --print-architecture)".deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
realpath "${debs[0]}"
