#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# The package route of the README and docs/first-run.md, followed literally from a clean
# clone, and what Debian's own tools leave to us. In a fresh Debian 12 (a debootstrap chroot of
# bookworm, the "build root"): `apt-get build-dep ./` and `dpkg-buildpackage -us -uc -b`, then
# the autopkgtest (debian/tests: the installed relayctl on the installed firmware), and
# lintian --pedantic on the packages. Then in a second fresh Debian 12 (the "install root"),
# with only the packages' declared dependencies: install; the files as installed (the menu
# entries and AppStream data through their validators, the man pages through man, the bash
# completion through bash); both programs started the way the menu starts them; the first run
# (avrdude from Debian flashing the package's firmware onto a blank simulated Uno, Quillet
# from the menu switching its relay 1); reinstall, remove and purge; then the previous
# release's single relay-control package, the upgrade from it, and purge again. After each
# purge nothing may be left that was not there before, and no service is ever enabled.
#
#   sudo bash scripts/package-test.sh
#
# Needs root (debootstrap, chroot, mounts), the Debian mirror and some minutes; not part of
# the CTest suite. The bare system and the previous release's package are cached in
# $PACKAGE_TEST_CACHE (default /var/cache/relay-package-test); delete it to start anew. The
# work folder, $PACKAGE_TEST_WORK (default /var/tmp/relay-package-test), is kept after a
# failure for a look inside, removed after a pass. The packages are built with
# DEB_BUILD_OPTIONS=nocheck unless PACKAGE_TEST_CHECK=1 (then debian/rules runs its quick
# subset of the tests): the whole suite is scripts/test.sh's, which CI runs first on the same
# tree. The clone is of the committed tree (HEAD).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build.sh
cache=${PACKAGE_TEST_CACHE:-/var/cache/relay-package-test}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=${PACKAGE_TEST_WORK:-/var/tmp/relay-package-test}
broot=$work/build-root
root=$work/install-root
tester=tester
settle_seconds=6 # the programs wait 3 s for the board; Quillet then asks it for its state
# The last tree that made the single relay-control package (1.0.0.1-1, with CPack): what the
# upgrade starts from.
previous_release=8b03c50
packages=(relay-control relay-control-desktop relay-control-tools relay-control-firmware)

[[ $(id -u) -eq 0 ]] || { echo "package-test: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

results=()
failed=0
check() { # check NAME COMMAND...: runs the command, records PASS or FAIL under NAME
    local name=$1
    shift
    echo "-- $name"
    if "$@"; then
        results+=("PASS  $name")
    else
        results+=("FAIL  $name")
        failed=1
    fi
}
finish() {
    local status=$1
    cleanup
    if ((status != 0)); then
        results+=("FAIL  the script stopped early (status $status), see above")
        failed=1
    fi
    echo
    echo "==== package test: $((SECONDS / 60)) min $((SECONDS % 60)) s ===="
    printf '%s\n' "${results[@]}"
    if ((failed)); then
        echo "==== FAIL: the roots are kept in $work ===="
        exit 1
    fi
    echo "==== PASS (${#results[@]} checks) ===="
    grep -q " $work/" /proc/mounts || rm -rf --one-file-system "$work"
    exit 0
}

# Processes started inside a root, ended by id on the way out, before the unmounts.
started=()
stop_started() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    started=()
}
# unmount_root ROOT: what mount_root mounted there, the innermost first.
unmount_root() {
    local m
    [[ -n $1 && $1 != / ]] || return 1
    for m in tmp/.X11-unix dev/pts dev proc; do
        if mountpoint -q "$1/$m"; then umount -l "$1/$m"; fi
    done
    return 0
}
cleanup() {
    stop_started
    unmount_root "$broot"
    unmount_root "$root"
}
trap 'finish $?' EXIT

