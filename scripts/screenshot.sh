#!/usr/bin/env bash
# Screenshot of a program's window for docs/: runs the program under Xvfb against the
# controller emulator, in a scratch folder with its setup file, and saves the window alone.
#   scripts/screenshot.sh brenlow|quillet [output.png]
# BUILD_DIR names the build folder (default: build); the programs and relay-emulator must be
# built there. Needs xvfb, x11-utils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

program=${1:-}
case "$program" in
    brenlow)
        setup_name=BrenlowSetup.dat
        setup_text='4\r\n9600\r\n5\r\n'
        title='Brenlow Control for Arduino Uno (Quillet.ino)'
        ;;
    quillet)
        setup_name=QuilletSetup.dat
        setup_text='4\r\n9600\r\nChannel 1\r\nChannel 2\r\nChannel 3\r\nChannel 4\r\nChannel 5\r\nChannel 6\r\nChannel 7\r\nChannel 8\r\nChannel 9\r\nChannel 10\r\n'
        title=''  # the window's caption, once the window has one
        ;;
    *)
        echo "usage: $0 brenlow|quillet [output.png]" >&2
        exit 2
        ;;
esac
output=$(realpath -m "${2:-docs/$program.png}")
bin=$root/${BUILD_DIR:-build}/bin
for tool in "$bin/$program" "$bin/relay-emulator"; do
    [[ -x $tool ]] || { echo "$tool is not built" >&2; exit 1; }
done
for tool in xvfb-run xwininfo import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb x11-utils imagemagick)" >&2; exit 1; }
done

run=$(mktemp -d -t "$program-shot.XXXXXX")
emulator=
cleanup() {
    [[ -n $emulator ]] && kill "$emulator" 2>/dev/null && wait "$emulator" 2>/dev/null
    rm -rf "$run"
}
trap cleanup EXIT

cd "$run"
printf '%b' "$setup_text" >"$setup_name"
"$bin/relay-emulator" --link ./COM4 --quiet >emulator.log 2>&1 &
emulator=$!
for _ in $(seq 50); do [[ -e COM4 ]] && break; sleep 0.1; done
[[ -e COM4 ]] || { echo "the emulator made no COM4" >&2; cat emulator.log >&2; exit 1; }

mkdir -p "$(dirname "$output")"
# The window shows after the 3 s settle; the name finds it whatever its place on the screen.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & app=$!
    id=
    for _ in $(seq 100); do
        if [[ -n $3 ]]; then
            id=$(xwininfo -root -tree | awk -v t="\"$3\"" "index(\$0, t) { print \$1; exit }")
        fi
        [[ -n $id ]] && break
        sleep 0.1
    done
    sleep 1
    status=0
    if [[ -n $id ]]; then
        import -window "$id" "$2" || status=$?
    else
        echo "no window titled \"$3\"; saving the whole screen" >&2
        import -window root "$2" || status=$?
    fi
    kill $app
    wait $app 2>/dev/null
    exit $status
' screenshot "$bin/$program" "$output" "$title"
echo "Screenshot: $output"
