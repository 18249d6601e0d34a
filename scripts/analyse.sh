#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Static analysis: clang-tidy with the checks of the root .clang-tidy over every C++ file of
# the tree, through the compile databases of the builds that compile them: the default build
# (build/, made by scripts/setup.sh; the benchmark included), the serial component's qt
# backend (build-qt/) and the fuzz targets (build-fuzz/), the last two configured only.
# The sketch (.ino) is left out: avr-gcc builds it, and its parser is analysed as the host
# build compiles it. Prints each finding once and a count; exits 1 on any finding, or when
# clang-tidy could not read a file. Installs what is missing (with sudo when not root).
#
# BUILD_DIR names the default build's folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/build.sh

install_lists build fuzz benchmark analysis
start=$SECONDS
build=$(build_folder default)
# The default build generates what the sources include (moc output, version headers).
PRESET=default bash scripts/setup.sh >/dev/null
export BUILD_DIR= # the other two in their presets' folders
qt=$(build_folder qt-backend)
fuzz=$(build_folder fuzz)
configure_build qt-backend -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
configure_build fuzz -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One database, each source file once: everything the default build compiles in the tree
# (not what it generates), the qt backend's own file, the fuzz targets.
folders='link|console|desktop|brenlow|quillet|relayctl|mqtt|relay-mqtt|boardport|emulator|simulator|firmware|scripts|tests|bench|fuzz'
python3 - "$PWD" "$folders" "$build" "$qt" "$fuzz" >"$work/compile_commands.json" <<'EOF'
import json, os, sys
root, folders, default, qt, fuzz = sys.argv[1:]
folders = folders.split("|")
def entries(folder, keep):
    with open(os.path.join(root, folder, "compile_commands.json")) as f:
        for e in json.load(f):
            path = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
            if path.split(os.sep)[0] in folders and keep(path):
                yield e
merged = list(entries(default, lambda p: not p.startswith("fuzz/")))
merged += entries(qt, lambda p: p == "link/serial_port_qt.cpp")
merged += entries(fuzz, lambda p: p.startswith("fuzz/"))
json.dump(merged, sys.stdout, indent=1)
EOF
files=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/compile_commands.json")

status=0
run-clang-tidy -quiet -j "$(nproc)" -p "$work" -header-filter="^$PWD/($folders)/" \
    >"$work/out" 2>"$work/err" || status=$?
# Each finding once (a header's shows in every file that includes it), without colours.
sed 's/\x1b\[[0-9;]*m//g' "$work/out" | awk -v root="$PWD/" '
    /^\/.*: (warning|error): / {
        sub(root, "")
        while (sub(/[^\/.][^\/]*\/\.\.\//, "")) {} # fuzz/../link/x.h is link/x.h
        keep = !seen[$0]++
    }
    /^clang-tidy/ { keep = 0; next }
    keep' >"$work/findings"
findings=$(grep -cE '^[^ ].*: (warning|error): ' "$work/findings" || true)
cat "$work/findings"
if ((status != 0 && findings == 0)); then
    grep -v 'warnings generated\|Suppressed\|header-filter\|^$' "$work/err" >&2 || true
fi
echo "clang-tidy: $findings finding(s) in $files files, $((SECONDS - start)) s."
((findings == 0 && status == 0))
