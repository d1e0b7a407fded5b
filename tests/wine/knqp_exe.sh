# knqp.exe, the Windows command-line host, with KNBootloader.dll beside it, against knqp-sim
# boards on COM1..COM4. Sourced by run.sh, whose helpers (phase, ok, fail, check) and variables
# (build, tmp, here, repo, native) it uses; COM<N> leads to the link $tmp/com<N>.

sim=$native/sim/knqp-sim
knqp_unix=$WINEPREFIX/drive_c/knqp
work=$knqp_unix/work
settings_file=$knqp_unix/KNBootLdrport.txt
knqp_exe='C:\knqp\knqp.exe'
device=(-d KV176-32K)

knqp_phases_possible() {
    if [ ! -x "$sim" ]; then
        left_out "knqp.exe phases skipped: no knqp-sim at $sim; build the native preset, or give" \
             "its build directory as the second argument"
        return 1
    fi
    local tool
    for tool in python3 stty; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            left_out "knqp.exe phases skipped: $tool is not installed"
            return 1
        fi
    done
    for file in "$build/host/knqp.exe" "$build/host/KNBootloader.dll" "$build/tests/wine/stand_in.exe"; do
        if [ ! -f "$file" ]; then
            fail "$file is built"
            return 1
        fi
    done
}

memory() { python3 "$here/board_memory.py" "$@"; }

# Wine's console draws every character with cursor moves of its own: its text without them and
# without blanks holds TEXT.
console_says() {  # TEXT
    sed -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' -e 's/[\r ]//g' "$tmp/console.out" | tr -d '\n' |
        grep -q "$1"
}

. "$here/knqp_gang.sh"

# Runs knqp.exe; its exit status in $status, its standard output and error in $out and $err.
run_knqp() {
    timeout 120 wine "$knqp_exe" "$@" > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$?
    out=$(tr -d '\r' < "$tmp/knqp.out")
    err=$(tr -d '\r' < "$tmp/knqp.err")
}

# The last run ended with `status` and its output holds each text: "out:TEXT" or "err:TEXT".
expect_run() {  # description, status, texts...
    local what=$1 want=$2 text problem=
    shift 2
    [ "$status" = "$want" ] || problem="exit status $status, not $want"
    for text in "$@"; do
        case $text in
            out:*) [[ "$out" == *"${text#out:}"* ]] || problem="standard output lacks \"${text#out:}\"" ;;
            err:*) [[ "$err" == *"${text#err:}"* ]] || problem="standard error lacks \"${text#err:}\"" ;;
        esac
    done
    if [ -z "$problem" ]; then
        ok "$what"
    else
        fail "$what"
        echo "    $problem"
        { printf '%s\n' "$out" | tail -12; printf '%s\n' "$err" | tail -8; } | sed 's/^/    | /'
    fi
}

declare -A board_pid
# A knqp-sim board on COM<N>, keeping its memories in $tmp/board<N>.state between runs.
start_board() {  # port number, knqp-sim options...
    local n=$1
    shift
    rm -f "$tmp/com$n"
    "$sim" --device KV176-32K --database "$repo/data/devices.toml" --link "$tmp/com$n" \
        --state "$tmp/board$n.state" --dump "$tmp/board$n.hex" "$@" \
        > "$tmp/sim$n.out" 2> "$tmp/sim$n.err" &
    board_pid[$n]=$!
    background+=($!)
    for _ in $(seq 300); do [ -e "$tmp/com$n" ] && return 0; sleep 0.1; done
    fail "knqp-sim serves COM$n within 30 s"
    sed 's/^/    | /' "$tmp/sim$n.err"
    return 1
}

# Stops the board on COM<N>; what it holds is then in $tmp/board<N>.hex.
stop_board() {
    kill -TERM "${board_pid[$1]}" 2>/dev/null
    wait "${board_pid[$1]}" 2>/dev/null
    rm -f "$tmp/com$1"
}

board_holds() {  # description, port number, Intel HEX file
    check "$1" memory holds "$tmp/board$2.hex" "$3"
}

# An X server of our own; the Wine server keeps the display state it started with.
start_desktop() {
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9> "$tmp/display" > /dev/null 2>&1 &
    xvfb_pid=$!
    background+=($!)
    for _ in $(seq 300); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    [ -s "$tmp/display" ] || return 1
    timeout 30 wineserver -k > /dev/null 2>&1
    export DISPLAY=:$(head -1 "$tmp/display")
}

