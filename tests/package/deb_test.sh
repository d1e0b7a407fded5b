#!/usr/bin/env bash
# Builds the .deb of BUILD_DIR, unpacks it into a scratch root and runs the unpacked knqp and
# knqp-sim with a scratch home, under strace, to show that they use only the unpacked files.
# usage: deb_test.sh BUILD_DIR SOURCE_DIR VERSION DEBIAN_FLAGS
# DEBIAN_FLAGS is 1 when the build took dpkg-buildflags' flags (the optimised one, which is
# packaged); the sanitizer builds keep their own, so their hardening is not judged.
set -uo pipefail
build=$(realpath "$1") source=$(realpath "$2") version=$3 debian_flags=${4:-1}
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/knqp-deb.XXXXXX")")
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && sleep 0.5
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

# --- the package
timeout 300 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; die "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "expected one .deb in $work/out: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "knqp_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = knqp ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project $version"
depends=$(field Depends)
for library in libc6 libstdc++6 libgcc-s1; do
    sed 's/, /\n/g; s/ ([^)]*)//g' <<<"$depends" | grep -qxF "$library" ||
        fail "Depends lacks $library: $depends"
done

# Without --sim knqp always means a real board: the description must not promise otherwise.
field Description | grep -q -- "With --sim it serves" ||
    fail "the description does not say that --sim serves the simulated board: $(field Description)"

dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files"
expected="./usr/bin/knqp
./usr/bin/knqp-sim
./usr/lib/knqp/libKNBootloader.so
./usr/share/bash-completion/completions/knqp
./usr/share/bash-completion/completions/knqp-sim
./usr/share/doc/knqp/changelog.gz
./usr/share/doc/knqp/copyright
./usr/share/doc/knqp/sample.hex
./usr/share/knqp/devices.toml
./usr/share/knqp/knqp-result.schema.json
./usr/share/man/man1/knqp-sim.1.gz
./usr/share/man/man1/knqp.1.gz"
for path in $expected; do
    grep -qxF "$path" "$work/files" || fail "the package lacks $path"
done
# Nothing of the build (tests, benchmarks, static libraries) may slip in.
strays=$(grep -vE '^\./usr/(bin/knqp(-sim)?|lib/knqp/|share/(knqp|doc/knqp|man/man1|bash-completion/completions)/)' "$work/files")
[ -z "$strays" ] || fail "stray files in the package:" $strays

# Debian's rules, as its own checker reads them: nothing at error or warning level.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        { fail "lintian reports:"; sed 's/^/    /' "$work/lintian.log"; }
    # Built as Debian builds its packages: the hardening of dpkg-buildflags, nothing left in
    # the binaries that a Debian build strips.
    lintian --pedantic --display-info "$deb" >"$work/lintian-pedantic.log" 2>&1
    if [ "$debian_flags" = 1 ] && grep -E 'hardening-no-bindnow|hardening-no-fortify-functions|binary-has-unneeded-section' \
        "$work/lintian-pedantic.log" >"$work/lintian-hardening.log"; then
        fail "lintian --pedantic finds the binaries built or stripped otherwise than Debian's way:"
        sed 's/^/    /' "$work/lintian-hardening.log"
    fi
else
    fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/knqp/changelog.gz | gzip -dc)
head -n 1 <<<"$changelog" | grep -qF "knqp ($version)" || fail "the changelog does not start with $version"
# Its date is the build's, not a fixed one: the day the package was made.
grep -q "^ -- .*  $(date -u +'%a, %d %b %Y') " <<<"$changelog" ||
    fail "the changelog entry is not dated today: $(grep '^ -- ' <<<"$changelog")"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/knqp/copyright)
for work_in in CLI11 'toml++' nlohmann-json; do
    grep -qF "$work_in" <<<"$copyright" || fail "the copyright file does not name $work_in, compiled in"
done

for tool in knqp knqp-sim; do
    page=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$tool.1.gz" | gzip -dc)
    grep -q "^\.TH \"\?${tool^^}\"\? \"1\".*$tool $version" <<<"$page" ||
        fail "$tool.1 has no title line for version $version"
    grep -q '\\-\\-device' <<<"$page" || fail "$tool.1 does not describe --device"
    grep -q '^\.SH "\?SEE ALSO' <<<"$page" || fail "$tool.1 lacks the SEE ALSO of its include file"
    grep -q 'PREFIX' <<<"$page" && fail "$tool.1 says PREFIX for an installed path: $(grep PREFIX <<<"$page" | head -1)"
