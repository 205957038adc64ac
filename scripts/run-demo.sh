#!/usr/bin/env bash
# Installs what the project needs, builds it, starts the device simulator with the demo
# LAN and runs the program against it. The simulator stops when the program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BIN=${BUILD_DIR:-build}/bin

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or under xvfb-run for a headless check)." >&2
  exit 1
fi

DEMO=$(mktemp -d /tmp/brevik-demo.XXXXXX)
"$BIN/devsim" --config tools/devsim/demo-lan.json --state "$DEMO/state" >"$DEMO/devsim.log" 2>&1 &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true; wait "$SIM" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "devsim ready" "$DEMO/devsim.log" && break
  kill -0 "$SIM" 2>/dev/null || { cat "$DEMO/devsim.log" >&2; exit 1; }
  sleep 0.1
done

bash scripts/make-demo-packages.sh "$DEMO/packages" >/dev/null
echo "Demo LAN running (state in $DEMO/state); upgrade files to try are in $DEMO/packages."

# The simulated devices answer searches on loopback only, the ONVIF cameras on the
# WS-Discovery port.
export BREVIK_BROADCAST=127.255.255.255
export BREVIK_WSD_ADDRESS=127.255.255.255:3702
"$BIN/brevik" "$@"