stop_desktop() {
    timeout 30 wineserver -k > /dev/null 2>&1
    unset DISPLAY
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
}

# Waits until FILE holds TEXT, at most SECONDS; says so and fails when it never does.
wait_for_text() {  # file, text, seconds
    local _
    for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2> /dev/null && return 0; sleep 0.1; done
    fail "\"$2\" in $(basename "$1") within $3 s"
    return 1
}

# The stand-in for the user at the desktop, started before knqp.exe; `stand_in_wait` collects it.
stand_in() {
    timeout 120 wine 'C:\stand_in.exe' "$@" > "$tmp/stand_in.out" 2>&1 &
    stand_in_pid=$!
    background+=($!)
}
stand_in_wait() {
    wait "$stand_in_pid"
    local rc=$?
    stand_in_said=$(tr -d '\r' < "$tmp/stand_in.out")
    return $rc
}

# Enable, program, read, verify and erase over COM1 at one baud rate; the board's memories are
# compared after each step that changes or reads them.
line_round() {  # baud rate
    local baud=$1 range=(-r 7000:7fff)
    rm -f "$tmp/board1.state"
    start_board 1 --baud "$baud" --load "$tmp/boot.hex" || return
    run_knqp "${device[@]}" -p COM1 -b "$baud" enable
    expect_run "enable at $baud baud" 0 "out:Vantrel Quick Programmer Version 1.0.A"
    run_knqp "${device[@]}" -p COM1 -b "$baud" "${range[@]}" program 'C:\knqp\work\board.hex'
    expect_run "program at $baud baud, read back as written" 0 "out:Programming Succeeded" \
        "out:Verify OK: "
    local speed
    speed=$(stty -F "$tmp/com1" speed 2> /dev/null)
    check "COM1 ran at $baud baud (the line says ${speed:-nothing})" [ "$speed" = "$baud" ]
    stop_board 1
    board_holds "the board holds what was programmed" 1 "$work/board.hex"
    board_holds "the bootloader below the range is kept" 1 "$tmp/boot.hex"

    start_board 1 --baud "$baud" || return
    rm -f "$work/read.hex"
    run_knqp "${device[@]}" -p COM1 -b "$baud" "${range[@]}" read 'C:\knqp\work\read.hex'
    expect_run "read at $baud baud" 0 "out:Read Succeeded" "out:Wrote "
    stop_board 1
    check "every byte read is what the board holds" memory holds "$tmp/board1.hex" "$work/read.hex"
    check "the read holds what was programmed" memory holds "$work/read.hex" "$work/board.hex"

    start_board 1 --baud "$baud" || return
    run_knqp "${device[@]}" -p COM1 -b "$baud" "${range[@]}" verify 'C:\knqp\work\board.hex'
    expect_run "verify at $baud baud: the board matches" 0 "out:Verify OK: "
    run_knqp "${device[@]}" -p COM1 -b "$baud" "${range[@]}" verify 'C:\knqp\work\changed.hex'
    expect_run "verify at $baud baud: one byte differs" 1 "out:Verify failed: 1 of " \
        "out:program 0x007100: file holds 0xFF, read 0x00"
    run_knqp "${device[@]}" -p COM1 -b "$baud" "${range[@]}" erase
    expect_run "erase at $baud baud" 0 "out:Erasing complete."
    stop_board 1
    check "program memory from the range start and the ID locations are erased" \
        memory blank "$tmp/board1.hex" 7000:7fff 200000:200007
    board_holds "the bootloader is kept" 1 "$tmp/boot.hex"
    board_holds "the EEPROM data is kept" 1 "$work/eeprom.hex"
}

