#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Feeds malformed setup files to the real programs, brenlow and quillet, under a private X
# server. Each must print its FILE WARNING on standard error, naming the file and (where the
# file has one) the line, show the box, and once the box is dismissed end in order with
# status 1: never a signal, never a hang. Files that are odd but usable must get past the
# setup to the port (here a COM4 that leads nowhere) and end with status 0 from EXIT.
#
#   tests/reliability/bad-setup-files.sh [BIN_DIR]     BIN_DIR holds brenlow and quillet (build/bin)
#
# Exits 0 when every case held, 1 when one did not, 77 when Xvfb or xdotool is missing.
set -uo pipefail

bin=$(cd "${1:-$(dirname "$0")/../../build/bin}" 2>/dev/null && pwd) || { echo "no such folder: ${1:-build/bin}" >&2; exit 1; }
for tool in Xvfb xdotool perl iconv; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
for program in brenlow quillet; do
    [[ -x $bin/$program ]] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done

scratch=$(mktemp -d)
cleanup() {
    [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    chmod -R u+rwx "$scratch" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/x_session.sh"
start_private_x "$scratch" || exit 1
# In a sanitized build, memory errors still abort (and so fail as a signal). Two checks are
# left to the in-process tests, which run without X: leaks (a program that ends from its
# message box leaves the D-Bus and fontconfig libraries' memory behind) and strict string
# checks (the X keyboard library hands counted, unterminated strings to strndup).
passed=0 failed=0 skipped=0

# The lines every good file starts with, and ten relay names for Quillet's.
good_start=$'4\r\n9600\r\n'
names=$'Pump\r\nFan\r\nGate\r\nHeater\r\nRouter\r\nModem\r\nNAS\r\nCamera\r\nLights\r\nSpare\r\n'

# Writes case $1's file for program $2 as $3 (the setup file's name) in the current folder.
make_file() {
    local what=$1 program=$2 file=$3
    local third
    if [[ $program == brenlow ]]; then third=$'5\r\n'; else third=$names; fi
    case $what in
    "no file") ;;
    "empty file") : >"$file" ;;
    "binary garbage")
        # The same 4 KiB every run: a fixed linear congruential sequence.
        perl -e '$x = 20240611; for (1..4096) { $x = ($x * 1103515245 + 12345) % 2147483648; print chr(($x >> 16) & 255) }' >"$file" ;;
    "10 MB line")
        { printf '%s' "$good_start"; head -c 10000000 /dev/zero | tr '\0' '7'; printf '\r\n%s' "$third"; } >"$file" ;;
    "NUL byte")
        { printf '4\r\n96\0000\r\n'; printf '%s' "$third"; } >"$file" ;;
    "missing lines")
        if [[ $program == brenlow ]]; then printf '%s' "$good_start" >"$file"; else printf '%sPump\r\nFan\r\nGate\r\n' "$good_start" >"$file"; fi ;;
    "port out of range") printf '40000\r\n9600\r\n%s' "$third" >"$file" ;;
    "baud out of range") printf '4\r\n0\r\n%s' "$third" >"$file" ;;
    "cycle of 0 seconds") printf '%s0\r\n' "$good_start" >"$file" ;;
    "folder of that name") mkdir "$file" ;;
    "named pipe") mkfifo "$file" ;; # opening it to read would wait for a writer
    "link to /dev/zero") ln -s /dev/zero "$file" ;; # endless NUL bytes
    "link loop") ln -s "$file.other" "$file"; ln -s "$file" "$file.other" ;;
    "unreadable") printf '%s%s' "$good_start" "$third" >"$file"; chmod 000 "$file" ;;
    "read error") ln -s /proc/self/mem "$file" ;; # a regular file whose first read fails (EIO)
    "UTF-16") printf '%s%s' "$good_start" "$third" | iconv -f ASCII -t UTF-16 >"$file" ;;
    "invalid UTF-8")
        # Windows-1252 names, and bytes no encoding makes sense of: taken as Windows-1252.
        if [[ $program == brenlow ]]; then
            printf '%s5\r\nCaf\xe9 \xc3\x28 \xff\xfe\r\n' "$good_start" >"$file"
        else
            printf '%sCaf\xe9\r\n\xc3\x28\r\n\xff\xfe\x80\r\nFan\r\nGate\r\nHeater\r\nRouter\r\nModem\r\nNAS\r\nSpare\r\n' "$good_start" >"$file"
        fi ;;
    "10 MB after the last value")
        { printf '%s%s' "$good_start" "$third"; head -c 10000000 /dev/zero | tr '\0' 'x'; } >"$file" ;;
    *) echo "unknown case $what" >&2; return 1 ;;
    esac
}

# Waits up to $2 seconds for process $1 to end; sets status to its exit status, or "hung".
# (Not in a $(...) subshell: only this shell can collect its own child's status.)
wait_exit() {
    local pid=$1 deadline=$((SECONDS + $2))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS <= deadline)); do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        status=hung
        return
    fi
    wait "$pid"
    status=$?
}

