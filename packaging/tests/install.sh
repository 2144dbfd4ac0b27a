#!/bin/bash
# cmake --install into a temporary prefix gives programs that work from
# there: the installed vexlo makes its station folder from the installed
# data, the installed vexlo_script runs a script in it, and the desktop
# entry and the man pages pass their checkers. Argument: the build folder.
set -u
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
  { cat "$work/install.log"; echo "FAILED: cmake --install"; exit 1; }

for file in bin/vexlo bin/vexlo_script bin/vexlo-adif bin/vexlo-decode bin/vexlo-count bin/tsrfree bin/clrflag bin/dosimage bin/ted bin/README42 \
    share/vexlo/example-setup.par share/vexlo/sample-msdata/per26.m1 \
    share/doc/vexlo/README.md share/applications/vexlo.desktop \
    share/icons/hicolor/scalable/apps/vexlo.svg \
    share/man/man1/{vexlo,vexlo_script,vexlo-adif,vexlo-decode,vexlo-count,tsrfree,clrflag,dosimage}.1; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
for program in "$prefix"/bin/*; do
  [[ -x $program ]] || fail "not executable: $program"
done

# The installed example, marked, must be what a new station folder gets.
sed -i '5s/.*/OH9INST/' "$prefix/share/vexlo/example-setup.par"
mkdir "$work/home" "$work/start"
(cd "$work/start" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u VEXLO_STATION \
  HOME="$work/home" "$prefix/bin/vexlo") < /dev/null > /dev/null 2> "$work/vexlo.err"
station=$work/home/.local/share/vexlo
grep -q "created the station folder $station" "$work/vexlo.err" ||
  fail "installed vexlo: $(cat "$work/vexlo.err")"
[[ $(sed -n 5p "$station/setup.par" 2> /dev/null) == OH9INST ]] ||
  fail "the station folder's setup.par is not the installed example"
[[ -f $station/msdata/per26.b1 ]] || fail "no sample activity data in the station folder"

# The installed runner, in that folder: the operating set-up shows the call.
printf 'key C\nscreen set-up.txt\nkey Esc\n' > "$work/short.script"
(cd "$station" && "$prefix/bin/vexlo_script" "$work/short.script") > "$work/script.out" 2>&1 ||
  fail "installed vexlo_script: $(cat "$work/script.out")"
grep -q OH9INST "$station/set-up.txt" 2> /dev/null ||
  fail "the installed runner's screen does not show the station's call"

# README42 finds the installed README.
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/README42" < /dev/null > /dev/null 2> "$work/readme.err"
[[ $(cat "$work/readme.err") == *"$prefix/share/doc/vexlo/README.md" ]] ||
  fail "README42: $(cat "$work/readme.err")"

desktop-file-validate "$prefix/share/applications/vexlo.desktop" > "$work/desktop.log" 2>&1
[[ $? == 0 && ! -s $work/desktop.log ]] || fail "desktop-file-validate: $(cat "$work/desktop.log")"
for page in "$prefix"/share/man/man1/*.1; do
  MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" > /dev/null 2> "$work/man.log"
  [[ $? == 0 && ! -s $work/man.log ]] || fail "man --warnings -l $page: $(cat "$work/man.log")"
done

[ $failures -eq 0 ] && echo "install: all passed"
exit $((failures > 0))
