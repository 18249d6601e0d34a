#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# Ends the real programs, brenlow and quillet, each way the desktop or an operator can while
# they hold the emulator's port, under a private X server: EXIT (Alt+X), SIGTERM, SIGINT and
# SIGHUP. After each, the port's lock file must be gone, its line settings back as they were
# before the program opened it, and nothing must have been sent on the way out. All cases
# run at once, so the whole takes one start-up's 3 s settle and a little more.
#
#   tests/reliability/port-release.sh [BIN_DIR]     BIN_DIR holds brenlow, quillet and relay-emulator
#
# Exits 0 when every case held, 1 when one did not, 77 when Xvfb or xdotool is missing.
set -uo pipefail

bin=$(cd "${1:-$(dirname "$0")/../../build/bin}" 2>/dev/null && pwd) || { echo "no such folder: ${1:-build/bin}" >&2; exit 1; }
for tool in Xvfb xdotool stty; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
for program in brenlow quillet relay-emulator; do
    [[ -x $bin/$program ]] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done

scratch=$(mktemp -d)
declare -A emulator_pid program_pid device speed_before window
cleanup() {
    local pid
    for pid in "${program_pid[@]}" "${emulator_pid[@]}" ${xvfb:-}; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/x_session.sh"
start_private_x "$scratch" || exit 1

lock_file() {
    local name=${1#/dev/}
    echo "/run/lock/LCK..${name//\//_}"
}

# Starts case $1: program $2 in its own folder, against its own emulator linked as COM4.
start_case() {
    local label=$1 program=$2 dir=$scratch/${1// /-}
    mkdir -p "$dir"
    if [[ $program == brenlow ]]; then
        printf '4\r\n9600\r\n5\r\n' >"$dir/BrenlowSetup.dat"
    else
        printf '4\r\n9600\r\nPump\r\nFan\r\nGate\r\nHeater\r\nRouter\r\nModem\r\nNAS\r\nCamera\r\nLights\r\nSpare\r\n' >"$dir/QuilletSetup.dat"
    fi
    (cd "$dir" && exec "$bin/relay-emulator" --boot-delay 0 --link ./COM4 >"$dir/emulator.out" 2>&1) &
    emulator_pid[$label]=$!
    # A loaded machine may take a while to start it: wait up to 10 s for its device.
    for _ in $(seq 500); do
        grep -q '^/dev/' "$dir/emulator.out" 2>/dev/null && break
        sleep 0.02
    done
    device[$label]=$(head -1 "$dir/emulator.out")
    speed_before[$label]=$(stty -F "${device[$label]}" speed 2>&1)
    (cd "$dir" && exec "$bin/$program" 2>"$dir/stderr") &
    program_pid[$label]=$!
}

# Waits for case $1's window ($2: the program); empty when none shows.
await_window() {
    local label=$1 title='^Quillet Control'
    [[ $2 == brenlow ]] && title='^Brenlow Control'
    window[$label]=$(find_window "${program_pid[$label]}" "$title" 15) || window[$label]=""
}

passed=0 failed=0
# Ends case $1 ($2: the program, $3: "exit" or a signal's name) and checks what it left.
finish_case() {
    local label=$1 program=$2 how=$3 dir=$scratch/${1// /-} pid=${program_pid[$1]} problem="" status
    local lock
    lock=$(lock_file "${device[$label]}")
    if [[ -z ${device[$label]} ]]; then
        problem="the emulator printed no device"
    elif [[ -z ${window[$label]} ]]; then
        problem="no window"
    elif [[ ! -e $lock ]]; then
        problem="no lock file $lock while the port is open"
    elif [[ $how == exit ]]; then
        press_until_gone "$pid" "${window[$label]}" alt+x 5
    else
        kill -s "$how" "$pid"
    fi
    local deadline=$((SECONDS + 5))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS <= deadline)); do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        [[ -z $problem ]] && problem="still running 5 s later"
    fi
    wait "$pid"
    status=$?
    unset "program_pid[$label]"

    local expected_status=0
    [[ $how != exit ]] && expected_status=$((128 + $(kill -l "$how")))
    local speed_after
    speed_after=$(stty -F "${device[$label]}" speed 2>&1)
    local received
    received=$(sed -n 's/^.*  received    //p' "$dir/emulator.out" | tr '\n' ' ')
    local expected_lines=""
    [[ $program == quillet ]] && expected_lines="STATUS "
    if [[ -z $problem ]]; then
        if [[ $status != "$expected_status" ]]; then
            problem="exit status $status, expected $expected_status"
        elif [[ -e $lock ]]; then
            problem="the lock file $lock is still there"
        elif [[ $speed_after != "${speed_before[$label]}" ]]; then
            problem="line settings not put back: $speed_after baud, ${speed_before[$label]} baud before"
        elif [[ $received != "$expected_lines" ]]; then
            problem="the board received \"$received\", expected \"$expected_lines\""
        fi
    fi
    if [[ -n $problem ]]; then
        echo "FAIL $label: $problem"
        sed 's/^/     | /' "$dir/stderr" | head -5
        failed=$((failed + 1))
    else
        echo "ok   $label: exit $status, no lock file, ${speed_after} baud as before, sent on the way out: nothing"
        passed=$((passed + 1))
    fi
}

cases=()
for program in brenlow quillet; do
    for how in exit TERM INT HUP; do
        cases+=("$program $how")
        start_case "$program $how" "$program"
    done
done
# Every window first: keys go to whichever window has the focus, and one that shows late
# (on a loaded machine) would take the focus, and the EXIT meant for another.
for entry in "${cases[@]}"; do
    await_window "$entry" $entry
done
for entry in "${cases[@]}"; do
    finish_case "$entry" $entry
done

echo "port release: $passed held, $failed failed, ${SECONDS} s"
((failed == 0))
