#!/usr/bin/env bash
# Writes upgrade files for the demo LAN's hardware into the given folder, plus a
# configuration file to import and a firmware file for its ONVIF cameras.
set -euo pipefail
out=$(realpath -m "${1:?usage: make-demo-packages.sh DIR}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for hw in $(grep -o '"hardware" *: *"[^"]*"' "$(dirname "$0")/../tools/devsim/demo-lan.json" | sed 's/.*"\([^"]*\)"$/\1/' | sort -u); do
  rm -rf "$work/pkg" && mkdir -p "$work/pkg"
  printf '{\n\t"Hardware" : "%s",\n\t"UpgradeCommand" : [ { "Command" : "Burn", "FileName" : "romfs.img" } ],\n\t"Vendor" : "General"\n}\n' "$hw" >"$work/pkg/InstallDesc"
  head -c 2097152 /dev/urandom >"$work/pkg/romfs.img"
  (cd "$work/pkg" && zip -q -X "$out/${hw}_demo.bin" InstallDesc romfs.img)
  echo "$out/${hw}_demo.bin"
done
printf 'demo configuration\n' >"$out/demo.cfg"
# The simulated ONVIF cameras take any bytes as firmware.
head -c 8388608 /dev/urandom >"$out/onvif_camera_demo.bin"
echo "$out/onvif_camera_demo.bin"