# fresh_root ROOT: a bare Debian 12 there, with the mirror, and its proc, dev and dev/pts.
fresh_root() {
    local folder=$1
    [[ $folder == "$work"/* ]] || return 1
    unmount_root "$folder"
    rm -rf --one-file-system "$folder" # never into /dev or /proc: unmounted above
    mkdir -p "$folder" "$cache"
    if [[ ! -f $cache/bookworm-minbase.tar.gz ]]; then
        rm -rf --one-file-system "$work/debootstrap"
        debootstrap --variant=minbase bookworm "$work/debootstrap" "$mirror"
        tar -czf "$cache/bookworm-minbase.tar.gz.part" -C "$work/debootstrap" .
        mv "$cache/bookworm-minbase.tar.gz.part" "$cache/bookworm-minbase.tar.gz"
        rm -rf --one-file-system "$work/debootstrap"
    fi
    tar -xzf "$cache/bookworm-minbase.tar.gz" -C "$folder"
    printf '%s\n' "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
        "deb ${mirror%/debian}/debian-security bookworm-security main" >"$folder/etc/apt/sources.list"
    cp /etc/resolv.conf "$folder/etc/resolv.conf"
    # As Debian's build and test machines have it: no service that an install starts runs.
    printf '#!/bin/sh\nexit 101\n' >"$folder/usr/sbin/policy-rc.d"
    chmod 0755 "$folder/usr/sbin/policy-rc.d"
    mount -t proc proc "$folder/proc"
    mount --bind /dev "$folder/dev"
    mount --bind /dev/pts "$folder/dev/pts"
    in_chroot "$folder" apt-get update -q
}
in_chroot() { # in_chroot ROOT COMMAND...: as root there, in a clean environment
    local folder=$1
    shift
    chroot "$folder" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_root() { in_chroot "$root" "$@"; }

# On the host: debootstrap, lintian, autopkgtest; and, from a build of the tree, the simulated
# Uno with its bootloader and the emulator the programs are started against.
install_lists build board tests package-test
echo "== The simulated Uno and the emulator, built on the host"
[[ -f $(build_folder default)/CMakeCache.txt ]] || configure_build default
compile_build default uno-sim optiboot relay-emulator brenlow quillet
host_build=$(realpath "$(build_folder default)")
emulator=$host_build/bin/relay-emulator
uno_sim=$host_build/bin/uno-sim
bootloader=$host_build/simulator/optiboot/optiboot_atmega328.hex
[[ -x $uno_sim && -f $bootloader ]] || { echo "package-test: no uno-sim or bootloader in $host_build" >&2; exit 1; }

echo "== The build root: a fresh Debian 12 in $broot, a clean clone of this tree in it"
mkdir -p "$work"
fresh_root "$broot"
git clone -q --no-hardlinks "$PWD" "$broot/build/relay-control"
git -C "$broot/build/relay-control" log -1 --format='   at %h %s'
build_options=nocheck
[[ ${PACKAGE_TEST_CHECK:-0} == 1 ]] && build_options=
# The README's route, word for word, as root in the build root.
check "apt-get build-dep ./ installs the build dependencies" \
    in_chroot "$broot" sh -c 'cd /build/relay-control && apt-get build-dep -y -q ./'
check "dpkg-buildpackage -us -uc -b builds the packages" \
    in_chroot "$broot" sh -c "cd /build/relay-control && DEB_BUILD_OPTIONS='$build_options' dpkg-buildpackage -us -uc -b"
debs=()
for deb in "$broot"/build/*.deb; do
    [[ $deb == *-dbgsym_* ]] || debs+=("$deb")
done
changes=$(ls "$broot"/build/relay-control_*.changes)
echo "   built: $(basename -a "${debs[@]}" | tr '\n' ' ')"
((${#debs[@]} == ${#packages[@]})) || { echo "package-test: ${#packages[@]} packages expected" >&2; exit 1; }
cleaned() {
    in_chroot "$broot" sh -c 'cd /build/relay-control && dpkg-buildpackage -T clean >/dev/null' || return 1
    local left
    left=$(git -C "$broot/build/relay-control" status --porcelain --ignored)
    [[ -z $left ]] || { echo "$left"; return 1; }
}
check "debian/rules clean leaves the clone as it was" cleaned

# Every tag counts, informational and pedantic ones too; an override carries its reason.
lintian_clean() {
    local out rc=0
    out=$(lintian --pedantic -I --fail-on error,warning,info,pedantic "$changes" 2>&1) || rc=$?
    grep -v '^running with root privileges' <<<"$out" || true
    return $rc
}
check "lintian --pedantic -I finds nothing in any package" lintian_clean

autopkgtest_passes() {
    autopkgtest --no-built-binaries "$broot/build/relay-control" "${debs[@]}" -- chroot "$broot"
}
check "autopkgtest: the installed relayctl on the installed firmware images" autopkgtest_passes

echo "== The previous release, relay-control 1.0.0.1-1, built once from $previous_release"
previous_deb=$cache/relay-control-1.0.0.1-1-$previous_release.deb
if [[ ! -f $previous_deb ]]; then
    rm -rf "$broot/build/previous"
    mkdir -p "$broot/build/previous"
    git -C "$broot/build/relay-control" archive "$previous_release" | tar -x -C "$broot/build/previous"
    # shellcheck disable=SC2016 # expanded by the build root's shell
    in_chroot "$broot" sh -c 'cd /build/previous && cmake --preset package >/dev/null &&
        cmake --build --preset package >/dev/null && cd build-package && cpack -G DEB >/dev/null'
    cp "$broot"/build/previous/build-package/relay-control_1.0.0.1-1_*.deb "$previous_deb.part"
    mv "$previous_deb.part" "$previous_deb"
fi
unmount_root "$broot"

echo "== The install root: a fresh Debian 12 in $root"
fresh_root "$root"
# The validators, man and bash-completion come first, so that they count as the system the
# packages land on.
mapfile -t chroot_packages < <(package_list package-test-chroot)
in_root apt-get install -y -q --no-install-recommends "${chroot_packages[@]}" >/dev/null
in_root useradd --create-home --groups dialout $tester
in_root install -d -o $tester -g $tester -m 0700 /tmp/runtime-$tester
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$previous_deb" "$root/tmp/debs/"
new_debs=()
for deb in "${debs[@]}"; do new_debs+=("/tmp/debs/$(basename "$deb")"); done
version=$(dpkg-deb -f "${debs[0]}" Version)

# What the system holds, less what changes by itself: apt's and dpkg's records, caches, logs,
# the scratch folders and the test's own user's home.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp \
        -o -path ./run -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
        -o -path ./var/lib/dpkg -o -path ./home \) -prune -o -print | sort)
}
# nothing_left SNAPSHOT: once the dependencies are removed too, nothing came since that
# snapshot and stayed.
nothing_left() {
    local left
    in_root apt-get autoremove --purge -y -q >/dev/null
    left=$(comm -13 "$1" <(snapshot))
    [[ -z $left ]] && return 0
    echo "left behind:"
    echo "$left"
    return 1
}
# installed_at VERSION PACKAGE...: dpkg has each of them installed at that version.
installed_at() {
    local version=$1 p ok=0
    shift
    for p in "$@"; do
        # shellcheck disable=SC2016 # dpkg-query's own fields
        [[ $(in_root dpkg-query -W -f='${Status} ${Version}' "$p" 2>/dev/null) == "install ok installed $version" ]] ||
            { echo "$p is not installed at $version"; ok=1; }
    done
    return $ok
}
no_service_enabled() {
    local links
    links=$(find "$root/etc/systemd/system" "$root"/etc/rc[2-5].d -type l -newer "$work/before" 2>/dev/null)
    [[ -z $links ]] && return 0
    echo "enabled: $links"
    return 1
}
snapshot >"$work/before"

echo "== Installing the four packages with their dependencies only"
check "apt-get installs the four packages" \
    in_root apt-get install -y -q --no-install-recommends "${new_debs[@]}"
check "all four installed at $version" installed_at "$version" "${packages[@]}"
check "no service enabled" no_service_enabled
check "relay-control-tools pulls in no Qt Widgets, Gui or X" sh -c \
    "! chroot '$root' dpkg-query -W -f='\${Depends}' relay-control-tools | grep -Eiq 'widgets|gui|x11|xcb'"

echo "== The files as installed"
# shellcheck disable=SC2016 # expanded by the root's shell
check "desktop-file-validate on the installed entries" in_root sh -c \
    'out=$(desktop-file-validate /usr/share/applications/io.github.relaybench.*.desktop 2>&1); rc=$?; echo "$out"; [ $rc -eq 0 ] && [ -z "$out" ]'
check "appstreamcli validate on the installed metainfo" in_root \
    appstreamcli validate --no-net /usr/share/metainfo/io.github.relaybench.Brenlow.metainfo.xml \
    /usr/share/metainfo/io.github.relaybench.Quillet.metainfo.xml
# shellcheck disable=SC2016 # expanded by the root's shell
check "man shows every page, the launchers' pages the programs'" in_root sh -c '
    for p in brenlow quillet relayctl relay-mqtt; do
        man -P cat $p 2>/dev/null | grep -q "^NAME" || { echo "man $p shows no page"; exit 1; }
    done
    for p in brenlow quillet; do
        [ "$(man -P cat $p-desktop 2>/dev/null)" = "$(man -P cat $p 2>/dev/null)" ] || { echo "man $p-desktop is not $p'"'"'s page"; exit 1; }
    done'
# As bash-completion loads it on the first Tab after "relayctl sta".
# shellcheck disable=SC2016 # expanded by the root's bash
check "bash completes relayctl's commands from the installed completion" in_root bash -c '
    . /usr/share/bash-completion/bash_completion
    _completion_loader relayctl
    function=$(complete -p relayctl | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    COMP_WORDS=(relayctl sta); COMP_CWORD=1; COMP_LINE="relayctl sta"; COMP_POINT=12
    "$function" relayctl sta relayctl
    [ "${COMPREPLY[*]}" = status ] || { echo "completed: ${COMPREPLY[*]}"; exit 1; }'
for p in brenlow quillet relayctl relay-mqtt; do
    check "$p --version as installed" sh -c "chroot '$root' $p --version | grep -q '^$p [0-9]'"
done
check "the bridge's template unit is installed, and no instance of it enabled" sh -c \
    "test -f '$root/usr/lib/systemd/system/relay-mqtt@.service' && ! find '$root/etc/systemd' -name 'relay-mqtt@*' | grep -q ."
check "the firmware images are the three of the package" sh -c \
    "ls '$root/usr/share/relay-control/firmware' | tr '\n' ' ' | grep -qx 'relay-controller-115200.hex relay-controller-active-low.hex relay-controller.hex '"

# As an ordinary member of dialout, with the session a desktop would give the menu entry.
tester_env=(chroot "--userspec=$tester:$tester" --groups=dialout "$root" /usr/bin/env -i
    PATH=/usr/local/bin:/usr/bin:/bin "HOME=/home/$tester" "USER=$tester" LANG=C.UTF-8
    QT_QPA_PLATFORM=offscreen "XDG_RUNTIME_DIR=/tmp/runtime-$tester")
as_tester() { "${tester_env[@]}" "$@"; }
# start_as_tester LOG COMMAND...: in the background. Every step execs the next, so the id
# recorded in $last_pid ends up being the program's own process, to check and to end.
start_as_tester() {
    local log=$1
    shift
    (exec "${tester_env[@]}" "$@") >"$log" 2>&1 &
    last_pid=$!
    started+=("$last_pid")
}
install -m 0755 "$emulator" "$root/usr/local/bin/relay-emulator"
source scripts/lib/x_session.sh
build=$host_build # the click points of the windows (window_layout)

# start_from_menu PROGRAM LOG: runs the Exec line of the installed desktop entry, as the menu does.
start_from_menu() {
    local entry exec_line
    entry=$root/usr/share/applications/io.github.relaybench.${1^}.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
    start_as_tester "$2" sh -c "cd / && exec $exec_line"
}
# running_in PID PROGRAM FOLDER: that process is still the installed program, in that folder.
running_in() {
    local exe cwd
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || true
    cwd=$(readlink "/proc/$1/cwd" 2>/dev/null) || true
    [[ $exe == "$root/usr/bin/$2" && $cwd == "$root$3" ]] && return 0
    echo "process $1 is '${exe:-gone}' in '${cwd:-nowhere}', not $2 in $3"
    return 1
}

for p in brenlow quillet; do
    P=${p^}
    folder=/home/$tester/.config/$p
    echo "== $P from the menu"

    # First start: no folder, no setup file: the folder is made with the sample as the setup
    # file, and the program stays up, showing that there is no COM4 link there yet.
    start_from_menu $p "$work/$p-first.log"
    sleep 2
    check "$p first start makes $folder" test -d "$root$folder"
    check "$p first start puts the sample in place as ${P}Setup.dat" \
        cmp "$root/usr/share/relay-control/${P}Setup.sample.dat" "$root$folder/${P}Setup.dat"
    check "$p first start runs in $folder, waiting on its warning" running_in "$last_pid" $p "$folder"
    check "$p first start's warning shows the ln -s that links the board" grep -qF \
        "There is no COM4 link in $folder, and without one port 4 is /dev/ttyS3" "$work/$p-first.log"
    check "$p first start's warning names the command" grep -qF \
        "make the link: ln -s /dev/ttyACM0 $folder/COM4" "$work/$p-first.log"
    stop_started
    as_tester rm -rf "$folder"

    # With the sample setup file and the emulator as COM4 (line 1 of the sample) in the folder.
    as_tester mkdir -p "$folder"
    as_tester cp "/usr/share/relay-control/${P}Setup.sample.dat" "$folder/${P}Setup.dat"
    start_as_tester "$work/$p-emulator.log" sh -c "cd $folder && exec relay-emulator --link COM4"
    sleep 1
    start_from_menu $p "$work/$p-run.log"
    sleep $settle_seconds
    check "$p stays up with its setup file and the emulator" running_in "$last_pid" $p "$folder"
    check "$p opened the emulator's port" grep -q "port open" "$work/$p-emulator.log"
    if [[ $p == quillet ]]; then
        check "quillet asked the controller for its state" grep -q "received    STATUS" "$work/$p-emulator.log"
    fi
    stop_started
    echo "-- emulator log:"
    cat "$work/$p-emulator.log"
    echo "-- program output:"
    cat "$work/$p-run.log"
done

echo "== The README's first run: avrdude, the firmware onto a blank board, the window switching it"
# The board: a blank simulated Uno, its bootloader alone, on the host. Its port is handed to
# the user the way udev hands a USB board's to dialout.
as_root_host_log=$work/uno-sim.log
"$uno_sim" --bootloader "$bootloader" >"$as_root_host_log" 2>&1 &
started+=("$!")
device=
for _ in $(seq 100); do
    device=$(head -n 1 "$as_root_host_log" 2>/dev/null)
    [[ $device == /dev/* ]] && break
    sleep 0.1
done
check "the simulated Uno is up on a pty" test -c "$device"
chgrp dialout "$device" && chmod 0660 "$device"
check "apt-get installs avrdude" in_root apt-get install -y -q --no-install-recommends avrdude
flashed() {
    local out
    # The README's line, with the simulated board's port for /dev/ttyACM0.
    out=$(as_tester timeout 120 avrdude -c arduino -p atmega328p -P "$device" -b 115200 \
        -U flash:w:/usr/share/relay-control/firmware/relay-controller.hex:i 2>&1) || { echo "$out"; return 1; }
    grep -q "bytes of flash verified" <<<"$out" || { echo "$out"; return 1; }
}
check "avrdude flashes the package's relay-controller.hex with the documented line" flashed
board_answers() {
    # The README's check of a flashed board, from the package: every relay reported off.
    local out
    out=$(as_tester timeout 30 relayctl --port "$device" status 2>&1) || { echo "$out"; return 1; }
    echo "$out"
    [[ $(grep -c ' off$' <<<"$out") == 10 ]]
}
check "the flashed board answers STATUS, every relay off" board_answers
# As a fresh account has it: no folder yet (the runs above made one).
as_tester rm -rf "/home/$tester/.config/quillet"
as_tester mkdir -p "/home/$tester/.config/quillet"
as_tester ln -s "$device" "/home/$tester/.config/quillet/COM4"
# A private X server on the host, its socket shown to the chroot, for a window to click.
start_private_x "$work"
started+=("$xvfb")
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
tester_env+=(QT_QPA_PLATFORM=xcb "DISPLAY=$DISPLAY")
start_from_menu quillet "$work/quillet-board.log"
window=$(find_window "$last_pid" '^Quillet Control' 40) || window=
check "quillet's window opens on the flashed board" test -n "$window"
if [[ -n $window ]]; then
    sleep 1
    window_layout "$build"
    xdotool mousemove --window "$window" "${quillet_on_1%,*}" "${quillet_on_1#*,}" click 1
    for _ in $(seq 50); do grep -q "relay 1 on" "$as_root_host_log" && break; sleep 0.1; done
fi
check "ON 1 in the window drives relay 1's pin high on the board" grep -q "relay 1 on" "$as_root_host_log"
stop_started
echo "-- the simulated Uno's log:"
cat "$as_root_host_log"
echo "-- quillet's output:"
cat "$work/quillet-board.log"


nothing_running() {
    local proc ok=0
    for proc in /proc/[0-9]*; do
        [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] || continue
        echo "still running in the install root: ${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline")"
        ok=1
    done
    return $ok
}
check "every program ends when its process is ended" nothing_running
if mountpoint -q "$root/tmp/.X11-unix"; then umount -l "$root/tmp/.X11-unix"; fi
rm -f "$root/usr/local/bin/relay-emulator"

echo "== Reinstall, remove, purge"
check "apt-get install --reinstall" in_root apt-get install -y -q --reinstall "${new_debs[@]}"
# With the avrdude the first run installed. A package with no configuration files of its own
# is gone once removed; dpkg --purge then has nothing left to do, and says so.
check "apt-get remove" in_root apt-get remove -y -q "${packages[@]}" avrdude
check "dpkg --purge" in_root dpkg --purge "${packages[@]}" avrdude
check "dpkg no longer knows any of them" sh -c "! chroot '$root' dpkg-query -W ${packages[*]} >/dev/null 2>&1"
check "nothing left after the purge and the dependencies' autoremove" nothing_left "$work/before"

echo "== The upgrade from the single relay-control package of 1.0.0.1-1"
check "apt-get installs the previous relay-control" \
    in_root apt-get install -y -q --no-install-recommends "/tmp/debs/$(basename "$previous_deb")"
check "relay-control is installed at 1.0.0.1-1" installed_at 1.0.0.1-1 relay-control
check "apt-get upgrades it to the four packages" \
    in_root apt-get install -y -q --no-install-recommends "${new_debs[@]}"
check "all four installed at $version" installed_at "$version" "${packages[@]}"
every_file_there() {
    local p ok=0 path
    for p in "${packages[@]}"; do
        while read -r path; do
            [[ -e $root$path || -L $root$path ]] || { echo "$p: $path missing"; ok=1; }
        done < <(in_root dpkg -L "$p")
    done
    return $ok
}
check "every file of the four in place after the upgrade" every_file_there
check "quillet and relayctl run after the upgrade" sh -c \
    "chroot '$root' quillet --version | grep -q '^quillet ' && chroot '$root' relayctl --version | grep -q '^relayctl '"
check "no service enabled" no_service_enabled
check "apt-get purge after the upgrade" in_root apt-get purge -y -q "${packages[@]}"
check "nothing left after the upgrade's purge and the dependencies' autoremove" nothing_left "$work/before"
