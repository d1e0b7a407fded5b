#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows stage need. Run as root;
# packages already present are left alone.
set -euo pipefail

native=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
        libtomlplusplus-dev libcli11-dev socat srecord help2man clang
        strace file python3 python3-jsonschema dpkg-dev lintian bash-completion time
        binutils lld ser2net nlohmann-json3-dev)
windows=(g++-mingw-w64-i686 mingw-w64-tools fp-utils libwine-dev wine wine32:i386 wine64 xvfb xauth
         imagemagick fonts-wine nsis)

install_missing() {  # packages
    local missing=() p
    for p in "$@"; do
        # Installed, whether wanted, held or marked for removal; once per architecture.
        dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing packages: ${missing[*]}; run as root (or: sudo $0)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if printf '%s\n' "${missing[@]}" | grep -q ':i386'; then
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    fi
    echo "install-deps: installing ${missing[*]}"
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

want=("${native[@]}")
if [ "${KN_SKIP_WINDOWS:-0}" != 1 ]; then want+=("${windows[@]}"); fi
install_missing "${want[@]}"

# The sanitizer and libFuzzer runtime of the clang just installed: its package carries clang's
# major version.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
    echo "install-deps: cannot tell the version of clang from: $(clang --version | head -n 1)" >&2
    exit 1
fi
install_missing "libclang-rt-$clang_major-dev"
