# knqp.exe with several ports: one knqp.exe worker per board, against knqp-sim boards on
# COM1..COM4. Sourced by knqp_exe.sh, whose helpers (run_knqp, expect_run, start_board,
# stop_board, board_holds, memory) and variables it uses; needs the desktop.

gang_ports=(-p COM1 -p COM2 -p COM3 -p COM4)

# The last run's table gives PORT the RESULT (ok, FAILED, stopped), and DETAIL when given.
expect_row() {  # description, port, result, detail
    local row
    row=$(printf '%s\n' "$out" | grep -E "^$2 +(ok|FAILED|stopped) ")
    if [[ "$row" =~ ^$2\ +$3\  ]] && [[ "$row" == *"$4"* ]]; then
        ok "$1"
    else
        fail "$1"
        echo "    the row of $2 is \"$row\", not $3 with \"$4\""
    fi
}

fresh_boards() {  # knqp-sim options of every board; FAULTY=N gives board N --fault silent-after:3
    local n
    for n in 1 2 3 4; do
        rm -f "$tmp/board$n.state" "$tmp/board$n.hex"
        if [ "$n" = "${FAULTY:-}" ]; then
            start_board "$n" --fault silent-after:3 || return
        else
            start_board "$n" "$@" || return
        fi
    done
}

stop_boards() {
    local n
    for n in 1 2 3 4; do stop_board "$n"; done
}

