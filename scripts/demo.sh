#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Runs Quillet (or Brenlow: scripts/demo.sh brenlow) against the controller emulator, with no
# hardware; with --board sim, against the real firmware on the simulated Uno (uno-sim) instead.
# The board shows the relays in this terminal as the window switches them. Without a display,
# the window runs under Xvfb and a screenshot is saved instead.
#
#   scripts/demo.sh [quillet|brenlow] [--board emulator|sim]
set -euo pipefail
cd "$(dirname "$0")/.."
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
# Without a display, these clicks (client-area pixels) show the relays switching:
# Quillet's ON 1, ON 3 and ALL OFF; Brenlow's Cycle Power, waited out (the sample's 5 s).
case "$program" in
    quillet) setup=QuilletSetup.dat; sample=switcher/QuilletSetup.sample.dat
             title='Quillet Control'; clicks='274,68 274,147 312,466'; after=1.5 ;;
    brenlow) setup=BrenlowSetup.dat; sample=cycler/BrenlowSetup.sample.dat
             title='Brenlow Control'; clicks='232,62'; after=6.5 ;;
esac
bash scripts/setup.sh >/dev/null
bin=$PWD/${BUILD_DIR:-build}/bin
if [[ $board == sim ]]; then
    # The samples' line 2 is 9600: the firmware's default rate.
    firmware=$PWD/${BUILD_DIR:-build}/firmware/relay-controller.elf
    [[ -x $bin/uno-sim && -f $firmware ]] || { echo "no uno-sim or firmware in ${BUILD_DIR:-build}: libsimavr-dev, gcc-avr or arduino-core-avr missing?" >&2; exit 1; }
    start_board=("$bin/uno-sim" "$firmware" --link ./COM4)
else
    start_board=("$bin/relay-emulator" --link ./COM4)
fi

run=$(mktemp -d -t relay-demo.XXXXXX)
cp "$sample" "$run/$setup"
cd "$run"
"${start_board[@]}" &
board_pid=$!
trap 'kill $board_pid 2>/dev/null; wait $board_pid 2>/dev/null; rm -rf "$run"' EXIT
sleep 0.5

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    "$bin/$program"
else
    echo "No display: running $program under Xvfb, clicking through it."
    shot=${SCREENSHOT:-/tmp/$program-demo.png}
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        program=$1 title=$2 clicks=$3 shot=$4 after=$5
        "$program" & app=$!
        id=
        for _ in $(seq 60); do
            id=$(xdotool search --name "$title" 2>/dev/null | head -1)
            [[ -n $id ]] && break
            sleep 0.25
        done
        sleep 1
        for xy in $clicks; do
            xdotool mousemove --window "$id" "${xy%,*}" "${xy#*,}" click 1
            sleep "$after"
        done
        import -window root "$shot"
        kill $app' _ "$bin/$program" "$title" "$clicks" "$shot" "$after" || true
    echo "Screenshot: $shot"
fi
