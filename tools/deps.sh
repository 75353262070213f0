#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: only what is missing is installed, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-format
  libasio-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev libsodium-dev libbrotli-dev
  inspircd openssl minisign
  # The test build makes and briefly runs the fuzz targets with AFL++.
  afl++
  xvfb xauth imagemagick librsvg2-bin desktop-file-utils
  # The end-to-end suite moves the X pointer itself and looks for the toolkit's tooltip windows.
  xdotool x11-utils
  # Faces of the widths of Arial, Courier New and Times New Roman (fontconfig maps those names to
  # them); the page's type stacks name Tahoma, Consolas and Georgia, which Debian does not ship,
  # and after Consolas and Georgia their closest faces here: Liberation Mono and DejaVu Serif.
  fonts-liberation2 fonts-dejavu-core
  python3 nodejs
)
# Extra packages for one entry point (the benchmarks' helpers) come as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The machine may carry its own Node.js and npm outside Debian's packages.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs/}")
elif ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
read -ra missing <<<"${missing[*]}"

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
