#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether two builds of `bandlauf-cli` read the same: for every recording given, `read
# --json` with `-j 1` and with the default (every processor) of both, and the JSON and
# every file written compared byte for byte. For a change that must not change any
# result (a faster reader). Prints one line per recording; exits 1 on the first
# difference.
#   bench/read_same.sh REFERENCE_CLI CANDIDATE_CLI RECORDING...
set -euo pipefail
[ $# -ge 3 ] || { echo "Aufruf: $0 VERGLEICH_CLI NEU_CLI AUFNAHME..." >&2; exit 2; }
ref=$1 new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for rec in "$@"; do
  for jobs in 1 default; do
    j=(); [ "$jobs" = default ] || j=(-j "$jobs")
    for who in ref new; do
      cli=$ref; [ $who = new ] && cli=$new
      rm -rf "$work/$who"; mkdir -p "$work/$who"
      # The directory's name shows in the JSON: the same for both.
      mv "$work/$who" "$work/o"
      "$cli" read "$rec" -o "$work/o" "${j[@]}" --json >"$work/$who.json" 2>"$work/$who.err" || true
      mv "$work/o" "$work/$who"
    done
    if ! cmp -s "$work/ref.json" "$work/new.json" || ! cmp -s "$work/ref.err" "$work/new.err" ||
       ! diff -r -q "$work/ref" "$work/new" >/dev/null; then
      echo "ANDERS: $rec (-j $jobs)"
      diff <(head -c 100000 "$work/ref.json") <(head -c 100000 "$work/new.json") | head -20 || true
      diff -r -q "$work/ref" "$work/new" | head || true
      exit 1
    fi
  done
  echo "gleich: $rec ($(ls "$work/new" | wc -l) Dateien, $(wc -c <"$work/new.json") Bytes JSON)"
done
