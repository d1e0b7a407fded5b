#!/usr/bin/env bash
# The whole test suite, as CI runs it: native build and tests, the sanitizer builds, the Windows
# build and its tests under Wine. Installs what it needs first (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
t0=$SECONDS
failed=()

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

native_tests()  { ctest --preset native -j "$jobs" --timeout 300; }
asan_tests()    { ctest --preset native-asan -j "$jobs" --timeout 600; }
tsan_tests()    { TSAN_OPTIONS=halt_on_error=1 ctest --preset native-tsan -j "$jobs" --timeout 600 -L concurrency; }

stage deps scripts/install-deps.sh
stage native-build build native
stage native-tests native_tests
stage asan-build build native-asan
stage asan-tests asan_tests
stage tsan-build build native-tsan
stage tsan-tests tsan_tests
stage mingw-build build mingw-i686
if [ -x tests/wine/run.sh ]; then
    stage wine tests/wine/run.sh build/mingw-i686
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
