#!/usr/bin/env bash
# The Windows stage: in a fresh 32-bit Wine prefix, KNBootloader.dll is registered with regsvr32,
# the registry it leaves is read back key by key, the object is created through COM, the DLL is
# unregistered and the registry compared with its state before; then the Windows test programs of
# the build run, the serial port ones over COM1 and COM2 joined into one line, and those that need
# a desktop under Xvfb. Then knqp.exe runs against knqp-sim boards on COM1..COM4 (pseudo-terminals
# served by the native knqp-sim), on a desktop and without one, and the settings sheet test.
# Usage: tests/wine/run.sh BUILD_DIR [NATIVE_BUILD_DIR]
#   BUILD_DIR         a build of the mingw-i686 preset
#   NATIVE_BUILD_DIR  a native build holding sim/knqp-sim (default: $KNQP_NATIVE_BUILD, else
#                     build/native of this tree); without it the knqp.exe phases are skipped
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [NATIVE_BUILD_DIR]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
native=${2:-${KNQP_NATIVE_BUILD:-$repo/build/native}}
for tool in wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "wine stage skipped: $tool is not installed"
        [ "${KN_REQUIRE_TEST_DEPS:-0}" = 1 ] && exit 1
        exit 0
    fi
done
build=$(cd "$1" 2>/dev/null && pwd) || { echo "wine stage: no build directory $1" >&2; exit 1; }
dll=$build/plugin/KNBootloader.dll
create=$build/tests/wine/create_object.exe
for file in "$dll" "$create"; do
    [ -f "$file" ] || { echo "wine stage: $file is missing; build the mingw-i686 preset" >&2; exit 1; }
