#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Installs what building and testing need on Debian 12 (with sudo when not root), then
# configures and builds into build/. Safe to run again: installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

# What building and testing need, the firmware and the simulated Uno among them.
install_lists build fonts tests board

build=${BUILD_DIR:-build}
# The default preset (CMakePresets.json); BUILD_DIR, BUILD_TYPE and the arguments override it.
cmake --preset default -B "$build" ${BUILD_TYPE:+"-DCMAKE_BUILD_TYPE=$BUILD_TYPE"} "$@"
cmake --build "$build" --parallel
