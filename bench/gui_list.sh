#!/usr/bin/env bash
# Times List and Copy in the real main window on generated trees (see bench/GUI.md).
#
#   bench/gui_list.sh [TREE...]     (default: /tmp/qlx-bench-100k /tmp/qlx-bench-1m)
#
# Trees that do not exist are made with make_tree (100k or 1M entries, seed 42, by their name's
# suffix). Builds bench/gui_timing in Release under build-gui-bench/, runs it under a private
# Xvfb (scripts/with-xvfb) with /usr/bin/time -v, and prints its figures with the wall time and
# peak memory of the whole process. Environment: BUILD (default build-gui-bench), RUNS (default 3),
# A11Y (below).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${BUILD:-$repo/build-gui-bench}
runs=${RUNS:-3}
trees=("$@")
# A11Y=bridge: with GTK's accessibility bridge loaded, as beside a screen reader; A11Y=reader:
# and a stand-in reader listening to every text change (bench/with_a11y.sh).
a11y=()
case ${A11Y:-} in
  "") ;;
  bridge) a11y=("$here/with_a11y.sh") ;;
  reader) a11y=(env READER=1 "$here/with_a11y.sh") ;;
  *) echo "gui_list.sh: A11Y is bridge or reader" >&2; exit 2 ;;
esac
[[ ${#trees[@]} -gt 0 ]] || trees=(/tmp/qlx-bench-100k /tmp/qlx-bench-1m)

cmake -S "$here/gui_timing" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target gui_timing >/dev/null
cmake -S "$here" -B "$build/make_tree" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/make_tree" -j2 >/dev/null

for tree in "${trees[@]}"; do
  if [[ ! -d $tree ]]; then
    case $tree in
      *1m) entries=1000000 ;;
      *) entries=100000 ;;
    esac
    "$build/make_tree/make_tree" "$tree" "$entries" 42
  fi
  for run in $(seq 1 "$runs"); do
    echo "== $tree, run $run"
    "$repo/scripts/with-xvfb" "${a11y[@]}" /usr/bin/time -f 'process_wall_s %e\nprocess_peak_rss_kib %M' \
      "$build/gui_timing" "$tree" 2>&1 | grep -v '^Gtk-'
  done
done
