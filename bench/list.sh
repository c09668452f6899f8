#!/usr/bin/env bash
# Cost of `list` against the cost of merely reading the record files, and of `mark` on a
# large marks file.
#
# Usage: bench/list.sh <sorvik-binary> <read_floor-binary> [records] [runs]
#
# Builds a data directory of <records> (10000) record files of about 700 bytes in the
# writer's exact layout, checks one of them with `sorvik get`, then prints side by side:
# the median time of `sorvik --data-dir D --json list` over <runs> (11) warm runs, its ratio
# to read_floor over the same directory and to `jq -c . D/records/*.json`, the peak memory
# of that listing against the total size of the record files, and the median time of one
# `mark` with 10000 materials already marked.
# Targets: list <= 1.6x floor, <= 0.5x jq, peak memory <= 4x the record bytes,
# mark < 50 ms. Exit status 1 when the set-up fails, 0 otherwise (misses are printed).
#
# Runs under bash 3.2 (macOS's /bin/bash) with BSD tools as well as under bash 5. bash 5
# stamps each run with its own clock, EPOCHREALTIME; bash 3.2 has none, so there perl takes
# the stamps and the cost of one stamp, measured first, is taken off each run (the runs
# last tens of milliseconds, a stamp a few). Peak memory comes from GNU time's -f %M, or
# from BSD time's -l where -f is refused. To see those paths on Linux:
# bash -c 'unset EPOCHREALTIME; . bench/list.sh "$@"' _ <sorvik-binary> <read_floor-binary>
set -euo pipefail

sorvik=${1:?usage: bench/list.sh <sorvik-binary> <read_floor-binary> [records] [runs]}
floor=${2:?usage: bench/list.sh <sorvik-binary> <read_floor-binary> [records] [runs]}
count=${3:-10000}
runs=${4:-11}
materials=10000

# macOS has /usr/bin/time and awk; jq comes from Homebrew there.
install_hint="apt-get install jq time gawk"
if [ "$(uname -s)" = Darwin ]; then
  install_hint="brew install jq"
fi
for tool in jq /usr/bin/time awk; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "list.sh: $tool is missing ($install_hint)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvik-bench-list.XXXXXX")
trap '[ -n "${KEEP_BENCH_DIR:-}" ] || rm -rf "$work"' EXIT
data=$work/data
mkdir -m 700 -p "$data/records"
: >"$data/.lock"
chmod 600 "$data/.lock"

# Record files in the writer's layout: 20 lines, two-space indentation, final line feed.
awk -v dir="$data/records" -v n="$count" 'BEGIN {
  split("read opened skimmed quoted annotated", actions, " ")
  for (i = 0; i < n; i++) {
    # UUID-shaped, unique through the last group; digits are within the ID alphabet.
    id = sprintf("%08d-%04d-4%03d-a%03d-%012d", (i * 7919) % 100000000, i % 10000,
                 i % 1000, (i * 7) % 1000, i * 104729)
    path = dir "/" id ".json"
    ms = 1700000000000 + i * 61001
    printf "{\n" > path
    printf "  \"status\": \"live\",\n" > path
    printf "  \"schema_version\": 1,\n" > path
    printf "  \"id\": \"%s\",\n", id > path
    printf "  \"revision\": %d,\n", 1 + i % 3 > path
    printf "  \"recorded_at_ms\": %.0f,\n", ms > path
    printf "  \"interaction\": {\n" > path
    printf "    \"material\": \"https://example.org/library/articles/%d/notes-on-durable-local-storage\",\n", i % 997 > path
    printf "    \"actor\": \"research-agent-%d\",\n", i % 13 > path
    printf "    \"details\": {\n" > path
    printf "      \"original\": \"Read the section on atomic replacement of files and compared it with the log-structured approach described earlier (%d).\",\n", i > path
    printf "      \"interaction_date\": \"2024-%02d-%02d\",\n", 1 + i % 12, 1 + i % 28 > path
    printf "      \"action\": \"%s\",\n", actions[1 + i % 5] > path
    printf "      \"portion\": \"pages %d-%d\",\n", i % 300, i % 300 + 12 > path
    printf "      \"context\": \"Survey of crash-safe persistence for command-line tools, batch %d\",\n", i % 50 > path
    if (i % 4 == 0) printf "      \"note\": null,\n" > path
    else printf "      \"note\": \"Follow up on the directory flush after rename; the author mentions F_FULLFSYNC.\",\n" > path
    printf "      \"artifact\": \"notes/durability-%d.md\"\n", i > path
    printf "    }\n  }\n}\n" > path
    close(path)
    if (i == 0) print id > (dir "/../first-id")
  }
}'
first_id=$(cat "$data/first-id")
rm "$data/first-id"

if ! "$sorvik" --data-dir "$data" get --id "$first_id" >/dev/null; then
  echo "list.sh: sorvik get refused a generated record" >&2
  exit 1
fi
listed=$("$sorvik" --data-dir "$data" --json list | jq '.records | length')
if [ "$listed" != "$count" ]; then
  echo "list.sh: sorvik list returned $listed records, expected $count" >&2
  exit 1
fi

# Record files are named relative to their directory wherever all of them are passed: the
# full names of 10000 under macOS's long TMPDIR pass the 1 MiB limit of its exec. BSD wc
# pads the count with spaces.
bytes=$(cd "$data/records" && cat *.json | wc -c | tr -d ' ')