done

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/pfx WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
background=()  # processes of this stage: line joiners, boards, the X server, stand-ins
cleanup() {
    local pid
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null; done
    timeout 30 wineserver -k >/dev/null 2>&1
    for pid in "${background[@]}"; do wait "$pid" 2>/dev/null; done
    [ -e "$tmp/readonly" ] && chattr -i "$tmp/readonly" 2>/dev/null
    chattr -i "$tmp"/pfx/drive_c/knqp/KNBootLdrport.txt 2>/dev/null
    chattr -i "$tmp/pfx/drive_c/Program Files/KNBootloader" 2>/dev/null
    find "$tmp/pfx/drive_c/users" -path '*/AppData/Local/KNBootloader' -exec chattr -i {} + 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# A phase left out for want of a tool; with KN_REQUIRE_TEST_DEPS=1 (CI) that fails the stage.
left_out() {
    if [ "${KN_REQUIRE_TEST_DEPS:-0}" = 1 ]; then fail "$* (KN_REQUIRE_TEST_DEPS=1)"; else echo "$*"; fi
}
check() {  # description, command...
    local what=$1; shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}

start=$SECONDS
phase_name=
phase_start=$SECONDS
phase() {  # name of the next phase; prints the time of the one before
    [ -n "$phase_name" ] && echo "--- $phase_name: $((SECONDS - phase_start)) s"
    phase_name=$*
    phase_start=$SECONDS
    [ -n "$phase_name" ] && echo "--- $phase_name"
}

w() { timeout 60 wine "$@"; }

# "N tests from M test suites ran", and how many of them were skipped, from a GoogleTest output.
tests_ran() {
    local ran skipped
    ran=$(grep -o '[0-9]* tests\? from .* ran' "$1" | head -1)
    skipped=$(tr -d '\r' < "$1" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*$/\1/p' | head -1)
    echo "$ran${skipped:+, $skipped skipped}"
}
# Why tests were skipped: the line after each "Skipped".
skip_reasons() {
    tr -d '\r' < "$1" | grep -A1 ': Skipped$' | grep -v -e ': Skipped$' -e '^--$' |
        sed 's/^/    skipped: /'
}

# The subtree of a key as sorted lines "KEY" and "KEY|NAME|TYPE|DATA"; nothing when it is missing.
dump() {
    local out
    out=$(timeout 30 wine reg query "$1" /s 2>/dev/null | tr -d '\r') || return 0
    {
        echo "$1"
        printf '%s\n' "$out" | awk '
            /^HKEY_/ { key = $0; print key; next }
            /^    / {
                line = substr($0, 5); n = index(line, "    ")
                name = substr(line, 1, n - 1); rest = substr(line, n + 4); m = index(rest, "    ")
                if (m == 0) { type = rest; data = "" } else { type = substr(rest, 1, m - 1); data = substr(rest, m + 4) }
                sub(/^\\\\\?\\/, "", data)  # type-library paths may carry a \\?\ prefix
                print key "|" name "|" type "|" data
            }'
    } | sort -u
}

# Compares a key's subtree with the expected lines on standard input.
expect_tree() {  # key, description
    local expected actual
    expected=$(grep -v '^$' | sort -u)
    actual=$(dump "$1")
    if [ "$actual" = "$expected" ]; then
        ok "$2"
    else
        fail "$2"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
    fi
}

expect_lines() {  # key, description; every expected line must be in the subtree
    local actual missing
    actual=$(dump "$1")
    missing=$(sort -u | comm -23 - <(printf '%s\n' "$actual"))
    if [ -z "$missing" ]; then ok "$2"; else fail "$2"; printf '    missing: %s\n' "$missing"; fi
}

key_exists() { timeout 30 wine reg query "$1" >/dev/null 2>&1; }
key_absent() { ! key_exists "$1"; }

export_software() {  # Unix file
    timeout 60 wine reg export 'HKEY_LOCAL_MACHINE\Software' "$(winepath_of "$1")" /y >/dev/null 2>&1 &&
        iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' > "$1.txt"
}
winepath_of() { echo "Z:${1//\//\\}"; }

CR=HKEY_CLASSES_ROOT
CLSID_KEY="$CR\\CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}"
LIBID_KEY="$CR\\TypeLib\\{2A017045-4D20-4105-9D9A-EAEB714CEF4A}"
DISP_KEY="$CR\\Interface\\{D2F29178-1B97-4CCE-A4CB-6F8307A81753}"
PROCABOUT='HKEY_LOCAL_MACHINE\SOFTWARE\Delvoria\KORVAN IDE\ProcAbout'
MODULE_KEY="$PROCABOUT\\KNBootloader"
# A directory with a blank and a single quote, which the registrar scripts must carry through.
dir_unix="$WINEPREFIX/drive_c/Kn's Tools"
dir_win="C:\\Kn's Tools"
dll_win="$dir_win\\KNBootloader.dll"
class_keys=("$CLSID_KEY" "$CR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}"
            "$CR\\AppID\\KNBootloader.DLL" "$CR\\KNBootloader.BootLoaderIntef"
            "$CR\\KNBootloader.BootLoaderIntef.1" "$LIBID_KEY" "$DISP_KEY" "$MODULE_KEY")

phase "prefix"
if ! timeout 180 wineboot -i >/dev/null 2>&1 || ! timeout 120 wineserver -w; then
    fail "a fresh 32-bit prefix"
    echo "wine: $passed passed, $failed failed"
    exit 1
fi
# COM1..COM5 lead to links in $tmp, which each phase points at the line it needs; COM5, the
# plug-in's USB choice, never has one.
# COM7 and COM12 stand for USB adapters, which Windows numbers above COM4.
for n in 1 2 3 4 5 7 12; do
    timeout 30 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$tmp/com$n" /f \
        >/dev/null 2>&1 || fail "COM$n mapped to $tmp/com$n"
done
# COM7 as the device manager of Windows knows a USB adapter: its instance, name and maker.
usb_key='HKLM\System\CurrentControlSet\Enum\USB\VID_0403&PID_6001\A50285BI'
for value in 'ClassGUID={4D36E978-E325-11CE-BFC1-08002BE10318}' 'FriendlyName=USB Serial Port (COM7)' \
    'Mfg=FTDI' 'Service=FTSER2K'; do
    timeout 30 wine reg add "$usb_key" /v "${value%%=*}" /t REG_SZ /d "${value#*=}" /f \
        >/dev/null 2>&1 || fail "the USB adapter's ${value%%=*}"
done
timeout 30 wine reg add "$usb_key\\Device Parameters" /v PortName /t REG_SZ /d COM7 /f \
    >/dev/null 2>&1 || fail "the USB adapter's port name"
# The ports are taken up when the server starts again.
timeout 30 wineserver -k >/dev/null 2>&1
mkdir -p "$dir_unix" && cp "$dll" "$dir_unix/"
export_software "$tmp/before.reg" || fail "registry export before registration"

phase "before registration"
check "the class is unknown before registration" w "$create" unregistered
for key in "${class_keys[@]}"; do check "no $key before registration" key_absent "$key"; done

registered_module_key() {  # description; further expected lines on standard input
    local extra
    extra=$(cat)
    expect_tree "$MODULE_KEY" "$1" <<EOF
$MODULE_KEY
$MODULE_KEY|ModulePath|REG_SZ|$dll_win
$MODULE_KEY|FileVersion|REG_SZ|1.0.0.4
$MODULE_KEY|ProductVersion|REG_SZ|7.51.0.1
$extra
EOF
}

check_registered() {
    expect_tree "$CLSID_KEY" "class key, categories and server" <<EOF
$CLSID_KEY
$CLSID_KEY|(Default)|REG_SZ|BootLoaderIntef Class
$CLSID_KEY|AppID|REG_SZ|{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}
$CLSID_KEY\\Implemented Categories
$CLSID_KEY\\Implemented Categories\\{23DD0110-9C76-48A6-A990-74BF0B3AD5D1}
$CLSID_KEY\\Implemented Categories\\{DB9FF20A-938B-43DA-B900-BCFF518D1878}
$CLSID_KEY\\InprocServer32
$CLSID_KEY\\InprocServer32|(Default)|REG_SZ|$dll_win
$CLSID_KEY\\InprocServer32|ThreadingModel|REG_SZ|Apartment
$CLSID_KEY\\ProgID
$CLSID_KEY\\ProgID|(Default)|REG_SZ|KNBootloader.BootLoaderIntef.1
$CLSID_KEY\\TypeLib
$CLSID_KEY\\TypeLib|(Default)|REG_SZ|{2A017045-4D20-4105-9D9A-EAEB714CEF4A}
$CLSID_KEY\\VersionIndependentProgID
$CLSID_KEY\\VersionIndependentProgID|(Default)|REG_SZ|KNBootloader.BootLoaderIntef
EOF
    expect_tree "$CR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}" "AppID key" <<EOF
$CR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}
$CR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}|(Default)|REG_SZ|KNBootloader
EOF
    expect_tree "$CR\\AppID\\KNBootloader.DLL" "AppID of the DLL" <<EOF
$CR\\AppID\\KNBootloader.DLL
$CR\\AppID\\KNBootloader.DLL|AppID|REG_SZ|{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}
EOF
    expect_tree "$CR\\KNBootloader.BootLoaderIntef.1" "versioned ProgID" <<EOF
$CR\\KNBootloader.BootLoaderIntef.1
$CR\\KNBootloader.BootLoaderIntef.1|(Default)|REG_SZ|BootLoaderIntef Class
$CR\\KNBootloader.BootLoaderIntef.1\\CLSID
$CR\\KNBootloader.BootLoaderIntef.1\\CLSID|(Default)|REG_SZ|{A0D37B12-3483-4FED-8F1E-2142054546B8}
EOF
    expect_tree "$CR\\KNBootloader.BootLoaderIntef" "version-independent ProgID" <<EOF
$CR\\KNBootloader.BootLoaderIntef
$CR\\KNBootloader.BootLoaderIntef|(Default)|REG_SZ|BootLoaderIntef Class
$CR\\KNBootloader.BootLoaderIntef\\CLSID
$CR\\KNBootloader.BootLoaderIntef\\CLSID|(Default)|REG_SZ|{A0D37B12-3483-4FED-8F1E-2142054546B8}
$CR\\KNBootloader.BootLoaderIntef\\CurVer
$CR\\KNBootloader.BootLoaderIntef\\CurVer|(Default)|REG_SZ|KNBootloader.BootLoaderIntef.1
EOF
    expect_lines "$LIBID_KEY" "type library from the DLL, help directory beside it" <<EOF
$LIBID_KEY\\1.0|(Default)|REG_SZ|KNBootloader 1.0 Type Library
$LIBID_KEY\\1.0\\0\\win32|(Default)|REG_SZ|$dll_win
$LIBID_KEY\\1.0\\HELPDIR|(Default)|REG_SZ|$dir_win
EOF
    check "the dispatch interface of the type library is registered" key_exists "$DISP_KEY"
    check "the second class's script is not applied" key_absent "$CR\\CLSID\\{6145A980-F470-4191-8DEB-F76ADD5D57B0}"
    check "no ProgID of the second class" key_absent "$CR\\KNBootloader.BootLoaderInter"
}

