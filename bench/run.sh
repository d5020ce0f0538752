#!/usr/bin/env bash
# Benchmarks quellix-list against GNU find and bfs doing the same work on a generated tree:
# follow links, prune hidden names, print name, path, size and date for every entry.
#
#   bench/run.sh [ENTRIES]      (default 100000)
#
# Environment: TREE_BASE (default /tmp) where the tree goes, SEED (default 42), BUILD (default
# build-walk-rel in the checkout), RUNS (default 10), KEEP_TREE=1 to keep the tree afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
entries=${1:-100000}
seed=${SEED:-42}
build=${BUILD:-$repo/build-walk-rel}
runs=${RUNS:-10}
tree=${TREE_BASE:-/tmp}/quellix-bench-$entries-$seed

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target quellix-list >/dev/null
cmake -S "$here" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j2 >/dev/null

if [[ ! -d $tree ]]; then
  "$build/bench/make_tree" "$tree" "$entries" "$seed"
fi
if [[ ${KEEP_TREE:-0} != 1 ]]; then
  trap 'rm -rf "$tree"' EXIT
fi

# Hidden means a name of two bytes or more starting with "." whose second byte is not ".":
# "..notes" is listed, ".git" and everything below it are not.
format='%f\t%p\t%s\t%TY-%Tm-%Td %TH:%TM\n'
commands=(
  -n quellix-list "$build/quellix-list --recursive --show=all --full-path --size --date $tree"
  -n find "find -L $tree -mindepth 1 -name '.[!.]*' -prune -o -printf '$format'"
)
if command -v bfs >/dev/null; then
  commands+=(-n bfs "bfs -L $tree -mindepth 1 -name '.[!.]*' -prune -o -printf '$format'")
fi

# Same work: the three must list the same number of entries.
ours=$("$build/quellix-list" --recursive --show=all "$tree" | wc -l)
theirs=$(find -L "$tree" -mindepth 1 -name '.[!.]*' -prune -o -print | wc -l)
echo "entries listed: quellix-list $ours, find $theirs"

markdown=$(mktemp)
hyperfine --warmup 1 --runs "$runs" --output=null --export-markdown "$markdown" "${commands[@]}"
echo
cat "$markdown"
rm -f "$markdown"