# run_case PROGRAM CASE OUTCOME TEXT...: OUTCOME "refused" expects the FILE WARNING with every
# TEXT in it and status 1; "accepted" expects the port warning, the window, and status 0.
run_case() {
    local program=$1 what=$2 outcome=$3
    shift 3
    local file title
    if [[ $program == brenlow ]]; then file=BrenlowSetup.dat title='^Brenlow Control'; else file=QuilletSetup.dat title='^Quillet Control'; fi
    local label="$program: $what"
    if [[ $what == unreadable && $(id -u) -eq 0 ]]; then
        echo "skip $label (root reads any file; see \"read error\")"
        skipped=$((skipped + 1))
        return
    fi

    local dir=$scratch/$program-${what// /-}
    mkdir -p "$dir"
    (cd "$dir" && make_file "$what" "$program" "$file") || { echo "FAIL $label: could not write the file"; failed=$((failed + 1)); return; }
    ln -s /nonexistent/ttyACM0 "$dir/COM4"

    local started=$EPOCHREALTIME problem="" status
    (cd "$dir" && exec "$bin/$program" 2>"$dir/stderr") &
    local pid=$!

    local box_title='^FILE WARNING$'
    [[ $outcome == accepted ]] && box_title='^WARNING$'
    local box
    if ! box=$(find_window "$pid" "$box_title" 10); then
        problem="no ${box_title//[\^\$]/} box"
    else
        if ! press_until_gone "$pid" "$box" Return 10; then
            problem="the box stayed open through 10 s of Return presses"
        elif [[ $outcome == accepted ]]; then
            local main
            if ! main=$(find_window "$pid" "$title" 10); then
                problem="no window after the port warning"
            elif ! press_until_gone "$pid" "$main" alt+x 10; then
                problem="the window stayed open through 10 s of Alt+X presses"
            fi
        fi
    fi
    wait_exit "$pid" 5
    local seconds
    seconds=$(perl -e "printf '%.1f', $EPOCHREALTIME - $started")

    local line
    if [[ $outcome == refused ]]; then
        line=$(grep -a -m1 "^$program: FILE WARNING: " "$dir/stderr")
        [[ -z $line && -z $problem ]] && problem="no FILE WARNING on standard error"
        local text
        for text in "$@"; do
            [[ -n $line && $line != *"$text"* && -z $problem ]] && problem="the warning lacks \"$text\""
        done
        [[ -z $problem && $status != 1 ]] && problem="exit status $status, expected 1"
    else
        line=$(grep -a -m1 "^$program: " "$dir/stderr")
        grep -aq "FILE WARNING" "$dir/stderr" && problem="refused a usable file: $line"
        [[ -z $problem && $line != "$program: WARNING: Serial Device on COM 4 Not Found!"* ]] && problem="did not reach the port: $line"
        [[ -z $problem && $status != 0 ]] && problem="exit status $status, expected 0"
    fi
    if [[ $status == hung ]]; then
        problem="still running 5 s after the box was dismissed"
    elif [[ $status =~ ^[0-9]+$ ]] && ((status > 128)); then
        problem="killed by signal $((status - 128))"
    fi

    if [[ -n $problem ]]; then
        echo "FAIL $label: $problem (${seconds} s)"
        sed 's/^/     | /' "$dir/stderr" | head -5
        failed=$((failed + 1))
    else
        echo "ok   $label: ${line#"$program: "} (exit $status, ${seconds} s)"
        passed=$((passed + 1))
    fi
}

for program in brenlow quillet; do
    if [[ $program == brenlow ]]; then F=BrenlowSetup.dat; else F=QuilletSetup.dat; fi
    run_case $program "no file" refused "$F not found. Line 1 is commport" "Looked for it in" "To start from the sample: cp $(realpath "$bin/../share/relay-control")/${F%.dat}.sample.dat"
    run_case $program "empty file" refused "$F ends at line 1: the port number is missing."
    run_case $program "binary garbage" refused "$F" "line "
    if [[ $program == brenlow ]]; then
        run_case $program "10 MB line" refused "$F, line 3: the cycle length is too long"
    else
        run_case $program "10 MB line" refused "$F, line 3: the name of relay 1 is too long"
    fi
    run_case $program "NUL byte" refused "$F, line 2: the baud rate holds a NUL byte"
    if [[ $program == brenlow ]]; then
        run_case $program "missing lines" refused "$F ends at line 3: the cycle length is missing."
    else
        run_case $program "missing lines" refused "$F ends at line 6: the name of relay 4 is missing."
    fi
    run_case $program "port out of range" refused "$F, line 1: the port number must be a whole number from -32768 to 32767 (read: 40000)"
    run_case $program "baud out of range" refused "$F, line 2: the baud rate must be a whole number from 157 to 4000000"
    [[ $program == brenlow ]] && run_case $program "cycle of 0 seconds" refused "$F, line 3: the cycle length must be at least 1 second"
    run_case $program "folder of that name" refused "$F not found." "holds a folder of that name, not a file"
    run_case $program "named pipe" refused "$F not found." "holds a named pipe (FIFO) of that name, not a file"
    run_case $program "link to /dev/zero" refused "$F not found." "holds a link of that name to /dev/zero, which is a device"
    run_case $program "link loop" refused "$F not found." "holds a link of that name that leads round in a loop"
    run_case $program "unreadable" refused "$F exists but cannot be read."
    run_case $program "read error" refused "$F cannot be read: reading failed at line 1."
    run_case $program "UTF-16" refused "$F, line 1: the port number holds a NUL byte. Save the file as plain text"
    run_case $program "invalid UTF-8" accepted
    run_case $program "10 MB after the last value" accepted
done

echo "bad setup files: $passed held, $failed failed, $skipped skipped, ${SECONDS} s"
((failed == 0))
