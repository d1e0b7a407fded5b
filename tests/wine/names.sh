# Names in another script than the system's code page: a folder named in Cyrillic holding the
# plug-in and knqp.exe, and a name with accented Latin letters. Sourced by run.sh after
# knqp_exe.sh, whose helpers (start_board, stop_board, expect_run, start_desktop) it uses.

# The registry value under KEY named NAME ("" for the default), read from an export: reg query
# prints through the system's code page, the export file is UTF-16.
reg_value() {  # key, name
    local file=$tmp/value.reg
    rm -f "$file"
    timeout 30 wine reg export "$1" "$(winepath_of "$file")" /y > /dev/null 2>&1 || return 0
    local name='@'
    [ -n "$2" ] && name="\"$2\""
    iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | sed -n "s/^$name=\"\\(.*\\)\"\$/\\1/p" |
        sed -e 's/\\"/"/g' -e 's/\\\\/\\/g' | head -1
}

quietly() { "$@" > /dev/null 2>&1; }

names_phase() {
    phase "names in another script"
    local folder=$WINEPREFIX/drive_c/Проект
    local folder_win='C:\Проект'
    mkdir -p "$folder/KN"
    cp "$build/host/knqp.exe" "$build/host/KNBootloader.dll" "$build/host/devices.toml" "$folder/KN/"
    cp "$repo/data/sample.hex" "$folder/fw.hex"
    # Wine turns the arguments into Windows text through the locale it is given.
    export LC_ALL=C.UTF-8

    check "regsvr32 registers the plug-in in the Cyrillic folder" \
        quietly w regsvr32 /s "$folder_win\\KN\\KNBootloader.dll"
    local got
    got=$(reg_value "$CLSID_KEY\\InprocServer32" "")
    check "the class's server is the Cyrillic path (registered: $got)" \
        [ "$got" = "$folder_win\\KN\\KNBootloader.dll" ]
    got=$(reg_value "$MODULE_KEY" ModulePath)
    check "the module information names the Cyrillic path (registered: $got)" \
        [ "$got" = "$folder_win\\KN\\KNBootloader.dll" ]
    check "regsvr32 /u unregisters it" quietly w regsvr32 /s /u "$folder_win\\KN\\KNBootloader.dll"
    check "no class key is left" key_absent "$CLSID_KEY"

    local exe="$folder_win\\KN\\knqp.exe"
    timeout 60 wine "$exe" devices > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$? out=$(tr -d '\r' < "$tmp/knqp.out") err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "knqp.exe in the Cyrillic folder finds the database beside itself" 0 "out:KV176-32K"

    rm -f "$tmp/board1.state"
    start_board 1 || return
    timeout 120 wine "$exe" -d KV176-32K -p COM1 program "$folder_win\\fw.hex" \
        > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$? out=$(tr -d '\r' < "$tmp/knqp.out") err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "program $folder_win\\fw.hex through the plug-in of that folder" 0 \
        "out:Programming Succeeded" "out:Verify OK: "
    check "the plug-in keeps its port beside itself there" [ "$(cat "$folder/KN/KNBootLdrport.txt")" = 0 ]
    stop_board 1

    timeout 60 wine "$exe" -d KV176-32K -p COM1 verify 'C:\Café Ünïcødé\fw.hex' \
        > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$? out=$(tr -d '\r' < "$tmp/knqp.out") err=$(tr -d '\r' < "$tmp/knqp.err")
    expect_run "a missing file with accented letters is named as typed" 2 \
        'err:C:\Café Ünïcødé\fw.hex'
    unset LC_ALL
}

if [ -n "${knqp_possible:-}" ] && command -v Xvfb > /dev/null 2>&1 && start_desktop; then
    names_phase
    stop_desktop
fi
