#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Runs Quillet (or Brenlow: scripts/demo.sh brenlow) against the controller emulator, with no
# hardware; with --board sim, against the real firmware on the simulated Uno (uno-sim) instead.
# The board shows the relays in this terminal as the window switches them. Without a display,
# the window runs under Xvfb, is clicked through, and a screenshot is saved instead
# ($SCREENSHOT, default /tmp/PROGRAM-demo.png).
#
#   scripts/demo.sh [quillet|brenlow] [--board emulator|sim]
#
# PRESET and BUILD_DIR pick the build as for scripts/setup.sh, which builds it first and
# installs what is missing. Exits 0 when the program ran (and, headless, the screenshot was
# saved), 1 when it could not, 2 on a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/program_run.sh
source scripts/lib/build.sh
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
# Without a display, these clicks show the relays switching: Quillet's ON 1, ON 3 and ALL OFF;
# Brenlow's Cycle Power, waited out (the sample's 5 s).
case "$program" in
    quillet) clicks=("$quillet_on_1" "$quillet_on_3" "$quillet_all_off") after=1.5 ;;
    brenlow) clicks=("$brenlow_cycle_power") after=6.5 ;;
esac
build=$(build_folder "${PRESET:-default}")
bash scripts/setup.sh >/dev/null
headless=1
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && headless=0
((headless)) && install_lists screenshots

trap end_run EXIT
start_board "$board" "$build" -
if ((!headless)); then
    start_program "$build" "$program"
    wait "$program_pid" || true
    exit 0
fi

echo "No display: running $program under Xvfb, clicking through it."
shot=$(realpath -m "${SCREENSHOT:-/tmp/$program-demo.png}")
start_private_x "$run"
start_program "$build" "$program"
# The window shows after the 3 s settle.
id=$(find_window "$program_pid" "$title" 30) || { echo "no window of $program" >&2; exit 1; }
sleep 1
click_points "$id" "$after" "${clicks[@]}"
capture root "$shot"
echo "Screenshot: $shot"
