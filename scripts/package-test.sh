#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Builds the Debian package and tries it on a fresh Debian 12: installs it into a debootstrap
# chroot of bookworm with only its declared dependencies, checks that the files are where the
# desktop looks for them and pass the freedesktop validators, starts each program the way the
# menu does (headless, against the controller emulator on a pty inside the chroot), checks
# --help and --version, then follows the README's "First run on a bench PC" as a new user
# would: avrdude from Debian, the package's firmware image flashed with the documented line
# onto a blank simulated Uno (uno-sim with its bootloader, on the host, its port handed to
# the user as a USB board's would be), the board's answer checked, the port linked, Quillet
# started from the menu on a private X server and ON 1 clicked, relay 1's pin seen to go
# high. Last, it purges the package and checks that nothing of it is left.
#
#   sudo bash scripts/package-test.sh [BUILD_DIR]     (default: build-package)
#
# Needs root (debootstrap, chroot, mounts), the Debian mirror and a few minutes; not part of
# the CTest suite. The bare chroot is cached as a tarball in $PACKAGE_TEST_CACHE (default
# /var/cache/relay-package-test); delete it to start from a new debootstrap. The chroot itself,
# BUILD_DIR/package-test/root, is kept after a failure for a look inside, removed after a pass.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh
BUILD_DIR=$(realpath -m "${1:-$(build_folder package)}")
BUILD_TYPE= # the package is the preset's Release
build=$BUILD_DIR
cache=${PACKAGE_TEST_CACHE:-/var/cache/relay-package-test}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$build/package-test
root=$work/root
tester=tester
settle_seconds=6 # the programs wait 3 s for the board; Quillet then asks it for its state

[[ $(id -u) -eq 0 ]] || { echo "package-test: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

results=()
failed=0
check() { # check NAME COMMAND...: runs the command, records PASS or FAIL under NAME
    local name=$1
    shift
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
    echo "==== package test: $(basename "${deb:-no package}") ===="
    printf '%s\n' "${results[@]}"
    if ((failed)); then
        echo "==== FAIL ===="
        exit 1
    fi
    echo "==== PASS (${#results[@]} checks) ===="
    grep -q " $root/" /proc/mounts || rm -rf --one-file-system "$root"
    exit 0
}

# Processes started inside the chroot, ended by id on the way out, before the unmounts.
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    for m in tmp/.X11-unix dev/pts dev proc; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    return 0
}
trap 'finish $?' EXIT

source scripts/lib/packages.sh
source scripts/lib/x_session.sh
# board: the firmware images the package ships, and the simulated Uno and its bootloader the
# route is tried on; tests: the private X server and xdotool.
install_lists build board tests package-test

echo "== Building the package in $build"
if [[ ! -f $build/CMakeCache.txt ]]; then
    configure_build package
fi
compile_build package
rm -f "$build"/relay-control_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/relay-control_*.deb)
emulator=$build/bin/relay-emulator
uno_sim=$build/bin/uno-sim
bootloader=$build/simulator/optiboot/optiboot_atmega328.hex
[[ -x $uno_sim && -f $bootloader ]] || { echo "package-test: $build has no uno-sim or bootloader" >&2; exit 1; }

echo "== Control fields"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends Suggests
depends=$(dpkg-deb -f "$deb" Depends)
has_depends() {
    local p
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
        grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || { echo "Depends lacks $p"; return 1; }
    done
}
check "Depends names the Qt 6 runtime libraries" has_depends
check "Depends names the fonts the windows fall back to" \
    grep -q "fonts-liberation, fonts-crosextra-carlito, fonts-comic-neue" <<<"$depends"

echo "== lintian"
# Errors fail the check; the warnings that stay are listed, with why, in docs/first-run.md.
lintian_clean() {
    local out rc=0
    out=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
    grep -v '^running with root privileges' <<<"$out" || true
    return $rc
}
check "lintian reports no error" lintian_clean

echo "== Fresh bookworm chroot in $root"
cleanup
# Never into /dev or /proc, should a mount have outlived an earlier run.
rm -rf --one-file-system "$root"
mkdir -p "$root" "$cache"
if [[ -f $cache/bookworm-minbase.tar.gz ]]; then
    tar -xzf "$cache/bookworm-minbase.tar.gz" -C "$root"
else
    debootstrap --variant=minbase bookworm "$root" "$mirror"
    tar -czf "$cache/bookworm-minbase.tar.gz.part" -C "$root" . && \
        mv "$cache/bookworm-minbase.tar.gz.part" "$cache/bookworm-minbase.tar.gz"
fi
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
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

in_root apt-get update -q
# The validators and man come first, so that they count as the system the package lands on.
mapfile -t chroot_packages < <(package_list package-test-chroot)
in_root apt-get install -y -q --no-install-recommends "${chroot_packages[@]}"
in_root useradd --create-home --groups dialout $tester
in_root install -d -o $tester -g $tester -m 0700 /tmp/runtime-$tester
install -m 0755 "$emulator" "$root/usr/local/bin/relay-emulator"

