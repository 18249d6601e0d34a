# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that tell a newcomer what they do, phase by phase (scripts/demo.sh,
# scripts/test.sh): a line for each phase, one when it is done, and the tools' own output in
# a log file, shown in full when a step fails.
#
#   phase TEXT                   says what comes next ("== TEXT")
#   done_phase                   says it is done, and how long it took
#   logged_step LOG COMMAND...   runs the command with its output appended to the file LOG;
#                                Ninja's "[n/N]" lines become a line of progress. On a failure
#                                prints the command's output and fails with its status

phase() {
    phase_started=$SECONDS
    echo "== $*"
}

done_phase() {
    echo "   done ($((SECONDS - phase_started)) s)"
}

logged_step() {
    local log=$1 start status=0
    shift
    start=$(($(wc -l <"$log" 2>/dev/null || echo 0) + 1))
    "$@" >>"$log" 2>&1 &
    local pid=$!
    # The progress follows the log as it grows; the command's status is its own.
    tail -n "+$start" -f --pid="$pid" "$log" | while IFS= read -r line; do
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        if [[ -t 1 ]]; then
            printf '\r   step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        elif ((BASH_REMATCH[1] % 50 == 0 || BASH_REMATCH[1] == BASH_REMATCH[2])); then
            echo "   step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
        fi
    done
    wait "$pid" || status=$?
    [[ -t 1 ]] && echo
    if ((status != 0)); then
        echo "failed (status $status); its output:" >&2
        tail -n "+$start" "$log" >&2
        echo "(the whole run's output is in $log)" >&2
    fi
    return $status
}
