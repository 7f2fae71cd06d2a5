#!/usr/bin/env bash
# A download of a file that a loopback server does not have: the demo's message and status.
#   get_http_error.sh DEMO WORK_DIR
set -u
demo=$1
work=$2
if ! command -v python3 >/dev/null; then
  echo "python3 is not installed (scripts/install-deps installs it); it serves the test's files"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/site"
# Port 0: the server takes a free one and names it in its first line.
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on .* port \([0-9][0-9]*\) .*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the loopback server did not start:"
  cat "$work/server.log"
  exit 1
fi
"$demo" get "http://127.0.0.1:$port/missing.bin" "$work/missing.bin"
echo "status=$?"
