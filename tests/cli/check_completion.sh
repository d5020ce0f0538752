#!/usr/bin/env bash
# Checks quellix-list's bash completion in an interactive bash with bash-completion loaded, as a
# user's shell has it: what Tab offers for options, --show's values and folders, and that the
# options offered are those that --help explains.
#
#   check_completion.sh COMPLETION_FILE PROGRAM
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

completion=$(realpath "$1") program=$(realpath "$2")
bash_completion=$(dirname "$(pkg-config --variable=completionsdir bash-completion)")/bash_completion
[ -f "$bash_completion" ] || fail "no bash-completion at $bash_completion (scripts/install-deps installs it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/docs" "$work/data" "$work/-dash" "$work/.hid"
touch "$work/dump.txt"

# What Tab offers for the command line `line` (its last word is the one completed), sorted, one
# per line, computed by the completion function in an interactive bash started in $work.
offers() {
  (cd "$work" && HOME=$work bash --norc --noprofile -i -c '
    source "$1" || exit 90
    source "$2" || exit 91
    registered=$(complete -p quellix-list) || exit 92
    [ "$registered" = "complete -F _quellix_list quellix-list" ] || { echo "registered: $registered"; exit 93; }
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _quellix_list quellix-list "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' \
    bash "$bash_completion" "$completion" "$1" 2>/dev/null) || fail "bash failed (status $?) on '$1'"
}

check() {
  local line=$1 expected=$2 got
  got=$(offers "$line")
  [ "$got" = "$expected" ] || fail "'$line' offers [$(tr '\n' ' ' <<<"$got")], want [$(tr '\n' ' ' <<<"$expected")]"
}

check 'quellix-list --sh' '--show='
check 'quellix-list --show=f' $'files\nfolders'
check 'quellix-list --show a' 'all'
check 'quellix-list --sho ' $'all\nfiles\nfolders\nnone'
check 'quellix-list --rec' '--recursive'
check 'quellix-list --pa' '--paths'
check 'quellix-list -r d' $'data\ndocs'
check 'quellix-list --show all d' $'data\ndocs'
check 'quellix-list docs d' $'data\ndocs'
check 'quellix-list -- -d' '-dash'
# Before "--" a folder that starts with "-" is offered as a word the command takes as a folder.
check 'quellix-list ' $'./-dash\n.hid\ndata\ndocs'
check 'quellix-list -r ' $'./-dash\n.hid\ndata\ndocs'
check 'quellix-list -d' './-dash'
check 'quellix-list ./-' './-dash'
check 'quellix-list -- --sh' ''
check 'quellix-list .h' '.hid'
check 'quellix-list --max' '--max-depth='
check 'quellix-list --max-depth ' ''
check 'quellix-list --max-depth=' ''
check 'quellix-list --h' $'--help\n--hidden'
check 'quellix-list --no' '--no-follow'
check 'quellix-list --sort=s' 'size'
check 'quellix-list --sort ' $'date\nname\nnone\nsize'
check 'quellix-list --rel' '--relative'
check 'quellix-list --re' $'--recursive\n--relative\n--reverse'
check 'quellix-list -g ' ''
check 'quellix-list --glob=' ''
check 'quellix-list -e t' ''
check 'quellix-list -E d' ''
check 'quellix-list -d ' ''
check 'quellix-list --ex' $'--exclude=\n--extension='

# Every long option that --help lists is offered, and no other.
help=$("$program" --help) || fail "$program --help exited with status $?"
from_help=$(sed -nE 's/^  (-[^ ,]+, )?(--[a-z][a-z-]*).*/\2/p' <<<"$help" | sort -u)
[ -n "$from_help" ] || fail "found no option in --help"
from_completion=$(offers 'quellix-list --' | grep -v '^--$' | sed 's/=$//' | sort -u)
if [ "$from_help" != "$from_completion" ]; then
  diff <(echo "$from_help") <(echo "$from_completion") >&2 || true
  fail "options differ between --help (<) and the completion (>)"
fi
