#!/usr/bin/env bash
# Runs the client against a local demo server: InspIRCd on loopback with TLS
# (the permanent channels of tools/ircd/inspircd.conf.in: #lobby, each game's
# official channel, a few others) and a demo CA made in the build folder, which
# the client trusts through SSL_CERT_FILE. Every client starts in #lobby.
# Closing the window ends the client, and then the server.
#   run.sh PROGRAM [client arguments...]
set -euo pipefail
program=${1:?usage: run.sh PROGRAM [arguments...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/build/demo"
port=${QUORVEL_DEMO_PORT:-16697}

IRCD_AUTOJOIN="#lobby" "$root/tools/ircd/start.sh" "$demo" "$port"
trap '"$root/tools/ircd/stop.sh" "$demo"' EXIT
echo "Demo server: localhost:$port (TLS). Close the window to stop."
# Without a session bus, GTK's accessibility bridge would wait long for one.
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || export NO_AT_BRIDGE=1
status=0
QUORVEL_HOST=localhost QUORVEL_PORT=$port SSL_CERT_FILE="$demo/ca.pem" \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} "$program" "$@" || status=$?
exit $status
