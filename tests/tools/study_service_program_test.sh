#!/usr/bin/env bash
# The study service program starts, prints its addresses, CA and account, answers curl over HTTPS with its own CA,
# and reuses its CA on the next start.
set -euo pipefail
unset TORVANE_STUDY_LATEST_VERSION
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
  "$bin" --state "$work/state" --port 0 "$@" >"$work/out" 2>"$work/err" &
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

# One demo media archive per bank, announced for the signed-in user and served whole or by range.
json_field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" "$2"; }
for step in 1 2; do
  code="$(curl -sS --max-time 10 -o "$work/box.json" -w '%{http_code}' --cacert "$ca" -b "$work/jar" \
    "$primary/api/offline/box?step=$step")"
  [ "$code" = 200 ] || fail "box lookup for step $step answered $code"
  url="$(json_field url "$work/box.json")"
  sha="$(json_field box_sha256 "$work/box.json")"
  size="$(json_field box_size "$work/box.json")"
  files="$(json_field file_count "$work/box.json")"
  [ "$url" = "$primary/media/box/$step.bin" ] || fail "box url for step $step: $url"
  [[ "$(json_field box_key "$work/box.json")" =~ ^[0-9a-f]{64}$ ]] || fail "box key: $(cat "$work/box.json")"
  [[ "$sha" =~ ^[0-9a-f]{64}$ ]] || fail "box digest: $(cat "$work/box.json")"
  [ "$files" -gt 0 ] || fail "file count for step $step: $files"
  curl -sS --max-time 30 -o "$work/box.bin" --cacert "$ca" "$url" || fail "box download for step $step"
  [ "$(stat -c %s "$work/box.bin")" = "$size" ] || fail "box size for step $step"
  [ "$(sha256sum "$work/box.bin" | cut -d' ' -f1)" = "$sha" ] || fail "box digest for step $step"
  code="$(curl -sS --max-time 10 -o "$work/range.bin" -w '%{http_code}' --cacert "$ca" -H 'Range: bytes=100-199' \
    "$url")"
  [ "$code" = 206 ] || fail "box range for step $step answered $code"
  cmp -s "$work/range.bin" <(tail -c +101 "$work/box.bin" | head -c 100) || fail "box range bytes for step $step"
done
code="$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' --cacert "$ca" -b "$work/jar" \
  "$primary/api/offline/box?step=99")"
[ "$code" = 404 ] || fail "box lookup for an unknown step answered $code"

# The demo content the screens show: catalogue with logos, a text-only bank, metadata, the demo account's blocks,
# its analytics, a figure of the first bank that its archive also holds.
get() { curl -sS --max-time 20 -o "$work/body" -w '%{http_code}' --cacert "$ca" -b "$work/jar" "$primary$1"; }
[ "$(get /api/categories)" = 200 ] && grep -q '"logo_url":"/static/logos/usmle.png"' "$work/body" \
  || fail "categories: $(cat "$work/body")"
[ "$(get /static/logos/usmle.png)" = 200 ] && [ "$(head -c 4 "$work/body" | tail -c 3)" = PNG ] || fail "PNG logo"
[ "$(get /static/logos/rotations.svg)" = 200 ] && grep -q '<svg' "$work/body" || fail "SVG logo"
[ "$(get /static/logos/residency.png)" = 404 ] || fail "the missing logo is served"
[ "$(get '/api/offline/box?step=3')" = 404 ] || fail "the text-only bank has an archive"
[ "$(get /api/offline/sizes)" = 200 ] && grep -q '"1":{"box_size":' "$work/body" || fail "sizes: $(cat "$work/body")"
[ "$(get '/api/meta?step=1')" = 200 ] && grep -q '"group":"Cardiology"' "$work/body" || fail "meta"
[ "$(get '/api/blocks?step=step1')" = 200 ] && grep -q '"id":1104' "$work/body" || fail "demo blocks"
[ "$(get '/api/analytics?step=all')" = 200 ] && grep -q '"blocks_done":4' "$work/body" || fail "analytics"
[ "$(get /media/1/fig_100001.png)" = 200 ] && [ "$(stat -c %s "$work/body")" -gt 200000 ] || fail "figure"
[ "$(get /api/app-version)" = 200 ] && grep -q '"latest_version":"1.0.0"' "$work/body" || fail "version"

cp "$ca" "$work/ca-first.pem"
stop
start --latest-version 9.9.9
cmp -s "$ca" "$work/ca-first.pem" || fail "the demo CA was made again on the second start"
primary="$(sed -n 's/^PRIMARY //p' "$work/out")"
curl -sS --max-time 10 -o /dev/null --cacert "$ca" "$primary/api/ping" || fail "curl after restart"
curl -sS --max-time 10 -o /dev/null --cacert "$ca" -c "$work/jar" -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\",\"password\":\"$password\",\"device_id\":\"script\"}" "$primary/auth/login"
[ "$(get /api/app-version)" = 200 ] && grep -q '"latest_version":"9.9.9"' "$work/body" || fail "announced version"
echo "ok"
