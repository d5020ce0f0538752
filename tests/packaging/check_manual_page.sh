#!/usr/bin/env bash
# Checks a manual page: groff reports no formatting problem; given the program, the page and the
# program's `--help` name the same options.
#
#   check_manual_page.sh PAGE [PROGRAM]
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

page=$1 program=${2:-}

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
[ -n "$program" ] || exit 0

help=$("$program" --help) || fail "$program --help exited with status $?"
# Long options as the reader sees them; roff writes a hyphen in an option as "\-".
options_in() { grep -oE -- '--([a-z][a-z-]*)?' | sort -u; }
from_help=$(options_in <<<"$help")
from_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -P cat -E UTF-8 -l "$page" 2>/dev/null | options_in)
[ -n "$from_help" ] || fail "$program --help names no option"
if [ "$from_help" != "$from_page" ]; then
  diff <(echo "$from_help") <(echo "$from_page") >&2 || true
  fail "options differ between --help (<) and the manual page (>)"
fi
