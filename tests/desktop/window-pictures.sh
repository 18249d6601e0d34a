#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# The pictures the demo and scripts/screenshot.sh take show the window at work: the window
# alone with the frame openbox puts round it (bigger than the client area, far smaller than
# the screen), Quillet with two channels on, Brenlow with its countdown running. Reads the
# pictures' colours: OnGreen (0,255,0) on the ON buttons that are on, Brenlow's Cycle Power
# in its running red (255,0,0) and nowhere its ready yellow (192,192,0).
#
#   tests/desktop/window-pictures.sh BUILD_DIR
#
# Ends with 77 (skipped) when Xvfb, openbox, xdotool or ImageMagick is missing.
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb openbox xdotool xwininfo import convert; do
    command -v $tool >/dev/null || { echo "SKIPPED: no $tool (scripts/lib/packages/screenshots.list)"; exit 77; }
done
source "$top/scripts/lib/x_session.sh"
window_layout "$build" # brenlow_size, quillet_size
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pixels PICTURE R,G,B: how many pixels have exactly that colour.
pixels() {
    convert "$1" -alpha off -fill black +opaque "rgb($2)" -fill white -opaque "rgb($2)" \
        -format '%[fx:round(mean*w*h)]' info:
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# within NAME VALUE LOW HIGH
within() {
    if (($2 < $3 || $2 > $4)); then fail "$1: $2, not $3 to $4"; else echo "ok   $1: $2"; fi
}

# program client-width client-height, in pixels
while read -r program width height; do
    picture=$work/$program.png
    if ! BUILD_DIR=$build bash "$top/scripts/screenshot.sh" "$program" "$picture" >"$work/$program.log" 2>&1; then
        cat "$work/$program.log"
        fail "$program: no picture"
        continue
    fi
    read -r w h < <(identify -format '%w %h\n' "$picture")
    # The frame: a border on each side and a title bar above; not the whole 1024x768 screen.
    within "$program picture width" "$w" $((width + 2)) $((width + 40))
    within "$program picture height" "$h" $((height + 15)) $((height + 80))
    green=$(pixels "$picture" 0,255,0)
    if [[ $program == quillet ]]; then
        # An ON button that is on shows about 1,350 of them (less its caption): two, not one
        # or three.
        within "quillet OnGreen pixels (channels 1 and 3 on)" "$green" 2000 3500
    else
        within "brenlow OnGreen pixels (relay 1 on)" "$green" 1000 1800
        within "brenlow running-red pixels (Cycle Power counting down)" "$(pixels "$picture" 255,0,0)" 5000 8000
        within "brenlow ready-yellow pixels" "$(pixels "$picture" 192,192,0)" 0 50
    fi
done <<END
quillet $quillet_size
brenlow $brenlow_size
END

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "window pictures: all checks passed"
