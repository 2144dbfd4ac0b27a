#!/usr/bin/env bash
# The layer check on a small tree: every include it must refuse is named,
# and the ones the layers allow pass.
# Usage: check_layers_test.sh CMAKE CHECKER
set -euo pipefail
cmake=$1
checker=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() {
  mkdir -p "$tree/$(dirname "$1")"
  printf '#include "%s"\n' "$2" >> "$tree/$1"
}

allowed=(
  "station/settings.cpp console/console.h"
  "shell/program.cpp operation/operation.h"
  "showers/title_screens.cpp console/numbers.h"
  "showers/title_screens.cpp title_local.h"
  "console/clock.cpp console/state.h"
  "operation/log_test.cpp tests/support/script_runner.h"
  "operation/log_test.cpp radio/scripted_radio.h"
  "operation/scenario_support.h tests/support/script_runner.h"
  "tests/support/script_runner.cpp console/render.h"
  "app/vexlo.cpp console/sdl_host.h"
  "bench/keying_bench.cpp radio/keyer.h"
  "bench/keying_bench.cpp shell/shell.h"
  "tools/tsrfree/main.cpp tools/dosmachine/dos_machine.h"
  "station/settings.cpp radio/radio.h"
  "radio/keying.cpp console/host.h"
  "radio/scripted_radio.cpp console/headless_host.h"
  "bench/tone_bench.cpp radio/sdl_tone.h"
  "app/vexlo.cpp radio/sdl_radio.h"
)
for case in "${allowed[@]}"; do put $case; done
"$cmake" -DTOP="$tree" -P "$checker" || { echo "check_layers: refused includes the layers allow"; exit 1; }

refused=(
  "console/clock.cpp shell/shell.h"
  "console/files.cpp ../shell/shell.h"
  "planner/path.cpp schedules/schedules.h"
  "station/settings.cpp console/host.h"
  "bench/keying_bench.cpp console/host.h"
  "bench/keying_bench.cpp app/vexlo.h"
  "operation/log.cpp tests/support/script_runner.h"
  "shell/program.cpp tools/dosmachine/dos_machine.h"
  "tools/tsrfree/main.cpp console/console.h"
  "console/clock.cpp radio/radio.h"
  "console/headless_host.cpp radio/tone.h"
  "operation/log_test.cpp console/headless_host.h"
  "console/sdl_host.cpp radio/radio_devices.h"
  "station/settings.cpp radio/sdl_radio.h"
  "radio/tone.cpp station/station.h"
  "radio/tone.cpp console/render.h"
  "operation/keying.cpp radio/keyer.h"
)
for case in "${refused[@]}"; do put $case; done
if output=$("$cmake" -DTOP="$tree" -P "$checker" 2>&1); then
  echo "check_layers: passed a tree with includes across the layers"
  exit 1
fi
status=0
for case in "${refused[@]}"; do
  read -r file included <<< "$case"
  grep -qF "$file: #include \"$included\"" <<< "$output" ||
    { echo "check_layers: not refused: $file including $included"; status=1; }
done
named=$(grep -c '#include' <<< "$output")
if [ "$named" -ne ${#refused[@]} ]; then
  echo "check_layers: refused $named includes instead of ${#refused[@]}:"
  echo "$output"
  status=1
fi
exit $status
