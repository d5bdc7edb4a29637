#!/bin/sh
# Installs the build into a fresh prefix (as a distribution's package would,
# through DESTDIR), checks what went where, validates the desktop entry and
# the AppStream metadata, reads the manual page, and starts the installed
# game with no ZR_HOME: it must find its data under share/scrubwerk.
#   install_test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root/stage" cmake --install "$build" --prefix /usr > "$root/install.log"
usr="$root/stage/usr"
for f in bin/scrubwerk bin/zr_race share/scrubwerk/zzzz.saf share/scrubwerk/rabbithill/terrain.hf \
         share/applications/org.scrubwerk.Scrubwerk.desktop share/metainfo/org.scrubwerk.Scrubwerk.metainfo.xml \
         share/icons/hicolor/48x48/apps/scrubwerk.png share/icons/hicolor/256x256/apps/scrubwerk.png \
         share/man/man6/scrubwerk.6; do
  [ -e "$usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$usr/share/applications/org.scrubwerk.Scrubwerk.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/org.scrubwerk.Scrubwerk.metainfo.xml"
man -l "$usr/share/man/man6/scrubwerk.6" 2>/dev/null | grep -q "motocross racing simulator" || { echo "man page unreadable"; exit 1; }
for p in scrubwerk zr_race; do
  "$usr/bin/$p" --version | grep -q "Scrubwerk" || { echo "$p --version"; exit 1; }
  "$usr/bin/$p" --help | grep -q "usage:" || { echo "$p --help"; exit 1; }
done
# The installed game at the title, closed after two seconds.
mkdir -p "$root/home"
printf '2.0 0xDEAD 1\n' > "$root/events.txt"
env -u ZR_HOME XDG_DATA_HOME="$root/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    TROV_OPTIONS="[events:$root/events.txt][msgbox:off]" ASAN_OPTIONS=detect_leaks=0 \
    "$usr/bin/scrubwerk" --nosound --width 320 --height 240 > "$root/out.txt" 2>&1 \
    || { echo "the installed game failed"; cat "$root/out.txt"; exit 1; }
grep -q "GL_VERSION" "$root/home/Scrubwerk/lastlog.txt" || { echo "the game did not start"; exit 1; }
# The race runner finds the same data without being told.
"$usr/bin/zr_race" --track rabbithill --home "$root/home" --robots 1 --laps 1 --max-seconds 5 --quiet > "$root/race.txt" 2>&1 || [ $? -eq 3 ]
grep -q "race time" "$root/race.txt" || { echo "the installed race runner failed"; cat "$root/race.txt"; exit 1; }
echo "installed and started"