check_unregistered() {
    for key in "${class_keys[@]}"; do check "$key removed" key_absent "$key"; done
    for key in "$CR\\AppID" "$CR\\CLSID" "$PROCABOUT"; do check "$key left in place" key_exists "$key"; done
    check "the class is unknown after unregistration" w "$create" unregistered
}

phase "register without a signature file"
check "regsvr32 registers" w regsvr32 /s "$dll_win"
check_registered
registered_module_key "module information with three values" </dev/null

phase "unregister"
check "regsvr32 /u unregisters" w regsvr32 /s /u "$dll_win"
check_unregistered

phase "register with a signature file"
printf 'KN\000\245\377' > "$dir_unix/KNBootloader.sig"
check "regsvr32 registers again" w regsvr32 /s "$dll_win"
check_registered
registered_module_key "module information with the signature as fourth value" <<EOF
$MODULE_KEY|Signature|REG_BINARY|4B4E00A5FF
EOF
check "the object and every interface of its map through CoCreateInstance" w "$create" registered

phase "register with an empty signature file"
: > "$dir_unix/KNBootloader.sig"
check "regsvr32 registers over the registration" w regsvr32 /s "$dll_win"
registered_module_key "an empty signature file gives no signature" </dev/null

phase "unregister"
check "regsvr32 /u unregisters" w regsvr32 /s /u "$dll_win"
check_unregistered
if export_software "$tmp/after.reg" && [ -f "$tmp/before.reg.txt" ]; then
    # Only the parents of the module key stay behind, as unregistration leaves them.
    extra=$(diff "$tmp/before.reg.txt" "$tmp/after.reg.txt" | grep -v '^[0-9,]*[acd][0-9,]*$' |
            grep -vxF -e '> ' -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria]' \
                      -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria\KORVAN IDE]' \
                      -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria\KORVAN IDE\ProcAbout]')
    if [ -z "$extra" ]; then
        ok "the registry after unregistration is the registry before registration"
    else
        fail "the registry after unregistration is the registry before registration"
        printf '%s\n' "$extra" | head -40 | sed 's/^/    /'
    fi
