#!/usr/bin/env bash
# Times listings on the local disk, warm or with the caches dropped before every run, against a
# BASELINE build and bfs -L printing the same lines, on all CPUs and on one, and reports per
# command the medians of wall time, CPU time (user + system) and peak memory (GNU time's maximum
# resident set) over interleaved runs.
#
#   bench/local.sh [ENTRIES]      (default 100000)
#
# Environment:
#   MODE       warm (default: one warm-up round first) or cold (sync and drop the page, dentry
#              and inode caches before every run; root only)
#   CPUS       the CPU sets to run on, "all" for no restriction, else a list for taskset -c
#              (default "all 0" when warm, "all" when cold)
#   COLUMNS    which listings, of "names path all" (default "names all")
#   RUNS       rounds of interleaved runs (default 5)
#   BASELINE   another quellix-list binary timed in the same rounds; its output must equal this
#              build's byte for byte
#   NO_BFS=1   leave bfs out of the timed rounds (its lines are still checked)
#   SEED, TREE, BUILD  as for bench/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
entries=${1:-100000}
runs=${RUNS:-5}
mode=${MODE:-warm}
columns=${COLUMNS:-names all}
case $mode in
  warm) cpus=${CPUS:-all 0} ;;
  cold) cpus=${CPUS:-all} ;;
  *) echo "local.sh: MODE is warm or cold" >&2; exit 2 ;;
esac
if [[ $mode == cold ]] && ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
  echo "local.sh: MODE=cold drops the caches (/proc/sys/vm/drop_caches), which this user or" \
    "this machine does not allow" >&2
  exit 1
fi
[[ -x /usr/bin/time ]] || { echo "local.sh: needs GNU time (Debian: time)" >&2; exit 1; }
# shellcheck source=bench/seeded_tree.sh
source "$here/seeded_tree.sh" local.sh
# shellcheck source=bench/listings.sh
source "$here/listings.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One run of the command $2 (a shell command line, parsed into words here so that GNU time
# measures the command itself, not a shell) on the CPUs $1: appends "wall-ms cpu-ms peak-KiB"
# to the file $3.
run_once() {
  local -a words pin=()
  eval "words=($2)"
  [[ $1 == all ]] || pin=(taskset -c "$1")
  [[ $mode == cold ]] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$scratch/rusage" "${pin[@]}" "${words[@]}" >/dev/null
  end=$(date +%s%N)
  awk -v wall=$(((end - start) / 1000000)) \
    '{ printf "%d %d %d\n", wall, ($1 + $2) * 1000, $3 }' "$scratch/rusage" >>"$3"
}

# The median of field $2 of the file $1.
median_of() { cut -d' ' -f"$2" "$1" | median; }

echo "tree $tree, $(cat "$tree.made" 2>/dev/null || echo 'unknown make'); $mode;" \
  "$runs rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall and CPU (user + system) in ms, peak resident memory in MiB; medians"
echo
b=${BASELINE:+baseline}
echo "| listing | CPUs | lines | wall: quellix-list | ${b:+baseline | }bfs | quellix-list / bfs |${b:+ / baseline |}" \
  "CPU: quellix-list | ${b:+baseline | }bfs |${b:+ quellix-list / baseline |}" \
  "memory: quellix-list | ${b:+baseline | }bfs |"
echo "|---|---|---|---|---|---|${b:+---|---|}---|---|${b:+---|---|}---|---|${b:+---|}"
for kind in $columns; do
  check_listing local.sh "$kind" "$tree"
  lines=$(wc -l <"$scratch/ours")
  ours="$ql $(ours_options "$kind") $tree"
  baseline="${BASELINE:-} $(ours_options "$kind") $tree"
  bfs_cmd=$(bfs_command "$kind" "$tree")
  commands=(ours)
  [[ -n ${BASELINE:-} ]] && commands+=(baseline)
  [[ ${NO_BFS:-0} == 1 ]] || commands+=(bfs_cmd)
  for cpu in $cpus; do
    for name in "${commands[@]}"; do : >"$scratch/times.$name"; done
    first=1
    [[ $mode == warm ]] && first=0
    for ((round = first; round <= runs; ++round)); do
      for name in "${commands[@]}"; do
        if ((round == 0)); then
          run_once "$cpu" "${!name}" "$scratch/warm-up"
        else
          run_once "$cpu" "${!name}" "$scratch/times.$name"
        fi
      done
    done
    declare -A wall=() cpu_ms=() mib=()
    for name in ours baseline bfs_cmd; do
      wall[$name]=- cpu_ms[$name]=- mib[$name]=-
      [[ -s $scratch/times.$name && " ${commands[*]} " == *" $name "* ]] || continue
      wall[$name]=$(median_of "$scratch/times.$name" 1)
      cpu_ms[$name]=$(median_of "$scratch/times.$name" 2)
      mib[$name]=$(median_of "$scratch/times.$name" 3 | awk '{ printf "%.1f", $1 / 1024 }')
    done
    row="| $kind | $cpu | $lines | ${wall[ours]} | ${b:+${wall[baseline]} | }${wall[bfs_cmd]} | "
    row+="$(ratio "${wall[ours]}" "${wall[bfs_cmd]}") |"
    [[ -n $b ]] && row+=" $(ratio "${wall[ours]}" "${wall[baseline]}") |"
    row+=" ${cpu_ms[ours]} | ${b:+${cpu_ms[baseline]} | }${cpu_ms[bfs_cmd]} |"
    [[ -n $b ]] && row+=" $(ratio "${cpu_ms[ours]}" "${cpu_ms[baseline]}") |"
    row+=" ${mib[ours]} | ${b:+${mib[baseline]} | }${mib[bfs_cmd]} |"
    echo "$row"
    unset wall cpu_ms mib
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
