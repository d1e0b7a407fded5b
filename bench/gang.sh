#!/bin/bash
# Gang benchmark: the time of N boards programmed and verified at once by one knqp, against one
# board by a single knqp, each board a knqp-sim target with baud emulation. Everything (targets
# and knqp) runs on the CPUs given, to stand for a small machine.
#
#   bench/gang.sh [BUILD_DIR] [--boards N] [--baud RATE] [--cpus LIST] [--runs R]
#
# Prints each run's time and the ratio of the best N-board time to the best 1-board time.
set -euo pipefail

build=build/native
boards=4
baud=57600
cpus=0,1
runs=3
while [ $# -gt 0 ]; do
    case "$1" in
        --boards) boards=$2; shift 2 ;;
        --baud) baud=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) build=$1; shift ;;
    esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
sample=$source_dir/data/sample.hex
for f in "$build/host/knqp" "$build/host/libKNBootloader.so" "$build/sim/knqp-sim"; do
    [ -e "$f" ] || { echo "gang.sh: $f is missing; build knqp and knqp-sim in $build" >&2; exit 2; }
done

# A private copy, so that the plug-in's port file and the embedded boards stay out of the way.
work=$(mktemp -d /tmp/knqp-gang-bench.XXXXXX)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$build/host/knqp" "$build/host/libKNBootloader.so" "$build/host/devices.toml" "$work/"
echo 0 > "$work/KNBootLdrport.txt"
export XDG_STATE_HOME=$work/state
pin=(taskset -c "$cpus")

# Starts a target; its port goes to the array `ports`.
start_target() {
    local out=$work/port.$RANDOM$RANDOM
    "${pin[@]}" "$build/sim/knqp-sim" --device KV176-32K --database "$work/devices.toml" \
        --baud "$baud" > "$out" 2> /dev/null &
    sims+=($!)
    for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
    ports+=("$(head -n1 "$out")")
}

# Seconds of one timed run of knqp with the arguments given.
timed() {
    local started ended
    started=$(date +%s.%N)
    if ! "${pin[@]}" "$work/knqp" -d KV176-32K -b "$baud" "$@" program "$sample" \
        > "$work/last.out" 2>&1; then
        echo "gang.sh: knqp $* failed:" >&2
        cat "$work/last.out" >&2
        exit 1
    fi
    ended=$(date +%s.%N)
    echo "$ended - $started" | bc -l
}

best() { printf '%s\n' "$@" | sort -g | head -n1; }

ports=()
start_target
one=()
for r in $(seq "$runs"); do
    t=$(timed -p "${ports[0]}")
    one+=("$t")
    printf '1 board   run %d: %6.2f s\n' "$r" "$t"
done

ports=()
for _ in $(seq "$boards"); do start_target; done
many=()
args=()
for p in "${ports[@]}"; do args+=(-p "$p"); done
for r in $(seq "$runs"); do
    t=$(timed "${args[@]}")
    many+=("$t")
    printf '%d boards  run %d: %6.2f s\n' "$boards" "$r" "$t"
done

b1=$(best "${one[@]}")
bn=$(best "${many[@]}")
printf 'program+verify of data/sample.hex (KV176-32K) at %s baud on CPUs %s\n' "$baud" "$cpus"
printf 'best 1 board: %.2f s, best %d boards: %.2f s, ratio %.3f (goal <= 1.1)\n' \
    "$b1" "$boards" "$bn" "$(echo "$bn / $b1" | bc -l)"