knqp_gang_on_desktop() {
    # A blank in the name, which each worker's command line must carry through.
    local sample='C:\knqp\work\the sample.hex' n
    cp "$repo/data/sample.hex" "$work/the sample.hex"

    phase "knqp.exe with four boards at once"
    fresh_boards
    run_knqp "${device[@]}" "${gang_ports[@]}" program "$sample"
    expect_run "four boards programmed at once" 0 "out:4 boards: 4 ok, 0 failed" \
        "out:COM1: Programming Succeeded" "out:COM4: Verify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, 256 of EEPROM read back as written"
    for n in 1 2 3 4; do expect_row "COM$n succeeded" "COM$n" ok "Verify OK: 128 bytes of program memory in the blocks written"; done
    stop_boards
    for n in 1 2 3 4; do board_holds "board $n holds the image" "$n" "$work/the sample.hex"; done

    phase "knqp.exe with four boards, one of them faulty"
    FAULTY=3 fresh_boards
    run_knqp "${device[@]}" "${gang_ports[@]}" program "$sample"
    # It answered its first packets, then fell silent: the transport's report says so.
    expect_run "one faulty board: the gang fails" 1 "out:4 boards: 3 ok, 1 failed" \
        "err:COM3: knqp: the board on COM3 stopped answering after 3 good answers"
    expect_row "the faulty board is named in the table" COM3 FAILED \
        "the board on COM3 stopped answering after 3 good answers"
    for n in 1 2 4; do expect_row "COM$n succeeded beside it" "COM$n" ok "Verify OK:"; done
    stop_boards
    for n in 1 2 4; do board_holds "board $n holds the image" "$n" "$work/the sample.hex"; done
    if memory holds "$tmp/board3.hex" "$work/the sample.hex" > /dev/null; then
        fail "the faulty board does not hold the image"
    else
        ok "the faulty board does not hold the image"
    fi

    phase "knqp.exe with several boards and the plug-in's port choice"
    fresh_boards
    printf 3 > "$settings_file"
    run_knqp "${device[@]}" --ports COM1,COM2 enable
    expect_run "two boards enabled at once" 0 "out:2 boards: 2 ok, 0 failed"
    check "the port kept for the IDE stays COM4" [ "$(cat "$settings_file")" = 3 ]
    rm -f "$settings_file"
    run_knqp "${device[@]}" -p COM2 -p COM3 enable
    expect_run "two boards enabled at once, no port kept yet" 0 "out:2 boards: 2 ok, 0 failed"
    check "no port is kept for the IDE afterwards either" [ ! -e "$settings_file" ]
    run_knqp "${device[@]}" -p COM1 -p com1 enable
    expect_run "one port under two names" 2 "err:com1 and COM1 are the same port"
    stop_boards

    phase "knqp.exe with several boards and --fail-fast"
    # At 9600 baud on the line the healthy boards would take over 100 s.
    FAULTY=2 fresh_boards --baud 9600
    local started=$SECONDS
    run_knqp "${device[@]}" "${gang_ports[@]}" --fail-fast program "$sample"
    local took=$((SECONDS - started))
    expect_run "--fail-fast: the gang fails" 1 "out:4 boards: 0 ok, 1 failed, 3 stopped"
    expect_row "the faulty board failed" COM2 FAILED "the board on COM2 stopped answering after 3 good answers"
    for n in 1 3 4; do
        expect_row "COM$n was stopped" "COM$n" stopped "another board failed (--fail-fast)"
        expect_run "COM$n stopped in order" 1 "err:COM$n: knqp: stopped"
    done
    check "the others were stopped at once (${took} s)" [ "$took" -lt 30 ]
    run_knqp "${device[@]}" -p COM1 -b 9600 enable
    expect_run "a stopped board's port serves the next command" 0 \
        "out:Vantrel Quick Programmer Version 1.0.A"
    stop_boards

    phase "knqp.exe with several boards and Ctrl-C"
    fresh_boards --baud 9600
    # Alone first: Wine hands a SIGINT to the console program as its Ctrl-C.
    timeout 120 wine "$knqp_exe" "${device[@]}" -p COM1 program "$sample" \
        > "$tmp/knqp.out" 2> "$tmp/knqp.err" &
    local alone=$!
    wait_for_text "$tmp/knqp.out" Programming 60
    sleep 2
    kill -INT "$alone"
    wait "$alone"
    status=$?
    out=$(tr -d '\r' < "$tmp/knqp.out")
    err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "Ctrl-C stops knqp.exe in order" 130 "err:knqp: stopped"
    sleep 4
    run_knqp "${device[@]}" -p COM1 -b 9600 enable
    expect_run "and its port serves the next command" 0 \
        "out:Vantrel Quick Programmer Version 1.0.A"
    printf 2 > "$settings_file"
    timeout 120 wine "$knqp_exe" "${device[@]}" "${gang_ports[@]}" program "$sample" \
        > "$tmp/knqp.out" 2> "$tmp/knqp.err" &
    local gang=$!
    for n in 1 2 3 4; do wait_for_text "$tmp/knqp.out" "COM$n: Programming" 60; done
    sleep 2
    kill -INT "$gang"
    wait "$gang"
    status=$?
    out=$(tr -d '\r' < "$tmp/knqp.out")
    err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "Ctrl-C stops the gang" 130 "out:4 boards: 0 ok, 0 failed, 4 stopped"
    for n in 1 2 3 4; do
        expect_row "COM$n was interrupted" "COM$n" stopped interrupted
        expect_run "COM$n stopped in order" 130 "err:COM$n: knqp: stopped"
    done
    check "the port kept for the IDE stays COM3" [ "$(cat "$settings_file")" = 2 ]
    stop_boards

    phase "knqp.exe with several boards and the erase question"
    for n in 1 2; do
        rm -f "$tmp/board$n.state"
        start_board "$n" --load "$tmp/boot.hex"
    done
    run_knqp "${device[@]}" -p COM1 -p COM2 -r 0:fff erase
    expect_run "the boards of a gang are not asked: No" 1 "out:2 boards: 0 ok, 2 failed" \
        "err:COM1: knqp: answered No: the boards of a gang are not asked" \
        "out:COM2: Operation Aborted."
    for n in 1 2; do stop_board "$n"; done
    for n in 1 2; do board_holds "board $n keeps its bootloader" "$n" "$tmp/boot.hex"; done
}
