#!/bin/sh
# Times the GUI List and Copy with the memo of the given build, next to bfs doing the same walk.
#   bench/memo_bench.sh BUILD_DIR TREE [RUNS]
# BUILD_DIR is a configured and built checkout (RelWithDebInfo or Release); TREE a folder made by
# make_tree (see README.md). Needs xvfb-run or a display (scripts/with-xvfb).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
tree=$2
runs=${3:-1}
src=$(cd "$build" && sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)
# GTK's own headers warn: include them as system headers.
g++ -std=c++20 -O2 -Wall -Wextra -I"$src" $(pkg-config --cflags gtk+-2.0 | sed 's/-I/-isystem /g') \
  "$here/bench/memo_bench.cc" "$build"/ui/CMakeFiles/qlx_ui.dir/*.o \
  "$build/components/libqlx_components.a" "$build/listing/libqlx_listing.a" \
  $(pkg-config --libs gtk+-2.0 gio-2.0) \
  -o "$build/memo_bench"
i=0
while [ "$i" -lt "$runs" ]; do
  /usr/bin/time -f 'bfs_s=%e' bfs -L "$tree" -mindepth 1 -name '.[!.]*' -prune -o \
    -printf '%f\t%p\t%s\t%TY-%Tm-%Td %TH:%TM\n' > /dev/null
  "$here/scripts/with-xvfb" "$build/memo_bench" "$tree"
  i=$((i + 1))
done
