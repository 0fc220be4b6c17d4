#!/usr/bin/env bash
# The Windows zip and setup that scripts/package-windows makes from this build,
# and the setup run under Wine (scripts/wine-run: never in the machine's own
# network namespace) in a scratch prefix: a silent install puts both programs
# (velmora.exe whenever the tree has app/win32), the Start menu shortcut, the
# uninstaller and its uninstall entry in place; the installed velmora-cli.exe
# runs; the silent uninstall removes all of it.
#   check_setup.sh SOURCE_DIR WINDOWS_BUILD_DIR VERSION
# Exit 77 (skipped) without root, which the private network namespace needs.
set -u
top=$(realpath "$1")
build=$(realpath "$2")
version=$3
[ "$(id -u)" -eq 0 ] || { echo "skipped: Wine runs only in a private network namespace (root)"; exit 77; }
run="$top/scripts/wine-run"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
# shellcheck disable=SC2317 # run by the EXIT trap; shellcheck 0.9 calls it unreachable when a script ends in exit
cleanup() {
    "$run" --stop
    rm -rf "$work"
}
trap cleanup EXIT

# The last two lines: the zip, then the setup.
"$top/scripts/package-windows" --build-dir "$build" --out "$work/dist" >"$work/out" ||
    { cat "$work/out"; echo "FAIL: scripts/package-windows"; exit 1; }
zip=$(tail -n 2 "$work/out" | head -n 1)
setup=$(tail -n 1 "$work/out")
[ "$zip" = "$work/dist/velmora-$version-win64.zip" ] || fail "zip line: $zip"
[ "$setup" = "$work/dist/velmora-setup-$version.exe" ] || fail "setup line: $setup"
[ -f "$setup" ] || { echo "FAIL: no setup at $setup"; exit 1; }

programs=(velmora-cli.exe)
[ -d "$top/app/win32" ] && programs=(velmora.exe velmora-cli.exe)
printf '%s\n' "${programs[@]}" README-windows.txt | sort >"$work/expected"
cmake -E tar tf "$zip" | sort >"$work/zipped"
diff -u "$work/expected" "$work/zipped" >"$work/diff" || fail "the zip holds other files: $(cat "$work/diff")"

# A scratch prefix: a copy of the build's, when it has started once, else a first start.
if [ -f "$build/wineprefix/system.reg" ]; then
    cp -a "$build/wineprefix" "$WINEPREFIX"
else
    "$run" --boot
fi
installed="$WINEPREFIX/drive_c/Program Files/Velmora"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora]'
# The setup's and uninstaller's processes, and then the server, which writes the
# registry out as it ends.
settle() { wineserver -w; }

"$run" "$setup" /S || fail "the setup /S exited $?"
settle
for file in "${programs[@]}" uninstall.exe README-windows.txt; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
done
if [ -d "$top/app/win32" ]; then
    [ -f "$shortcut" ] || fail "no Start menu shortcut"
fi
grep -A 20 -F "$key" "$WINEPREFIX/system.reg" | sed '/^$/q' >"$work/entry"
for value in '"DisplayName"="Velmora"' "\"DisplayVersion\"=\"$version\"" \
    '"UninstallString"="\"C:\\Program Files\\Velmora\\uninstall.exe\""' \
    '"QuietUninstallString"="\"C:\\Program Files\\Velmora\\uninstall.exe\" /S"'; do
    grep -qxF "$value" "$work/entry" || fail "the uninstall entry lacks $value: $(cat "$work/entry")"
done

out=$("$run" "$installed/velmora-cli.exe" --version | tr -d '\r')
[ "$out" = "velmora-cli $version" ] || fail "installed velmora-cli.exe --version: $out"
settle

"$run" "$installed/uninstall.exe" /S || fail "uninstall.exe /S exited $?"
settle
[ -e "$installed" ] && fail "left after the uninstall: $(ls -A "$installed")"
[ -e "$shortcut" ] && fail "the shortcut is left after the uninstall"
grep -qF "$key" "$WINEPREFIX/system.reg" && fail "the uninstall entry is left after the uninstall"

[ $status -eq 0 ] && echo "setup: ${programs[*]}, shortcut, uninstall entry installed silently; velmora-cli.exe ran; all removed"
exit $status
