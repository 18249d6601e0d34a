#!/usr/bin/env bash
# Takes docs/quillet.png: the real quillet against the controller emulator, under Xvfb.
# Needs xvfb, imagemagick and x11-utils; a window manager (openbox) is used when present so
# that the frame and caption show, and xdotool, when present, switches channels 1 and 3 on
# so that both ON colours show. BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/${BUILD_DIR:-build}/bin
out=${1:-$root/docs/quillet.png}
for tool in "$bin/quillet" "$bin/relay-emulator"; do
    [[ -x $tool ]] || { echo "missing $tool: build the quillet and relay-emulator targets" >&2; exit 1; }
done

run=$(mktemp -d -t quillet-shot.XXXXXX)
cp switcher/QuilletSetup.sample.dat "$run/QuilletSetup.dat"
cd "$run"
"$bin/relay-emulator" --link ./COM4 --quiet >/dev/null &
emulator=$!
trap 'kill $emulator 2>/dev/null; wait $emulator 2>/dev/null; rm -rf "$run"' EXIT
sleep 0.5

xvfb-run -a -s "-screen 0 800x700x24" bash -c '
    set -e
    if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & sleep 0.5; fi
    "'"$bin"'/quillet" & app=$!
    # The window shows after the 3 s settle and the first status reading.
    for _ in $(seq 40); do
        id=$(xwininfo -root -tree 2>/dev/null | awk "/Quillet Control/ {print \$1; exit}")
        [[ -n $id ]] && break
        sleep 0.25
    done
    sleep 1
    if command -v xdotool >/dev/null; then
        # The middle of cmdON(1) and cmdON(3), in pixels of the client area.
        for y in 68 147; do
            xdotool mousemove --window "$id" 274 "$y" click 1
            sleep 0.5
        done
        xdotool mousemove --window "$id" 10 600
        sleep 0.5
    fi
    if command -v openbox >/dev/null; then
        # The frame openbox puts round the window is its parent.
        frame=$(xwininfo -id "$id" -children | awk "/Parent window id/ {print \$4}")
        import -window "$frame" "'"$out"'"
    else
        import -window "$id" "'"$out"'"
    fi
    kill $app'
echo "Screenshot: $out"
