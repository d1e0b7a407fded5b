# The zip as a user follows docs/README-windows.txt with it: unpacked into C:\, the DLL
# registered where it lies, Help opened from the settings pages without any help registration;
# the help scripts register and take back the help file; without a help file, a box says so.
# Sourced by run.sh after setup.sh, whose helpers (reg_value, setup_files, cpack_makes,
# help_opens) it uses.

zip_phase() {
    phase "the zip as the README has it"
    cpack_makes ZIP "$tmp/zip" "the zip" || return
    local zip name
    zip=$(ls "$tmp"/zip/KNBootloader-*.zip 2> /dev/null | head -1)
    name=$(basename "$zip" .zip)
    # The folder the README names, from the README inside the zip.
    local readme_folder
    readme_folder=$(python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
text = z.read(sys.argv[2] + "/README-windows.txt").decode()
import re
print(re.search(r"cd /d (C:\\\S+)", text).group(1))' "$zip" "$name" 2> /dev/null)
    check "the README names the zip's folder ($readme_folder)" [ "$readme_folder" = "C:\\$name" ]
    local listed missing= file
    listed=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
    for file in "${setup_files[@]}"; do
        [ "$file" = Uninstall.exe ] && continue
        grep -qxF "$name/$file" <<< "$listed" || missing+=" $file"
    done
    check "the zip holds the programs, help, schema, licence and notices${missing:+ (missing:$missing)}" \
        [ -z "$missing" ]
    python3 -m zipfile -e "$zip" "$WINEPREFIX/drive_c/" || fail "the zip unpacks"
    local folder="C:\\$name" folder_unix="$WINEPREFIX/drive_c/$name"
    check "regsvr32 registers the DLL of the unpacked folder" quietly w regsvr32 /s "$folder\\KNBootloader.dll"

    if start_desktop; then
        help_opens "$folder" "with no help registered, Help opens the viewer" \
            "on the topic of the help file beside the DLL"

        mv "$folder_unix/KNBootloader.chm" "$tmp/help.away"
        stand_in help 30
        timeout 120 wine "$folder\\knqp.exe" -d KV176-32K settings > "$tmp/knqp.out" 2>&1
        stand_in_wait
        check "without a help file, a box says so ($stand_in_said)" grep -qF \
            "box: The help file KNBootloader.chm was not found: no help file is registered, and there is none in $folder, the folder of KNBootloader.dll." \
            <<< "$stand_in_said"
        mv "$tmp/help.away" "$folder_unix/KNBootloader.chm"
        stop_desktop
    else
        fail "an X server (Xvfb) for Help"
    fi

    check "register-help.cmd runs" quietly timeout 60 wine cmd /c "$folder\\register-help.cmd"
    local got
    got=$(reg_value "$HELP_KEY" "Vantrel Quick Programmer")
    check "it registers the help file of its folder ($got)" [ "$got" = "$folder\\KNBootloader.chm" ]
    check "and makes no WOW6432Node key on 32-bit Windows" key_absent 'HKEY_LOCAL_MACHINE\Software\WOW6432Node'
    check "unregister-help.cmd runs" quietly timeout 60 wine cmd /c "$folder\\unregister-help.cmd"
    check "it takes the registration back" [ -z "$(reg_value "$HELP_KEY" "Vantrel Quick Programmer")" ]
    check "regsvr32 /u unregisters the DLL" quietly w regsvr32 /s /u "$folder\\KNBootloader.dll"
}

if [ -n "${knqp_possible:-}" ] && command -v cpack > /dev/null 2>&1; then
    zip_phase
fi
