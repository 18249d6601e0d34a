#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# What the programs add to what the toolkit, the line and a process cost anyway: builds the
# real Brenlow, Quillet and relayctl and the benchmark's own programs, runs the windows on an
# Xvfb of their own against the emulator pacing bytes at a real baud rate, clicks them with
# XTest, pairs every click with the same click on a bare Qt window and every relayctl call with
# a C client's, and every command through relay-mqtt with one through a reference bridge, on a
# mosquitto of its own (on a free loopback port, with a config of its own, ended with the
# run), and judges the pairs (docs/performance.md explains every row). The last line is
# "N goals met, M missed", or why the rig failed. About 33 minutes; to judge the programs on
# two cores: taskset -c 0,1 bash scripts/benchmark.sh
#   scripts/benchmark.sh [--runs N] [--rounds N] [--idle S] [--keep] [--cold-cores]
#                        [--only programs|bridge]                        (or --runs=N ...)
# The cores are held out of their deep idle states through the run (bench/idle_states.h), as
# root may; --cold-cores leaves them to the kernel, to see what that costs the pairs' spread.
# A short run that checks the rig: --runs 1 --rounds 1 --idle 2 (about a minute). --only
# bridge takes and judges the MQTT bridge's part alone (two minutes), --only programs the rest.
# Builds with the default preset (build/, RelWithDebInfo); BUILD_DIR names another build
# folder, BUILD_TYPE another build type. PROGRAMS names a folder of other builds of brenlow,
# quillet and relayctl (and relay-mqtt, when it holds one) to run instead of the build's (an
# ablation); the benchmark's own programs and the boards always come from the build. Installs what is missing (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/options.sh
source scripts/lib/build.sh
source scripts/lib/x_session.sh

install_lists build fonts board benchmark

build=$(build_folder default)
configure_build default >&2
compile_build default brenlow quillet relayctl relay-mqtt minimal_window relay_c_client relay_bench \
    relay-emulator uno-sim firmware >&2

qt_version=$(pkg-config --modversion Qt6Core 2>/dev/null || echo unknown)
xvfb_version=$(dpkg-query -W -f '${Version}' xvfb 2>/dev/null || true)
echo "Command: scripts/benchmark.sh $*  (build: $build, $(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2); Xvfb ${xvfb_version:-unknown}; cores usable: $(nproc) of $(nproc --all))"

# Every open and close of a port takes and drops Qt SerialPort's lock file in /var/lock, on a
# systemd Debian machine /run/lock, a tmpfs. Where it is on a disk instead, each pays a journal
# commit that the machines the programs are for never do: relay_bench then runs in a mount
# namespace of its own with a tmpfs there, when it may (root, unshare), and takes relayctl's
# figures on the machine's own folder too, for information.
lock_folder=$(realpath -e /var/lock 2>/dev/null || echo /var/lock)
lock_fs=$(findmnt -n -o FSTYPE --target "$lock_folder" 2>/dev/null || echo unknown)
private_lock=
lock_tmpfs=mode=1777,nosuid,nodev,noexec # as systemd mounts it
if [[ $lock_fs == tmpfs ]]; then
    echo "Lock folder: $lock_folder, on tmpfs, as on a systemd Debian machine"
else
    cannot=
    if ((EUID != 0)); then
        cannot="not root"
    elif ! command -v unshare >/dev/null; then
        cannot="no unshare"
    elif ! unshare --mount -- mount -t tmpfs -o "$lock_tmpfs" tmpfs "$lock_folder" 2>/dev/null; then
        cannot="no tmpfs mount in a private mount namespace"
    fi
    if [[ -n $cannot ]]; then
        echo "Lock folder: $lock_folder, on $lock_fs, measured as is ($cannot, so no tmpfs of the benchmark's own): every open and close pays for the disk, which a systemd Debian machine's tmpfs does not"
    else
        private_lock=yes
        echo "Lock folder: $lock_folder, on a tmpfs of the benchmark's own (a private mount namespace), as on a systemd Debian machine; the machine's own is on $lock_fs"
    fi
fi

scratch=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"' EXIT
# 96 dpi and no scaling: the windows are laid out in twips, 15 to a pixel, and the benchmark
# clicks at those pixels. No window manager: a map is the program's own.
start_private_x "$scratch" 1280x1024 -dpi 96
split_option_values "$@"
bin=$build/bin
if [[ -n ${PROGRAMS:-} ]]; then
    bin=$scratch/bin
    mkdir "$bin"
    ln -s "$(realpath "$PROGRAMS")"/{brenlow,quillet,relayctl} "$bin/"
    ln -s "$(realpath "$build/bin")"/{minimal_window,relay_c_client,relay-emulator,uno-sim} "$bin/"
    relay_mqtt=$PROGRAMS/relay-mqtt
    [[ -x $relay_mqtt ]] || relay_mqtt=$build/bin/relay-mqtt
    ln -s "$(realpath "$relay_mqtt")" "$bin/"
    echo "Programs: $PROGRAMS"
fi
bench=("$build/bin/relay_bench" --bin "$bin" --qt-version "$qt_version")
if [[ -n $private_lock ]]; then
    # The machine's folder stays reachable, bound in the scratch folder before the tmpfs hides it.
    mkdir "$scratch/machine-locks"
    # shellcheck disable=SC2016 # expanded by the namespace's shell
    bench=(unshare --mount -- sh -c 'mount --bind "$2" "$3" && mount -t tmpfs -o "$1" tmpfs "$2" && shift 3 && exec "$@"'
        private-lock "$lock_tmpfs" "$lock_folder" "$scratch/machine-locks" "${bench[@]}" --machine-locks "$scratch/machine-locks")
fi
"${bench[@]}" ${split_options[@]+"${split_options[@]}"}
