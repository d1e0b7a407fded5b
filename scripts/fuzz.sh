#!/usr/bin/env bash
# Builds the libFuzzer targets (the clang preset "fuzz"), replays every input kept in
# fuzz/regressions/<target>/, then runs each target for a bounded time from its seeds in
# fuzz/corpus/<target>/. A crash, leak, time-out or failed check fails the run, and libFuzzer
# keeps the input that caused it in fuzz/regressions/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
case $seconds in
    '' | *[!0-9]*) echo "usage: $0 [seconds per target]" >&2; exit 2 ;;
esac
build=build/fuzz
targets=(receive_packet read_answers intel_hex motorola_srec elf device_database port_setting
         hex_address memory_ranges)

mkdir -p "$build"
# One build at a time in the shared build tree.
(
    flock 9
    cmake --preset fuzz >/dev/null
    cmake --build "$build" --target fuzz_targets -j "$(nproc)"
) 9>"$build/.fuzz-build.lock"

# UBSan reports are findings too.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# Logs of this run only; another run may be going on beside it.
mkdir -p "$build/fuzz-logs"
logs=$(mktemp -d "$build/fuzz-logs/run.XXXXXX")
failed=()

# Regression inputs: each must now pass.
for target in "${targets[@]}"; do
    shopt -s nullglob
    kept=(fuzz/regressions/"$target"/*)
    shopt -u nullglob
    [ ${#kept[@]} -eq 0 ] && continue
    if "$build/fuzz/${target}_fuzzer" "${kept[@]}" >"$logs/$target.replay" 2>&1; then
        echo "$target: ${#kept[@]} regression inputs pass"
    else
        echo "$target: a regression input fails again"
        tail -n 30 "$logs/$target.replay"
        failed+=("$target (regression)")
    fi
done

# Bounded runs, all targets side by side. Each grows its own working corpus in the build tree,
# so the seeds in the source tree stay as written.
for target in "${targets[@]}"; do
    mkdir -p "fuzz/regressions/$target" "$build/fuzz-corpus/$target"
    dictionary=()
    [ -f "fuzz/dict/$target.dict" ] && dictionary=(-dict="fuzz/dict/$target.dict")
    (
        start=$SECONDS
        status=0
        "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
            -print_final_stats=1 -artifact_prefix="fuzz/regressions/$target/" \
            "${dictionary[@]}" "$build/fuzz-corpus/$target" "fuzz/corpus/$target" \
            >"$logs/$target.log" 2>&1 || status=$?
        echo "$status $((SECONDS - start))" >"$logs/$target.result"
    ) &
done
wait

for target in "${targets[@]}"; do
    read -r status elapsed <"$logs/$target.result"
    # The last status line: "#runs DONE cov: N ft: N corp: N/size ... exec/s: N ..."
    summary=$(grep -E '^#[0-9]+' "$logs/$target.log" | tail -n 1 || true)
    runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$summary")
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$summary")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$summary")
    corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$summary")
    rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$logs/$target.log")
    printf '%-16s %4s s  runs %-10s exec/s %-8s cov %-6s ft %-6s corpus %s\n' "$target" \
        "$elapsed" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
    if [ "$status" -ne 0 ]; then
        echo "$target: FAILED (exit status $status); input kept in fuzz/regressions/$target/"
        grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$logs/$target.log" |
            head -n 20 || true
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing failed: ${failed[*]} (logs in $logs)"
    exit 1
fi
rm -rf "$logs"
echo "fuzzing passed: ${#targets[@]} targets, $seconds s each"
