#!/bin/sh
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# check-install.sh CMAKE BUILD_DIR BRENLOW_VERSION QUILLET_VERSION RELAYCTL_VERSION RELAY_MQTT_VERSION
#
# Installs the build into a folder of its own, laid out under /usr as the Debian package lays
# it, and checks what a desktop reads there: every file in its place and nothing else, icons
# of the size their folder promises, menu entries and AppStream data that the freedesktop
# validators accept, man pages that groff reads without a warning, the sample setup files and the firmware images where the programs and their users
# look, relayctl with its page and a bash completion that completes, launchers that make the
# per-user setup folder, put the sample there on a first start and find their program from
# wherever they are started, and man pages that name the folders of the prefix installed to
# (/usr, and /usr/local as `cmake --install` has it). Ends with 77 (skipped) when a validator
# is missing and everything
# else passed.
set -u
cmake=$1
build=$2
brenlow_version=$3
quillet_version=$4
relayctl_version=$5
relay_mqtt_version=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! DESTDIR=$work/dest "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
usr=$work/dest/usr
cp "$build/install_manifest.txt" "$work/manifest" # the next install writes its own
if ! DESTDIR=$work/local "$cmake" --install "$build" --prefix /usr/local >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install --prefix /usr/local"
    exit 1
fi
local_usr=$work/local/usr/local

failures=0
missing_tools=""
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
have() {
    command -v "$1" >/dev/null 2>&1 || {
        case " $missing_tools " in *" $1 "*) ;; *) missing_tools="$missing_tools $1" ;; esac
        return 1
    }
}

# Width and height from a PNG's header chunk; the icons are far below 65536 pixels a side.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}

# The value of key $2 in the [Desktop Entry] group of file $1.
desktop_value() {
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1" | head -n 1
}

expected=$work/expected
: >"$expected"
expect() {
    for f in "$@"; do echo "$f" >>"$expected"; done
}

