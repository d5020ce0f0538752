#!/bin/bash
# Times Save Listing… in the real window and the memory it takes, on a listing of TREE.
#   bench/save_listing.sh TREE [QUELLIX]
# Runs QUELLIX (default build/quellix) under a private Xvfb (scripts/with-xvfb), lists TREE with
# Scan Sub-folders (names only), then saves the listing through the memo's context menu and the
# save dialog, driven by xdotool. Prints the listing's lines and bytes, the seconds from the
# dialog's Save to the file taking its name (it appears only once it is whole), and the
# program's resident memory just before the save and at its highest while saving (sampled every
# 10 ms from /proc).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY_READY:-}" ]; then
  DISPLAY_READY=1 exec "$here/scripts/with-xvfb" "$0" "$@"
fi
tree=$(realpath "$1")
quellix=${2:-$here/build/quellix}
out=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
wait_for_window() {
  local id=""
  for _ in $(seq 1 6000); do id=$(window_named "$1"); [ -n "$id" ] && break; sleep 0.1; done
  [ -n "$id" ] || { echo "no window $1" >&2; exit 1; }
  echo "$id"
}

"$quellix" 2>/dev/null &
pid=$!
main=$(wait_for_window "Quellix 2")
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 120 23 click 1
xdotool type --delay 5 -- "$tree"
xdotool mousemove --window "$main" 240 58 click 1   # Scan Sub-folders
xdotool mousemove --window "$main" 397 22 click 1   # List
done_box=$(wait_for_window "Listing Complete")
xdotool windowfocus --sync "$done_box" key Return
sleep 1
xdotool mousemove --window "$main" 250 250 click 1
xdotool windowfocus --sync "$main" key shift+F10
sleep 0.5
xdotool key Up Return
dialog=$(wait_for_window "Save Listing")
xdotool windowfocus --sync "$dialog" key ctrl+a
xdotool type --delay 5 -- "$out/listing.txt"
before=$(rss)
peak=$before
start=$(date +%s.%N)
xdotool key Return
until [ -e "$out/listing.txt" ]; do
  now=$(rss); [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.01
done
end=$(date +%s.%N)
echo "lines=$(wc -l <"$out/listing.txt") bytes=$(stat -c %s "$out/listing.txt")"
echo "save_seconds=$(echo "$end - $start" | bc)"
echo "rss_before_kib=$before rss_peak_while_saving_kib=$peak rise_kib=$((peak - before))"
