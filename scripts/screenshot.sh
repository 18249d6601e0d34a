#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Screenshot of a program's window for docs/: runs the real program under Xvfb against the
# controller emulator, in a scratch folder with the program's sample setup file, at work:
# Quillet's channels 1 and 3 switched on, so that both ON colours show; Brenlow's countdown
# running. openbox puts the frame and caption round the window, and the picture is the
# window with its frame alone.
#
#   scripts/screenshot.sh brenlow|quillet [output.png]     (default: docs/PROGRAM.png)
#
# BUILD_DIR names the build folder (default: build), which must hold the program and the
# emulator; installs what else is missing (with sudo when not root). Exits 0 when the picture
# was saved, 1 when it could not be, 2 on a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/program_run.sh
source scripts/lib/build.sh

program=${1:-}
program_facts "$program" || { echo "usage: $0 brenlow|quillet [output.png]" >&2; exit 2; }
output=$(realpath -m "${2:-docs/$program.png}")
build=$(build_folder default)
[[ -x $build/bin/$program ]] || { echo "$build/bin/$program is not built" >&2; exit 1; }
install_lists screenshots

trap end_run EXIT
start_board emulator "$build" board.log --quiet
start_private_x "$run"
start_window_manager || echo "no openbox: the picture has no frame" >&2
start_program "$build" "$program"
# The window shows after the 3 s settle.
id=$(find_window "$program_pid" "$title" 30) || { echo "no window of $program" >&2; exit 1; }
sleep 1
show_at_work "$id"
capture_window "$id" "$output"
echo "Screenshot: $output"