check_program() {
    program=$1 id=$2 version=$3 setup=$4
    desktop=$usr/share/applications/$id.desktop
    metainfo=$usr/share/metainfo/$id.metainfo.xml
    manpage=$usr/share/man/man1/$program.1

    expect "bin/$program" "bin/$program-desktop" "share/applications/$id.desktop" \
        "share/metainfo/$id.metainfo.xml" "share/man/man1/$program.1" \
        "share/man/man1/$program-desktop.1" \
        "share/icons/hicolor/scalable/apps/$program.svg" \
        "share/relay-control/$setup.sample.dat"

    for f in bin/$program bin/$program-desktop; do
        [ -x "$usr/$f" ] || fail "$f is not an installed program"
    done
    for size in 16 32 48 64 128 256; do
        icon=share/icons/hicolor/${size}x$size/apps/$program.png
        expect "$icon"
        if [ ! -f "$usr/$icon" ]; then
            fail "$icon is missing"
        elif [ "$(png_size "$usr/$icon")" != "${size}x$size" ]; then
            fail "$icon is $(png_size "$usr/$icon"), not ${size}x$size"
        fi
    done
    grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$program.svg" 2>/dev/null ||
        fail "scalable/apps/$program.svg is missing or no SVG"

    if [ -f "$desktop" ]; then
        exec_program=$(desktop_value "$desktop" Exec | cut -d' ' -f1)
        [ -x "$usr/bin/$exec_program" ] || fail "$id.desktop starts '$exec_program', not an installed program"
        [ "$(desktop_value "$desktop" Icon)" = "$program" ] || fail "$id.desktop names another icon than $program"
        if have desktop-file-validate; then
            # Hints count too: a menu files an entry without a main category under "Other".
            if ! report=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$report" ]; then
                fail "desktop-file-validate $id.desktop: $report"
            fi
        fi
    else
        fail "share/applications/$id.desktop is missing"
    fi

    if [ -f "$metainfo" ]; then
        grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
            fail "$id.metainfo.xml does not launch $id.desktop"
        grep -q "<release version=\"$version\"" "$metainfo" ||
            fail "$id.metainfo.xml has no release $version"
        if have appstreamcli; then
            report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
                fail "appstreamcli validate $id.metainfo.xml: $report"
        fi
    else
        fail "share/metainfo/$id.metainfo.xml is missing"
    fi

    if [ ! -f "$manpage" ]; then
        fail "share/man/man1/$program.1 is missing"
    else
        cat "$manpage" | grep -q "^\.TH .* \"$program $version\"" ||
            fail "$program.1 is not the page of $program $version"
        if have groff; then
            report=$(cat "$manpage" | groff -man -ww -z 2>&1)
            [ -z "$report" ] || fail "groff warns on $program.1: $report"
        fi
    fi
    [ "$(cat "$usr/share/man/man1/$program-desktop.1" 2>/dev/null)" = ".so man1/$program.1" ] ||
        fail "$program-desktop.1 does not point to $program.1"

    # The page names the sample, and the firmware, where this prefix has them.
    for page_path in /usr/share/relay-control/$setup.sample.dat /usr/share/relay-control/firmware/; do
        cat "$manpage" 2>/dev/null | sed 's/\\-/-/g' | grep -q "$page_path" ||
            fail "$program.1 does not name $page_path"
    done
    cat "$local_usr/share/man/man1/$program.1" 2>/dev/null | sed 's/\\-/-/g' |
        grep -q "/usr/local/share/relay-control/$setup.sample.dat" ||
        fail "$program.1 installed to /usr/local does not name /usr/local/share/relay-control/$setup.sample.dat"

    # A first start puts the sample in place as the setup file; anything of that name already
    # there stays, and --version alone leaves the folder as it was. The launcher, with a
    # stand-in for its program beside it that shows where it ran and what it found.
    stand_in=$work/stand-in
    rm -rf "$stand_in"
    mkdir -p "$stand_in/bin" "$stand_in/share/relay-control"
    cp "$usr/bin/$program-desktop" "$stand_in/bin/"
    cp "$usr/share/relay-control/$setup.sample.dat" "$stand_in/share/relay-control/"
    cat >"$stand_in/bin/$program" <<EOF
#!/bin/sh
head -n 1 $setup.dat | tr -d '\r'
EOF
    chmod +x "$stand_in/bin/$program"
    config=$stand_in/config/$program
    out=$(XDG_CONFIG_HOME=$stand_in/config "$stand_in/bin/$program-desktop" --version 2>/dev/null)
    [ ! -e "$config/$setup.dat" ] || fail "$program-desktop --version made $setup.dat"
    out=$(XDG_CONFIG_HOME=$stand_in/config "$stand_in/bin/$program-desktop" 2>"$work/launcher.err")
    cmp -s "$config/$setup.dat" "$usr/share/relay-control/$setup.sample.dat" ||
        fail "$program-desktop's first start did not put the sample in $config/$setup.dat"
    [ "$out" = 4 ] || fail "$program-desktop's program did not read the sample as its setup file: '$out'"
    grep -q "$config/$setup.dat made from the sample" "$work/launcher.err" ||
        fail "$program-desktop did not say that it made $setup.dat: $(cat "$work/launcher.err")"
    echo 7 >"$config/$setup.dat"
    out=$(XDG_CONFIG_HOME=$stand_in/config "$stand_in/bin/$program-desktop" 2>/dev/null)
    [ "$out" = 7 ] || fail "$program-desktop replaced the user's $setup.dat"
    rm "$config/$setup.dat"
    ln -s /nonexistent "$config/$setup.dat"
    XDG_CONFIG_HOME=$stand_in/config "$stand_in/bin/$program-desktop" >/dev/null 2>&1
    [ "$(readlink "$config/$setup.dat")" = /nonexistent ] || fail "$program-desktop replaced a broken link $setup.dat"

    # The launcher finds its program next to itself even when started by a relative path,
    # and makes the setup folder where the base directory rules put it.
    while read -r xdg folder; do
        [ "$xdg" = - ] && xdg=
        rm -rf "${work:?}/home" "${work:?}/config" "${usr:?}/relative"
        out=$(cd "$usr" && HOME=$work/home XDG_CONFIG_HOME=$xdg "bin/$program-desktop" --version 2>&1)
        [ "$out" = "$program $version" ] ||
            fail "$program-desktop with XDG_CONFIG_HOME='$xdg' printed '$out', not '$program $version'"
        [ -d "$work/$folder" ] || fail "$program-desktop with XDG_CONFIG_HOME='$xdg' made no folder $folder"
        [ ! -e "$usr/relative" ] || fail "$program-desktop took the relative XDG_CONFIG_HOME"
    done <<EOF
$work/config  config/$program
-             home/.config/$program
relative      home/.config/$program
EOF
}

check_program brenlow io.github.relaybench.Brenlow "$brenlow_version" BrenlowSetup
check_program quillet io.github.relaybench.Quillet "$quillet_version" QuilletSetup

# The board's firmware images, when the build made them (the package's build must).
if [ -f "$build/firmware/relay-controller.hex" ]; then
    for image in relay-controller relay-controller-115200 relay-controller-active-low; do
        expect share/relay-control/firmware/$image.hex
        cmp -s "$build/firmware/$image.hex" "$usr/share/relay-control/firmware/$image.hex" ||
            fail "share/relay-control/firmware/$image.hex is not the build's $image.hex"
    done
fi