# What knqp.exe does on the desktop, after its phases without one.
knqp_on_desktop() {
    phase "knqp.exe over COM1 at 9600 baud"
    line_round 9600
    phase "knqp.exe over COM1 at 57600 baud"
    line_round 57600

    phase "knqp.exe chooses the port"
    for n in 1 2 3 4; do start_board "$n" --firmware-version "$n.0.$n"; done
    printf 0 > "$settings_file"
    run_knqp "${device[@]}" -p COM3 enable
    expect_run "-p COM3 reaches the board on COM3" 0 "out:Vantrel Quick Programmer Version 3.0.3"
    check "the port the plug-in keeps stays COM1" [ "$(cat "$settings_file")" = 0 ]
    printf 2 > "$settings_file"
    run_knqp "${device[@]}" enable
    expect_run "without -p the port the plug-in keeps" 0 \
        "out:Vantrel Quick Programmer Version 3.0.3" \
        "err:knqp: no --port given: using COM3, the port the plug-in keeps"
    stand_in choose-port 4 60 ok 57600
    run_knqp "${device[@]}" settings
    stand_in_wait
    expect_run "knqp settings shows the sheet; COM 4, 57600 baud and OK there: said what is kept" 0 \
        "out:Kept: COM4, the port the plug-in uses when a command gives no -p" \
        "out:Not kept, as the plug-in holds them only while it runs: 57600 baud (-b 57600); give them to each command"
    check "the sheet's choice is kept in the settings file" [ "$(cat "$settings_file")" = 3 ]
    stand_in choose-port 2 60 cancel
    run_knqp "${device[@]}" settings
    stand_in_wait
    expect_run "knqp settings closed with Cancel: nothing kept, said so" 0 \
        "out:Cancelled: nothing of the sheet is kept; the plug-in keeps COM4 as before"
    check "Cancel leaves the settings file as it was" [ "$(cat "$settings_file")" = 3 ]
    run_knqp "${device[@]}" enable
    expect_run "the next command uses the port chosen in the sheet" 0 \
        "out:Vantrel Quick Programmer Version 4.0.4" "err:using COM4"
    printf 4 > "$settings_file"
    run_knqp "${device[@]}" enable
    expect_run "the kept USB choice: the RS232/USB notice is answered, COM5 is not there" 1 \
        "err:RS232/USB Warning:" "err:using COM5 (the plug-in's USB choice)" \
        "out:Unable to establish communications through USB."

    phase "knqp.exe reaches every port"
    printf 2 > "$settings_file"
    start_board 7 --firmware-version 7.0.7 || return
    start_board 12 --firmware-version 12.0.12 || return
    for port in COM7 com7 '\\.\COM7' COM12 '\\.\COM12'; do
        run_knqp "${device[@]}" -p "$port" enable
        version=7.0.7
        [[ $port == *12 ]] && version=12.0.12
        expect_run "-p $port reaches the board there" 0 "out:Vantrel Quick Programmer Version $version"
    done
    check "the port the plug-in keeps is still COM3" [ "$(cat "$settings_file")" = 2 ]
    run_knqp "${device[@]}" -p COM7 -p COM12 enable
    expect_run "a gang on COM7 and COM12" 0 "out:COM7" "out:COM12"
    check "and the port the plug-in keeps is still COM3" [ "$(cat "$settings_file")" = 2 ]
    run_knqp "${device[@]}" -p COM9 enable
    expect_run "a port that does not exist says so and names the ports there are" 1 \
        "out:Unable to open Com Port." "err:knqp: cannot open COM9: no such port" \
        "err:knqp: serial ports of this machine: " "err:COM7"
    run_knqp "${device[@]}" -p COM0 enable
    expect_run "COM0 is refused before the board is touched" 2 \
        'err:--port '"'"'COM0'"'"': give a port such as COM7, \\.\COM12 or rfc2217://HOST:PORT'
    run_knqp ports
    expect_run "knqp ports lists every port, a USB adapter with its ids and name" 0 "out:COM12" \
        "out:COM7
    driver FTSER2K, USB 0403:6001, serial number A50285BI, FTDI USB Serial Port (COM7)"
    run_knqp --help
    expect_run "--help shows how a port above COM4 is reached" 0 "out:-p COM7" 'out:\\.\COM12'
    stop_board 7
    stop_board 12

    phase "knqp.exe over the network"
    "$sim" --device KV176-32K --database "$repo/data/devices.toml" --rfc2217 0 \
        --reset-entry dtr=1,rts=1,50ms,rts=0,50ms,dtr=0 --control-log "$tmp/control.log" \
        --dump "$tmp/net.hex" > "$tmp/net.out" 2> "$tmp/net.err" &
    net_pid=$!
    background+=($!)
    wait_for_text "$tmp/net.out" "rfc2217://" 30
    url=$(head -1 "$tmp/net.out")
    run_knqp "${device[@]}" -p "$url" -b 57600 enable
    expect_run "$url without the board's reset: no answer" 1 "err:knqp: no answer from the board"
    run_knqp "${device[@]}" -p "$url" -b 57600 --reset dtr=1,rts=1,50ms,rts=0,50ms,dtr=0 \
        -r 7000:7fff program 'C:\knqp\work\board.hex'
    expect_run "$url with its reset sequence: program, read back as written" 0 \
        "out:Programming Succeeded" "out:Verify OK: "
    check "the board saw 57600 baud and the sequence" grep -q "reset sequence seen" "$tmp/control.log"
    check "the board was told 57600 baud" grep -q "baud 57600" "$tmp/control.log"
    kill -TERM "$net_pid" 2>/dev/null
    wait "$net_pid" 2>/dev/null
    check "the board holds what was programmed" memory holds "$tmp/net.hex" "$work/board.hex"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    run_knqp "${device[@]}" -p "socket://127.0.0.1:$port" enable
    expect_run "a network port where nothing listens: refused, in its own words" 1 \
        "err:knqp: cannot open socket://127.0.0.1:$port: connection refused"

    phase "knqp.exe with bad input"
    stop_board 4
    run_knqp "${device[@]}" -p COM4 enable
    # Wine opens a port whose device is gone, then refuses its settings: the open's own error.
    expect_run "a COM port with nothing behind it: why it did not open, and the ports there are" \
        1 "out:Unable to open Com Port." "err:knqp: cannot open COM4: not a serial port" \
        "err:knqp: serial ports of this machine: "
    stand_in hold COM2 6
    wait_for_text "$tmp/stand_in.out" holding 60
    run_knqp "${device[@]}" -p COM2 enable
    if [ "$status" = 0 ]; then
        # Windows refuses a second open; Wine does not enforce that.
        expect_run "a COM port held by another program: Wine opens it all the same" 0 \
            "out:Vantrel Quick Programmer Version 2.0.2"
    else
        expect_run "a COM port held by another program" 1 "out:Unable to open Com Port."
    fi
    stand_in_wait
    printf 1 > "$settings_file"
    chmod 444 "$settings_file"
    chattr +i "$settings_file" 2> /dev/null
    if (: >> "$settings_file") 2> /dev/null; then
        # Root writes a read-only file all the same: a folder stands in for it.
        chmod 644 "$settings_file"
        rm -f "$settings_file"
        mkdir "$settings_file"
        echo "note: a folder stands for the unwritable settings file (root, no chattr here)"
    fi
    run_knqp "${device[@]}" -p COM2 enable
    expect_run "a settings file that cannot be written: the command still works" 0 \
        "out:Vantrel Quick Programmer Version 2.0.2"
    if [ -d "$settings_file" ]; then
        check "the folder in the settings file's place is left alone" rmdir "$settings_file"
    else
        check "the unwritable settings file is left as it was" [ "$(cat "$settings_file")" = 1 ]
        chattr -i "$settings_file" 2> /dev/null
        chmod 644 "$settings_file"
    fi
    for n in 1 2 3; do stop_board "$n"; done

    phase "knqp.exe writes where it is told"
    start_board 1 --load "$work/board.hex" || return
    rm -f ./- "$work/-"
    run_knqp "${device[@]}" -p COM1 -r 7000:7fff read -
    expect_run "read - gives the image on standard output" 0 "out::10700000" "out::00000001FF" \
        "err:Read Succeeded"
    check "and leaves no file named -" [ ! -e ./- ]
    run_knqp "${device[@]}" -p COM1 -r 7000:7fff read NUL
    expect_run "read NUL reads and throws the image away" 0 "out:Read Succeeded"
    stop_board 1
    run_knqp "${device[@]}" -p COM4 read 'C:\knqp\missing\read.hex'
    expect_run "a read into a missing folder stops before the board is asked" 2 \
        'err:cannot write C:\knqp\missing\read.hex: no directory C:\knqp\missing'
    # Outputs Windows will not give a file: each is known before the board is read.
    start_board 1 --load "$work/board.hex" --log "$tmp/refused.log" || return
    local name upper
    for name in aux.hex nul.hex com1.hex con.hex CON lpt1.s19; do
        upper=${name^^}
        run_knqp "${device[@]}" -p COM1 -r 7000:7fff read "$name"
        expect_run "read $name: a device of Windows is refused as a file" 2 \
            "err:knqp: cannot write $name: ${upper%%.*} is a device of Windows, not a file"
    done
    for name in 'bad<name>.hex' 'board.hex"'; do
        run_knqp "${device[@]}" -p COM1 -r 7000:7fff read "C:\\knqp\\work\\$name"
        expect_run "read $name: the system's reason, before the board is read" 2 \
            "err:knqp: cannot write C:\\knqp\\work\\$name: "
        check "  and no word from the plug-in" [ -z "$out" ]
    done
    run_knqp "${device[@]}" -p COM1 --json 'C:\knqp\work\bad<name>.json' enable
    expect_run "--json into a name Windows refuses: told before the board is asked" 2 \
        'err:knqp: --json: cannot write C:\knqp\work\bad<name>.json: '
    mkdir -p "$work/closed"
    chmod 555 "$work/closed"
    chattr +i "$work/closed" 2> /dev/null
    if (: > "$work/closed/probe") 2> /dev/null; then
        rm -f "$work/closed/probe"
        echo "note: a read-only folder cannot be made here (root, no chattr): that case is left out"
    else
        run_knqp "${device[@]}" -p COM1 -r 7000:7fff read 'C:\knqp\work\closed\read.hex'
        expect_run "a read into a read-only folder stops before the board is asked" 2 \
            'err:knqp: cannot write C:\knqp\work\closed\read.hex: '
        check "  and leaves nothing there" [ -z "$(ls -A "$work/closed")" ]
    fi
    chattr -i "$work/closed" 2> /dev/null
    chmod 755 "$work/closed"
    stop_board 1
    check "the board was never asked for any of them" \
        grep -q "# bytes received 0, sent 0" "$tmp/refused.log"
    check "no temporary file is left beside them" [ -z "$(ls -A "$work" | grep '\.tmp')" ]

    phase "knqp.exe and the erase question"
    rm -f "$tmp/board1.state"
    start_board 1 --load "$tmp/boot.hex"
    stand_in answer "Vantrel Bootloader" no 60
    run_knqp "${device[@]}" -p COM1 -r 0:fff erase
    stand_in_wait
    check "the question shows on the desktop" \
        grep -q "it will erase the bootloader program" "$tmp/stand_in.out"
    expect_run "answered No on the desktop: the erase stops" 1 "out:Operation Aborted." \
        "err:knqp: answer the question on the desktop (--yes answers Yes)"
    stop_board 1
    board_holds "after No the bootloader is still there" 1 "$tmp/boot.hex"
    start_board 1
    run_knqp "${device[@]}" -p COM1 -r 0:fff -y erase
    expect_run "-y answers Yes for the user" 0 "out:Erasing complete." \
        "err:Vantrel Bootloader:" "err:knqp: answered Yes (--yes)"
    stop_board 1
    check "after Yes the bootloader is erased too" memory blank "$tmp/board1.hex" 0:7fff

    phase "knqp.exe on a console"
    rm -f "$tmp/board1.state"  # the board of the phase before has lost its bootloader
    start_board 1 --load "$tmp/boot.hex"
    # script(1) gives knqp.exe a terminal, which Wine makes its console.
    timeout 120 script -qec "wine '$knqp_exe' ${device[*]} -p COM1 -r 7000:7fff \
        --trace 'C:\\knqp\\work\\console.trace' read 'C:\\knqp\\work\\console.hex'" \
        /dev/null > "$tmp/console.out" 2>&1
    check "a console shows the progress of the operation" console_says "elapsed"
    check "and the operation's texts" console_says "ReadSucceeded"
    if ! console_says "ReadSucceeded"; then
        sed -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' -e 's/\r//g' -e 's/^/    | /' "$tmp/console.out"
        head -c 2000 "$work/console.trace" | sed 's/^/    trace | /'
        sed 's/^/    sim | /' "$tmp/sim1.err"
    fi
    stop_board 1
}

