# shellcheck shell=bash
# Sourced by columns.sh, latency.sh and local.sh: the three listings they time, bfs printing the
# very same lines, and how the lines are compared. check_listing needs `ql` (seeded_tree.sh sets
# it) and `scratch` set.
#
# The listings ask different things of the file system: names only (a folder's entries and
# their kinds), name and full path (the same, written longer), and every column (a status for
# every entry: size and date). bfs gives the same lines: links followed, hidden names (two bytes
# or more, starting with "." but not "..") and everything below them left out, only files and
# folders (a folder's name ends in "/" and its size is "-").

# quellix-list's options for the listing $1 (names, path or all).
ours_options() {
  case $1 in
    names) echo "--recursive --show=all" ;;
    path) echo "--recursive --show=all --full-path" ;;
    all) echo "--recursive --show=all --full-path --size --date" ;;
    *) echo "unknown listing '$1' (names, path or all)" >&2; return 1 ;;
  esac
}

# The bfs command (a shell command line) printing the lines of the listing $1 of the folder $2.
bfs_command() {
  local folder file
  case $1 in
    names) folder='%f/\n' file='%f\n' ;;
    path) folder='%f/\t%p\n' file='%f\t%p\n' ;;
    all) folder='%f/\t%p\t-\t%TF %TR\n' file='%f\t%p\t%s\t%TF %TR\n' ;;
  esac
  echo "bfs -L $2 -mindepth 1 -name '.[!.]*' -prune -o -type d -printf '$folder' -o -type f -printf '$file'"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "a / b" with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Checks that the listing $2 of the folder $3 by quellix-list ($ql) has the lines that bfs
# prints (sorted: bfs walks breadth first) and, with BASELINE set, that the baseline writes the
# very same bytes. quellix-list's output is left in $scratch/ours. $1 names the caller in
# messages.
# shellcheck disable=SC2154  # ql and scratch: set by the sourcing script
check_listing() {
  local options
  options=$(ours_options "$2")
  # shellcheck disable=SC2086  # the options are words
  "$ql" $options "$3" >"$scratch/ours"
  eval "$(bfs_command "$2" "$3")" >"$scratch/bfs"
  if ! cmp -s <(LC_ALL=C sort "$scratch/ours") <(LC_ALL=C sort "$scratch/bfs"); then
    # Dates differ by design in a zone with daylight saving: quellix-list applies the one offset
    # in effect when it started to every date.
    echo "$1: $2: quellix-list and bfs list different lines:" \
      "$(comm -3 <(LC_ALL=C sort "$scratch/ours") <(LC_ALL=C sort "$scratch/bfs") | wc -l)" >&2
    return 1
  fi
  if [[ -n ${BASELINE:-} ]]; then
    # shellcheck disable=SC2086
    "$BASELINE" $options "$3" >"$scratch/baseline"
    if ! cmp -s "$scratch/baseline" "$scratch/ours"; then
      echo "$1: $BASELINE writes a different $2 listing" >&2
      return 1
    fi
  fi
}
