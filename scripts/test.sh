#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Set-up, build and the whole test suite, headless. Every serial test talks to the
# controller emulator over a real pseudo-terminal. Arguments go to cmake when it configures
# (CI passes -DCMAKE_COMPILE_WARNING_AS_ERROR=ON). PRESET picks the build as scripts/setup.sh
# does: `PRESET=qt-backend bash scripts/test.sh` runs the suite on the serial component's
# QSerialPort-only backend, in build-qt/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh
bash scripts/setup.sh "$@"
export QT_QPA_PLATFORM=offscreen
test_build "${PRESET:-default}" --timeout 300
