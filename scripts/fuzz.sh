#!/usr/bin/env bash
# Runs the libFuzzer targets one after another, each for SECONDS (default 600), niced, so a
# campaign can go on beside other work. Builds them first with clang into build-fuzz.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# New inputs collect in build-fuzz/corpus/<name>; the seeds kept in the repository are
# fuzz/corpus/<name>. Findings land in build-fuzz/findings/<name>/ and stop the campaign
# with exit 1. The last line of each target's log (build-fuzz/logs/<name>.log) gives its
# runs and time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true

# target  max_len
table=(
  "frame 4096"
  "search 2048"
  "progress 2100"
  "installdesc 16384"
  "logopackage 16384"
  "gif 4096"
  "jpeg 4096"
  "oemreply 2048"
  "record_request 4096"
  "record_response 2600"
  "wsdiscovery 33000"
  "soapanswer 8192"
)

wanted=("$@")
selected() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

targets=()
for row in "${table[@]}"; do
  read -r name _ <<<"$row"
  selected "$name" && targets+=("fuzz_$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no such target: ${wanted[*]}" >&2; exit 2; }

cmake -S . -B build-fuzz -DBREVIK_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}" >/dev/null

mkdir -p build-fuzz/logs
for row in "${table[@]}"; do
  read -r name maxlen <<<"$row"
  selected "$name" || continue
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
  echo "fuzz_$name: ${seconds}s"
  # Memory is bounded per input (-malloc_limit_mb) and for the process (-rss_limit_mb).
  # Debian's libraries have no frame pointers, so the sanitizer's fast unwinder reads a
  # different garbage stack for almost every allocation inside them and its stack store
  # grows by about 1 KB per input (1 GB after a million, while the plain build stays at
  # 4 MB): three frames of allocation context keep it flat. Reproduce a finding with the
  # defaults for full stacks.
  if ! ASAN_OPTIONS=quarantine_size_mb=64:malloc_context_size=3:detect_leaks=1 nice -n 19 \
      "build-fuzz/bin/fuzz_$name" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=512 -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$name/" \
      "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/logs/$name.log" 2>&1; then
    echo "fuzz_$name: finding, see build-fuzz/logs/$name.log and build-fuzz/findings/$name/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build-fuzz/logs/$name.log" | tail -2
done
