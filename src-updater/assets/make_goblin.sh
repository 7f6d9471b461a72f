#!/usr/bin/env bash
# Draws the helper's goblin artwork (202 x 230, RGBA) with ImageMagick; the PNG is committed, so this
# runs only when the artwork is redrawn.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 202x230 xc:none \
  -fill '#2b3a6b' -stroke '#1a2247' -strokewidth 3 -draw 'path "M 20,230 C 30,170 70,150 101,150 C 132,150 172,170 182,230 Z"' \
  -fill '#b48a30' -stroke none -draw 'polygon 88,158 101,184 114,158 101,166' \
  -fill '#4f8f3a' -stroke '#2f5a22' -strokewidth 3 \
  -draw 'polygon 46,86 2,52 30,110' -draw 'polygon 156,86 200,52 172,110' \
  -fill '#6fb04f' -draw 'ellipse 101,98 58,64 0,360' \
  -fill '#5a9a40' -stroke none -draw 'polygon 40,62 8,56 36,96' -draw 'polygon 162,62 194,56 166,96' \
  -fill '#f4e27a' -stroke '#2f5a22' -strokewidth 2 -draw 'ellipse 78,88 14,10 0,360' -draw 'ellipse 124,88 14,10 0,360' \
  -fill '#1b1b1b' -stroke none -draw 'circle 80,89 80,84' -draw 'circle 126,89 126,84' \
  -fill none -stroke '#2f5a22' -strokewidth 4 -draw 'line 60,70 92,78' -draw 'line 142,70 110,78' \
  -fill '#5a9a40' -stroke '#2f5a22' -strokewidth 2 -draw 'polygon 101,92 92,116 110,116' \
  -fill '#3a1414' -stroke '#2f5a22' -strokewidth 2 -draw 'path "M 70,128 Q 101,152 132,128 Q 101,138 70,128 Z"' \
  -fill '#f5f0dc' -stroke none -draw 'polygon 80,131 86,131 83,140' -draw 'polygon 116,131 122,131 119,140' \
  PNG32:goblin.png
