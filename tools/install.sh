#!/usr/bin/env bash
# Installs a build's program, desktop entry and hicolor icons under PREFIX, or removes them.
#   install.sh [--remove] BUILD PREFIX
# DESTDIR, when set, is put in front of every installed path (staging for a package).
# --remove deletes exactly the files that installing BUILD under PREFIX puts there, as the
# install rules say (found by installing into a scratch folder), and leaves the folders.
set -euo pipefail
remove=""
if [ "${1:-}" = --remove ]; then
  remove=1
  shift
fi
build=${1:?usage: install.sh [--remove] BUILD PREFIX}
prefix=${2:?usage: install.sh [--remove] BUILD PREFIX}
case "$prefix" in
  /*) ;;
  *) echo "install.sh: PREFIX must be an absolute path, not \"$prefix\"" >&2; exit 2 ;;
esac
prefix=${prefix%/}
if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "install.sh: $build is not a configured build folder" >&2
  exit 2
fi
# The manifest of an earlier install, perhaps by another user, would stop this one.
rm -f "$build/install_manifest.txt"

if [ -z "$remove" ]; then
  exec cmake --install "$build" --prefix "$prefix"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
rm -f "$build/install_manifest.txt"
removed=0
while IFS= read -r -d '' file; do
  target="${DESTDIR:-}${file#"$scratch"}"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "-- Removed: $target"
    removed=$((removed + 1))
  fi
done < <(find "$scratch" \( -type f -o -type l \) -print0)
[ "$removed" -gt 0 ] || echo "-- Nothing of Quorvel was installed under ${DESTDIR:-}$prefix"
