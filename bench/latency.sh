#!/usr/bin/env bash
# Times listings on a drive where every request waits, as on a network share or a FUSE mount:
# the seeded trees served through bench/latency_fs (a read-only pass-through FUSE file system
# that waits DELAY in every operation), mounted afresh for every timed run so that the kernel
# has cached nothing of it. Lists names only, name + path, and all columns with quellix-list,
# bfs -L printing the same lines, fd (16 threads and its default) for names and paths, and a
# BASELINE build; prints the medians of interleaved runs and the ratios.
#
#   bench/latency.sh
#
# Environment:
#   ENTRIES       the trees, by entries (default "10000 100000"; bench/make_tree, kept in /tmp)
#   DELAYS        the drive's delays in ms for trees of at most 10,000 entries (default "0.2 1 5")
#   LARGE_DELAYS  the delays for the larger trees (default "0.2")
#   RUNS          rounds (default 3): each command runs once per round, each run on a fresh
#                 mount; no warm-up, since every run starts cold by design
#   BASELINE      another quellix-list binary timed in the same rounds; its output must equal
#                 this build's byte for byte
#   COLUMNS       which listings, of "names path all" (default all three)
#   READDIRPLUS   the drive's readdirplus: off (default: entry kinds only), on or auto
#   THREADS       the drive's worker threads (default 64)
#   TIMEOUT       seconds the kernel keeps names and statuses (default 1, as a network share)
#   SEED, BUILD   as for bench/run.sh
#
# The drive is built here only (into BUILD), never by `make build` or the tests. It needs
# libfuse3 (libfuse3-dev), fusermount3 (fuse3) and /dev/fuse.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
runs=${RUNS:-3}
columns=${COLUMNS:-names path all}
plus=${READDIRPLUS:-off}
threads=${THREADS:-64}
timeout=${TIMEOUT:-1}

