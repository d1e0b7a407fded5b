# The setup program as an IT department runs it: built by CPack, installed silently into a fresh
# prefix, the plug-in driven from the installed folder, then uninstalled silently. Sourced by
# run.sh after knqp_exe.sh, whose helpers (start_board, expect_run, start_desktop, stand_in) it
# uses.

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
setup_inst_unix="$WINEPREFIX/drive_c/Program Files/KNBootloader"
setup_inst='C:\Program Files\KNBootloader'
setup_files=(KNBootloader.dll knqp.exe devices.toml KNBootloader.chm knqp-result.schema.json
             sample.hex LICENSE.txt THIRD-PARTY-NOTICES.txt README-windows.txt register-help.cmd
             unregister-help.cmd Uninstall.exe)
ENVIRONMENT_KEY='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager\Environment'
not_found_in() { ! grep -qiF "$1" <<< "$2"; }
# The system PATH (an expandable string, which reg_value's export does not show as text).
system_path() {
    timeout 30 wine reg query "$ENVIRONMENT_KEY" /v PATH 2> /dev/null | tr -d '\r' |
        sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
HELP_KEY='HKEY_LOCAL_MACHINE\Software\Delvoria\KORVAN IDE\Help\Programmers'
UNINSTALL_KEY='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\KNBootloader'
# The Start-menu entries, wherever the prefix keeps the menu.
start_menu_entries() {
    find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/*' -name '*.lnk' 2> /dev/null |
        grep -F -e 'Vantrel Quick Programmer' -e '/KNBootloader/'
}

cpack_makes() {  # generator, output folder, what it makes
    timeout 300 cpack --config "$build/CPackConfig.cmake" -G "$1" -B "$2" > "$tmp/cpack.log" 2>&1 &&
        return 0
    fail "cpack makes $3"
    tail -20 "$tmp/cpack.log" | sed 's/^/    | /'
    return 1
}

setup_rows_point_at_the_folder() {
    local got
    got=$(reg_value "$CLSID_KEY\\InprocServer32" "")
    check "the class's server is the installed DLL ($got)" [ "$got" = "$setup_inst\\KNBootloader.dll" ]
    check "the AppID rows are there" key_exists "$CR\\AppID\\{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}"
    check "and the DLL's AppID" key_exists "$CR\\AppID\\KNBootloader.DLL"
    got=$(reg_value "$LIBID_KEY\\1.0\\0\\win32" "")
    check "the type library is the installed DLL ($got)" [ "${got#\\\\?\\}" = "$setup_inst\\KNBootloader.dll" ]
    got=$(reg_value "$LIBID_KEY\\1.0\\HELPDIR" "")
    check "its help folder is the installed folder ($got)" [ "${got#\\\\?\\}" = "$setup_inst" ]
    got=$(reg_value "$HELP_KEY" "Vantrel Quick Programmer")
    check "the help registration names the installed help file ($got)" \
        [ "$got" = "$setup_inst\\KNBootloader.chm" ]
    got=$(reg_value "$UNINSTALL_KEY" UninstallString)
    check "Apps and Features knows the uninstaller ($got)" [ "$got" = "\"$setup_inst\\Uninstall.exe\"" ]
}

setup_phase() {
    phase "the setup program"
    if ! command -v cpack > /dev/null 2>&1 || ! command -v makensis > /dev/null 2>&1; then
        left_out "setup program phase skipped: cpack or makensis (Debian package nsis) missing"
        return
    fi
    cpack_makes NSIS "$tmp/setup" "the setup program" || return
    local setup
    setup=$(ls "$tmp"/setup/KNBootloader-*-setup.exe 2> /dev/null | head -1)
    check "the setup program is KNBootloader-VERSION-setup.exe" [ -f "$setup" ]
    [ -f "$setup" ] || return
    export_software "$tmp/before-setup.reg" || fail "registry export before the install"
    check "a silent install (/S), knqp.exe put on the PATH (/PATH=ALL)" \
        timeout 180 wine "$setup" /S /PATH=ALL
    timeout 60 wineserver -w
    local file missing=
    for file in "${setup_files[@]}"; do
        [ -f "$setup_inst_unix/$file" ] || missing+=" $file"
    done
    check "every file is installed in $setup_inst${missing:+ (missing:$missing)}" [ -z "$missing" ]
    setup_rows_point_at_the_folder
    local entries
    entries=$(start_menu_entries)
    check "a Start-menu entry for the help" grep -q '/Vantrel Quick Programmer Help.lnk$' <<< "$entries"
    check "and one for the README" grep -q '/Vantrel Quick Programmer README.lnk$' <<< "$entries"
    local path
    path=$(system_path)
    check "the folder is on the system PATH ($path)" grep -qiF ";$setup_inst" <<< ";$path"
    check "where a console finds knqp.exe by its name" \
        grep -qx "knqp $version" <<< "$(timeout 60 wine cmd /c 'knqp --version' 2> /dev/null | tr -d '\r')"
    [ -n "$entries" ] || find "$WINEPREFIX/drive_c" -iname '*.lnk' | sed 's/^/    | /' 

    local described
    described=$(timeout 60 wine "$build/tests/wine/file_version.exe" "$setup_inst\\knqp.exe" | tr -d '\r')
    check "knqp.exe has its version resource" grep -qx "FileVersion=$version" <<< "$described"
    check "and is named knqp.exe there" grep -qx "OriginalFilename=knqp.exe" <<< "$described"
    check "its manifest runs it as invoker" grep -q 'level="asInvoker"' <<< "$described"
    described=$(timeout 60 wine "$build/tests/wine/file_version.exe" "$setup_inst\\KNBootloader.dll" | tr -d '\r')
    check "the DLL's version resource is as it was" \
        grep -qxF -e "FileVersion=1.0.0.4" <<< "$described"
    check "with its product version" grep -qxF "ProductVersion=7.51.0.1" <<< "$described"

    if start_desktop; then
        setup_on_desktop
        stop_desktop
    else
        fail "an X server (Xvfb) for the installed programs"
    fi

    # The user's own files stay; what the plug-in kept beside itself is the user's too.
    printf 'mine' > "$setup_inst_unix/my-board.hex"
    check "a silent uninstall (/S)" timeout 180 wine "$setup_inst\\Uninstall.exe" /S
    # The uninstaller goes on from a copy of itself.
    timeout 120 wineserver -w
    for key in "${class_keys[@]}" "$UNINSTALL_KEY"; do check "no $key after uninstalling" key_absent "$key"; done
    check "no help registration after uninstalling" \
        [ -z "$(reg_value "$HELP_KEY" "Vantrel Quick Programmer")" ]
    local left=
    for file in "${setup_files[@]}"; do
        [ -e "$setup_inst_unix/$file" ] && left+=" $file"
    done
    check "no installed file is left${left:+ (left:$left)}" [ -z "$left" ]
    check "no Start-menu entry is left" [ -z "$(start_menu_entries)" ]
    check "the folder is off the PATH again" \
        not_found_in ";$setup_inst" ";$(system_path)"
    check "the user's own file stays" [ "$(cat "$setup_inst_unix/my-board.hex" 2> /dev/null)" = mine ]
    # Every value and key the setup program and the plug-in made is gone again; only the parents
    # of the module key stay, as unregistration leaves them.
    if export_software "$tmp/after-setup.reg"; then
        local extra
        extra=$(diff "$tmp/before-setup.reg.txt" "$tmp/after-setup.reg.txt" |
                grep -v '^[0-9,]*[acd][0-9,]*$' |
                grep -vxF -e '> ' -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria]' \
                          -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria\KORVAN IDE]' \
                          -e '> [HKEY_LOCAL_MACHINE\Software\Delvoria\KORVAN IDE\ProcAbout]')
        check "the registry after uninstalling is the registry before installing" [ -z "$extra" ]
        [ -z "$extra" ] || printf '%s\n' "$extra" | head -40 | sed 's/^/    /'
    else
        fail "registry export after uninstalling"
    fi
}

setup_knqp() {  # knqp.exe of the installed folder; $status, $out, $err as run_knqp leaves them
    timeout 120 wine "$setup_inst\\knqp.exe" "$@" > "$tmp/knqp.out" 2> "$tmp/knqp.err"
    status=$? out=$(tr -d '\r' < "$tmp/knqp.out") err=$(tr -d '\r' < "$tmp/knqp.err")
}

# Help on the settings sheet of FOLDER's knqp.exe opens the viewer on the Communications topic
# of FOLDER's help file.
help_opens() {  # Windows folder, what opens the viewer, what shows the topic
    stand_in help 30
    WINEDEBUG=+htmlhelp timeout 120 wine "$1\\knqp.exe" -d KV176-32K settings \
        > "$tmp/knqp.out" 2> "$tmp/help.trace"
    stand_in_wait
    check "$2 ($stand_in_said)" grep -q "the help viewer shows" <<< "$stand_in_said"
    # The trace writes each backslash of the path twice.
    check "$3" grep -qF "navigate_url L\"mk:@MSITStore:${1//\\/\\\\}\\\\KNBootloader.chm::/communications.htm\"" \
        "$tmp/help.trace"
}

setup_on_desktop() {
    rm -f "$tmp/board1.state"
    start_board 1 || return
    setup_knqp -d KV176-32K -p COM1 program "$setup_inst\\sample.hex"
    expect_run "the installed knqp.exe programs over COM1 through the installed plug-in" 0 \
        "out:Programming Succeeded" "out:Verify OK: "
    stop_board 1

    help_opens "$setup_inst" "Help on the Communications page opens the viewer" \
        "with the topic of the registered help file"

    # A folder the user cannot write, as Program Files is: the choice is kept for the user.
    for n in 3; do start_board "$n" --firmware-version "$n.0.$n"; done
    chattr +i "$setup_inst_unix" 2> /dev/null
    if (: > "$setup_inst_unix/probe") 2> /dev/null; then
        rm -f "$setup_inst_unix/probe"
        left_out "read-only install folder skipped: chattr cannot make it read-only here"
    else
        stand_in choose-port 3 30
        setup_knqp -d KV176-32K settings
        stand_in_wait
        expect_run "in the read-only folder COM 3 is chosen on the Communications page" 0
        setup_knqp -d KV176-32K enable
        expect_run "and is still chosen in the next run" 0 "out:Vantrel Quick Programmer Version 3.0.3" \
            "err:using COM3"
        local kept
        kept=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/KNBootloader/KNBootLdrport.txt' | head -1)
        check "kept in the user's local application data folder (${kept#"$WINEPREFIX/"})" \
            [ "$(cat "$kept" 2> /dev/null)" = 2 ]
        # Where neither can be written, the choice is said to be lost, and where it was to go.
        local local_dir=${kept%/*}
        rm -f "$kept"
        chattr +i "$local_dir"
        stand_in choose-port 3 30
        setup_knqp -d KV176-32K settings
        stand_in_wait
        expect_run "a choice that cannot be kept is said in the output and on standard error" 0 \
            'out:The chosen port could not be kept: C:\users\' \
            'out:\AppData\Local\KNBootloader\KNBootLdrport.txt cannot be written' \
            'err:knqp: warning: The chosen port could not be kept: C:\users\'
        chattr -i "$local_dir"
    fi
    chattr -i "$setup_inst_unix" 2> /dev/null
    stop_board 3
}

if [ -n "${knqp_possible:-}" ]; then
    setup_phase
fi
