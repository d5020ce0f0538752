#!/usr/bin/env bash
# Times quellix-list against bfs and GNU find doing the same work on a seeded tree, side by side
# in one hyperfine run: follow links, prune hidden names and everything below them, print name,
# full path, size and date for every entry. Prints the ratios quellix-list / bfs and / find.
#
#   bench/run.sh [ENTRIES]      (default 100000)
#
# Environment:
#   SEED       tree seed (default 42, make_tree's own default)
#   TREE       the tree to use (default /tmp/qlx-bench-100k-tree, /tmp/qlx-bench-1m-tree, or
#              /tmp/qlx-bench-ENTRIES[-sSEED]-tree); generated when missing, kept afterwards
#   BUILD      build folder of its own for the Release quellix-list and make_tree
#              (default build-bench in the checkout)
#   RUNS       timed runs per command (default 10); one warm-up run comes first
#   BASELINE   another quellix-list binary (an older build, say) timed in the same run; its
#              output must equal this build's byte for byte
#   NO_FIND=1  leave GNU find out (it is 3-4 times slower and dominates a 1M run)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
entries=${1:-100000}
runs=${RUNS:-10}
# shellcheck source=bench/seeded_tree.sh
source "$here/seeded_tree.sh" run.sh

# Hidden means a name of two bytes or more starting with "." whose second byte is not ".":
# "..notes" is listed, ".git" and everything below it are not. The reference tools print the
# same fields per line: name, path, size, date and time to the minute.
format='%f\t%p\t%s\t%TF %TR\n'
ours="$ql --recursive --show=all --full-path --size --date $tree"
bfs_cmd="bfs -L $tree -mindepth 1 -name '.[!.]*' -prune -o -printf '$format'"
find_cmd="find -L $tree -mindepth 1 -name '.[!.]*' -prune -o -printf '$format'"

# Same work: the same entries, and the same lines apart from the folder marks ("/" after the
# name, "-" as size) that only quellix-list writes.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
$ours >"$scratch/ours"
eval "$bfs_cmd" >"$scratch/bfs"
awk -F '\t' 'BEGIN { OFS = "\t" } $1 ~ /\/$/ { sub(/\/$/, "", $1); $3 = "dir" } { print }' \
  "$scratch/ours" | LC_ALL=C sort >"$scratch/ours.sorted"
eval "bfs -L $tree -mindepth 1 -name '.[!.]*' -prune -o -type d -printf '%f\t%p\tdir\t%TF %TR\n' \
  -o -printf '$format'" | LC_ALL=C sort >"$scratch/bfs.sorted"
echo "tree $tree: quellix-list lists $(wc -l <"$scratch/ours") entries, bfs $(wc -l <"$scratch/bfs")"
if cmp -s "$scratch/ours.sorted" "$scratch/bfs.sorted"; then
  echo "same lines as bfs (sorted)"
else
  # Dates differ by design in a zone with daylight saving: quellix-list applies the one offset
  # in effect when it started to every date.
  echo "lines that differ from bfs (sorted): $(comm -3 "$scratch/ours.sorted" "$scratch/bfs.sorted" | wc -l)"
fi

commands=(-n quellix-list "$ours")
if [[ -n ${BASELINE:-} ]]; then
  "$BASELINE" --recursive --show=all --full-path --size --date "$tree" >"$scratch/baseline"
  if ! cmp "$scratch/baseline" "$scratch/ours"; then
    echo "run.sh: $BASELINE writes a different listing" >&2
    exit 1
  fi
  echo "baseline output identical byte for byte"
  commands+=(-n baseline "$BASELINE --recursive --show=all --full-path --size --date $tree")
fi
commands+=(-n bfs "$bfs_cmd")
[[ ${NO_FIND:-0} == 1 ]] || commands+=(-n find "$find_cmd")

hyperfine --warmup 1 --runs "$runs" --output=null --export-json "$scratch/times.json" \
  --export-markdown "$scratch/times.md" "${commands[@]}" >&2
echo
cat "$scratch/times.md"
echo
# Ratios against the reference tools, with the spread of both means carried into the ratio.
jq -r '
  (.results | map({key: .command, value: .}) | from_entries) as $r
  | def ratio($a; $b): ($r[$a].mean / $r[$b].mean) as $q
      | ($q * ((($r[$a].stddev / $r[$a].mean) | . * .) + (($r[$b].stddev / $r[$b].mean) | . * .)
               | sqrt)) as $e
      | "\($a) / \($b): \($q * 100 | round / 100) ± \($e * 100 | round / 100)";
  [ratio("quellix-list"; "bfs")]
  + (if $r.baseline then [ratio("baseline"; "bfs"), ratio("quellix-list"; "baseline")] else [] end)
  + (if $r.find then [ratio("quellix-list"; "find")] else [] end)
  | .[]' "$scratch/times.json"
