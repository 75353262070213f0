#!/usr/bin/env bash
# Runs a command as the owner of the source tree. Under `sudo make install` the build then runs
# as the user whose tree it is, and only the install itself as root: a build step run by root
# would leave root's files in the build folder, which the user's next build cannot replace.
#   as_owner.sh COMMAND [arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
owner=$(stat -c %u "$root")
if [ "$(id -u)" -ne 0 ] || [ "$owner" -eq 0 ]; then
  exec "$@"
fi
group=$(stat -c %g "$root")
if account=$(getent passwd "$owner"); then
  IFS=: read -r name _ _ _ _ home _ <<<"$account"
  exec setpriv --reuid="$owner" --regid="$group" --init-groups \
    env HOME="$home" USER="$name" LOGNAME="$name" "$@"
fi
exec setpriv --reuid="$owner" --regid="$group" --clear-groups "$@"
