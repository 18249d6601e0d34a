#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Builds the libFuzzer targets in fuzz/ with clang and runs each for SECONDS (default 60) on
# a scratch copy of its seed corpus, so the repository is left as it was. Prints, per target,
# the inputs tried, the faults found and the corpus size; exits non-zero on any fault.
# Inputs that caused a fault are kept in $FUZZ_BUILD_DIR/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build.sh

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [SECONDS]   (seconds per target, default 60)" >&2
    exit 2
fi
BUILD_DIR=${FUZZ_BUILD_DIR:-}
build=$(build_folder fuzz)

install_lists build fuzz

# The fuzz preset (fuzz/CMakePresets.json): clang++, which the clang package provides.
configure_build fuzz >/dev/null
compile_build fuzz

# The setup targets write each input to a file; in memory when /dev/shm is there.
scratch_base=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && scratch_base=/dev/shm
work=$(mktemp -d "$scratch_base/relay-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# target:dictionary:longest input. Setup inputs reach past the 4096-byte field limit and,
# for Quillet, the reader's 16 KiB chunks; a status reply past a few dozen bytes adds nothing,
# and command lines past a few times the longest command add nothing either.
targets=(
    fuzz_setup_brenlow:setup.dict:40000
    fuzz_setup_quillet:setup.dict:60000
    fuzz_status_reply:status.dict:256
    fuzz_firmware_lines:firmware.dict:512
)

# Files with a field at the 4096-byte limit, one byte over it, and leading blanks over it.
# Mutation alone seldom grows a field that far, and seeds this size have no place among the
# committed ones. Arguments: target, then the file's name in the corpus.
limit_seed() {
    fill() { head -c "$1" /dev/zero | tr '\0' "$2"; }
    case $1:$2 in
    fuzz_setup_brenlow:at_limit) printf '4\r\n9600\r\n'; fill 4095 0; printf '5\r\n' ;;
    fuzz_setup_brenlow:over_limit) printf '4\r\n'; fill 4097 9; printf '\r\n5\r\n' ;;
    fuzz_setup_brenlow:blanks_over_limit) fill 4097 ' '; printf '4\r\n9600\r\n5\r\n' ;;
    fuzz_setup_quillet:at_limit)
        printf '3\r\n9600\r\nN1\r\nN2\r\n'; fill 4096 x
        printf '\r\nN4\r\nN5\r\nN6\r\nN7\r\nN8\r\nN9\r\nN10\r\n' ;;
    fuzz_setup_quillet:over_limit) printf '3\r\n9600\r\nN1\r\n"'; fill 4096 x; printf '"\r\n' ;;
    fuzz_setup_quillet:blanks_over_limit) printf '3\r\n9600\r\n'; fill 4097 ' '; printf 'N1\r\n' ;;
    esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

printf '\nRunning each target for %s s\n' "$seconds"
results=()
total_faults=0
for entry in "${targets[@]}"; do
    IFS=: read -r target dict max_len <<<"$entry"
    dir=$work/$target
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    cp fuzz/corpus/"$target"/* "$dir/corpus/"
    if [[ $target == fuzz_setup_* ]]; then
        for seed in at_limit over_limit blanks_over_limit; do
            limit_seed "$target" "$seed" >"$dir/corpus/$seed"
        done
    fi
    seeds=$(find "$dir/corpus" -type f | wc -l)

    status=0
    RELAY_FUZZ_TMP=$dir/tmp "$build/bin/$target" \
        -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10 -max_len="$max_len" \
        -dict=fuzz/"$dict" -artifact_prefix="$dir/artifacts/" \
        "$dir/corpus" >"$dir/log" 2>&1 || status=$?

    # libFuzzer 14 calls the count number_of_executed_units; older ones, _runs.
    runs=$(sed -n -E 's/^stat::number_of_executed_(runs|units): *//p' "$dir/log" | tail -n 1)
    faults=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    if ((status != 0 && faults == 0)); then
        faults=1 # ended abnormally without writing an input
    fi
    corpus=$(find "$dir/corpus" -type f | wc -l)
    if ((faults > 0)); then
        mkdir -p "$build/artifacts/$target"
        cp "$dir/artifacts"/* "$build/artifacts/$target/" 2>/dev/null || true
        cp "$dir/log" "$build/artifacts/$target/log"
        echo "--- $target: fault (exit $status):"
        grep -E '==fuzz==|ERROR:|runtime error|SUMMARY|Test unit written' "$dir/log" || tail -n 20 "$dir/log"
        echo "--- inputs and log kept in $build/artifacts/$target/"
    fi
    total_faults=$((total_faults + faults))
    results+=("$(printf '%-20s %14s %8s %8s -> %s' "$target" "${runs:-?}" "$faults" "$seeds" "$corpus")")
done

printf '\n%-20s %14s %8s %s\n' target "inputs tried" faults "corpus (seeds -> after)"
printf '%s\n' "${results[@]}"
if ((total_faults > 0)); then
    echo "FAULTS FOUND: $total_faults"
    exit 1
fi
echo "No faults."
