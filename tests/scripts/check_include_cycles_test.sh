#!/usr/bin/env bash
# Runs the include cycle check on small trees with planted cycles and on trees without one, and
# checks its verdict and the cycle it prints. Usage: check_include_cycles_test.sh CHECKER
set -uo pipefail
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# put ROOT FILE [INCLUDED...]: writes FILE below ROOT including each INCLUDED in quotes.
put() {
  local root=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$root/$file")"
  { echo "// $file"; echo "#include <vector>"; for included in "$@"; do echo "#include \"$included\""; done; } \
    >"$root/$file"
}

# expect NAME ROOT STATUS [LINE...]: the checker on ROOT ends with STATUS and prints every LINE.
expect() {
  local name=$1 root=$2 status=$3
  shift 3
  local output actual
  output=$("$checker" "$root" 2>&1)
  actual=$?
  if [ "$actual" != "$status" ]; then
    echo "FAIL $name: status $actual, expected $status; output:"; echo "$output"
    failures=$((failures + 1))
    return
  fi
  for line in "$@"; do
    if ! grep -qxF -- "$line" <<<"$output"; then
      echo "FAIL $name: no line \"$line\" in:"; echo "$output"
      failures=$((failures + 1))
      return
    fi
  done
  echo "ok   $name"
}

t=$work/clean
put "$t" lib/a.h
put "$t" lib/a.cc lib/a.h
put "$t" lib/b.h lib/a.h
put "$t" lib/b.cc lib/b.h lib/a.h
put "$t" gui/w.h lib/b.h
put "$t" gui/w.cc gui/w.h lib/a.h no/such/generated.h
put "$t" gui/v.h
put "$t" gui/v_private.h v.h
put "$t" gui/v.cc gui/v.h gui/v_private.h
expect "one-way includes, and a private header with its own unit" "$t" 0 \
  "check-include-cycles: no include cycle among 9 files in 2 folders"

t=$work/itself
put "$t" lib/s.h lib/s.h
expect "a header including itself" "$t" 1 \
  "include cycle between files: lib/s.h -> lib/s.h" \
  '    lib/s.h:3: #include "lib/s.h"'

t=$work/headers
put "$t" lib/a.h lib/b.h
put "$t" lib/b.h a.h
expect "two headers including each other (one by a path beside it)" "$t" 1 \
  "include cycle between files: lib/a.h -> lib/b.h -> lib/a.h" \
  '    lib/a.h:3: #include "lib/b.h"' \
  '    lib/b.h:3: #include "lib/a.h"'

t=$work/units
put "$t" lib/a.h
put "$t" lib/a.cc lib/a.h lib/b.h
put "$t" lib/b.h
put "$t" lib/b.cc lib/b.h lib/c.h
put "$t" lib/c.h
put "$t" lib/c.cc lib/c.h lib/a.h
expect "sources including each other's headers in a circle of three" "$t" 1 \
  "include cycle between units: lib/a -> lib/b -> lib/c -> lib/a" \
  '    lib/a.cc:4: #include "lib/b.h"'

t=$work/private
put "$t" lib/a.h
put "$t" lib/a_private.h lib/a.h
put "$t" lib/a.cc lib/a.h lib/b.h
put "$t" lib/b.h
put "$t" lib/b.cc lib/b.h lib/a_private.h
expect "a private header counts with its unit" "$t" 1 \
  "include cycle between units: lib/a -> lib/b -> lib/a"

t=$work/folders
put "$t" one/a.h two/b.h
put "$t" two/b.h
put "$t" two/c.h one/d.h
put "$t" one/d.h
expect "folders including each other without a file cycle, found in any folder" "$t" 1 \
  "include cycle between folders: one -> two -> one" \
  '    one/a.h:3: #include "two/b.h"' \
  '    two/c.h:3: #include "one/d.h"'

t=$work/build_tree
put "$t" lib/a.h
put "$t" build/gen/x.h build/gen/y.h
put "$t" build/gen/y.h build/gen/x.h
touch "$t/build/CMakeCache.txt"
put "$t" .hidden/x.h .hidden/y.h
put "$t" .hidden/y.h .hidden/x.h
expect "a build tree and hidden folders are no sources" "$t" 0 \
  "check-include-cycles: no include cycle among 1 files in 1 folders"

mkdir "$work/empty"
expect "a root without sources" "$work/empty" 2

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
