#!/usr/bin/env bash
# Stops the server that start.sh started from DIR.
set -u
dir=${1:?usage: stop.sh DIR}
[ -s "$dir/ircd.pid" ] || exit 0
pid=$(cat "$dir/ircd.pid")
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
fi
rm -f "$dir/ircd.pid"