# relayctl: no menu entry, no launcher; its page and its completion.
expect bin/relayctl share/man/man1/relayctl.1 share/bash-completion/completions/relayctl
# relayctl on Qt, where the installed relayctl finds it: --version is its to print (below).
qt_module=$(cd "$build" && find lib* -path '*/relay-control/relayctl-qt.so' 2>/dev/null | head -n 1)
[ -n "$qt_module" ] || fail "the build made no relayctl-qt.so"
expect "$qt_module"
# Its --broker module, when the build made it, where the installed relayctl finds it: a broker
# that refuses the connection is the module's own exit, 6, not the unloadable module's 2.
module=$(cd "$build" && find lib* -path '*/relay-control/relayctl-broker.so' 2>/dev/null | head -n 1)
if [ -n "$module" ]; then
    expect "$module"
    for tree in "$usr" "$local_usr"; do
        "$tree/bin/relayctl" --broker mqtt://127.0.0.1:1 --id check status >/dev/null 2>"$work/broker.log"
        rc=$?
        [ $rc = 6 ] || fail "$tree/bin/relayctl --broker exited $rc, not 6: $(cat "$work/broker.log")"
    done
fi
out=$("$usr/bin/relayctl" --version 2>&1)
[ "$out" = "relayctl $relayctl_version" ] || fail "relayctl --version printed '$out', not 'relayctl $relayctl_version'"
cat "$usr/share/man/man1/relayctl.1" 2>/dev/null | grep -q "^\.TH .* \"relayctl $relayctl_version\"" ||
    fail "relayctl.1 is not the page of relayctl $relayctl_version"
if have groff; then
    report=$(cat "$usr/share/man/man1/relayctl.1" | groff -man -ww -z 2>&1)
    [ -z "$report" ] || fail "groff warns on relayctl.1: $report"
fi
if have bash; then
    # The completion as bash calls it: the words so far, the last one being completed.
    printf '4\r\n9600\r\nPump\r\nFan Heater\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n' >"$work/QuilletSetup.dat"
    while IFS='|' read -r line want; do
        # It asks the relayctl it completes for the setup file's names: the installed one.
        # shellcheck disable=SC2086 # the words of the line, one argument each
        got=$(cd "$work" && PATH="$usr/bin:$PATH" bash -c '. "$1" && shift && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) &&
            _relayctl && complete -p relayctl >/dev/null && echo "${COMPREPLY[*]}"' sh \
            "$usr/share/bash-completion/completions/relayctl" $line "" 2>&1)
        [ "$got" = "$want" ] || fail "relayctl's completion of '$line' gave '$got', not '$want'"
    done <<EOF
relayctl|status is-on on off toggle all-off pulse reset list names
relayctl --setup QuilletSetup.dat off|1 2 3 4 5 6 7 8 9 10 all Pump Fan\\ Heater
relayctl pulse 3|
EOF
fi

# relay-mqtt, when the build made it: its page and its systemd template unit (not enabled: no
# link to it is installed).
if [ -x "$build/bin/relay-mqtt" ]; then
    expect bin/relay-mqtt share/man/man1/relay-mqtt.1 lib/systemd/system/relay-mqtt@.service
    out=$("$usr/bin/relay-mqtt" --version 2>&1)
    [ "$out" = "relay-mqtt $relay_mqtt_version" ] ||
        fail "relay-mqtt --version printed '$out', not 'relay-mqtt $relay_mqtt_version'"
    cat "$usr/share/man/man1/relay-mqtt.1" 2>/dev/null | grep -q "^\.TH .* \"relay-mqtt $relay_mqtt_version\"" ||
        fail "relay-mqtt.1 is not the page of relay-mqtt $relay_mqtt_version"
    if have groff; then
        report=$(cat "$usr/share/man/man1/relay-mqtt.1" | groff -man -ww -z 2>&1)
        [ -z "$report" ] || fail "groff warns on relay-mqtt.1: $report"
    fi
fi

sort -o "$expected" "$expected"
(cd "$usr" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed"
extra=$(comm -13 "$expected" "$work/installed")
[ -z "$extra" ] || fail "installed beyond the package's files: $extra"
absent=$(comm -23 "$expected" "$work/installed")
[ -z "$absent" ] || fail "not installed: $absent"
[ -z "$(find "$work/dest" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "installed outside the prefix"

# The uninstall takes back every file and the project's own data folder; only the empty
# standard folders of the prefix may stay.
if DESTDIR=$work/dest "$cmake" -DMANIFEST="$work/manifest" \
    -P "$(dirname "$0")/uninstall.cmake" >"$work/uninstall.log" 2>&1; then
    left=$(find "$work/dest" ! -type d)
    [ -z "$left" ] || fail "left behind by the uninstall: $left"
    [ ! -e "$usr/share/relay-control" ] || fail "the uninstall left share/relay-control"
else
    cat "$work/uninstall.log"
    fail "the uninstall failed"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
if [ -n "$missing_tools" ]; then
    echo "SKIPPED: not installed:$missing_tools (Debian: desktop-file-utils, appstream, groff-base);" \
        "every other check passed"
    exit 77
fi
echo "installed files: all checks passed"
