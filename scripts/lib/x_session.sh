# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that drive the real programs' windows under a private X server
# (xdotool, no window manager): the test drivers tests/reliability/*.sh and, through
# program_run.sh, the demo and the screenshot script.
#
#   start_private_x SCRATCH [WIDTHxHEIGHT]
#                              starts Xvfb on a display it picks itself (so that other servers
#                              started at the same moment cannot take it over), with a screen
#                              of that size (default 1024x768), exports DISPLAY and sets xvfb
#                              to its PID; fails when the server does not start
#   find_window PID TITLE S    waits up to S seconds for a shown (mapped) window of process PID
#                              whose title matches TITLE; prints its id
#   press_until_gone PID ID KEY S
#                              presses KEY on window ID the way a person would: again and again
#                              until the window is gone or process PID has ended (a key that
#                              comes before the window takes keys is lost), for at most S
#                              seconds; fails when the window is still there

start_private_x() {
    local scratch=$1 size=${2:-1024x768}
    # A sanitized program on X: libxkbcommon-x11 hands strndup atom names that are not
    # NUL-terminated (strndup stops at the length, so no byte past it is read), and Qt's X
    # connection is never freed. Neither is ours to mend; both stay out of the report.
    [[ :${ASAN_OPTIONS:-}: == *:strict_string_checks=0: ]] ||
        export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb=$!
    local _
    for _ in $(seq 200); do
        grep -q . "$scratch/display" 2>/dev/null && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    grep -q . "$scratch/display" || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; return 1; }
    export DISPLAY=:$(head -1 "$scratch/display")
    export QT_QPA_PLATFORM=xcb
}

find_window() {
    local pid=$1 title=$2 deadline=$((SECONDS + $3)) id
    while ((SECONDS <= deadline)); do
        # --all: both the process and the title must match (xdotool's default is either).
        # Only once it is mapped: a window is named before it shows, and one that does not
        # show yet would pass for one that is gone.
        id=$(xdotool search --all --onlyvisible --pid "$pid" --name "$title" 2>/dev/null | head -1)
        [[ -n $id ]] && { echo "$id"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

press_until_gone() {
    local pid=$1 id=$2 key=$3 deadline=$((SECONDS + $4))
    while ((SECONDS <= deadline)); do
        # No window manager here: give the window the focus, as clicking on it would.
        xdotool windowfocus --sync "$id" key "$key" 2>/dev/null
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || return 0
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 0
    done
    return 1
}
