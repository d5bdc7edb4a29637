#!/bin/sh
# Seed inputs for the reader targets from a folder of generated data
# (zr_datagen's output): DATA_DIR holds the default track "rabbithill", the
# shapes and the bike and rider models. Writes OUT_DIR/<target>/ for
# fuzz_model, fuzz_shape, fuzz_track_files, fuzz_terrain and fuzz_settings.
# The targets that pick their reader by the first byte get that byte in
# front of each seed.
set -e
if [ $# -ne 2 ]; then
  echo "usage: $0 DATA_DIR OUT_DIR" >&2
  exit 2
fi
data=$1
out=$2
track=$data/rabbithill
mkdir -p "$out/model" "$out/shape" "$out/track_files" "$out/terrain" "$out/settings"

# Models: the statues, a bike part and the skinned rider (unpacked, so the
# fuzzer starts from the text).
cp "$track/haybale.jm" "$track/tyres.jm" "$out/model/"
gzip -dc "$data/yz450fv2016_front_plate.jm.gz" > "$out/model/front_plate.jm"
gzip -dc "$data/rider_body_lod6.jm.gz" > "$out/model/rider_body_lod6.jm"

cp "$data"/*.shp "$track"/*.shp "$out/shape/"

# The selector byte is the file's index in fuzz_track_files.cpp; long files
# are cut to their first lines, which hold every kind of record.
n=0
for file in timing_gates flaggers billboards statues cameras lighting decals tileinfo texturelist centreline; do
  if [ -f "$track/$file" ]; then
    { printf "\\$(printf '%03o' $n)"; head -n 60 "$track/$file"; } > "$out/track_files/$file"
  fi
  n=$((n + 1))
done
# Every section of a timing_gates file, shorter than the generated one.
printf '\000startinggate:\n[ 10 0 20 ] 0.5\n[ 14 0 20 ] 0.5 @m.jm @t.ppm @s.shp\ncheckpoints:\n4 [ 1 2 3 ] [ 0 0 1 ]\n4 [ 5 2 3 ] [ 0 0 1 ]\n4 [ 9 2 3 ] [ 1 0 0 ]\nfirstlap:\n0 1 2 100001\nnormallap:\n0 1 2\n' > "$out/track_files/gates_small"
printf '\006[ 1 2 ] 0.5 4 0.5 @t/d.ppm\n[ 3 4 ] 1 2 3 @t/d.ppm\n' > "$out/track_files/decals_small"
printf '\010dirt.ppm\ngrass.ppm\ndirt-grass-0011.ppm\n' > "$out/track_files/texturelist_small"
printf '\0113\n1 0 1 20\n5 0 1 20\n5 0 9 22\n' > "$out/track_files/centreline_small"

# Small binary height fields (2^(b+1) + 1 vertices a side) and one that
# takes its samples from terrain.png.
for b in 0 1 2; do
  n=$(( (2 << b) + 1 ))
  { printf '%d 2.0 -5.0 40.0\n:' $b; LC_ALL=C awk -v n=$((2 * n * n)) 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 37 + 11) % 256 }'; } > "$out/terrain/binary_$b.hf"
done
printf '1 4.0 0 10\n' > "$out/terrain/png_samples.hf"

# The configuration with rider profile keys, a bike setup and a ride script.
printf '\000xres=800\nyres=600\nskill=expert\nlaps=3\nfov=75\nserver_name=home\nmap_scale=2\nthrottle_key=Up\nbike=yz250f(2017)\nstability=60\nfork_compression=12\narcade=Yes\nname=Rider\nnumber=7\n' > "$out/settings/config"
printf '\001bike=yz250f(2017)\nstability=80\nshock_preload=3\nfront_brake=Antilock\nrider_texture=red\n' > "$out/settings/setup"
printf '\002# warm up\n0 100 throttle=0.5\n20 40 steer=-0.3\n50 51 shift=1\n60 200 clutch_lever=1\n' > "$out/settings/ride_script"
