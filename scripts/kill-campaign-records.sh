#!/usr/bin/env bash
# Kill campaign of `brevikctl upload-records` against the record server on loopback:
# SIGKILL at random moments, SIGKILL right after the archive grew (the run is held where it
# would retire the queue by a reader's shared lock), and runs under a file-size limit. After
# every run no record is lost and no line is torn; after a last clean run every record is
# exactly once across the queue, "failed.log" and the archive. Prints the figures; exits 1
# when a check fails.
#   scripts/kill-campaign-records.sh [BUILD_DIR]        (default: build)
# Pairs of runs started together (the tab and a script at once) show that one run at a time
# reads the queue.
# Environment: RANDOM_KILLS (30), ARCHIVE_KILLS (10), LIMIT_RUNS (8), PAIR_RUNS (10), BATCH (100 records
# queued whenever the queue runs low), ADDRESS (127.0.163.20).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
brevikctl=$build/bin/brevikctl
recordserver=$build/bin/recordserver
writer=$build/tests/recordwriter
random_kills=${RANDOM_KILLS:-30}
archive_kills=${ARCHIVE_KILLS:-10}
limit_runs=${LIMIT_RUNS:-8}
pair_runs=${PAIR_RUNS:-10}
batch=${BATCH:-100}
address=${ADDRESS:-127.0.163.20}
for tool in "$brevikctl" "$recordserver" "$writer"; do
    [[ -x $tool ]] || { echo "missing $tool (build brevikctl recordserver recordwriter)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/brevik-records-campaign.XXXXXX)
app=$work/app
queue=$app/oemidupload/unupload
archive=$app/oemidupload/upload
mkdir -p "$queue" "$archive"
export BREVIK_APP_DIR=$app
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

sh scripts/make-test-certs.sh "$work/certs" "IP:$address" >/dev/null
start_server() {  # MODE [ARGS...]
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    coproc SERVER { exec "$recordserver" --listen "$address" --port 0 --cert "$work/certs/server.pem" \
        --key "$work/certs/server.key" --records "$work/server-records.jsonl" \
        --requests "$work/server-requests.jsonl" --mode "$@"; }
    server_pid=$SERVER_PID
    local ready
    read -r -t 30 ready <&"${SERVER[0]}"
    port=${ready##* }
    [[ $ready == "recordserver ready "* ]] || { echo "record server did not start" >&2; exit 2; }
}
upload_args() { echo upload-records --host "$address" --port "$port" --ca "$work/certs/ca.pem"; }

# Every record written, one line each: the reference for lost, torn and doubled lines.
: >"$work/records"
next_serial=1
queue_more() {
    "$writer" "$app" "$next_serial" "$batch" >/dev/null
    local first=$next_serial
    next_serial=$((next_serial + batch))
    local f
    for f in "$queue"/*.log; do
        [[ -e $f ]] || continue
        awk -F, -v a="$first" -v b="$next_serial" \
            '{ n = substr($1, 3) + 0; if ($1 ~ /^SN[0-9]+$/ && n >= a && n < b) print }' "$f"
    done >>"$work/records"
    sort -u -o "$work/records" "$work/records"
}
queued_count() { cat "$queue"/*.log 2>/dev/null | grep -c . || true; }

all_lines() { cat "$queue"/*.log "$archive"/*.log 2>/dev/null | grep -v '^$' || true; }
# Lines lost or torn at any check, each counted once.
: >"$work/lost"
: >"$work/torn"
check() {  # WHEN
    local present lost_now torn_now
    present=$(all_lines | sort -u)
    lost_now=$(comm -23 "$work/records" <(echo "$present" | grep -v '^$') | tee -a "$work/lost" | wc -l)
    torn_now=$(comm -13 "$work/records" <(echo "$present" | grep -v '^$') | tee -a "$work/torn" | wc -l)
    if ((lost_now > 0 || torn_now > 0)); then
        echo "after $1: lost $lost_now, torn $torn_now" >&2
    fi
}

runs=0 kills=0 archive_kills_done=0 limit_fails=0 xfsz_deaths=0 pairs_busy=0
start_server refuse-every --every 7
queue_more
# One whole run says how long a run takes now, so that random moments fall inside runs.
t0=$(date +%s%N)
"$brevikctl" $(upload_args) >/dev/null 2>&1 || true
run_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
((run_ms > 20)) || run_ms=20
runs=$((runs + 1))
check "the first run"

# A run that ended before its moment came is not a kill: try again, a bounded number of times.
for ((i = 0; kills < random_kills && i < 3 * random_kills; i++)); do
    # Records no run has seen, so that each run sends for about as long as the first.
    queue_more
    "$brevikctl" $(upload_args) >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r=$RANDOM -v t="$run_ms" 'BEGIN { printf "%.3f", r / 32768 * t / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    runs=$((runs + 1))
    ((status == 137)) && kills=$((kills + 1))
    check "random kill $i"
done

archive_size() { cat "$archive"/*.log 2>/dev/null | wc -c; }
for ((i = 0; i < archive_kills; i++)); do
    # Records no run has seen, so that this run has something to archive.
    queue_more
    # Shared locks on every queue file: the run reads them, archives, then waits to retire.
    fds=()
    for f in "$queue"/*.log; do
        exec {fd}<"$f"
        flock -s "$fd"
        fds+=("$fd")
    done
    before=$(archive_size)
    "$brevikctl" $(upload_args) >/dev/null 2>&1 &
    pid=$!
    grown=0
    deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
        if (( $(archive_size) > before )); then
            grown=1
            kill -9 "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.01
    done
    for fd in "${fds[@]}"; do exec {fd}<&-; done
    status=0
    wait "$pid" 2>/dev/null || status=$?
    runs=$((runs + 1))
    ((grown && status == 137)) && archive_kills_done=$((archive_kills_done + 1))
    check "archive kill $i"
done

for ((i = 0; i < limit_runs; i++)); do
    (( $(queued_count) >= batch / 2 )) || queue_more
    # Half-way into the archive's next kilobyte, or one kilobyte (every result file is larger).
    if ((i % 2 == 0)); then
        blocks=$(( $(cat "$archive"/*.log 2>/dev/null | wc -c) / 1024 + 1 ))
    else
        blocks=1
    fi
    status=0
    ( ulimit -f "$blocks"; exec "$brevikctl" $(upload_args) ) >/dev/null 2>&1 || status=$?
    runs=$((runs + 1))
    ((status == 2)) && limit_fails=$((limit_fails + 1))
    ((status == 128 + 25)) && xfsz_deaths=$((xfsz_deaths + 1))
    check "file-size limit run $i ($blocks KiB)"
done

for ((i = 0; i < pair_runs; i++)); do
    queue_more
    "$brevikctl" $(upload_args) >/dev/null 2>&1 &
    first=$!
    "$brevikctl" $(upload_args) >/dev/null 2>&1 &
    second=$!
    s1=0 s2=0
    wait "$first" || s1=$?
    wait "$second" || s2=$?
    runs=$((runs + 2))
    ((s1 == 2 || s2 == 2)) && pairs_busy=$((pairs_busy + 1))
    check "pair $i"
done

# Clean runs against a server that accepts everything file the rest.
start_server accept
for ((i = 0; i < 20; i++)); do
    (( $(queued_count) == 0 )) && break
    "$brevikctl" $(upload_args) >/dev/null 2>&1 || true
    runs=$((runs + 1))
done
check "the clean runs"
remaining=$(queued_count)
lost=$(sort -u "$work/lost" | wc -l)
torn=$(sort -u "$work/torn" | wc -l)
duplicates=$(all_lines | sort | uniq -d | wc -l)
records=$(wc -l <"$work/records")
server_twice=$(grep -o '"serialNumber":"[^"]*"' "$work/server-records.jsonl" | sort | uniq -d | wc -l)

echo "runs=$runs random_kills=$kills archive_kills=$archive_kills_done limit_runs=$limit_runs" \
     "limit_refusals=$limit_fails sigxfsz_deaths=$xfsz_deaths pairs=$pair_runs pairs_one_busy=$pairs_busy"
echo "records=$records archived=$(cat "$archive"/*.log | grep -c .) queued=$remaining" \
     "duplicates=$duplicates lost=$lost torn=$torn accepted_twice_by_server=$server_twice"
((duplicates == 0 && lost == 0 && torn == 0 && remaining == 0 && xfsz_deaths == 0 &&
  kills == random_kills && archive_kills_done == archive_kills))
