#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# What the programs add to the rig's own cost: builds the real Brenlow and Quillet, runs them
# on an Xvfb of their own against the emulator pacing bytes at a real baud rate, clicks them
# with XTest, and judges every figure against references measured in the same run (the ideal
# client, the bare Qt buttons, the minimal window; docs/performance.md explains every row).
# The last line is "N goals met, M missed". Takes about nine minutes. To judge the programs
# on two cores: taskset -c 0,1 bash scripts/benchmark.sh
#   scripts/benchmark.sh [--runs N] [--rounds N] [--idle S] [--keep]     (or --runs=N ...)
# Builds with the default preset (build/, RelWithDebInfo); BUILD_DIR names another build
# folder, BUILD_TYPE another build type. Installs what is missing (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/options.sh
source scripts/lib/build.sh
source scripts/lib/x_session.sh

install_lists build fonts benchmark

build=$(build_folder default)
configure_build default >&2
compile_build default brenlow quillet minimal_window relay_bench >&2

qt_version=$(pkg-config --modversion Qt6Core 2>/dev/null || echo unknown)
xvfb_version=$(dpkg-query -W -f '${Version}' xvfb 2>/dev/null || true)
echo "Command: scripts/benchmark.sh $*  (build: $build, $(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2); Xvfb ${xvfb_version:-unknown}; cores usable: $(nproc) of $(nproc --all))"

scratch=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"' EXIT
# 96 dpi and no scaling: the windows are laid out in twips, 15 to a pixel, and the benchmark
# clicks at those pixels. No window manager: a map is the program's own.
start_private_x "$scratch" 1280x1024 -dpi 96
split_option_values "$@"
"$build/bin/relay_bench" --bin "$build/bin" --qt-version "$qt_version" ${split_options[@]+"${split_options[@]}"}
