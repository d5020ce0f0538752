#!/usr/bin/env bash
# Times what the name filters and the sort orders cost: each listing beside the same listing
# without them, in interleaved rounds (one run of each command per round, so that the load of a
# shared machine weighs on both alike), compared by their medians: elapsed time, processor time
# (user + system, which other programs' load moves less) and peak memory (maximum resident set,
# from GNU time).
#
#   bench/filters.sh [ENTRIES]      (default 100000)
#
#   -r --show=all --glob '*'           against  -r --show=all
#   -r --show=all --sort=name          against  -r --show=all
#   -r --show=all --date --sort=date   against  -r --show=all --date
#
# Environment:
#   SEED, TREE, BUILD  as for bench/run.sh (the same seeded trees, the same Release build)
#   RUNS       rounds (default 10), after one warm-up round
#   BASELINE   another quellix-list binary (an older build): its output of the unfiltered,
#              unsorted listings must equal this build's byte for byte, and it is timed too
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
entries=${1:-100000}
runs=${RUNS:-10}
# shellcheck source=bench/seeded_tree.sh
source "$here/seeded_tree.sh" filters.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each pair: the plain listing, then the same with the filter or the sort.
plain=("--recursive --show=all" "--recursive --show=all" "--recursive --show=all --date")
with=("--glob '*'" "--sort=name" "--sort=date")

echo "tree $tree, $(cat "$tree.made" 2>/dev/null || echo 'unknown make'); $runs rounds"
for i in "${!plain[@]}"; do
  base="$ql ${plain[$i]} $tree"
  filtered="$ql ${plain[$i]} ${with[$i]} $tree"
  # The same lines, in another order or not.
  eval "$base" >"$scratch/base"
  eval "$filtered" >"$scratch/filtered"
  if ! cmp -s <(LC_ALL=C sort "$scratch/base") <(LC_ALL=C sort "$scratch/filtered"); then
    echo "filters.sh: '${with[$i]}' changes which lines are listed" >&2
    exit 1
  fi
  commands=("$base" "$filtered")
  if [[ -n ${BASELINE:-} ]]; then
    eval "$BASELINE ${plain[$i]} $tree" >"$scratch/baseline"
    if ! cmp -s "$scratch/baseline" "$scratch/base"; then
      echo "filters.sh: $BASELINE writes a different '${plain[$i]}' listing" >&2
      exit 1
    fi
    commands+=("$BASELINE ${plain[$i]} $tree")
  fi
  echo
  echo "## ${with[$i]} ($(wc -l <"$scratch/base") lines): medians of $runs rounds"
  names=("${plain[$i]}" "${plain[$i]} ${with[$i]}" "baseline ${plain[$i]}")
  python3 - "$scratch/peak" "$runs" "${#commands[@]}" "${commands[@]}" "${names[@]}" <<'PY'
import os, statistics, subprocess, sys, time
peak_file, rounds, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
commands, names = sys.argv[4:4 + count], sys.argv[4 + count:4 + 2 * count]
runs = [[] for _ in commands]
with open(os.devnull, "wb") as null:
    # Round 0 warms the caches and is not counted.
    for round in range(rounds + 1):
        for n, command in enumerate(commands):
            start = time.monotonic()
            # GNU time reports the peak: a child forked from Python would count Python's pages.
            child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, "/bin/sh",
                                      "-c", "exec " + command], stdout=null)
            _, _, usage = os.wait4(child.pid, 0)
            elapsed = time.monotonic() - start
            if round > 0:
                runs[n].append((elapsed * 1000, (usage.ru_utime + usage.ru_stime) * 1000,
                                int(open(peak_file).read().split()[-1])))
print("| command | elapsed ms | cpu ms (user + system) | peak KiB |")
print("|---|---|---|---|")
medians = []
for name, samples in zip(names, runs):
    m = [statistics.median(column) for column in zip(*samples)]
    medians.append(m)
    print(f"| {name} | {m[0]:.0f} | {m[1]:.0f} | {m[2]:.0f} |")
(e0, c0, p0), (e1, c1, p1) = medians[0], medians[1]
print(f"with / without: elapsed {e1 / e0:.3f}, cpu {c1 / c0:.3f}, peak {(p1 - p0) / 1024:+.1f} MiB")
if len(medians) > 2:
    print(f"without / baseline: elapsed {e0 / medians[2][0]:.3f}, cpu {c0 / medians[2][1]:.3f}")
PY
done
