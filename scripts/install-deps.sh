#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows stage need. Run as root;
# packages already present are left alone.
set -euo pipefail

native=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
        libtomlplusplus-dev libcli11-dev socat srecord help2man clang libclang-rt-14-dev
        strace file python3 python3-jsonschema dpkg-dev lintian bash-completion)
windows=(g++-mingw-w64-i686 mingw-w64-tools fp-utils libwine-dev wine wine32:i386 wine64 xvfb xauth
         imagemagick fonts-wine)

want=("${native[@]}")
if [ "${KN_SKIP_WINDOWS:-0}" != 1 ]; then want+=("${windows[@]}"); fi

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