done

# --- the unpacked tools, with nothing of the user's and nothing of the build tree
root=$work/root
dpkg -x "$deb" "$root" || die "dpkg -x failed"
mkdir -p "$work/home" "$work/run"
cd "$work/run" || die "no scratch directory"
# A sanitizer build's leak checker cannot run under strace; its other checks can.
clean_env=(env -i HOME="$work/home" XDG_STATE_HOME="$work/home/state"
           XDG_CONFIG_HOME="$work/home/config" PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8
           ASAN_OPTIONS=detect_leaks=0)
sample=$root/usr/share/doc/knqp/sample.hex
step=0

# leaks TRACE: fails when the strace log TRACE shows a file found under the source or build
# tree, which means a fallback to the build.
leaks() {
    if grep -F -e "\"$source/" -e "\"$build/" "$1" | grep -v '= -1 ' | grep -v -F "\"$work/" \
        >"$1.leaks"; then
        fail "${*:2} used the build tree:"; sed 's/^/    /' "$1.leaks"
    fi
}

# run EXPECTED_STATUS COMMAND...: runs it under strace; its output is left in $work/out.N
run() {
    local want=$1; shift
    step=$((step + 1))
    timeout 120 strace -f -qq -e trace=%file -o "$work/trace.$step" "${clean_env[@]}" "$@" \
        >"$work/out.$step" 2>&1
    local got=$?
    if [ "$got" -ne "$want" ]; then
        fail "'$*' exited with $got, expected $want:"; sed 's/^/    /' "$work/out.$step"
    fi
    leaks "$work/trace.$step" "'$*'"
}
opened() {  # STEP PATH: the command of STEP opened PATH
    grep -F "\"$2\"" "$work/trace.$1" | grep -qv '= -1 ' || fail "step $1 did not open $2"
}

run 0 knqp --version
grep -qxF "knqp $version" "$work/out.$step" || fail "knqp --version: $(cat "$work/out.$step")"

run 0 knqp devices
grep -q '^  KV176-32K  ' "$work/out.$step" || fail "knqp devices lists no KV176-32K"
opened $step "$root/usr/bin/../share/knqp/devices.toml"

# The embedded board keeps its memories in the scratch state directory between invocations.
run 0 knqp -d KV176-32K --sim program "$sample"
opened $step "$root/usr/bin/../lib/knqp/libKNBootloader.so"
opened $step "$root/usr/bin/../share/knqp/devices.toml"
[ -f "$work/home/state/knqp/KV176-32K.state" ] || fail "no state file in XDG_STATE_HOME"
run 0 knqp -d KV176-32K --sim verify "$sample"
run 1 knqp -d KV176-32K --sim blank-check

# The unpacked knqp-sim serves a board on a pseudo-terminal. The first traced process is the
# timeout around it, which passes a SIGTERM on (a signal to strace would only detach it) and
# ends the board if this script is killed.
"${clean_env[@]}" strace -f -qq -e trace=%file -o "$work/trace.sim" \
    timeout 600 "$root/usr/bin/knqp-sim" --device KV176-32K \
    >"$work/sim.out" 2>"$work/sim.err" &
strace_pid=$!
for _ in $(seq 600); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
sim_pid=$(head -n 1 "$work/trace.sim" | awk '{print $1}')
port=$(head -n 1 "$work/sim.out")
[ -c "$port" ] || { cat "$work/sim.err"; die "knqp-sim gave no port: '$port'"; }
run 0 knqp -d KV176-32K -p "$port" program "$sample"
run 0 knqp -d KV176-32K -p "$port" verify "$sample"
kill -TERM "$sim_pid"
for _ in $(seq 600); do
    kill -0 "$strace_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$strace_pid" 2>/dev/null && fail "knqp-sim did not stop on SIGTERM"
sim_pid=
grep -F "\"$root/usr/share/knqp/devices.toml\"" "$work/trace.sim" | grep -qv '= -1 ' ||
    fail "knqp-sim did not use the unpacked database"
leaks "$work/trace.sim" knqp-sim

# Completion from the unpacked files, with the unpacked tools first on PATH.
env -i HOME="$work/home" PATH="/usr/bin:/bin" bash "$source/tests/package/completion_test.sh" \
    "$root/usr/share/bash-completion/completions" "$root/usr/bin" >"$work/completion.log" 2>&1 ||
    { fail "completion:"; sed 's/^/    /' "$work/completion.log"; }

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package ok: $(basename "$deb"), $(wc -l <"$work/files") files"