missing=()
pkg-config --exists fuse3 2>/dev/null || missing+=("libfuse3 (Debian: libfuse3-dev)")
command -v fusermount3 >/dev/null || missing+=("fusermount3 (Debian: fuse3)")
[[ -c /dev/fuse && -r /dev/fuse && -w /dev/fuse ]] || missing+=("a usable /dev/fuse")
command -v fdfind >/dev/null || missing+=("fdfind (Debian: fd-find)")
if ((${#missing[@]})); then
  echo "latency.sh: the latency drive needs ${missing[*]}; stopping" >&2
  exit 1
fi

# shellcheck source=bench/listings.sh
source "$here/listings.sh"

scratch=$(mktemp -d)
mnt=$scratch/mnt
mkdir "$mnt"
drive_pid=
cleanup() {
  if [[ -n $drive_pid ]]; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt" 2>/dev/null || true
    wait "$drive_pid" 2>/dev/null || true
  fi
  # Never remove through a mount (it is read-only, but still).
  if ! mountpoint -q "$mnt"; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

# Mounts the folder $1 on $mnt with a delay of $2 microseconds, and waits until it answers.
mount_drive() {
  "$drive" --delay="$2" --readdirplus="$plus" --timeout="$timeout" "$1" "$mnt" -f \
    -o max_threads="$threads" 2>>"$scratch/drive.log" &
  drive_pid=$!
  local i
  for ((i = 0; i < 1000; ++i)); do
    mountpoint -q "$mnt" && return 0
    kill -0 "$drive_pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "latency.sh: the drive did not mount:" >&2
  cat "$scratch/drive.log" >&2
  exit 1
}

unmount_drive() {
  fusermount3 -u "$mnt"
  wait "$drive_pid"
  drive_pid=
}

# Milliseconds that the shell command $1 takes on a fresh mount of $2 at $3 microseconds.
time_on_fresh_mount() {
  mount_drive "$2" "$3"
  local start end
  start=$(date +%s%N)
  eval "$1" >/dev/null
  end=$(date +%s%N)
  unmount_drive
  echo $(((end - start) / 1000000))
}

# The drive passes the tree through (every entry's kind, relative path, size and date as on
# the source, links followed) and waits: an uncached status takes at least the delay.
check_drive() {
  local tree=$1 file
  mount_drive "$tree" 0
  if ! cmp -s <(find -L "$tree" -printf '%y %P %s %T@\n' | LC_ALL=C sort) \
    <(find -L "$mnt" -printf '%y %P %s %T@\n' | LC_ALL=C sort); then
    echo "latency.sh: the drive does not show $tree as it is" >&2
    exit 1
  fi
  unmount_drive
  file=$(find "$tree" -maxdepth 1 -type f -name '[!.]*' -print -quit)
  for us in "${all_us[@]}"; do
    mount_drive "$tree" "$us"
    local took
    took=$(python3 -c 'import os, sys, time
t = time.perf_counter(); os.stat(sys.argv[1]); print(round((time.perf_counter() - t) * 1e6))' \
      "$mnt/${file##*/}")
    unmount_drive
    if ((took < us)); then
      echo "latency.sh: a status took $took us at a delay of $us us" >&2
      exit 1
    fi
    echo "drive check: one status at ${us} us took $took us"
  done
}

microseconds() { awk -v ms="$1" 'BEGIN { printf "%d", ms * 1000 }'; }

echo "latency drive: readdirplus $plus, $threads threads, names and statuses kept ${timeout} s;" \
  "$runs rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
header="| tree | delay | listing | lines | quellix-list ms | ${BASELINE:+baseline ms | }bfs ms | fd -j16 ms | fd ms | quellix-list / bfs | / fd -j16 | / fd |${BASELINE:+ / baseline |}"
printed_header=0
for entries in ${ENTRIES:-10000 100000}; do
  # shellcheck source=bench/seeded_tree.sh
  source "$here/seeded_tree.sh" latency.sh
  drive=$build/latency_fs
  if [[ ! -x $drive || $here/latency_fs.c -nt $drive ]]; then
    # shellcheck disable=SC2046  # pkg-config's flags are words
    cc -O2 -Wall -Wextra "$here/latency_fs.c" $(pkg-config --cflags --libs fuse3) -o "$drive"
  fi
  if ((entries > 10000)); then delays=${LARGE_DELAYS:-0.2}; else delays=${DELAYS:-0.2 1 5}; fi
  all_us=()
  for ms in $delays; do all_us+=("$(microseconds "$ms")"); done
  check_drive "$tree"

  # The same lines on the mount: checked at no delay, since the delay changes no answer.
  mount_drive "$tree" 0
  for kind in $columns; do
    check_listing latency.sh "$kind" "$mnt"
    cp "$scratch/ours" "$scratch/lines.$kind"
  done
  # fd prints each entry's path (no sizes, no dates, no folder marks) and leaves hidden names
  # out by itself: the same entries as quellix-list's paths.
  # shellcheck disable=SC2046  # the options are words
  "$ql" $(ours_options path) "$mnt" | cut -f2 | LC_ALL=C sort >"$scratch/paths"
  for fd_cmd in "fdfind -j16 -L --no-ignore . $mnt" "fdfind -L --no-ignore . $mnt"; do
    if ! cmp -s "$scratch/paths" <($fd_cmd | sed 's,/$,,' | LC_ALL=C sort); then
      echo "latency.sh: '$fd_cmd' lists other entries than quellix-list" >&2
      exit 1
    fi
  done
  unmount_drive
  if ((!printed_header)); then
    echo "$header"
    echo "|---|---|---|---|---|---|---|---|---|---|---|${BASELINE:+---|---|}"
    printed_header=1
  fi

  for ms in $delays; do
    us=$(microseconds "$ms")
    for kind in $columns; do
      ours="$ql $(ours_options "$kind") $mnt"
      bfs_cmd=$(bfs_command "$kind" "$mnt")
      fd16="fdfind -j16 -L --no-ignore . $mnt"
      fd="fdfind -L --no-ignore . $mnt"
      baseline="${BASELINE:-} $(ours_options "$kind") $mnt"
      commands=(ours)
      [[ -n ${BASELINE:-} ]] && commands+=(baseline)
      commands+=(bfs_cmd)
      [[ $kind == all ]] || commands+=(fd16 fd)
      for name in "${commands[@]}"; do : >"$scratch/times.$name"; done
      for ((round = 0; round < runs; ++round)); do
        for name in "${commands[@]}"; do
          time_on_fresh_mount "${!name}" "$tree" "$us" >>"$scratch/times.$name"
        done
      done
      declare -A m=()
      for name in ours baseline bfs_cmd fd16 fd; do
        if [[ -s $scratch/times.$name && " ${commands[*]} " == *" $name "* ]]; then
          m[$name]=$(median <"$scratch/times.$name")
        else
          m[$name]=-
        fi
      done
      row="| $label | $ms ms | $kind | $(wc -l <"$scratch/lines.$kind") | ${m[ours]} | "
      [[ -n ${BASELINE:-} ]] && row+="${m[baseline]} | "
      row+="${m[bfs_cmd]} | ${m[fd16]} | ${m[fd]} | $(ratio "${m[ours]}" "${m[bfs_cmd]}") | "
      row+="$(ratio "${m[ours]}" "${m[fd16]}") | $(ratio "${m[ours]}" "${m[fd]}") |"
      [[ -n ${BASELINE:-} ]] && row+=" $(ratio "${m[ours]}" "${m[baseline]}") |"
      echo "$row"
      unset m
    done
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
