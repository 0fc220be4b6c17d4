#!/usr/bin/env bash
# scripts/run's demo without a display, from this build: it ends with velmora-cli
# scan's table of the lab's six simulated devices (two networks of three) and the
# path of the window's picture, and leaves no lab, namespace or process behind.
#   run_demo_lab_test.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) without root, which the lab needs.
set -u
top=$(realpath "$1")
build=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "skipped: the demo's lab needs root"; exit 77; }

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$top/scripts/run" --demo --build-dir "$build" >"$out" 2>&1
rc=$?
cat "$out"
echo "-- checks"
[ "$rc" -eq 0 ] || fail "scripts/run exited $rc"

# The last lines: the title, the table (a header and six rows), the picture's path.
expected="velmora-cli scan in the demo lab (two networks, three simulated devices each):
02-56-4C-00-00-00 198.18.0.2 lab0
02-56-4C-00-00-01 198.18.0.3 lab0
02-56-4C-00-00-02 198.18.0.4 lab0
02-56-4C-01-00-00 198.18.64.2 lab1
02-56-4C-01-00-01 198.18.64.3 lab1
02-56-4C-01-00-02 198.18.64.4 lab1"
got=$(tail -n 9 "$out" | head -n 8 | awk 'NR == 1 { print; next } NR > 2 { print $1, $2, $NF }')
[ "$got" = "$expected" ] || fail "the device table: $got"
header=$(tail -n 8 "$out" | head -n 1)
[[ "$header" == "MAC Address "*" IP Address "*" Network" ]] || fail "the table's header: $header"

last=$(tail -n 1 "$out")
shot=${last#"The window's picture: "}
[ "$shot" != "$last" ] || fail "the last line is not the picture's path: $last"
[ "$shot" = "$build/demo/velmora-window.png" ] || fail "the picture's path: $shot"
file -b "$shot" | grep -q '^PNG image data' || fail "no PNG picture at $shot"

# Nothing left: no lab, no namespace, no simulator or window of the demo's lab.
name=$(sed -n "s/^== a demo lab '\([A-Za-z0-9_]*\)'.*/\1/p" "$out")
if [ -z "$name" ]; then
    fail "the output names no demo lab"
else
    "$top/scripts/lab" list | grep -q "^${name}[[:space:]]" && fail "the lab '$name' is left"
    ip netns list | grep -q "^vlm-$name-" && fail "namespaces of '$name' are left"
    [ -e "/run/velmora-lab/$name" ] && fail "the lab's state folder is left"
    pgrep -f "velmora-lab/$name/" >/dev/null && fail "processes of the lab '$name' are left"
fi
[ "$status" -eq 0 ] && echo "run demo: six devices listed, the picture saved, the lab removed"
exit "$status"