knqp_possible=
if knqp_phases_possible; then
    knqp_possible=1
    mkdir -p "$work" "$WINEPREFIX/drive_c/alone"
    cp "$build/host/knqp.exe" "$build/host/KNBootloader.dll" "$build/host/devices.toml" "$knqp_unix/"
    cp "$build/host/knqp.exe" "$build/host/devices.toml" "$WINEPREFIX/drive_c/alone/"
    cp "$build/tests/wine/stand_in.exe" "$WINEPREFIX/drive_c/"
    # Every byte value in the top 4 KiB of program memory, the ID locations and EEPROM (a
    # program operation writes from the range start to the end of program memory, so the range
    # stays at the top); a bootloader at the bottom.
    memory pattern "$work/board.hex" 7000:7fff 200000:200007 f00000:f000ff
    memory crop "$work/board.hex" "$work/eeprom.hex" f00000:f000ff
    memory change "$work/board.hex" "$work/changed.hex" 7100
    memory pattern "$tmp/boot.hex" 0:1ff

    phase "knqp.exe without a desktop"
    timeout 60 wine 'C:\alone\knqp.exe' "${device[@]}" -p COM1 enable > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$?
    out=$(tr -d '\r' < "$tmp/knqp.out")
    err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "KNBootloader.dll missing beside knqp.exe: a clear message" 2 \
        'err:knqp: the plug-in KNBootloader.dll is missing beside knqp.exe: looked for C:\alone\KNBootloader.dll'
    run_knqp "${device[@]}" -p COM1 enable
    expect_run "no desktop: the sheet cannot be made, said so" 2 "err:knqp needs a desktop" \
        "out:No previous communications information was found."
    check "the plug-in made its settings file beside itself, COM1" [ "$(cat "$settings_file" 2> /dev/null)" = 0 ]

    phase "knqp.exe names its commands"
    run_knqp /?
    expect_run "knqp.exe /? shows the help" 0 "out:Usage: knqp" "out:Commands:" \
        "out:  settings            show the plug-in's settings sheet"
    run_knqp "${device[@]}" -p COM1 /?
    expect_run "/? after other words shows the help too" 0 "out:Commands:"
    run_knqp "${device[@]}"
    expect_run "no command: every command is named" 2 \
        "err:knqp: no command given (enable, program FILE, read FILE, verify FILE, erase, blank-check, devices, ports, settings)"
    run_knqp "${device[@]}" frobnicate
    expect_run "an unknown command: every command is named" 2 \
        "err:(use enable, program, read, verify, erase, blank-check, devices, ports or settings)"

    phase "knqp.exe finds devices in the device folders"
    machine=$WINEPREFIX/drive_c/ProgramData/knqp/devices.d
    user=$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' \
        ! -path '*/Public/*' | head -1)/knqp/devices.d
    mkdir -p "$machine" "$user"
    printf '[[device]]\nname = "SITE-16K"\ninherits = "KV176-32K"\nprogram_end = 0x3FFF\n%s\n' \
        'hex.program = { hex_start = 0, device_start = 0, length = 0x4000 }' > "$machine/site.toml"
    printf '[[device]]\nname = "LAB-8K"\ninherits = "SITE-16K"\nprogram_end = 0x1FFF\n%s\n' \
        'hex.program = { hex_start = 0, device_start = 0, length = 0x2000 }' > "$user/lab.toml"
    run_knqp devices LAB-8K
    expect_run "a device of the user's folder builds on one of the machine's folder" 0 \
        'out:  file                  C:\users\' \
        'out:\AppData\Roaming\knqp\devices.d\lab.toml:1, inherits SITE-16K' \
        "out:  program               0x000000 - 0x001FFF      8192 bytes"
    printf '[[device]]\nname = "site-16k"\nfamily = 1\n' > "$user/more.toml"
    run_knqp devices
    expect_run "a name given twice: both files named" 2 \
        'err:more.toml:2: name: device '"'site-16k'"' is already defined in C:\ProgramData\knqp\devices.d\site.toml:1'
    rm -rf "$machine" "${user%/devices.d}"
fi

if ! command -v Xvfb > /dev/null 2>&1; then
    left_out "desktop phases skipped: Xvfb is not installed"
elif ! start_desktop; then
    fail "an X server (Xvfb) for the desktop phases"
else
    phase "Windows test programs on a desktop"
    for program in "$build"/wine_desktop/*.exe; do
        [ -f "$program" ] || continue
        name=${program#"$build"/}
        if timeout 120 wine "$program" --gtest_brief=1 > "$tmp/out.txt" 2>&1; then
            ok "$name ($(tests_ran "$tmp/out.txt"))"
            skip_reasons "$tmp/out.txt"
        else
            fail "$name"
            tail -40 "$tmp/out.txt" | tr -d '\r' | sed 's/^/    /'
        fi
    done

    if [ -n "$knqp_possible" ]; then
        knqp_on_desktop
        knqp_gang_on_desktop
    fi
    stop_desktop
fi
