#!/usr/bin/env bash
# The study service program starts, prints its addresses, CA and account, answers curl over HTTPS with its own CA,
# and reuses its CA on the next start.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
pid=""
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  fi
}
trap 'stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/out" "$work/err" >&2 2>/dev/null || true; exit 1; }

"$bin" --help | grep -q -- '--state' || fail "--help does not mention --state"

start() {
  : >"$work/out"
  "$bin" --state "$work/state" --port 0 >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ACCOUNT ' "$work/out" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the service ended early"
    sleep 0.1
  done
  fail "the service printed no ACCOUNT line"
}

start
primary="$(sed -n 's/^PRIMARY //p' "$work/out")"
fallback="$(sed -n 's/^FALLBACK //p' "$work/out")"
ca="$(sed -n 's/^CA //p' "$work/out")"
read -r email password < <(sed -n 's/^ACCOUNT //p' "$work/out")
[[ "$primary" =~ ^https://127\.0\.0\.1:[0-9]+$ ]] || fail "PRIMARY line: $primary"
[[ "$fallback" =~ ^https://127\.0\.0\.2:[0-9]+$ ]] || fail "FALLBACK line: $fallback"
[[ "$ca" = /* && -f "$ca" ]] || fail "CA line: $ca"
for key in "$work"/state/*.key; do
  [ "$(stat -c %a "$key")" = 600 ] || fail "$key is not 0600"
done

for base in "$primary" "$fallback"; do
  code="$(curl -sS --max-time 10 -o "$work/body" -w '%{http_code}' --cacert "$ca" "$base/api/ping")"
  [ "$code" = 401 ] || fail "ping without a session on $base answered $code"
  grep -q '"error":"unauthenticated"' "$work/body" || fail "ping body: $(cat "$work/body")"
done

code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' --cacert "$ca" -c "$work/jar" \
  -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"$password\",\"device_id\":\"script\",\"want_refresh\":true}" \
  "$primary/auth/login")"
[ "$code" = 200 ] || fail "sign-in answered $code"
code="$(curl -sS --max-time 10 -o "$work/body" -w '%{http_code}' --cacert "$ca" -b "$work/jar" "$primary/api/ping")"
[ "$code" = 200 ] || fail "ping with the session answered $code"

cp "$ca" "$work/ca-first.pem"
stop
start
cmp -s "$ca" "$work/ca-first.pem" || fail "the demo CA was made again on the second start"
primary="$(sed -n 's/^PRIMARY //p' "$work/out")"
curl -sS --max-time 10 -o /dev/null --cacert "$ca" "$primary/api/ping" || fail "curl after restart"
echo "ok"
