#!/usr/bin/env bash
# Checks the install road on a build: a staged install (DESTDIR) under a prefix that needs quoting
# holds exactly the program, the desktop entry and the hicolor icons; the entry passes
# desktop-file-validate and starts the installed program; removing takes every file away again.
#   check_install.sh BUILD APP_ID
set -euo pipefail
build=${1:?usage: check_install.sh BUILD APP_ID}
app_id=${2:?usage: check_install.sh BUILD APP_ID}
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix="/opt/Quorvel Test"
root="$stage$prefix"
fail() {
  echo "check_install: $*" >&2
  exit 1
}

DESTDIR="$stage" bash "$here/install.sh" "$build" "$prefix" >/dev/null

expected=(bin/quorvel "share/applications/$app_id.desktop")
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
expected+=("share/icons/hicolor/scalable/apps/$app_id.svg")
actual=$(cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | sort)
wanted=$(printf "${prefix#/}/%s\n" "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "the staged install differs from the expected files:
$(diff <(echo "$wanted") <(echo "$actual") || true)"

[ -x "$root/bin/quorvel" ] || fail "bin/quorvel is not executable"
for size in 16 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  got=$(identify -format '%m %wx%h' "$icon")
  [ "$got" = "PNG ${size}x${size}" ] || fail "$icon is $got, not a PNG of ${size}x${size}"
done

entry="$root/share/applications/$app_id.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the entry:
$report"
[ -z "$report" ] || fail "desktop-file-validate warns about the entry:
$report"
grep -qx "Exec=\"/opt/Quorvel Test/bin/quorvel\"" "$entry" ||
  fail "the entry does not start the installed program: $(grep '^Exec=' "$entry")"
grep -qx "Icon=$app_id" "$entry" || fail "the entry does not name the icons: $(grep '^Icon=' "$entry")"

DESTDIR="$stage" bash "$here/install.sh" --remove "$build" "$prefix" >/dev/null
left=$(cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n')
[ -z "$left" ] || fail "removing left files behind:
$left"
echo "check_install: the staged install under \"$prefix\" holds the ${#expected[@]} files, and removing takes them away"
