#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# A window fits the screen it opens on: the real programs under Xvfb with openbox, at screen
# sizes and scale factors (QT_SCALE_FACTOR) where the window as laid out would not fit, and
# one where it does. Each time the frame lies wholly on the screen, the window keeps its
# layout's proportions, and where it fits as laid out its size is exactly the layout's.
#
#   tests/desktop/window-fits.sh BUILD_DIR
#
# Ends with 77 (skipped) when Xvfb, openbox, xdotool or xwininfo is missing.
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb openbox xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "SKIPPED: no $tool (scripts/lib/packages/tests.list)"; exit 77; }
done
cd "$top"
source scripts/lib/program_run.sh
trap end_run EXIT
window_layout "$build" # brenlow_size, quillet_size

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# geometry ID: sets x y w h to the window's absolute place and size, in screen pixels.
geometry() {
    local info
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    w=$(awk '/Width:/ { print $2 }' <<<"$info")
    h=$(awk '/Height:/ { print $2 }' <<<"$info")
}

# program screen scale laid-out-width laid-out-height shrinks
while read -r program screen scale width height shrinks; do
    label="$program on $screen at scale $scale"
    program_facts "$program"
    start_board emulator "$build" board.log --quiet
    start_private_x "$run" "$screen"
    start_window_manager || { fail "$label: openbox did not start"; end_run; continue; }
    QT_SCALE_FACTOR=$scale start_program "$build" "$program"
    if ! id=$(find_window "$program_pid" "$title" 30); then
        fail "$label: no window"
        end_run
        continue
    fi
    sleep 1 # the frame is placed once the window is mapped
    geometry "$id"
    cw=$w ch=$h
    geometry "$(window_frame "$id")"
    sw=${screen%x*} sh=${screen#*x}
    if ((x < 0 || y < 0 || x + w > sw || y + h > sh)); then
        fail "$label: the frame ${w}x$h at $x,$y is not wholly on the ${screen} screen"
    else
        echo "ok   $label: frame ${w}x$h at $x,$y, window ${cw}x$ch"
    fi
    # Proportions: width over height as laid out, to within a pixel's rounding either way.
    if ((cw * height * 100 < (width * ch) * 98 || cw * height * 100 > (width * ch) * 102)); then
        fail "$label: the window ${cw}x$ch lost the layout's ${width}x$height proportions"
    fi
    full_w=$(awk -v s="$scale" -v v="$width" 'BEGIN { printf "%d", s * v + 0.5 }')
    full_h=$(awk -v s="$scale" -v v="$height" 'BEGIN { printf "%d", s * v + 0.5 }')
    if [[ $shrinks == no ]] && ((cw != full_w || ch != full_h)); then
        fail "$label: the window is ${cw}x$ch, not its layout's ${full_w}x$full_h, on a screen it fits"
    elif [[ $shrinks == yes ]] && ((ch >= full_h)); then
        fail "$label: the window is ${cw}x$ch, no smaller than its layout's ${full_w}x$full_h"
    fi
    end_run
done <<END
quillet 1280x1024 2 $quillet_size yes
quillet 800x600 1 $quillet_size yes
brenlow 800x600 2 $brenlow_size yes
quillet 1024x768 1 $quillet_size no
brenlow 1280x1024 2 $brenlow_size no
END

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "windows fit their screens: all checks passed"
