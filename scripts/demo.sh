#!/usr/bin/env bash
# Builds the Linux tools and programs the sample image into the embedded simulated board, then
# verifies it: what a new user sees on a machine without hardware. Installs what it needs (root).
set -euo pipefail
cd "$(dirname "$0")/.."
KN_SKIP_WINDOWS=1 scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
knqp=build/native/host/knqp
"$knqp" devices
"$knqp" -d KV176-32K program data/sample.hex
"$knqp" -d KV176-32K verify data/sample.hex
