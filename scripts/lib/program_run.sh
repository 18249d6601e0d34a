# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that show a real program at work with no hardware (scripts/demo.sh,
# scripts/screenshot.sh): a board linked as COM4 in a scratch folder that holds the program's
# sample setup file, the program started there, its window found, clicked and saved. The
# window functions work on the X server in DISPLAY (start_private_x in x_session.sh, which
# this file sources, makes one).
#
#   program_facts PROGRAM      for brenlow or quillet sets setup_name (the setup file's name),
#                              sample (the sample setup file, from the repository's top) and
#                              title (a pattern its window's title matches); fails otherwise
#   start_board KIND BUILD LOG [ARG...]
#                              makes the scratch folder $run with the sample as the setup
#                              file and starts the board in it, linked as ./COM4 and given
#                              the ARGs: KIND emulator is relay-emulator, sim is uno-sim
#                              running the firmware of build folder BUILD. Its output goes
#                              to the file LOG in $run, or to this terminal for -. Sets
#                              board_pid; fails when the board is not built or makes no
#                              COM4 within 10 s
#   start_program BUILD PROGRAM
#                              starts the program in $run; sets program_pid, and reads the
#                              build's window layout (window_layout in x_session.sh). Without an
#                              XDG_RUNTIME_DIR (as under sudo or a bare console), it gets a
#                              private one in $run, so that Qt has nothing to warn about
#   show_at_work ID            brings window ID to the moment a picture of it shows what
#                              the program does: Quillet's channels 1 and 3 switched on,
#                              Brenlow's Cycle Power pressed and its countdown running; the
#                              pointer is then moved off the buttons
#   start_window_manager       starts openbox, when installed, for the frame and caption;
#                              sets wm_pid; fails when openbox is not installed
#   click_points ID PAUSE X,Y...
#                              clicks each client-area point of window ID, PAUSE s apart
#   window_frame ID            prints the frame the window manager put round window ID
#   capture ID OUTPUT          saves window ID (root: the whole screen) as the PNG OUTPUT
#   capture_window ID OUTPUT   saves window ID with its frame when a window manager runs,
#                              alone otherwise
#   end_run                    ends what the functions above started (and the X server of
#                              start_private_x) and removes $run: for trap ... EXIT

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

program_facts() {
    case $1 in
        brenlow) setup_name=BrenlowSetup.dat sample=brenlow/BrenlowSetup.sample.dat title='^Brenlow Control' ;;
        quillet) setup_name=QuilletSetup.dat sample=quillet/QuilletSetup.sample.dat title='^Quillet Control' ;;
        *) return 1 ;;
    esac
}

start_board() {
    local kind=$1 build=$2 log=$3 command
    shift 3
    build=$(realpath "$build")
    case $kind in
        emulator) command=("$build/bin/relay-emulator") ;;
        sim)
            # The samples' line 2 is 9600: the firmware's default rate.
            command=("$build/bin/uno-sim" "$build/firmware/relay-controller.elf")
            [[ -x ${command[0]} && -f ${command[1]} ]] || {
                echo "no uno-sim or firmware in $build: libsimavr-dev, gcc-avr or arduino-core-avr missing?" >&2
                return 1
            } ;;
        *) echo "no board called $kind" >&2; return 1 ;;
    esac
    [[ -x ${command[0]} ]] || { echo "${command[0]} is not built" >&2; return 1; }
    run=$(mktemp -d -t "relay-run.XXXXXX")
    cp "$sample" "$run/$setup_name"
    if [[ $log == - ]]; then
        (cd "$run" && exec "${command[@]}" --link ./COM4 "$@") &
    else
        (cd "$run" && exec "${command[@]}" --link ./COM4 "$@" >"$run/$log" 2>&1) &
    fi
    board_pid=$!
    local _
    for _ in $(seq 100); do
        [[ -e $run/COM4 ]] && return 0
        kill -0 "$board_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "the board made no COM4" >&2
    [[ $log == - ]] || cat "$run/$log" >&2
    return 1
}

start_program() {
    local program
    window_layout "$1" || return 1
    program=$(realpath "$1/bin/$2")
    if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
        mkdir -m 700 -p "$run/runtime"
        export XDG_RUNTIME_DIR=$run/runtime
    fi
    (cd "$run" && exec "$program") &
    program_pid=$!
}

show_at_work() {
    local id=$1
    case $program in
        quillet) click_points "$id" 0.5 "$quillet_on_1" "$quillet_on_3" ;;
        # The sample's cycle is 5 s: a picture 1.5 s in shows the countdown at 4 or 3.
        brenlow) click_points "$id" 1.5 "$brenlow_cycle_power" ;;
    esac
    xdotool mousemove --window "$id" 5 5 # no hover colour on the last button clicked
    sleep 0.3
}

start_window_manager() {
    command -v openbox >/dev/null || return 1
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 0.5
}

click_points() {
    local id=$1 pause=$2 xy
    shift 2
    for xy in "$@"; do
        xdotool mousemove --window "$id" "${xy%,*}" "${xy#*,}" click 1
        sleep "$pause"
    done
}

window_frame() {
    xwininfo -id "$1" -children | awk '/Parent window id/ { print $4 }'
}

capture() {
    import -window "$1" "$2"
}

capture_window() {
    local target=$1
    [[ -n ${wm_pid:-} ]] && target=$(window_frame "$1")
    mkdir -p "$(dirname "$2")"
    capture "$target" "$2"
}

end_run() {
    local pid
    # The X server before openbox, which ends with its display (a SIGTERM alone may not end it).
    for pid in ${program_pid:-} ${board_pid:-} ${xvfb:-} ${wm_pid:-}; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    program_pid= board_pid= wm_pid= xvfb=
    [[ -n ${run:-} ]] && rm -rf "$run"
    return 0
}
