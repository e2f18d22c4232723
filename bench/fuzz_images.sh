#!/usr/bin/env bash
# Fuzzes the thumbnail step (the PNG, JPEG, GIF and BMP decoders, Lanczos3, PNG writing) with
# libFuzzer (clang) for a few minutes. Not part of the tests. FUZZ_SECONDS sets the time
# (default 240). Findings land in bench/out/fuzz/artifacts; the script fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/setup-deps # clang and libFuzzer
out=bench/out/fuzz
seconds=${FUZZ_SECONDS:-240}
mkdir -p "$out/artifacts" "$out/corpus-image"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I src $(pkg-config --cflags libpng libjpeg) src/imaging/*.cpp src/base/*.cpp \
  src/platform/linux/limited_child.cpp fuzz/image_fuzz.cpp \
  $(pkg-config --libs libpng libjpeg) -lgif -o "$out/image_fuzz"

# Seeds: small images of each format in the layouts the decoders tell apart, each file
# prefixed by the byte that picks its format.
seed() { # format-byte file
  { printf "\\x$1"; cat "$2"; } > "$out/corpus-image/$(basename "$2")"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 40x30 gradient:red-blue "$tmp/rgb.png"
convert -size 40x30 gradient:red-blue -alpha set -channel A -evaluate set 50% "$tmp/rgba16.png"
convert "$tmp/rgba16.png" -depth 16 "$tmp/rgba16.png"
convert -size 40x30 gradient: -colors 4 "PNG8:$tmp/palette.png"
convert -size 40x30 gradient: -interlace PNG "$tmp/interlaced.png"
convert -size 40x30 gradient:red-blue -quality 80 "$tmp/photo.jpg"
convert -size 40x30 gradient:red-blue -interlace JPEG "$tmp/progressive.jpg"
convert -size 40x30 gradient: -colorspace Gray "$tmp/grey.jpg"
convert -size 40x30 gradient:red-blue -colorspace CMYK "$tmp/cmyk.jpg"
convert -size 40x30 gradient:red-blue -colors 16 "$tmp/image.gif"
convert -size 40x30 gradient:red-blue "BMP3:$tmp/rgb24.bmp"
convert -size 40x30 gradient:red-blue -colors 16 -compress RLE "BMP3:$tmp/rle.bmp"
convert -size 40x30 gradient:red-blue -alpha set "BMP:$tmp/rgba.bmp"
for f in "$tmp"/*.png; do seed 00 "$f"; done
for f in "$tmp"/*.jpg; do seed 01 "$f"; done
for f in "$tmp"/*.gif; do seed 02 "$f"; done
for f in "$tmp"/*.bmp; do seed 03 "$f"; done

status=0
echo "== fuzzing the thumbnail step for ${seconds}s"
"$out/image_fuzz" "$out/corpus-image" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=4096 -malloc_limit_mb=4096 -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/image-" 2>&1 | tail -n 12 || status=1
rm -f /dev/shm/dizor-image-fuzz-*
if compgen -G "$out/artifacts/image-*" >/dev/null; then
  echo "findings in $out/artifacts"
  status=1
fi
exit $status
