#!/bin/sh
# Times the window's List and Copy with its memo, next to quellix-list doing the same walk.
#   bench/memo_bench.sh TREE [RUNS [ROUNDS]]
# TREE is a folder made by make_tree (see README.md). Builds quellix-list and bench/gui_timing's
# memo_bench in Release under BUILD (default build-gui-bench, shared with gui_list.sh); then, RUNS
# times (default 1): times quellix-list on TREE with the window's options (output to /dev/null),
# and runs memo_bench under a private Xvfb (scripts/with-xvfb) for ROUNDS rounds of List and Copy
# in one process (default 1).
# BEFORE=DIR: a second source tree (for instance `git archive main | tar -x -C DIR`); its
# memo_bench is built under BEFORE_BUILD (default DIR/build-gui-bench) and run right before this
# tree's in every run, so that before and after are measured side by side.
# NAMES_ONLY=1: no option ticked in the window and none given to quellix-list: names only.
# WARM=MB: each run also times this tree's program once more with WARM_MEMORY_MB=MB (see
# memo_bench.cc): the List on memory the machine has just backed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$1
runs=${2:-1}
rounds=${3:-1}
build=${BUILD:-$here/build-gui-bench}
build_bench() {
  cmake -S "$1/bench/gui_timing" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j2 --target memo_bench quellix-list >/dev/null
}
build_bench "$here" "$build"
if [ -n "${BEFORE:-}" ]; then
  # The before tree is timed with this tree's benchmark program, so both print the same figures.
  cp "$here/bench/gui_timing/memo_bench.cc" "$BEFORE/bench/gui_timing/memo_bench.cc"
  before_build=${BEFORE_BUILD:-$BEFORE/build-gui-bench}
  build_bench "$BEFORE" "$before_build"
fi
list=$(find "$build" -name quellix-list -type f -perm -u+x | head -n 1)
options="--recursive --show=all --full-path --size --date"
if [ "${NAMES_ONLY:-}" = 1 ]; then
  options="--recursive --show=all"
  export MEMO_BENCH_NAMES_ONLY=1
fi
# shellcheck disable=SC2086
echo "tree=$tree listing_bytes=$("$list" $options "$tree" | wc -c)"
log=$(mktemp)
trap 'rm -f "$log" "$log.cpu"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  /usr/bin/time -o "$log.cpu" -f 'quellix_list_cpu_s=%U+%S' "$list" $options "$tree" >/dev/null
  end=$(date +%s%N)
  echo "quellix_list_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')" \
    "$(cat "$log.cpu")" | tee -a "$log"
  if [ -n "${BEFORE:-}" ]; then
    { printf 'before: '; "$here/scripts/with-xvfb" "$before_build/memo_bench" "$tree" "$rounds" |
      tr '\n' ' '; echo; } | tee -a "$log"
  fi
  { printf 'after: '; "$here/scripts/with-xvfb" "$build/memo_bench" "$tree" "$rounds" |
    tr '\n' ' '; echo; } | tee -a "$log"
  if [ -n "${WARM:-}" ]; then
    { printf 'warm: '; WARM_MEMORY_MB=$WARM "$here/scripts/with-xvfb" "$build/memo_bench" "$tree" \
      "$rounds" | tr '\n' ' '; echo; } | tee -a "$log"
  fi
  i=$((i + 1))
done
# Medians over the runs, of the first round's List: the machine's other load moves single runs
# by a third either way.
awk '
  function value(line, key,   at, rest) {
    at = index(line, key "=")
    if (at == 0) return -1
    rest = substr(line, at + length(key) + 1)
    return rest + 0
  }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  /^quellix_list_s=/ { q[++nq] = value($0, "quellix_list_s"); ratios = ratios " " }
  /^before: / { b[++nb] = value($0, "list_to_painted_s") }
  /^warm: / { w[++nw] = value($0, "list_to_painted_s") }
  /^after: / {
    a[++na] = value($0, "list_to_painted_s")
    ratios = ratios sprintf("%.2f", a[na] / q[nq])
  }
  END {
    mq = median(q, nq); ma = median(a, na)
    printf "median of %d runs: quellix_list_s=%.3f list_s=%.3f list_over_quellix_list=%.2f", nq, mq, ma, ma / mq
    if (nb) { mb = median(b, nb); printf " before_list_s=%.3f before_over_quellix_list=%.2f", mb, mb / mq }
    if (nw) { mw = median(w, nw); printf " warm_list_s=%.3f warm_over_quellix_list=%.2f", mw, mw / mq }
    printf "\nper run, List / quellix-list:%s\n", ratios
  }' "$log"
