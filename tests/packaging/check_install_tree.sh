#!/usr/bin/env bash
# Installs the build tree with `cmake --install` below a DESTDIR and a non-default prefix, as a
# distribution's packaging or `make install PREFIX=... DESTDIR=...` does, and checks where the
# files land and that the menu entry and the manual page are usable from there.
#
#   check_install_tree.sh BUILD_DIR
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/quellix-test

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1 \
  || { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"

[ ! -e "$prefix" ] || fail "files were written to $prefix outside DESTDIR"
top=$stage$prefix
for path in bin/quellix bin/quellix-list; do
  [ -x "$top/$path" ] || fail "$prefix/$path missing or not executable"
done
for path in share/applications/quellix.desktop share/man/man1/{quellix,quellix-list}.1.gz \
  share/bash-completion/completions/quellix-list \
  share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/quellix.png \
  share/icons/hicolor/scalable/apps/quellix.svg share/metainfo/org.example.quellix.metainfo.xml \
  share/doc/quellix/{README.md,changelog.gz,copyright,docs/screenshot.png}; do
  [ -f "$top/$path" ] || fail "$prefix/$path missing"
done
# Every image the installed Read Me shows is installed beside it.
doc=$top/share/doc/quellix
images=$(grep -oE '!\[[^]]*\]\([^)]+\)' "$doc/README.md" | sed -E 's/.*\(([^)]+)\)/\1/')
[ -n "$images" ] || fail "found no image in the installed README.md"
for image in $images; do
  [ -f "$doc/$image" ] || fail "the installed README.md shows $image, which is not installed"
done
# Nothing may land beside the prefix inside DESTDIR either.
stray=$(find "$stage" -mindepth 1 -not -path "$stage/opt" -not -path "$top" -not -path "$top/*")
[ -z "$stray" ] || fail "installed outside the prefix: $stray"

desktop-file-validate "$top/share/applications/quellix.desktop" \
  || fail "desktop-file-validate rejects the installed menu entry"
# man finds the page through the prefix's share/man beside its bin/ on PATH.
PATH=$top/bin:$PATH MANPATH=$top/share/man MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 \
  man quellix-list 2>&1 | grep -q '^NAME' || fail "man quellix-list does not show the installed page"
PATH=$top/bin:$PATH MANPATH=$top/share/man MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 \
  man quellix 2>&1 | grep -q '^NAME' || fail "man quellix does not show the installed page"
# bash-completion finds the completion below the prefix's share/ when that is among the data
# folders it searches, and loads it on the first Tab after the command's name.
bash_completion=$(dirname "$(pkg-config --variable=completionsdir bash-completion)")/bash_completion
[ -f "$bash_completion" ] || fail "no bash-completion at $bash_completion (scripts/install-deps installs it)"
loaded=$(XDG_DATA_DIRS=$top/share BASH_COMPLETION_USER_DIR=$stage/none HOME=$stage \
  bash --norc --noprofile -i -c \
  'source "$0" && __load_completion quellix-list && complete -p quellix-list' "$bash_completion" \
  2>/dev/null) || fail "bash-completion does not load the installed completion"
[ "$loaded" = "complete -F _quellix_list quellix-list" ] \
  || fail "the installed completion registers '$loaded'"
