#!/bin/bash
# Gang benchmark: the time of N boards programmed and verified at once by one knqp, against one
# board by a single knqp, each board a knqp-sim target with baud emulation. Everything (targets
# and knqp) runs on the CPUs given, to stand for a small machine.
#
#   bench/gang.sh [BUILD_DIR] [--boards N] [--baud RATE] [--cpus LIST] [--runs R]
#
# Prints each run's wall time and CPU time, then per configuration the best wall time, its ratio
# to one board and the CPU time per board (user+sys of knqp with its workers, and of the
# targets), with the 1-minute load average at the start and at the end.
set -euo pipefail

build=build/native
boards=16
baud=57600
cpus=0,1
runs=3
goal=1.05
while [ $# -gt 0 ]; do
    case "$1" in
        --boards) boards=$2; shift 2 ;;
        --baud) baud=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) build=$1; shift ;;
    esac
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
sample=$source_dir/data/sample.hex
for f in "$build/host/knqp" "$build/host/libKNBootloader.so" "$build/sim/knqp-sim" /usr/bin/time; do
    [ -e "$f" ] || { echo "gang.sh: $f is missing; build knqp and knqp-sim in $build" >&2; exit 2; }
done

load() { cut -d' ' -f1 /proc/loadavg; }
load_start=$(load)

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
ticks=$(getconf CLK_TCK)

# Starts a target; its port goes to the array `ports`, its process to `targets`.
start_target() {
    local out=$work/port.$RANDOM$RANDOM
    "${pin[@]}" "$build/sim/knqp-sim" --device KV176-32K --database "$work/devices.toml" \
        --baud "$baud" > "$out" 2> /dev/null &
    sims+=($!)
    targets+=($!)
    for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
    ports+=("$(head -n1 "$out")")
}

# Seconds of CPU (user+sys, every thread) the targets have used so far.
targets_cpu() {
    local pid sum=0 u s
    for pid in "${targets[@]}"; do
        read -r u s < <(awk '{print $14, $15}' "/proc/$pid/stat")
        sum=$((sum + u + s))
    done
    awk -v t="$sum" -v hz="$ticks" 'BEGIN { printf "%.3f", t / hz }'
}

# One timed run of knqp with the arguments given: "WALL KNQP_CPU TARGETS_CPU" in seconds.
timed() {
    local started ended before after
    before=$(targets_cpu)
    started=$(date +%s.%N)
    if ! /usr/bin/time -o "$work/cpu" -f '%U %S' "${pin[@]}" "$work/knqp" -d KV176-32K \
        -b "$baud" "$@" program "$sample" > "$work/last.out" 2>&1; then
        echo "gang.sh: knqp $* failed:" >&2
        cat "$work/last.out" >&2
        exit 1
    fi
    ended=$(date +%s.%N)
    after=$(targets_cpu)
    awk -v s="$started" -v e="$ended" -v b="$before" -v a="$after" '
        NR == 1 { printf "%.3f %.2f %.3f\n", e - s, $1 + $2, a - b }' "$work/cpu"
}

# Runs one configuration of `ports`; its best run ("WALL KNQP_CPU TARGETS_CPU") goes to `best`.
measure() {
    local n=$1 r line
    local args=()
    for p in "${ports[@]}"; do args+=(-p "$p"); done
    best=
    for r in $(seq "$runs"); do
        line=$(timed "${args[@]}")
        read -r wall knqp_cpu sim_cpu <<< "$line"
        printf '%2d board(s) run %d: %6.2f s wall, CPU knqp %5.2f s, targets %5.2f s\n' \
            "$n" "$r" "$wall" "$knqp_cpu" "$sim_cpu"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
}

row() {  # boards best one_wall
    read -r wall knqp_cpu sim_cpu <<< "$2"
    awk -v n="$1" -v w="$wall" -v k="$knqp_cpu" -v s="$sim_cpu" -v one="$3" 'BEGIN {
        printf "%2d board(s): %6.2f s wall, ratio %.3f, CPU per board %.3f s (knqp %.3f s, target %.3f s)\n",
            n, w, w / one, (k + s) / n, k / n, s / n }'
}

ports=()
targets=()
start_target
measure 1
one=$best

ports=()
targets=()
for _ in $(seq "$boards"); do start_target; done
measure "$boards"
many=$best

load_end=$(load)
printf 'program+verify of data/sample.hex (KV176-32K) at %s baud on CPUs %s, best of %s runs\n' \
    "$baud" "$cpus" "$runs"
row 1 "$one" "${one%% *}"
row "$boards" "$many" "${one%% *}"
awk -v a="${many%% *}" -v b="${one%% *}" -v g="$goal" -v n="$boards" 'BEGIN {
    r = a / b; printf "ratio %d boards / 1 board: %.3f (goal <= %.2f): %s\n", n, r, g, r <= g ? "pass" : "fail" }'
printf 'load average (1 min): %s at start, %s at end\n' "$load_start" "$load_end"
