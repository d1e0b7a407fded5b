#!/usr/bin/env bash
# scripts/install-deps.sh on a machine that already has every package, some of them held at
# their version by the administrator, and on one where a package is missing: run as an ordinary
# user against a copy of this machine's package database, with apt-get and dpkg standing in so
# that nothing is ever installed.
# Usage: install_deps_test.sh SOURCE_DIR
set -uo pipefail
src=$1
for tool in dpkg-query setpriv clang; do
    command -v "$tool" > /dev/null || { echo "install_deps_test: needs $tool"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir "$tmp/bin" "$tmp/dpkg"
cat > "$tmp/bin/dpkg-query" << END
#!/bin/sh
exec $(command -v dpkg-query) --admindir="$tmp/dpkg" "\$@"
END
for tool in apt-get dpkg; do
    printf '#!/bin/sh\necho "%s called: $*"\nexit 1\n' "$tool" > "$tmp/bin/$tool"
done
chmod 755 "$tmp"/bin/*
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

install_deps() {  # Status of cmake in the database; sets $out and $rc
    awk -v status="$1" 'BEGIN { RS = ""; ORS = "\n\n" }
        /^Package: cmake\n/ { sub(/\nStatus: [^\n]*/, "\nStatus: " status) } { print }' \
        /var/lib/dpkg/status > "$tmp/dpkg/status"
    out=$(cd "$tmp" && "${as_user[@]}" env PATH="$tmp/bin:$PATH" KN_SKIP_WINDOWS=1 \
          bash "$src/scripts/install-deps.sh" 2>&1)
    rc=$?
}

install_deps 'install ok installed'
if [ "$rc" != 0 ]; then
    echo "install_deps_test: this machine lacks packages the script wants: $out"
    exit 77
fi
failed=0
# case name, Status of cmake in the database, expected exit status, expected text ('' for none)
while IFS='|' read -r name status want_rc want_text; do
    install_deps "$status"
    if [ -n "$want_text" ]; then said=$(grep -cF -- "$want_text" <<< "$out"); else said=$((${#out} == 0)); fi
    if [ "$rc" = "$want_rc" ] && [ "$said" -ge 1 ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: exit $rc, wanted $want_rc${want_text:+ and \"$want_text\"}; said:"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=1
    fi
done << 'CASES'
cmake held at its version by the administrator|hold ok installed|0|
cmake removed, its configuration kept|deinstall ok config-files|1|install-deps: missing packages: cmake; run as root
CASES
exit $failed
