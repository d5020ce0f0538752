#!/usr/bin/env bash
# The committed icons are the ones ui/icons/make_mainicon.py draws: the ICO that the program
# embeds, the larger theme icons and the scalable one all come from the one drawing, and none was
# left behind after the artwork changed.
#
#   check_icons_drawn.sh SOURCE_DIR
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

icons=$1/ui/icons
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$icons/make_mainicon.py" "$out"
for name in mainicon.ico quellix-64.png quellix-128.png quellix-256.png quellix.svg; do
  [ -f "$out/$name" ] || fail "make_mainicon.py wrote no $name"
  cmp -s "$out/$name" "$icons/$name" || fail "ui/icons/$name is not what make_mainicon.py draws"
done
