#!/usr/bin/env bash
# Compiles the help project of this folder into OUTPUT with chmcmd.
# chmcmd stores each context topic as the project's directory joined with the topic's name, so a
# project anywhere but in / gives context numbers that lead nowhere. It therefore runs in a root of
# its own (chroot as root, a user namespace otherwise) that holds the project and chmcmd alone.
# usage: build_chm.sh OUTPUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
chmcmd=$(readlink -f "$(command -v chmcmd)") || { echo "build_chm: chmcmd not found" >&2; exit 1; }
stage=$(mktemp -d "${TMPDIR:-/tmp}/knqp-help.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$here"/*.hhp "$here"/*.hhc "$here"/*.htm "$here"/*.css "$here"/*.h "$stage"/
cp "$chmcmd" "$stage/chmcmd"
# The loader, the libraries it links and the threads library its run-time loads by name.
libraries=$(ldd "$chmcmd" | grep -o '/[^ ]*')
for name in libpthread.so.0 libdl.so.2; do
    for dir in $(dirname $libraries | sort -u); do
        [ -e "$dir/$name" ] && libraries+=" $dir/$name"
    done
done
for library in $libraries; do
    mkdir -p "$stage$(dirname "$library")"
    cp -L "$library" "$stage$library"
done
project=/$(basename "$here"/*.hhp)
if [ "$(id -u)" -eq 0 ]; then
    chroot "$stage" /chmcmd --no-html-scan "$project" >"$stage/log" 2>&1
else
    unshare --map-root-user --root="$stage" /chmcmd --no-html-scan "$project" >"$stage/log" 2>&1
fi || { cat "$stage/log" >&2; exit 1; }
chm=$stage/$(basename "$project" .hhp).chm
[ -s "$chm" ] || { cat "$stage/log" >&2; echo "build_chm: chmcmd made no $chm" >&2; exit 1; }
cp "$chm" "$out"
