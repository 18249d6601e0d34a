#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Installs what building and testing need on Debian 12 (with sudo when not root), then
# configures and builds into build/ (or PRESET's folder, or BUILD_DIR). Safe to run again:
# installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build.sh

# What building and testing need: the build dependencies of debian/control, the fonts, the
# firmware and the simulated Uno, the X tools of the tests (the test labs: scripts/test.sh --lab).
install_lists build fonts board tests

# A preset of CMakePresets.json, PRESET (default: default), in its own folder (build/ for
# default, build-qt/ for qt-backend) unless BUILD_DIR names another; BUILD_TYPE and the
# arguments override its settings.
preset=${PRESET:-default}
configure_build "$preset" "$@"
compile_build "$preset"
