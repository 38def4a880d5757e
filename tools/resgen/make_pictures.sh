#!/bin/bash
# Regenerates resources/vykflowchart.png and resources/ntrip-logo.png.
# Usage: make_pictures.sh <path of vyk_resgen>
set -euo pipefail
gen=${1:?path of vyk_resgen}
res=$(cd "$(dirname "$0")/../../resources" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
QT_QPA_PLATFORM=offscreen "$gen" "$tmp"
# Qt writes indexed images as palette PNGs; ImageMagick keeps the palette (PNG8) and interlaces.
convert "$tmp/vykflowchart.png" -strip PNG8:"$res/vykflowchart.png"
convert "$tmp/ntrip-logo.png" -strip -interlace PNG PNG8:"$res/ntrip-logo.png"