else
    fail "registry export after unregistration"
fi

phase "Windows test programs"
# COM1 and COM2 as the two ends of one line; the shell holds both ends open so that the joiner
# outlives every close of a port.
joined=
if command -v socat >/dev/null 2>&1; then
    socat PTY,raw,echo=0,link="$tmp/com1" PTY,raw,echo=0,link="$tmp/com2" 2>/dev/null &
    background+=($!)
    for _ in $(seq 300); do [ -e "$tmp/com1" ] && [ -e "$tmp/com2" ] && break; sleep 0.1; done
    if exec 7<>"$tmp/com1" 8<>"$tmp/com2"; then joined=1; export KN_COM_PAIR=1; fi
fi
[ -n "$joined" ] || fail "COM1 and COM2 joined into one line (socat)"
# Every GoogleTest program of the build; helpers such as create_object are not among them.
while IFS= read -r program; do
    name=${program#"$build"/}
    if timeout 300 wine "$program" --gtest_brief=1 > "$tmp/out.txt" 2>&1; then
        ok "$name ($(tests_ran "$tmp/out.txt"))"
        skip_reasons "$tmp/out.txt"
    else
        fail "$name"
        tail -40 "$tmp/out.txt" | tr -d '\r' | sed 's/^/    /'
    fi
done < <(find "$build/tests" -name '*.exe' -not -path '*/CMakeFiles/*' -exec grep -l -a -e gtest_list_tests {} + |
         sort)
if [ -n "$joined" ]; then
    # The server holds the lines as its terminals: it goes first, or their hang-up reaches it.
    timeout 30 wineserver -k >/dev/null 2>&1
    exec 7>&- 8>&-
    unset KN_COM_PAIR
    kill "${background[-1]}" 2>/dev/null
    wait "${background[-1]}" 2>/dev/null
    rm -f "$tmp/com1" "$tmp/com2"
fi

. "$here/knqp_exe.sh"
. "$here/names.sh"
. "$here/setup.sh"
. "$here/zip.sh"

if [ -x "$repo/tests/wine_sheet/sheet.sh" ]; then
    phase "the settings sheet on a desktop"
    check "tests/wine_sheet/sheet.sh" "$repo/tests/wine_sheet/sheet.sh" "$build" --prefix "$WINEPREFIX" --shots "$tmp/shots"
fi

phase ""
echo "wine stage took $((SECONDS - start)) s"
echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
