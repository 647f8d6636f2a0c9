#!/usr/bin/env bash
# The bash completions, run by bash-completion itself on the built programs: each case is the
# words typed so far and words the completion must offer (or, after !, must not).
#   completion_test.sh MURRELIN MURRELIN_STORE COMPLETION_DIR
set -uo pipefail
murrelin=$1 store=$2 dir=$3
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "skipped: bash-completion is missing (Debian package bash-completion)"; exit 77; }
# shellcheck disable=SC1090
source "$framework"
source "$dir/murrelin-store"
source "$dir/murrelin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/tasks.ics"
cd "$work"

failed=0
# offers FUNCTION PROGRAM "WORDS TYPED" EXPECTED...: the last word is the one being completed.
offers() {
  local function=$1 program=$2 typed=$3
  shift 3
  read -ra COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$program
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$program ${typed#* }"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local offered=" ${COMPREPLY[*]} " want
  for want in "$@"; do
    if [[ $want == !* ]]; then
      [[ $offered != *" ${want#!} "* ]] && continue
    else
      [[ $offered == *" $want "* ]] && continue
    fi
    echo "FAIL: '$typed' offers [${COMPREPLY[*]}], expected $want"
    failed=1
  done
}

offers _murrelin_store "$store" "x " list add edit delete complete uncomplete export import sync
offers _murrelin_store "$store" "x a" add '!list'
offers _murrelin_store "$store" "x -" --store --help --version
offers _murrelin_store "$store" "x add --" --subject --due --importance --completed --oid --help '!--ics'
offers _murrelin_store "$store" "x --store tasks.ics edit 3 --" --reminder --importance '!--oid'
offers _murrelin_store "$store" "x add --importance " 0 1 2
offers _murrelin_store "$store" "x export --" --ics --output
offers _murrelin_store "$store" "x sync --" --netrc-file --cacert --timeout --quiet
offers _murrelin_store "$store" "x import --ics " tasks.ics
offers _murrelin_store "$store" "x --store t" tasks.ics
offers _murrelin "$murrelin" "x --" --screen --dpi --store --fault --script --frontend --scale --help --version
offers _murrelin "$murrelin" "x --frontend " window terminal headless
offers _murrelin "$murrelin" "x --terminal-graphics " auto cells kitty sixel iterm
offers _murrelin "$murrelin" "x --" --terminal-graphics
offers _murrelin "$murrelin" "x --fault " menubar logon save sipinfo '!Faults'
offers _murrelin "$murrelin" "x --sip o" on off
offers _murrelin "$murrelin" "x --script t" tasks.ics

[ $failed -eq 0 ] && echo "the completions offer what the programs take"
exit $failed
