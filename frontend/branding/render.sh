#!/usr/bin/env bash
# Renders the page's artwork from the sources in this folder into ../public,
# which the page's build copies as it is. Run it after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
public=../public
mkdir -p "$public/branding"
python3 citadel.py
rsvg-convert -w 1536 -h 1024 citadel.svg -o "$public/quorvel-citadel.png"
for size in 32 64 128; do
  rsvg-convert -w $size -h $size badge.svg -o "$public/branding/quorvel-icon-$size.png"
done
for svg in quorvel.svg quorvel-wordmark.svg quorvel-wordmark-fantasy.svg quorvel-metal.svg \
  quorvel-corner.svg quorvel-workspace.svg; do
  cp "$svg" "$public/$svg"
done
