#!/usr/bin/env bash
# Builds knqp and programs the sample image into the embedded simulated board (--sim), which knqp then
# reads back and compares; a second invocation verifies it again, as the board keeps its
# memories. What a new user sees on a machine without hardware. Installs what it needs (root).
set -euo pipefail
cd "$(dirname "$0")/.."
KN_SKIP_WINDOWS=1 scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target knqp knqp-sim -j "$(nproc)"
knqp=build/native/host/knqp
run() {
    echo
    echo "\$ knqp $*"
    "$knqp" "$@"
}
run -d KV176-32K --sim program data/sample.hex
run -d KV176-32K --sim verify data/sample.hex
echo
echo "knqp is $PWD/$knqp. For the README's tour, from $PWD:"
echo "  export PATH=\$PWD/build/native/host:\$PWD/build/native/sim:\$PATH"
