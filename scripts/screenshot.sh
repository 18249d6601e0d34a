#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Screenshot of a program's window for docs/: runs the real program under Xvfb against the
# controller emulator, in a scratch folder with the program's sample setup file.
#   scripts/screenshot.sh brenlow|quillet [output.png]
# BUILD_DIR names the build folder (default: build). Needs xvfb, x11-utils and imagemagick;
# with openbox present the frame and caption show, and with xdotool Quillet's channels 1 and 3
# are switched on first so that both ON colours show.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

program=${1:-}
case "$program" in
    brenlow)
        setup=BrenlowSetup.dat sample=cycler/BrenlowSetup.sample.dat
        title='Brenlow Control for Arduino Uno (Quillet.ino)'
        clicks=''
        ;;
    quillet)
        setup=QuilletSetup.dat sample=switcher/QuilletSetup.sample.dat
        title='Quillet Control for Arduino Uno (Quillet.ino)'
        clicks='274,68 274,147' # the middle of cmdON(1) and cmdON(3), client-area pixels
        ;;
    *)
        echo "usage: $0 brenlow|quillet [output.png]" >&2
        exit 2
        ;;
esac
output=$(realpath -m "${2:-docs/$program.png}")
bin=$root/${BUILD_DIR:-build}/bin
for tool in "$bin/$program" "$bin/relay-emulator"; do
    [[ -x $tool ]] || { echo "$tool is not built" >&2; exit 1; }
done
for tool in xvfb-run xwininfo import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb x11-utils imagemagick)" >&2; exit 1; }
done

run=$(mktemp -d -t "$program-shot.XXXXXX")
emulator=
cleanup() {
    [[ -n $emulator ]] && kill "$emulator" 2>/dev/null && wait "$emulator" 2>/dev/null
    rm -rf "$run"
}
trap cleanup EXIT

cp "$sample" "$run/$setup"
cd "$run"
"$bin/relay-emulator" --link ./COM4 --quiet >emulator.log 2>&1 &
emulator=$!
for _ in $(seq 50); do [[ -e COM4 ]] && break; sleep 0.1; done
[[ -e COM4 ]] || { echo "the emulator made no COM4" >&2; cat emulator.log >&2; exit 1; }

mkdir -p "$(dirname "$output")"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -e
    program=$1 title=$2 clicks=$3 output=$4
    if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & sleep 0.5; fi
    "$program" & app=$!
    # The window shows after the 3 s settle; its caption finds it wherever it is placed.
    id=
    for _ in $(seq 60); do
        id=$(xwininfo -root -tree | awk -v t="\"$title\"" "index(\$0, t) { print \$1; exit }")
        [[ -n $id ]] && break
        sleep 0.25
    done
    [[ -n $id ]] || { echo "no window named $title" >&2; kill $app; exit 1; }
    sleep 1
    if [[ -n $clicks ]] && command -v xdotool >/dev/null; then
        for xy in $clicks; do
            xdotool mousemove --window "$id" "${xy%,*}" "${xy#*,}" click 1
            sleep 0.5
        done
        xdotool mousemove --window "$id" 5 5
        sleep 0.5
    fi
    target=$id
    if command -v openbox >/dev/null; then
        # The frame the window manager puts round the window is its parent.
        target=$(xwininfo -id "$id" -children | awk "/Parent window id/ {print \$4}")
    fi
    import -window "$target" "$output"
    kill $app' _ "$bin/$program" "$title" "$clicks" "$output"
echo "Screenshot: $output"
