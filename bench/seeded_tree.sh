# Sourced by run.sh and columns.sh: builds the Release quellix-list and make_tree under BUILD and
# makes (or checks) the seeded tree of $entries entries. Sets `tree` and `ql`.
# Needs `here`, `repo` and `entries` set, and the name of the sourcing script as $1 for messages.
seed=${SEED:-42}
build=${BUILD:-$repo/build-bench}
case $entries in
  100000) label=100k ;;
  1000000) label=1m ;;
  *) label=$entries ;;
esac
[[ $seed == 42 ]] || label+=-s$seed
tree=${TREE:-/tmp/qlx-bench-$label-tree}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target quellix-list >/dev/null
cmake -S "$here" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j2 >/dev/null
ql=$build/quellix-list

# The tree is kept: a million entries take minutes to make. A note beside it (never inside, so
# the listing is not changed by it) says how it was made.
if [[ ! -d $tree ]]; then
  "$build/bench/make_tree" "$tree" "$entries" "$seed"
  echo "$entries $seed" >"$tree.made"
elif [[ -f $tree.made && $(cat "$tree.made") != "$entries $seed" ]]; then
  echo "$1: $tree was made with '$(cat "$tree.made")', not '$entries $seed'" >&2
  exit 1
fi