echo "== Installing $(basename "$deb") with its dependencies only"
cp "$deb" "$root/tmp/"
# What the package holds, and which of those paths the bare system already had.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | grep -vx / \
    | sort -u >"$work/contents"
while read -r path; do
    [[ -e $root$path || -L $root$path ]] && echo "$path"
done <"$work/contents" >"$work/there-before"
installed_ok() {
    in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")"
}
check "apt-get installs the package and its dependencies" installed_ok
in_root dpkg -L relay-control | grep -vx '/\.' | sort -u >"$work/dpkg-list" || true

expected_paths=()
for p in brenlow quillet; do
    P=${p^}
    expected_paths+=("/usr/bin/$p" "/usr/bin/$p-desktop"
        "/usr/share/applications/io.github.relaybench.$P.desktop"
        "/usr/share/metainfo/io.github.relaybench.$P.metainfo.xml"
        "/usr/share/man/man1/$p.1.gz" "/usr/share/man/man1/$p-desktop.1.gz"
        "/usr/share/icons/hicolor/scalable/apps/$p.svg"
        "/usr/share/relay-control/${P}Setup.sample.dat")
    for size in 16 32 48 64 128 256; do
        expected_paths+=("/usr/share/icons/hicolor/${size}x$size/apps/$p.png")
    done
done
firmware_images=(relay-controller relay-controller-115200 relay-controller-active-low)
for image in "${firmware_images[@]}"; do
    expected_paths+=("/usr/share/relay-control/firmware/$image.hex")
done
expected_paths+=(/usr/share/doc/relay-control/examples/99-relay-controller.rules
    /usr/share/doc/relay-control/copyright /usr/share/doc/relay-control/changelog.Debian.gz)
files_in_place() {
    local path ok=0
    for path in "${expected_paths[@]}"; do
        grep -qx "$path" "$work/dpkg-list" || { echo "dpkg -L lacks $path"; ok=1; }
        [[ -f $root$path ]] || { echo "missing on disk: $path"; ok=1; }
    done
    return $ok
}
check "files where the desktop expects them (${#expected_paths[@]} paths)" files_in_place
same_images() {
    local image ok=0
    for image in "${firmware_images[@]}"; do
        cmp "$build/firmware/$image.hex" "$root/usr/share/relay-control/firmware/$image.hex" || ok=1
    done
    return $ok
}
check "the firmware images are the build's normal, 115200 and active-low ones" same_images
check "no test-only firmware in the package" sh -c "! grep -E 'firmware/.*(slow|no-relay10)' '$work/dpkg-list'"
# shellcheck disable=SC2016 # expanded by the chroot's shell
check "desktop-file-validate on the installed entries" in_root sh -c \
    'out=$(desktop-file-validate /usr/share/applications/io.github.relaybench.*.desktop 2>&1); rc=$?; echo "$out"; [ $rc -eq 0 ] && [ -z "$out" ]'
check "appstreamcli validate on the installed metainfo" in_root \
    appstreamcli validate --no-net /usr/share/metainfo/io.github.relaybench.Brenlow.metainfo.xml \
    /usr/share/metainfo/io.github.relaybench.Quillet.metainfo.xml
# shellcheck disable=SC2016 # expanded by the chroot's shell
check "man finds both pages, and the launchers' pages lead to them" in_root sh -c \
    'for p in brenlow quillet brenlow-desktop quillet-desktop; do man $p | grep -q "^NAME" || exit 1; done'

for p in brenlow quillet; do
    # The version the build gave the program (cmake/program_versions.cmake).
    version=$(sed -n 's/^#define [A-Z]*_VERSION "\(.*\)"$/\1/p' "$build/version/${p}_version.h")
    check "$p --version prints '$p $version'" test "$(as_tester "$p" --version)" = "$p $version"
    check "$p --help prints its usage" sh -c "chroot --userspec=$tester:$tester '$root' $p --help | grep -q '^usage: $p '"
done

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
stop_started() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    started=()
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
        echo "still running in the chroot: ${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline")"
        ok=1
    done
    return $ok
}
check "every program ends when its process is ended" nothing_running

echo "== Purging the package"
check "apt-get remove --purge" in_root apt-get remove --purge -y -q relay-control
check "dpkg no longer knows the package" sh -c "! chroot '$root' dpkg-query -W relay-control >/dev/null 2>&1"
nothing_left() {
    local path ok=0
    while read -r path; do
        grep -qx "$path" "$work/there-before" && continue
        [[ -e $root$path || -L $root$path ]] && { echo "left behind: $path"; ok=1; }
    done <"$work/dpkg-list"
    return $ok
}
check "nothing of the package left ($(wc -l <"$work/dpkg-list") dpkg -L paths)" nothing_left
