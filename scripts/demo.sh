#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Runs Quillet (or Brenlow: scripts/demo.sh brenlow) against the controller emulator, with no
# hardware; with --board sim, against the real firmware on the simulated Uno (uno-sim) instead.
# The board shows the relays in this terminal as the window switches them. Without a display,
# the window runs under Xvfb with openbox, is clicked through, and a picture of the window at
# work (relays on, or the countdown running) is saved instead ($SCREENSHOT, default
# /tmp/PROGRAM-demo.png with the emulator, /tmp/PROGRAM-sim-demo.png on the simulated Uno).
# Every phase says what it does and when it is done.
#
#   scripts/demo.sh [quillet|brenlow] [--board emulator|sim]
#
# PRESET and BUILD_DIR pick the build as for scripts/setup.sh. It installs what the demo needs
# and is missing (the lists build, fonts and board, and screenshots without a display; no
# test or lab package), then builds. Exits 0 when the program ran (and, headless, the screenshot was
# saved), 1 when it could not, 2 on a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/program_run.sh
source scripts/lib/build.sh
source scripts/lib/phases.sh
program=quillet board=emulator
while (($#)); do
    case "$1" in
        quillet|brenlow) program=$1 ;;
        --board) board=${2:-}; shift ;;
        --board=*) board=${1#--board=} ;;
        *) echo "usage: $0 [quillet|brenlow] [--board emulator|sim]" >&2; exit 2 ;;
    esac
    shift
done
[[ $board == emulator || $board == sim ]] || { echo "--board is emulator or sim, not '$board'" >&2; exit 2; }
program_facts "$program"
build=$(build_folder "${PRESET:-default}")

headless=1
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && headless=0

lists=(build fonts board)
((headless)) && lists+=(screenshots)
phase "Checking the Debian packages the demo needs (${lists[*]}; installed when missing)"
install_lists "${lists[@]}"
done_phase

phase "Building into $build/ (the first build takes a minute or two)"
log=$(mktemp -t relay-demo-build.XXXXXX)
logged_step "$log" configure_build "${PRESET:-default}"
logged_step "$log" compile_build "${PRESET:-default}"
rm -f "$log"
done_phase

trap end_run EXIT
case $board in
    emulator) phase "Starting the controller emulator: it plays the board on a pseudo-terminal" ;;
    sim) phase "Starting the simulated Uno: the real firmware in simavr, on a pseudo-terminal" ;;
esac
echo "   in a scratch folder with the sample setup file, the board linked there as COM4."
echo "   The board prints its device first, then the ten relays each time they change:"
start_board "$board" "$build" -
done_phase

if ((!headless)); then
    phase "Starting $program: its window opens after the 3 s the board needs after the open"
    start_program "$build" "$program"
    wait "$program_pid" || true
    exit 0
fi

# The clicks: Quillet's ON 1 and ON 3, the picture, then ALL OFF; Brenlow's Cycle Power, the
# picture while the countdown runs, then the rest of the sample's 5 s.
case "$program" in
    quillet) what="ON 1 and ON 3, a picture with both on, then ALL OFF" ;;
    brenlow) what="Cycle Power, a picture while it counts down, then the end of the cycle" ;;
esac
phase "No display: starting $program under Xvfb, with openbox for the window's frame"
# One picture per board kind, so that a run on the simulated Uno keeps the emulator's.
case $board in
    emulator) shot=$(realpath -m "${SCREENSHOT:-/tmp/$program-demo.png}") ;;
    sim) shot=$(realpath -m "${SCREENSHOT:-/tmp/$program-sim-demo.png}") ;;
esac
start_private_x "$run"
start_window_manager || echo "   no openbox: the picture has no frame" >&2
start_program "$build" "$program"
# The window shows after the 3 s settle.
id=$(find_window "$program_pid" "$title" 30) || { echo "no window of $program" >&2; exit 1; }
sleep 1
done_phase
phase "Clicking: $what"
show_at_work "$id"
capture_window "$id" "$shot"
case "$program" in
    quillet) click_points "$id" 1.5 "$quillet_all_off" ;;
    brenlow) sleep 5 ;;
esac
done_phase
echo "Screenshot: $shot"
