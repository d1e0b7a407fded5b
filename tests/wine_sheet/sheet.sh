#!/usr/bin/env bash
# The settings sheet on a desktop: in a 32-bit Wine prefix under Xvfb, sheet_test.exe loads
# KNBootloader.dll by its full path, shows the plug-in's two pages in a real property sheet and
# operates their controls, answering the message boxes with a watcher thread. COM2 leads to a
# pseudo-terminal whose line is recorded here; the erase packets and the line speed on it are
# checked after the run. Screenshots of both pages are written while they show.
# Usage: tests/wine_sheet/sheet.sh BUILD_DIR [--prefix DIR] [--shots DIR]
#   BUILD_DIR     a build of the mingw-i686 preset (sheet_test and KNBootloader built)
#   --prefix DIR  use this existing Wine prefix instead of a fresh 32-bit one in a temporary
#                 directory (its COM2 mapping is changed)
#   --shots DIR   where communications.png and memory-ranges.png go (default: docs/)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

# Under xvfb-run: the program, and the screenshots it asks for through its request file.
if [ "${1:-}" = --under-display ]; then
    take_shot() {
        local request=$SHEET_DIR/shot.request name x y w h
        read -r name x y w h < "$request" || name=
        if [[ $name =~ ^[a-z-]+$ ]] && import -window root "$SHEET_TMP/root.png" &&
            convert "$SHEET_TMP/root.png" -crop "${w}x${h}+${x}+${y}" +repage -strip \
                -define png:exclude-chunks=date,time "$SHEET_SHOTS/$name.png"; then
            echo "screenshot: $SHEET_SHOTS/$name.png (${w}x${h} at $x,$y)"
        else
            : > "$SHEET_DIR/shot.failed"
        fi
        rm -f "$request"
    }
    # The help viewer's trace tells which topics it was asked to show.
    WINEDEBUG=+htmlhelp timeout 90 wine 'C:\sheet\sheet_test.exe' 2>"$SHEET_TMP/help.trace" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        [ -f "$SHEET_DIR/shot.request" ] && take_shot
        sleep 0.1
    done
    wait "$pid"
    rc=$?
    timeout 30 wineserver -w
    exit "$rc"
fi

usage() { echo "usage: $0 BUILD_DIR [--prefix DIR] [--shots DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "sheet: no build directory $1" >&2; exit 1; }
shift
prefix=
shots=$repo/docs
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
        --shots) [ $# -ge 2 ] || usage; shots=$2; shift 2 ;;
        *) usage ;;
    esac
done

for tool in wine wineboot wineserver xvfb-run socat import convert stty; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "sheet test skipped: $tool is not installed"
        [ "${KN_REQUIRE_TEST_DEPS:-0}" = 1 ] && exit 1
        exit 0
    fi
done
exe=$build/wine_sheet/sheet_test.exe
dll=$build/plugin/KNBootloader.dll
database=$repo/data/devices.toml
help_file=$build/KNBootloader.chm
help_cmd=$repo/docs/help/register-help.cmd
for file in "$exe" "$dll" "$database" "$help_file"; do
    [ -f "$file" ] || { echo "sheet: $file is missing; build sheet_test and KNBootloader" >&2; exit 1; }
done
mkdir -p "$shots" && shots=$(cd "$shots" && pwd) || { echo "sheet: cannot use $shots" >&2; exit 1; }

start=$SECONDS
tmp=$(mktemp -d)
socat_pid=
cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
    timeout 30 wineserver -k >/dev/null 2>&1
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
passed=0
failed=0
check() {  # description, command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
finish() {
    echo "sheet: $passed passed, $failed failed; took $((SECONDS - start)) s"
    [ "$failed" -eq 0 ]
    exit
}

if [ -n "$prefix" ]; then
    export WINEPREFIX=$prefix
    # A server started without a display keeps that state: stop it before the desktop run.
    timeout 30 wineserver -k >/dev/null 2>&1
else
    export WINEPREFIX=$tmp/pfx WINEARCH=win32
    if ! timeout 180 wineboot -i >/dev/null 2>&1 || ! timeout 120 wineserver -w; then
        check "a fresh 32-bit prefix" false
        finish
    fi
fi
dir_unix=$WINEPREFIX/drive_c/sheet
mkdir -p "$dir_unix" && cp "$exe" "$dll" "$database" "$dir_unix/" && rm -f "$dir_unix"/shot.*
# The templates ask for "MS Sans Serif" 8; without Wine's own fonts in the prefix a much wider
# face stands in and longer labels are cut.
wine_fonts=/usr/share/wine/fonts
if [ -f "$wine_fonts/sserife.fon" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && cp "$wine_fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
else
    echo "note: no $wine_fonts (Debian package fonts-wine): labels may be cut in the screenshots"
fi

# COM2: a pseudo-terminal nobody answers on; what the plug-in sends lands in line.bin. The slave
# kept open here lets the recorder outlive each close of the port.
socat -u PTY,raw,echo=0,link="$tmp/com2" CREATE:"$tmp/line.bin" &
socat_pid=$!
for _ in $(seq 300); do [ -e "$tmp/com2" ] && break; sleep 0.1; done
if ! exec 3<>"$tmp/com2"; then
    check "a pseudo-terminal for COM2" false
    finish
fi
check "COM2 mapped to $(readlink "$tmp/com2")" timeout 60 wine reg add 'HKLM\Software\Wine\Ports' \
    /v COM2 /t REG_SZ /d "$tmp/com2" /f
# The help file in a folder of its own, registered there by the shipped script.
mkdir -p "$WINEPREFIX/drive_c/KNBootloader" && cp "$help_file" "$help_cmd" "$WINEPREFIX/drive_c/KNBootloader/"
check "the help registration script runs" timeout 60 wine cmd /c 'C:\KNBootloader\register-help.cmd'
timeout 60 wineserver -w

export SHEET_DIR=$dir_unix SHEET_SHOTS=$shots SHEET_TMP=$tmp
check "sheet_test.exe on the desktop" \
    timeout 150 xvfb-run -a -s '-screen 0 1024x768x24' "$BASH" "$0" --under-display

# Both erases that went out: from 800 and, answered Yes, from 0; the No answer sent nothing.
expected_line="0f 0f 03 40 00 08 00 b5 04 0f 0f 03 40 00 00 00 bd 04"
line=$(od -An -tx1 -v "$tmp/line.bin" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
check "COM2 carried exactly the erase packets at 800 and 0" [ "$line" = "$expected_line" ]
[ "$line" = "$expected_line" ] || echo "    line: $line"
speed=$(stty -F "$tmp/com2" speed 2>/dev/null)
check "COM2 was set to the chosen 57600 baud (got ${speed:-nothing})" [ "$speed" = 57600 ]
# Each Help button asked for its page's topic by context number, and the viewer found the topic.
for topic in communications memory-ranges; do
    # The trace writes each backslash of the path twice.
    url='mk:@MSITStore:C:\\KNBootloader\\KNBootloader.chm::/'$topic.htm
    check "Help on the page showed $topic.htm of the help file" \
        grep -qF "navigate_url L\"$url\"" "$tmp/help.trace"
done
grep -E 'HtmlHelpW|navigate_url' "$tmp/help.trace" | sed 's/^/    trace: /'
for name in communications memory-ranges help-communications help-memory-ranges; do
    size=$(identify -format '%w %h' "$shots/$name.png" 2>/dev/null)
    check "$name.png holds a picture of the sheet (${size:-none})" [ -n "$size" ]
done
finish
