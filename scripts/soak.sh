#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# A long random session of clicks on Quillet against the controller emulator over a real
# pty, with faults of the board and the line mixed in. Prints the seed first and one line of
# figures at the end: clicks, command lines checked, mismatches, memory at start and end.
#
#   scripts/soak.sh [CLICKS] [relay-soak options]     CLICKS defaults to 5000
#   SEED=1234 scripts/soak.sh 5000                    repeats the run of that seed
#
# A mismatch is printed as it happens, and the script then exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh
source scripts/lib/options.sh
build=$(build_folder default)
clicks=${1:-5000}
(($# > 0)) && shift

require_build default || exit 1
compile_build default relay-soak >/dev/null

args=("$clicks" --silent-every "${SILENT_EVERY:-500}")
[[ -n ${SEED:-} ]] && args+=(--seed "$SEED")
export QT_QPA_PLATFORM=offscreen
split_option_values "$@"
exec "$build/bin/relay-soak" "${args[@]}" ${split_options[@]+"${split_options[@]}"}
