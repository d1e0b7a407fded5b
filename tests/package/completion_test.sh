#!/usr/bin/env bash
# Completes knqp and knqp-sim command lines through the installed completion files, as bash
# does on Tab, and checks what is offered.
# usage: completion_test.sh COMPLETION_DIR BIN_DIR...
set -uo pipefail
dir=$1; shift
for bin in "$@"; do PATH=$(realpath "$bin"):$PATH; done
export PATH
source /usr/share/bash-completion/bash_completion || { echo "FAIL: no bash-completion"; exit 1; }
source "$dir/knqp" && source "$dir/knqp-sim" || { echo "FAIL: completion files do not load"; exit 1; }
# Outside a real Tab press bash refuses compopt; what it would set is not checked here.
compopt() { :; }
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/image.hex"

# offers WORD... -- EXPECTED...: every expected word is among the completions of the line whose
# last word is being typed.
offers() {
    local line=() want=()
    while [ "$1" != -- ]; do line+=("$1"); shift; done
    shift; want=("$@")
    COMP_WORDS=("${line[@]}"); COMP_CWORD=$((${#line[@]} - 1))
    COMP_LINE="${line[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    local fn
    fn=$(complete -p "${line[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    "$fn" "${line[0]}" "${line[-1]}" "${line[-2]}"
    local w
    for w in "${want[@]}"; do
        printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$w" ||
            { echo "FAIL: '${line[*]}' offers [${COMPREPLY[*]}], not '$w'"; failures=$((failures + 1)); }
    done
}

# offers_none WORD... -- UNWANTED...: none of them is among the completions.
offers_none() {
    local line=() unwanted=()
    while [ "$1" != -- ]; do line+=("$1"); shift; done
    shift; unwanted=("$@")
    COMP_WORDS=("${line[@]}"); COMP_CWORD=$((${#line[@]} - 1))
    COMP_LINE="${line[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    local fn w
    fn=$(complete -p "${line[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    "$fn" "${line[0]}" "${line[-1]}" "${line[-2]}"
    for w in "${unwanted[@]}"; do
        ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$w" ||
            { echo "FAIL: '${line[*]}' offers '$w'"; failures=$((failures + 1)); }
    done
}

offers knqp pro -- program
offers knqp --format "" -- hex srec bin
offers knqp --format s -- srec
# The serial ports there are, as knqp ports finds them (by-id links, adapters, UARTs), and the
# plug-in's own names; not every virtual console and pseudo-terminal of /dev.
mapfile -t ports < <(knqp ports | sed -n 's/^\(\/[^ ]*\)\(  (\(.*\))\)\{0,1\}$/\1\n\3/p' | grep .)
offers knqp -p "" -- COM1 COM4 "${ports[@]}"
offers knqp --port "" -- COM2
offers_none knqp -p "" -- /dev/tty1 /dev/tty63 /dev/ptmx /dev/console
offers_none knqp -p /dev/tty -- /dev/tty1 /dev/tty63
offers knqp -d KV176-32K "" -- program read verify erase blank-check enable devices
offers knqp -d KV1 -- KV176-32K KV128-16K
offers knqp --dev -- --device
offers knqp -b 5 -- 56000 57600
offers knqp -a program,e -- program,eeprom
offers knqp -d KV176-32K program "$scratch/im" -- "$scratch/image.hex"
offers knqp devices KD -- KD24-16KW
offers knqp-sim --dev -- --device
offers knqp-sim --device KV17 -- KV176-32K
offers knqp-sim --fault hang -- hangup-after:

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "completion ok"
