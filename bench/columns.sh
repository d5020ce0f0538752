#!/usr/bin/env bash
# Times quellix-list against bfs -L printing the very same lines, for the three kinds of listing
# that ask different things of the file system: names only, name and full path, and every column
# (name, full path, size, date). Runs are interleaved (one run of each command per round) and
# the medians compared; then the system calls of one run of each are counted with strace -c -f.
#
#   bench/columns.sh [ENTRIES]      (default 100000)
#
# Environment:
#   SEED, TREE, BUILD  as for bench/run.sh (the same seeded trees, the same Release build)
#   RUNS       rounds of interleaved runs (default 5); one warm-up round comes first
#   COLD=1     drop the page, dentry and inode caches before every run (needs root)
#   BASELINE   another quellix-list binary (an older build, say) timed in the same rounds; its
#              output must equal this build's byte for byte
#   COLUMNS    which listings, of "names path all" (default all three)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
entries=${1:-100000}
runs=${RUNS:-5}
columns=${COLUMNS:-names path all}
# shellcheck source=bench/seeded_tree.sh
source "$here/seeded_tree.sh" columns.sh
# shellcheck source=bench/listings.sh
source "$here/listings.sh"
if [[ ${COLD:-0} == 1 && $(id -u) != 0 ]]; then
  echo "columns.sh: COLD=1 drops the caches, which only root may" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Milliseconds that one run of the shell command "$1" takes, its output thrown away.
time_once() {
  [[ ${COLD:-0} == 1 ]] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
  local start end
  start=$(date +%s%N)
  eval "$1" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# System calls of one run, as strace -c -f counts them: the total, then the five most made.
count_calls() {
  strace -c -f -o "$scratch/strace" bash -c "exec $1" >/dev/null
  awk '$NF == "total" { total = $(NF - 2) } END { printf "%s", total }' "$scratch/strace"
  printf ' ('
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $4, $NF }' "$scratch/strace" |
    sort -rn | head -5 | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }'
  printf ')'
}

echo "tree $tree, $(cat "$tree.made" 2>/dev/null || echo 'unknown make'); ${COLD:+caches dropped before each run; }$runs rounds"
echo
echo "| listing | lines | quellix-list ms | ${BASELINE:+baseline ms | }bfs ms | quellix-list / bfs | ${BASELINE:+quellix-list / baseline | }system calls: quellix-list | ${BASELINE:+baseline | }bfs |"
echo "|---|---|---|---|---|${BASELINE:+---|---|---|}---|---|"
for kind in $columns; do
  ours="$ql $(ours_options "$kind") $tree"
  theirs=$(bfs_command "$kind" "$tree")
  check_listing columns.sh "$kind" "$tree"
  commands=(ours theirs)
  if [[ -n ${BASELINE:-} ]]; then
    baseline="$BASELINE $(ours_options "$kind") $tree"
    commands+=(baseline)
  fi
  for name in "${commands[@]}"; do : >"$scratch/times.$name"; done
  for round in $(seq 0 "$runs"); do
    for name in "${commands[@]}"; do
      ms=$(time_once "${!name}")
      ((round > 0)) && echo "$ms" >>"$scratch/times.$name"
    done
  done
  m_ours=$(median <"$scratch/times.ours")
  m_bfs=$(median <"$scratch/times.theirs")
  row="| $kind | $(wc -l <"$scratch/ours") | $m_ours | "
  if [[ -n ${BASELINE:-} ]]; then
    m_base=$(median <"$scratch/times.baseline")
    row+="$m_base | "
  fi
  row+="$m_bfs | $(ratio "$m_ours" "$m_bfs") | "
  if [[ -n ${BASELINE:-} ]]; then
    row+="$(ratio "$m_ours" "$m_base") | "
  fi
  row+="$(count_calls "$ours") | "
  [[ -n ${BASELINE:-} ]] && row+="$(count_calls "$baseline") | "
  row+="$(count_calls "$theirs") |"
  echo "$row"
done
