#!/bin/bash
# Which station folder vexlo works in, and how it makes one. vexlo prepares
# its folder before it opens the window, so it runs here without a display:
# it then ends with "no display" after the folder is done. Argument: vexlo.
set -u
vexlo=$(realpath "$1")
data=$(dirname "$vexlo")/../share/vexlo
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() {  # description, actual, expected
  [[ "$2" == "$3" ]] || fail "$1: [$2], expected [$3]"
}

# Runs vexlo in folder $1 with the further arguments, HOME=$work/home and
# no XDG_DATA_HOME unless the caller exports one; leaves $status and $err.
start_in() {
  local folder=$1
  shift
  (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$@") \
    < /dev/null > /dev/null 2> "$work/err"
  status=$?
  err=$(cat "$work/err")
}
reached_window() { [[ $status == 1 && $err == *"no display"* ]]; }
refused() {  # description, message pattern: exit 1 before the window
  [[ $status == 1 && $err == *$2* && $err != *"no display"* ]] ||
    fail "$1: exit $status, [$err]"
}
is_new_station() {  # description, folder
  cmp -s "$2/setup.par" "$data/example-setup.par" || fail "$1: setup.par is not the example"
  [[ -f $2/MS_SKED && ! -s $2/MS_SKED ]] || fail "$1: MS_SKED is not an empty file"
  check "$1: activity data" "$(ls "$2/msdata")" "$(ls "$data/sample-msdata")"
  check "$1: nothing left beside it" "$(ls -A "$(dirname "$2")" | grep -c '^\..*vexlo-')" 0
}

mkdir -p "$work/home" "$work/empty"
per_user=$work/home/.local/share/vexlo

# First start from a folder without setup.par: the per-user folder is made.
start_in "$work/empty" "$vexlo"
reached_window || fail "first start: exit $status, [$err]"
check "first start says so" "$(head -1 <<< "$err")" \
  "vexlo: created the station folder $per_user with an example setup.par, an empty MS_SKED and sample activity data"
is_new_station "per-user folder" "$per_user"

# Later starts use it as it is, keep the operator's files and say which folder.
echo "my data" > "$per_user/msdata/per26.m1"
rm "$per_user/MS_SKED"
start_in "$work/empty" "$vexlo"
reached_window || fail "second start: exit $status, [$err]"
check "second start" "$(grep '^vexlo: [as]' <<< "$err")" \
  "vexlo: added MS_SKED to the station folder $per_user
vexlo: station folder $per_user"
check "the operator's data is kept" "$(cat "$per_user/msdata/per26.m1")" "my data"

# XDG_DATA_HOME places it; a relative value is ignored.
start_in "$work/empty" env XDG_DATA_HOME="$work/xdg" "$vexlo"
reached_window && [[ -f $work/xdg/vexlo/setup.par ]] || fail "XDG_DATA_HOME: [$err]"
start_in "$work/empty" env XDG_DATA_HOME=relative "$vexlo"
[[ $err == *"station folder $per_user"* && ! -e $work/empty/relative ]] ||
  fail "relative XDG_DATA_HOME: [$err]"

# A start folder with its own setup.par is used untouched, without a word.
mkdir "$work/own"
cp "$data/example-setup.par" "$work/own/setup.par"
start_in "$work/own" env XDG_DATA_HOME="$work/unused" "$vexlo"
reached_window && [[ $err != *"station folder"* && ! -e $work/own/MS_SKED && ! -e $work/unused ]] ||
  fail "start folder: [$err]"

# --station names the folder, before VEXLO_STATION.
start_in "$work/own" env VEXLO_STATION="$work/by-variable" "$vexlo" --station named/deep
reached_window || fail "--station: [$err]"
is_new_station "--station" "$work/own/named/deep"
[[ ! -e $work/by-variable ]] || fail "--station: VEXLO_STATION was used too"
start_in "$work/empty" env VEXLO_STATION="$work/by-variable/" "$vexlo"
is_new_station "VEXLO_STATION" "$work/by-variable"

# Folders that cannot be made or written: a clear message, exit 1, nothing half made.
touch "$work/a-file"
start_in "$work/empty" "$vexlo" --station "$work/a-file/station"
refused "under a file" "cannot prepare the station folder $work/a-file/station: Not a directory"
start_in "$work/empty" "$vexlo" --station "$work/a-file"
refused "a file" "the station folder $work/a-file is not a folder"

# A sample that cannot be copied fails the build half way: nothing stays.
mkdir -p "$work/odd/bin" "$work/odd/share/vexlo/sample-msdata"
cp "$vexlo" "$work/odd/bin/"
cp "$data/example-setup.par" "$work/odd/share/vexlo/"
mkfifo "$work/odd/share/vexlo/sample-msdata/per26.m1"
start_in "$work/empty" "$work/odd/bin/vexlo" --station "$work/half/station"
refused "a failing copy" "cannot prepare the station folder $work/half/station"
check "nothing of the failed folder" "$(ls -A "$work/half")" ""

# A program without its shipped data says where it looked.
rm -r "$work/odd/share"
start_in "$work/empty" "$work/odd/bin/vexlo" --station "$work/none"
refused "no shipped data" "the example files are missing from $work/odd/share/vexlo"
[[ ! -e $work/none ]] || fail "no shipped data: a folder was made"

if [[ $(id -u) != 0 ]]; then  # root may write anywhere
  mkdir "$work/locked" && chmod a-w "$work/locked"
  start_in "$work/empty" "$vexlo" --station "$work/locked/station"
  refused "unwritable parent" "cannot prepare the station folder $work/locked/station: Permission denied"
  start_in "$work/empty" "$vexlo" --station "$work/locked"
  refused "unwritable folder" "cannot write to the station folder $work/locked"
fi

[ $failures -eq 0 ] && echo "station folder: all passed"
exit $((failures > 0))
