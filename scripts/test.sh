#!/usr/bin/env bash
# The whole test suite, as CI runs it: native build and tests, the sanitizer builds, the Windows
# build and its tests under Wine (left out with KN_SKIP_WINDOWS=1). Installs what it needs first
# (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
t0=$SECONDS
failed=()
# The presets stop the configure when a test tool is missing; the scripts of the stages fail then.
export KN_REQUIRE_TEST_DEPS=1

stage() {
    local name=$1; shift
    local start=$SECONDS
    echo "=== stage $name"
    if "$@"; then
        echo "=== stage $name: ok ($((SECONDS - start)) s)"
    else
        echo "=== stage $name: FAILED ($((SECONDS - start)) s)"
        failed+=("$name")
    fi
}

build() {  # preset
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

# Long suites have stages of their own: the fault matrix and the soak (KN_SOAK_SECONDS, 180 s by
# default, per preset).
ct() { local preset=$1; shift; ctest --preset "$preset" -j "$jobs" --timeout 900 "$@"; }
tsan() { TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ct native-tsan "$@"; }
tsan_faults() { tsan -L faults -R 'faults\.(enable|erase|read|verify)$'; }

stage deps scripts/install-deps.sh
stage native-build build native
stage native-tests ct native -LE 'faults|soak'
stage native-faults ct native -L faults
stage native-soak ct native -L soak
stage asan-build build native-asan
stage asan-tests ct native-asan -LE 'faults|soak'
stage asan-faults ct native-asan -L faults
stage asan-soak ct native-asan -L soak
stage tsan-build build native-tsan
stage tsan-tests tsan -L concurrency -LE 'faults|soak'
stage tsan-faults tsan_faults
stage tsan-soak tsan -L soak
if [ "${KN_SKIP_WINDOWS:-0}" != 1 ]; then
    stage mingw-build build mingw-i686
    if [ -x tests/wine/run.sh ]; then
        stage wine tests/wine/run.sh build/mingw-i686 build/native
    fi
else
    echo "=== stages mingw-build and wine left out: KN_SKIP_WINDOWS=1"
fi
if [ -x scripts/fuzz.sh ]; then
    stage fuzz scripts/fuzz.sh "${KN_FUZZ_SECONDS:-20}"
fi

echo "=== total $((SECONDS - t0)) s"
if [ ${#failed[@]} -ne 0 ]; then
    echo "failed stages: ${failed[*]}"
    exit 1
fi
echo "all stages passed"
