#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer (GCC) into
# build-asan/ and runs the test suite there, headless. Any memory error, leak or undefined
# behaviour fails the test it happens in. Debug, so that Qt's inline container checks are on.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh

start=$SECONDS

# The sanitized preset (CMakePresets.json); BUILD_DIR, BUILD_TYPE and the arguments override it.
configure_build sanitized "$@"
compile_build sanitized
built=$SECONDS

# Leaks count as failures too: Qt, its platform plugin and fontconfig leave none that
# LeakSanitizer reports, so nothing is suppressed. The sanitized test preset sets the same.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:disable_coredump=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

status=0
test_build sanitized --timeout 600 || status=$?

echo "Sanitized build: $((built - start)) s; tests: $((SECONDS - built)) s."
exit "$status"
