# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that configure, build, test or run a build of the tree. A build is a
# configure preset: one of CMakePresets.json, or fuzz (fuzz/CMakePresets.json: the fuzz
# targets are a project of their own). It lives in the preset's own folder (build/ for
# default, build-asan/ for sanitized, ...) unless BUILD_DIR names another; BUILD_TYPE, when
# set, overrides the preset's build type. Paths are from the top of the tree, where the
# scripts work.
#
#   build_folder PRESET               prints the build's folder
#   configure_build PRESET [ARG...]   configures it; the ARGs go to cmake
#   compile_build PRESET [TARGET...]  builds it, or only the TARGETs, in parallel
#   test_build PRESET [ARG...]        runs its tests on every core, the output of a failed one
#                                     shown; the ARGs go to ctest. In the preset's folder
#                                     through its test preset, in BUILD_DIR with the caller's
#                                     environment
#   require_build PRESET              fails, saying what to run, unless it is configured

# The folder of the project a preset belongs to.
build_project() {
    if [[ $1 == fuzz ]]; then echo fuzz; else echo .; fi
}

build_folder() {
    if [[ -n ${BUILD_DIR:-} ]]; then
        echo "$BUILD_DIR"
        return
    fi
    local project line found=0
    project=$(build_project "$1")
    # The preset's "binaryDir": "${sourceDir}/FOLDER" or "${sourceParentDir}/FOLDER".
    while IFS= read -r line; do
        if [[ $line =~ \"name\":\ *\"([^\"]*)\" ]]; then
            found=0
            [[ ${BASH_REMATCH[1]} == "$1" ]] && found=1
        fi
        if ((found)) && [[ $line =~ \"binaryDir\":\ *\"\$\{(sourceDir|sourceParentDir)\}/([^\"]*)\" ]]; then
            if [[ ${BASH_REMATCH[1]} == sourceDir && $project != . ]]; then
                echo "$project/${BASH_REMATCH[2]}"
            elif [[ ${BASH_REMATCH[1]} == sourceParentDir && $project == . ]]; then
                echo "../${BASH_REMATCH[2]}"
            else
                echo "${BASH_REMATCH[2]}"
            fi
            return
        fi
    done <"$project/CMakePresets.json"
    echo "no configure preset $1 with a binaryDir in $project/CMakePresets.json" >&2
    return 1
}

configure_build() {
    local preset=$1
    shift
    cmake -S "$(build_project "$preset")" --preset "$preset" ${BUILD_DIR:+-B "$BUILD_DIR"} \
        ${BUILD_TYPE:+"-DCMAKE_BUILD_TYPE=$BUILD_TYPE"} "$@"
}

compile_build() {
    local folder
    folder=$(build_folder "$1") || return 1
    shift
    local args=(--build "$folder" --parallel)
    (($#)) && args+=(--target "$@")
    cmake "${args[@]}"
}

test_build() {
    local preset=$1
    shift
    if [[ -n ${BUILD_DIR:-} ]]; then
        ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
    else
        ctest --preset "$preset" --parallel "$(nproc)" "$@"
    fi
}

require_build() {
    local folder
    folder=$(build_folder "$1") || return 1
    [[ -f $folder/CMakeCache.txt ]] && return 0
    echo "no build in $folder: run scripts/setup.sh first (or set BUILD_DIR)" >&2
    return 1
}
