#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# The whole test suite, headless, in phases: the Debian packages the tests need, the
# configure, the build, the tests. Every serial test talks to the controller emulator or the
# simulated Uno over a real pseudo-terminal. The tools' output goes to a log file in the build
# folder; a failing step or test shows its own in full.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build.sh
source scripts/lib/phases.sh

usage() {
    cat <<USAGE
usage: bash scripts/test.sh [--lab|--no-lab] [CMAKE_ARG...]

Installs what the tests need (with sudo when not root), configures and builds into build/
(PRESET's folder, or BUILD_DIR), and runs the whole suite headless. Arguments other than
the options below go to cmake when it configures (CI passes
-DCMAKE_COMPILE_WARNING_AS_ERROR=ON). PRESET picks the build as scripts/setup.sh does:
PRESET=qt-backend runs the suite on the serial component's QSerialPort-only backend.

  --lab      also install the test labs' engines (pdudaemon, labgrid: lists lab) and run
             their tests; the default when CI=true
  --no-lab   leave the lab tests out
  -h, --help show this and end

Without either, the lab tests run when their packages are installed and are left out,
saying so, when they are not. No package installed starts a service or is left enabled.
USAGE
}

lab=auto
[[ ${CI:-} == true ]] && lab=yes
cmake_args=()
for arg in "$@"; do
    case $arg in
        -h|--help) usage; exit 0 ;;
        --lab) lab=yes ;;
        --no-lab) lab=no ;;
        -*) cmake_args+=("$arg") ;;
        *) echo "test.sh: '$arg' is no option of this script (--help says which are)" >&2; exit 2 ;;
    esac
done

preset=${PRESET:-default}
build=$(build_folder "$preset")
mkdir -p "$build"
log=$(realpath "$build")/test.log
: >"$log"
echo "The tools' whole output: $log"

phase "Checking the Debian packages the build and the tests need (installed when missing)"
install_lists build fonts board tests
# shellcheck disable=SC2046 # one name a line: the split is wanted
lab_missing=$(missing_packages $(package_list lab) | tr '\n' ' ')
if [[ $lab == yes ]]; then
    install_lists lab
elif [[ $lab == auto && -n $lab_missing ]]; then
    lab=no
    echo "   the lab tests are left out: ${lab_missing}not installed;"
    echo "   bash scripts/test.sh --lab installs them (their services kept from starting) and runs them"
fi
done_phase

phase "Configuring $build/ (preset $preset)"
logged_step "$log" configure_build "$preset" "${cmake_args[@]}"
done_phase

phase "Building into $build/ (the first build takes a minute or two)"
logged_step "$log" compile_build "$preset"
done_phase

ctest_args=(--timeout 300)
[[ $lab == no ]] && ctest_args+=(--label-exclude lab)
phase "Running the tests on $(nproc) cores$([[ $lab == no ]] && echo ", the lab tests left out")"
export QT_QPA_PLATFORM=offscreen
status=0
# Each test's result line; a failed one's output and the closing summary in full.
test_build "$preset" "${ctest_args[@]}" 2>&1 | tee -a "$log" | awk '
    /^ *[0-9]+\/[0-9]+ Test +#/ { show = ($0 !~ / Passed /); print; next }
    /^ *Start +[0-9]+:/ { next }
    /tests passed, / { show = 1 }
    show { print }' || status=$?
if ((status == 0)); then
    done_phase
else
    echo "The tests failed; the tools' whole output: $log" >&2
fi
exit $status
