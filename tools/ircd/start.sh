#!/usr/bin/env bash
# Starts a local InspIRCd 3 for tests and the demo: TLS on loopback with a
# certificate from a CA made here, so clients trust it through SSL_CERT_FILE.
#   start.sh DIR PORT [casemapping]
# DIR receives ca.pem (the CA to trust), the server key and certificate, the
# configuration, ircd.log and ircd.pid. Set IRCD_PLAIN_PORT to also listen
# without TLS (for raw test clients). Set IRCD_AUTOJOIN to a comma-separated list of
# channels that every client joins on connecting (the demo's #lobby). Set IRCD_MAX_CLIENTS
# to allow that many clients from loopback (default 200; benchmarks with large channels), and
# IRCD_NO_FLOOD_LIMIT=1 to let each client send as fast as it likes. Set IRCD_UTF8_NICKS=1 to
# let nicknames hold any byte from 128 up (UTF-8 nicknames), under ascii case mapping.
# Returns once the server accepts connections.
set -euo pipefail
dir=${1:?usage: start.sh DIR PORT [casemapping]}
port=${2:?usage: start.sh DIR PORT [casemapping]}
casemapping=${3:-ascii}
case "$casemapping" in ascii | rfc1459) ;; *) echo "start.sh: casemapping must be ascii or rfc1459" >&2; exit 2 ;; esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# The certificates live 30 days; the demo's folder outlives that, so they are made again when
# they are missing or end within a day.
if [ ! -s "$dir/server.pem" ] || ! openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Quorvel Test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 30 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
fi

plain=""
if [ -n "${IRCD_PLAIN_PORT:-}" ]; then
  plain="<bind address=\"127.0.0.1\" port=\"${IRCD_PLAIN_PORT}\" type=\"clients\">"
fi
max_clients=${IRCD_MAX_CLIENTS:-200}
case "$max_clients" in '' | *[!0-9]*) echo "start.sh: IRCD_MAX_CLIENTS must be a number" >&2; exit 2 ;; esac
client_limit=$((max_clients > 500 ? max_clients : 500))
threshold=1000 commandrate=100000
[ -n "${IRCD_NO_FLOOD_LIMIT:-}" ] && threshold=100000000 commandrate=100000000
sed -e "s|@DIR@|$dir|g" -e "s|@PORT@|$port|g" -e "s|@CASEMAPPING@|$casemapping|g" \
  -e "s|@CLIENTS_PER_IP@|$max_clients|g" -e "s|@CLIENT_LIMIT@|$client_limit|g" \
  -e "s|@SOFTLIMIT@|$((client_limit + 524))|g" \
  -e "s|@THRESHOLD@|$threshold|g" -e "s|@COMMANDRATE@|$commandrate|g" \
  -e "s|@PLAIN_BIND@|$plain|" "$here/inspircd.conf.in" >"$dir/inspircd.conf"
if [ -n "${IRCD_AUTOJOIN:-}" ]; then
  printf '<module name="conn_join">\n<autojoin channel="%s">\n' "$IRCD_AUTOJOIN" >>"$dir/inspircd.conf"
fi
if [ -n "${IRCD_UTF8_NICKS:-}" ]; then
  {
    echo '<module name="codepage">'
    echo '<codepage name="ascii">'
    echo '<cpchars index="45"><cpchars begin="48" end="57">'
    echo '<cpchars begin="65" end="125" front="yes"><cpchars begin="128" end="255" front="yes">'
    for c in $(seq 97 122); do echo "<cpcase lower=\"$c\" upper=\"$((c - 32))\">"; done
  } >>"$dir/inspircd.conf"
fi
cp "$here/motd.txt" "$dir/motd.txt"

if [ -s "$dir/ircd.pid" ] && kill -0 "$(cat "$dir/ircd.pid")" 2>/dev/null; then
  echo "start.sh: a server already runs from $dir" >&2
  exit 1
fi
user_flag=()
[ "$(id -u)" -eq 0 ] && user_flag=(--runasroot)
# InspIRCd dumps core when it is stopped; no core file is wanted in the caller's folder.
(ulimit -c 0 && exec inspircd --nofork "${user_flag[@]}" --config="$dir/inspircd.conf") \
  >"$dir/ircd.log" 2>&1 &
echo $! >"$dir/ircd.pid"

for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    exit 0
  fi
  if ! kill -0 "$(cat "$dir/ircd.pid")" 2>/dev/null; then
    echo "start.sh: InspIRCd exited; its log:" >&2
    cat "$dir/ircd.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "start.sh: InspIRCd did not listen on port $port within 10 s" >&2
"$here/stop.sh" "$dir"
exit 1