# Sets stamp to the microseconds since the epoch: bash's own clock when it has one (read
# without starting a process), else perl's, which every macOS has. stamp_cost is what one
# perl stamp adds to the interval it closes: the median of eleven intervals with nothing
# between their stamps.
stamp=0
stamp_cost=0
if [ -n "${EPOCHREALTIME:-}" ]; then
  take_stamp() {
    local t=${EPOCHREALTIME/[.,]/}
    stamp=$((10#$t))
  }
else
  take_stamp() {
    stamp=$(perl -MTime::HiRes=time -e 'printf "%.0f\n", time * 1e6')
  }
  costs=()
  for ((i = 0; i < 11; i++)); do
    take_stamp
    start=$stamp
    take_stamp
    costs+=("$((stamp - start))")
  done
  stamp_cost=$(printf '%s\n' "${costs[@]}" | sort -n | sed -n 6p)
fi

# Milliseconds, to the microsecond, from stamp $1 to stamp $2.
elapsed_ms() {
  awk -v s="$1" -v e="$2" -v c="$stamp_cost" 'BEGIN { printf "%.3f", (e - s - c) / 1000 }'
}

# Median wall time in milliseconds of "$@" over $runs runs, after one warm-up run.
median_ms() {
  local -a samples
  local i start
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    take_stamp
    start=$stamp
    "$@" >/dev/null
    take_stamp
    samples+=("$(elapsed_ms "$start" "$stamp")")
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Peak resident memory in KiB of "$@": GNU time's -f %M gives it in KiB; BSD time refuses
# -f, and its -l prints the maximum resident set size in bytes.
if /usr/bin/time -f '%M' true 2>&1 >/dev/null | tail -n 1 | grep -Eq '^[0-9]+$'; then
  peak_kib() {
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
  }
else
  peak_kib() {
    /usr/bin/time -l "$@" 2>&1 >/dev/null |
      awk '/maximum resident set size/ { printf "%d\n", $1 / 1024 }'
  }
fi

list_ms=$(median_ms "$sorvik" --data-dir "$data" --json list)
floor_ms=$(median_ms "$floor" "$data/records")
jq_runs=$runs
runs=3
jq_ms=$(cd "$data/records" && median_ms jq -c . *.json)
runs=$jq_runs
peak_kb=$(peak_kib "$sorvik" --data-dir "$data" --json list)

# marks.json with $materials materials in the writer's layout, in key byte order
# (the generated keys have equal length, so sort order is byte order).
marks=$work/marks
mkdir -m 700 -p "$marks/records"
: >"$marks/.lock"
chmod 600 "$marks/.lock"
awk -v n="$materials" 'BEGIN {
  printf "{\n  \"schema_version\": 1,\n  \"materials\": {\n"
  for (i = 0; i < n; i++) {
    printf "    \"https://example.org/material/%06d\": {\n", i
    printf "      \"revision\": %d,\n", 1 + i % 5
    printf "      \"state\": \"%s\"\n", (i % 3 == 0 ? "focus" : (i % 3 == 1 ? "later" : "none"))
    printf "    }%s\n", (i + 1 < n ? "," : "")
  }
  printf "  }\n}\n"
}' >"$marks/marks.json"
chmod 600 "$marks/marks.json"
if [ "$("$sorvik" --data-dir "$marks" --json marks | jq '.marks | length')" != "$materials" ]; then
  echo "list.sh: sorvik marks did not read the generated marks file" >&2
  exit 1
fi
# Each run moves one fresh material from revision 0 to 1, so the file keeps its size.
mark_samples=()
for ((i = 0; i <= runs; i++)); do
  take_stamp
  start=$stamp
  "$sorvik" --data-dir "$marks" mark --material "bench-material-$i" --state focus --if-revision 0 >/dev/null
  take_stamp
  ((i == 0)) && continue
  mark_samples+=("$(elapsed_ms "$start" "$stamp")")
done
mark_ms=$(printf '%s\n' "${mark_samples[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

awk -v count="$count" -v bytes="$bytes" -v list="$list_ms" -v floor="$floor_ms" -v jq="$jq_ms" \
    -v peak="$peak_kb" -v mark="$mark_ms" -v materials="$materials" -v runs="$runs" 'BEGIN {
  printf "list benchmark: %d records, %d bytes of record files, median of %d runs\n", count, bytes, runs
  printf "  sorvik --json list     %9.2f ms\n", list
  r = list / floor
  printf "  read_floor             %9.2f ms   list/floor = %.2fx (target <= 1.6x)  %s\n", floor, r, (r <= 1.6 ? "ok" : "MISSED")
  r = list / jq
  printf "  jq -c .                %9.2f ms   list/jq    = %.2fx (target <= 0.5x)  %s\n", jq, r, (r <= 0.5 ? "ok" : "MISSED")
  r = peak * 1024 / bytes
  printf "  peak memory of list    %9d KiB  peak/bytes = %.2fx (target <= 4x)    %s\n", peak, r, (r <= 4 ? "ok" : "MISSED")
  printf "  mark, %d materials  %9.2f ms   (target < 50 ms)               %s\n", materials, mark, (mark < 50 ? "ok" : "MISSED")
}'
