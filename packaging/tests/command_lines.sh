#!/bin/bash
# Every installed program answers --help and --version on standard output
# with exit code 0, and refuses an unknown option with the usage on standard
# error and exit code 2. Arguments: the programs.
set -u
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# program, arguments...: runs it with no display, no station and no input;
# leaves $status, $out and $err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u VEXLO_STATION HOME="$work" "$@" \
    < /dev/null > out 2> err
  status=$?
  out=$(cat out) err=$(cat err)
}

expect() {  # description, status, stdout pattern, stderr pattern
  [[ $status == "$2" ]] || fail "$1: exit code $status, not $2"
  [[ $out =~ $3 ]] || fail "$1: standard output [$out] does not match [$3]"
  [[ $err =~ $4 ]] || fail "$1: standard error [$err] does not match [$4]"
}

for program in "${programs[@]}"; do
  name=$(basename "$program")
  run "$program" --help
  expect "$name --help" 0 "^usage: $name" '^$'
  run "$program" --version
  expect "$name --version" 0 "^$name [0-9][.0-9a-z]*$" '^$'
  run "$program" --no-such-option
  expect "$name --no-such-option" 2 '^$' "no-such-option.*usage: $name"
done

# Each program's own words around the options.
by_name() {
  for program in "${programs[@]}"; do
    [[ $(basename "$program") == "$1" ]] && echo "$program"
  done
}
vexlo=$(by_name vexlo) script=$(by_name vexlo_script) ted=$(by_name ted)
readme=$(by_name README42) dosimage=$(by_name dosimage) tsrfree=$(by_name tsrfree)
clrflag=$(by_name clrflag)

run "$vexlo" extra
expect "vexlo with an operand" 2 '^$' 'unexpected argument extra'
run "$vexlo" --station
expect "vexlo --station without a folder" 2 '^$' '--station needs a value'
run "$vexlo" -x
expect "vexlo -x" 2 '^$' 'unknown option -x'
run "$script"
expect "vexlo_script without a script" 2 '^$' 'missing operand'
printf 'key Q\n' > --help
run "$script" -- --help
expect "vexlo_script -- --help reads the file --help" 1 '^$' 'NOT found'
run "$ted"
expect "ted without a file" 2 '^$' '^usage: ted'
run "$readme" extra
expect "README42 with an operand" 2 '^$' '^usage: README42'
run "$dosimage" new m.img --nec --ems 4
expect "dosimage keeps its own options" 0 '^$' '^$'
run "$dosimage" new m.img --nex
expect "dosimage refuses an unknown option" 2 '^$' 'unknown option --nex'
run "$tsrfree" /K
expect "tsrfree's DOS options still reach it" 1 'TSRFREE 2.9a' '^$'
run "$clrflag" anything
expect "clrflag takes DOS arguments" 0 '^$' '^$'

[ $failures -eq 0 ] && echo "command lines: all passed"
exit $((failures > 0))
