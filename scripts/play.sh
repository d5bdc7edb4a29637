#!/bin/sh
# Sets up, builds, generates the default data and starts the game on it.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TESTS=OFF
cmake --build build
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$SDL_VIDEODRIVER" ]; then
  echo "No display: running under xvfb-run (nothing will be visible)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env ZR_HOME=build/data build/scrubwerk "$@"
fi
ZR_HOME=build/data exec build/scrubwerk "$@"
