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
if [[ ${COLD:-0} == 1 && $(id -u) != 0 ]]; then
  echo "columns.sh: COLD=1 drops the caches, which only root may" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The same lines from both: links followed, hidden names and everything below them left out,
# only files and folders (a folder's name ends in "/" and its size is "-"). bfs walks breadth
# first, so the lines are compared sorted.
prune="-mindepth 1 -name '.[!.]*' -prune"
ours_options() {
  case $1 in
    names) echo "--recursive --show=all" ;;
    path) echo "--recursive --show=all --full-path" ;;
    all) echo "--recursive --show=all --full-path --size --date" ;;
  esac
}
bfs_command() {
  local folder file
  case $1 in
    names) folder='%f/\n' file='%f\n' ;;
    path) folder='%f/\t%p\n' file='%f\t%p\n' ;;
    all) folder='%f/\t%p\t-\t%TF %TR\n' file='%f\t%p\t%s\t%TF %TR\n' ;;
  esac
  echo "bfs -L $tree $prune -o -type d -printf '$folder' -o -type f -printf '$file'"
}

# Milliseconds that one run of the shell command "$1" takes, its output thrown away.
time_once() {
  [[ ${COLD:-0} == 1 ]] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
  local start end
  start=$(date +%s%N)
  eval "$1" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
  theirs=$(bfs_command "$kind")
  eval "$ours" >"$scratch/ours"
  eval "$theirs" >"$scratch/bfs"
  LC_ALL=C sort "$scratch/ours" >"$scratch/ours.sorted"
  LC_ALL=C sort "$scratch/bfs" >"$scratch/bfs.sorted"
  if ! cmp -s "$scratch/ours.sorted" "$scratch/bfs.sorted"; then
    # Dates differ by design in a zone with daylight saving: quellix-list applies the one offset
    # in effect when it started to every date.
    echo "columns.sh: $kind: quellix-list and bfs list different lines:" \
      "$(comm -3 "$scratch/ours.sorted" "$scratch/bfs.sorted" | wc -l)" >&2
    exit 1
  fi
  commands=(ours theirs)
  if [[ -n ${BASELINE:-} ]]; then
    baseline="$BASELINE $(ours_options "$kind") $tree"
    eval "$baseline" >"$scratch/baseline"
    if ! cmp -s "$scratch/baseline" "$scratch/ours"; then
      echo "columns.sh: $BASELINE writes a different $kind listing" >&2
      exit 1
    fi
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
  row+="$m_bfs | $(awk -v a="$m_ours" -v b="$m_bfs" 'BEGIN { printf "%.2f", a / b }') | "
  if [[ -n ${BASELINE:-} ]]; then
    row+="$(awk -v a="$m_ours" -v b="$m_base" 'BEGIN { printf "%.2f", a / b }') | "
  fi
  row+="$(count_calls "$ours") | "
  [[ -n ${BASELINE:-} ]] && row+="$(count_calls "$baseline") | "
  row+="$(count_calls "$theirs") |"
  echo "$row"
done
