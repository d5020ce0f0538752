#!/bin/sh
# Times the window's List and Copy with its memo, next to bfs doing the same walk.
#   bench/memo_bench.sh TREE [RUNS]
# TREE is a folder made by make_tree (see README.md). Builds bench/gui_timing's memo_bench in
# Release under BUILD (default build-gui-bench, shared with gui_list.sh) and runs it under a
# private Xvfb (scripts/with-xvfb).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$1
runs=${2:-1}
build=${BUILD:-$here/build-gui-bench}
cmake -S "$here/bench/gui_timing" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target memo_bench >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  /usr/bin/time -f 'bfs_s=%e' bfs -L "$tree" -mindepth 1 -name '.[!.]*' -prune -o \
    -printf '%f\t%p\t%s\t%TY-%Tm-%Td %TH:%TM\n' > /dev/null
  "$here/scripts/with-xvfb" "$build/memo_bench" "$tree"
  i=$((i + 1))
done
