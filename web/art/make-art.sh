#!/usr/bin/env bash
# Draws the logo (519 x 519, transparent) and the page icon from ImageMagick primitives.
# The outputs are committed; run this again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")"
out_logo=../src/assets/logo.png
out_icon=../public/favicon.ico
font_bold=$(fc-match -f '%{file}' 'DejaVu Sans:bold')

# The emblem alone, on a 400 x 400 canvas: a cartoon printer printing a small figure,
# a filament spool at its side.
emblem() {
  convert -size 400x400 xc:none \
    -stroke '#9f4f31' -strokewidth 6 \
    `# spool behind the printer's right pillar` \
    -fill '#eda07a' -draw 'circle 335,175 335,120' \
    -fill '#fdf3ed' -draw 'circle 335,175 335,150' \
    -fill '#9f4f31' -draw 'circle 335,175 335,166' \
    `# filament from the spool up to the head` \
    -fill none -strokewidth 5 -stroke '#6f9162' -draw 'bezier 300,140 260,40 210,40 200,95' \
    -stroke '#9f4f31' -strokewidth 6 \
    `# frame: top bar, two pillars, base` \
    -fill '#d87c56' -draw 'roundrectangle 60,70 340,105 14,14' \
    -draw 'roundrectangle 60,70 100,330 14,14' \
    -draw 'roundrectangle 300,70 340,330 14,14' \
    -fill '#c0633d' -draw 'roundrectangle 40,300 360,360 20,20' \
    `# bed` \
    -fill '#f5c5a6' -draw 'roundrectangle 110,270 290,290 8,8' \
    `# print head and nozzle on the bar` \
    -fill '#e38158' -draw 'roundrectangle 165,95 235,150 12,12' \
    -fill '#623323' -draw 'polygon 188,150 212,150 200,170' \
    `# the small figure being printed` \
    -fill '#8baa7c' -stroke '#475d41' -draw 'roundrectangle 178,215 222,270 14,14' \
    -draw 'circle 200,200 200,182' \
    -fill '#303e2e' -stroke none -draw 'circle 193,198 193,194' -draw 'circle 207,198 207,194' \
    `# the printer's face on its base` \
    -fill '#fdfaf6' -draw 'circle 165,330 165,316' -draw 'circle 235,330 235,316' \
    -fill '#303e2e' -draw 'circle 167,332 167,325' -draw 'circle 237,332 237,325' \
    -fill none -stroke '#623323' -strokewidth 5 -draw 'arc 185,330 215,350 20,160' \
    "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
emblem "$tmp/emblem.png"

mkdir -p "$(dirname "$out_logo")" "$(dirname "$out_icon")"
convert -size 519x519 xc:none \
  \( "$tmp/emblem.png" -resize 390x390 \) -geometry +64+8 -composite \
  -font "$font_bold" -fill '#9f4f31' -gravity south \
  -pointsize 50 -annotate +0+62 'VANDREL 3D' \
  -fill '#d87c56' -pointsize 44 -annotate +0+10 'Dizor' \
  -strip "PNG32:$out_logo"

for s in 16 24 32 48 64 256; do
  convert "$tmp/emblem.png" -resize "${s}x${s}" -strip "PNG32:$tmp/icon-$s.png"
done
# An icon file of PNG images (ImageMagick would store the small sizes as bitmaps).
python3 - "$out_icon" "$tmp"/icon-{16,24,32,48,64,256}.png <<'PY'
import struct, sys
out, pngs = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
sizes = [struct.unpack(">II", d[16:24]) for d in pngs]
head = struct.pack("<HHH", 0, 1, len(pngs))
offset = 6 + 16 * len(pngs)
entries = b""
for (w, h), data in zip(sizes, pngs):
    entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(out, "wb").write(head + entries + b"".join(pngs))
PY
