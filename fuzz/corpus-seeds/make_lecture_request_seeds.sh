#!/usr/bin/env bash
# Makes the seeds of lecture_request_fuzz (committed beside this script): eight bytes choosing the resource (odd:
# a small one whose body is checked too), then pipelined requests with the range headers the rules must read.
# Rerun to regenerate.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/lecture_request_fuzz"
mkdir -p "$out"
token=00112233445566778899aabbccddeeff
n=0
seed() { # size-selector (hex, 16 digits, little-endian bytes), range header value
  local file="$out/seed_$n"
  printf '%b' "$(printf '%s' "$1" | sed 's/../\\x&/g')" >"$file"
  printf 'GET /lec/1?k=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: %s\r\n\r\nHEAD /lec/2?k=%s HTTP/1.1\r\n\r\n' \
    "$token" "$2" "$token" >>"$file"
  n=$((n + 1))
}
seed d10f000000000000 'bytes=10-20'
seed 0b20010000000000 'bytes=-100'
seed 3f1f000000000000 'bytes=4000-'
seed 0102030400000000 'bytes=0-'
seed 6504000100000000 'items=1-2, bytes=5-9'
seed 0000000000000080 'bytes=99999999999999999999-'
seed 7f1e000000000000 'bytes=-0'
seed 2121212121212121 'bytes=7-3'
