#!/usr/bin/env bash
# Checks the Debian package that scripts/package made: its name, version and
# computed dependencies, exactly the files it should hold and nothing from the
# build tree, the desktop entry, AppStream metadata, icons, man pages (in step
# with --help), bash completion, firewalld service, the watch's systemd service
# (systemd-analyze verify, its exposure, installed but not enabled), and lintian.
#   check_package.sh DEB VERSION SOURCE_DIR BUILD_DIR
set -u
deb=$1
version=$2
top=$3
build=$4
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }
[ "$(basename "$deb")" = "velmora_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmora ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), want $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
# Computed by dpkg-shlibdeps, with versions.
for lib in libc6 libstdc++6 libqt6widgets6 libqt6core6 libnftables1 libsystemd0; do
    grep -Eq "(^|, )${lib//+/\\+}( \(>= [^)]+\))?(,|$)" <<<"$(field Depends)" || fail "Depends lacks $lib: $(field Depends)"
done

# Exactly these files, nothing else (no simulator, no tests, no build tree).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/files"
sort >"$work/expected" <<'LIST'
/etc/default/velmora-watch
/usr/bin/velmora
/usr/bin/velmora-cli
/usr/lib/firewalld/services/velmora.xml
/usr/lib/systemd/system/velmora-watch.service
/usr/share/applications/velmora.desktop
/usr/share/bash-completion/completions/velmora-cli
/usr/share/doc/velmora/changelog.gz
/usr/share/doc/velmora/copyright
/usr/share/icons/hicolor/128x128/apps/velmora.png
/usr/share/icons/hicolor/256x256/apps/velmora.png
/usr/share/icons/hicolor/scalable/apps/velmora.svg
/usr/share/man/man1/velmora-cli.1.gz
/usr/share/man/man1/velmora.1.gz
/usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml
LIST
diff -u "$work/expected" "$work/files" >"$work/diff" || fail "files differ from the list: $(cat "$work/diff")"
# cmake --install puts the same files in the same places.
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
(cd "$work/installed" && find . ! -type d | sed 's|^\.||' | sort) >"$work/installed-files"
diff -u "$work/expected" "$work/installed-files" >"$work/diff" ||
    fail "cmake --install differs from the package: $(cat "$work/diff")"
dpkg-deb -c "$deb" | awk '{ print $1, $2 }' | grep -v '^[-d]rw[-x]r-[-x]r-[-x] root/root$' &&
    fail "a file that is not root's or has other rights (setuid, writable by others)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for dir in "$top" "$build"; do
    grep -rlF "$dir" "$root" && fail "a build-tree path ($dir) in the package"
done
for program in velmora velmora-cli; do
    file -b "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
if command -v getcap >/dev/null; then
    [ -z "$(getcap -r "$root" 2>/dev/null)" ] || fail "a file capability: $(getcap -r "$root")"
fi

# Desktop entry, AppStream metadata, icons.
desktop-file-validate "$root/usr/share/applications/velmora.desktop" | grep -v '^.*: hint: ' &&
    fail "desktop-file-validate"
grep -qx 'Categories=Network;Utility;' "$root/usr/share/applications/velmora.desktop" || fail "categories"
appstreamcli validate --no-net "$root/usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml" >"$work/as" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/as")"
grep -q '<image>.*window.png</image>' "$root/usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml" ||
    fail "no screenshot of the window"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml" ||
    fail "AppStream release is not $version"
file -b "$root/usr/share/icons/hicolor/128x128/apps/velmora.png" | grep -q 'PNG image data, 128 x 128' ||
    fail "128 px icon"
file -b "$root/usr/share/icons/hicolor/scalable/apps/velmora.svg" | grep -q 'SVG' || fail "SVG icon"

# Man pages: they render, and say what --help says.
manText() { MANWIDTH=2000 man -l "$1" 2>/dev/null | sed 's/\xe2\x80\x90//g'; }
cliMan=$(manText "$root/usr/share/man/man1/velmora-cli.1.gz")
appMan=$(manText "$root/usr/share/man/man1/velmora.1.gz")
{ [ -n "$cliMan" ] && [ -n "$appMan" ]; } || fail "man pages do not render"
cli="$root/usr/bin/velmora-cli"
commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
grep -qx doctor <<<"$commands" || fail "velmora-cli --help lists no doctor"
for command in $commands; do
    grep -q "Command $command:" <<<"$cliMan" || fail "velmora-cli(1) lacks the command $command"
    for option in $("$cli" "$command" --help | grep -oE '^ +-[-a-z,]+' | tr ',' ' '); do
        grep -qe "$option" <<<"$cliMan" || fail "velmora-cli(1) lacks $command $option"
    done
done
for text in "firewall-cmd --permanent --add-service=velmora" "ufw allow proto udp from any port 7010" \
    "udp sport 7010" "net.ipv4.ping_group_range" "nft insert rule" "--mask" "0050.c28e.163b" \
    "EXIT STATUS" "the scan differs from the saved one"; do
    grep -qF -- "$text" <<<"$cliMan" || fail "velmora-cli(1) does not say: $text"
done
# What doctor prints, not what it once did.
for text in "nft add rule" "whatever the answer"; do
    grep -qF -- "$text" <<<"$cliMan$appMan" && fail "the man pages still say: $text"
done
grep -qF "velmora-cli doctor" <<<"$appMan" || fail "velmora(1) does not point to velmora-cli doctor"
grep -qF "$version" <<<"$cliMan" || fail "velmora-cli(1) is not of version $version"

# Bash completion: commands, a command's options.
bash -n "$root/usr/share/bash-completion/completions/velmora-cli" || fail "completion syntax"
complete() {
    bash -c '. /usr/share/bash-completion/bash_completion; . "$1"; shift
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _velmora_cli; echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/velmora-cli" "$@"
}
[ "$(complete velmora-cli s)" = "scan set-ip" ] || fail "completion of 's': $(complete velmora-cli s)"
[ "$(complete velmora-cli d)" = "doctor" ] || fail "completion of 'd': $(complete velmora-cli d)"
[ "$(complete velmora-cli set-ip --a)" = "--adapter" ] || fail "completion of set-ip --a"
[ "$(complete velmora-cli scan --)" = "--wait --json --csv --compare --report --verbose --help --help-all" ] ||
    fail "completion of scan --: $(complete velmora-cli scan --)"
# Every option that a command's --help names is completed after that command.
for command in $("$cli" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
    offered=" $(complete velmora-cli "$command" --) "
    for option in $("$cli" "$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        [[ "$offered" == *" $option "* ]] || fail "completion of $command lacks $option"
    done
done

# The firewalld service lets in UDP from source port 7010.
service="$root/usr/lib/firewalld/services/velmora.xml"
{ [ "$(grep -c '<source-port' "$service")" = 1 ] &&
    grep -q '<source-port protocol="udp" port="7010"/>' "$service" &&
    [ "$(grep -c '<port' "$service")" = 0 ]; } || fail "firewalld service: $(cat "$service")"

# The watch's service: systemd accepts it (against the machine's own units, with the
# package's program and man page in a root of its own), it stays well confined, its
# settings are a conffile, and nothing enables or starts it.
unit=velmora-watch.service
verifyRoot="$work/verify-root"
mkdir -p "$verifyRoot/usr/lib/systemd" "$verifyRoot/usr/bin" "$verifyRoot/usr/share/man/man1"
cp -a /usr/lib/systemd/system "$verifyRoot/usr/lib/systemd/"
cp "$root/usr/lib/systemd/system/$unit" "$verifyRoot/usr/lib/systemd/system/"
cp "$root/usr/bin/velmora-cli" "$verifyRoot/usr/bin/"
cp "$root/usr/share/man/man1/velmora-cli.1.gz" "$verifyRoot/usr/share/man/man1/"
MANPATH="$verifyRoot/usr/share/man" systemd-analyze verify --root="$verifyRoot" "$unit" >"$work/verify" 2>&1 ||
    fail "systemd-analyze verify $unit: $(cat "$work/verify")"
[ -s "$work/verify" ] && fail "systemd-analyze verify $unit says: $(cat "$work/verify")"
systemd-analyze security --offline=yes --root="$verifyRoot" --threshold=20 "$unit" >"$work/security" 2>&1 ||
    fail "$unit is exposed: $(tail -n 3 "$work/security")"
for line in Type=notify WatchdogSec=30 Restart=on-failure RestartPreventExitStatus=2 DynamicUser=yes \
    StateDirectory=velmora NoNewPrivileges=yes ProtectSystem=strict CapabilityBoundingSet= \
    "ExecStart=/usr/bin/velmora-cli watch --settings /etc/default/velmora-watch"; do
    grep -qxF -- "$line" "$root/usr/lib/systemd/system/$unit" || fail "$unit lacks $line"
done
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/default/velmora-watch ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in preinst postinst prerm postrm; do
    [ -e "$work/control/$script" ] && fail "a $script script: the package enables or starts nothing"
done

# The package's documents; the changelog's latest entry is this version.
zcat "$root/usr/share/doc/velmora/changelog.gz" | head -n 1 | grep -q "^velmora ($version) " ||
    fail "changelog is not of version $version"

# lintian: no error, no warning.
lintian --fail-on none "$deb" 2>/dev/null >"$work/lintian"
grep -E '^[EW]: ' "$work/lintian" && fail "lintian"

[ $status -eq 0 ] && echo "package ok: $deb"
exit $status
