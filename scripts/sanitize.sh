#!/usr/bin/env bash
# Builds with a sanitizer and runs the tests of the threaded device flows under it.
#   scripts/sanitize.sh thread     ThreadSanitizer
#   scripts/sanitize.sh address    AddressSanitizer + UndefinedBehaviorSanitizer
# Extra arguments are ctest -R patterns (default: the device, upgrade and SDK tests).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-thread}
shift || true
pattern=${*:-"tst_(devicerecords|progressscan|package|upgradeengine|sdk_.*|devicetable|upgradewidget|cli_.*|provisioner|oemtab_provision|record.*|factorylog|uploadtab|logopackage|logotab_batch|toolrun)"}
dir=build-$kind
cmake -S . -B "$dir" -DBREVIK_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug >/dev/null
targets=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \(tst_[a-z_0-9]*\).*/\1/p' | grep -E "${pattern//|/|}" || true)
cmake --build "$dir" -j"$(nproc)" --target devsim brevikctl $targets
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
ctest --test-dir "$dir" --output-on-failure -j1 -R "$pattern"
