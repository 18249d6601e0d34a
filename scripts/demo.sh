#!/usr/bin/env bash
# Runs Quillet (or Brenlow: scripts/demo.sh brenlow) against the controller emulator, with no
# hardware. The emulator shows the ten relays in this terminal as the window switches them.
# Without a display, the window runs under Xvfb and a screenshot is saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-quillet}
case "$program" in
    quillet) setup=QuilletSetup.dat; sample=switcher/QuilletSetup.sample.dat ;;
    brenlow) setup=BrenlowSetup.dat; sample=cycler/BrenlowSetup.sample.dat ;;
    *) echo "usage: $0 [quillet|brenlow]" >&2; exit 2 ;;
esac
bash scripts/setup.sh >/dev/null
bin=$PWD/${BUILD_DIR:-build}/bin

run=$(mktemp -d -t relay-demo.XXXXXX)
cp "$sample" "$run/$setup"
cd "$run"
"$bin/relay-emulator" --link ./COM4 &
emulator=$!
trap 'kill $emulator 2>/dev/null; wait $emulator 2>/dev/null; rm -rf "$run"' EXIT
sleep 0.5

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    "$bin/$program"
else
    echo "No display: running $program under Xvfb for 8 seconds."
    shot=${SCREENSHOT:-/tmp/$program-demo.png}
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
        '$bin/$program' & app=\$!
        sleep 7; import -window root '$shot'; kill \$app" || true
    echo "Screenshot: $shot"
fi
