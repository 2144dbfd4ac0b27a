#!/usr/bin/env bash
# Makes the recorded cases and their table (cases.txt) with the hscw
# generator: 4 s at 8000 Hz each, the tone at 800 Hz without Doppler.
#   tests/receive/cases/make_cases.sh [PATH/TO/gen.py]
# A ping's text is the truth's characters down to 10 dB below its peak: the
# reading must begin with it. "-" as the text: nothing may be found.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
gen=${1:-$here/../../../../shared/hscw/gen.py}
python=/usr/bin/python3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name, what waits for it ("-": runs now), then gen.py's options
cases=(
  "ping_1000lpm - --seed 11 --lpm 1000 --msg CQ_OH2XX --npings 1 --snr 15 --length 2.0"
  "ping_2000lpm - --seed 12 --lpm 2000 --msg OH2XX_DL1YY_26 --npings 1 --snr 15 --length 1.2"
  "ping_4000lpm - --seed 13 --lpm 4000 --msg DL1YY_OH2XX_R26 --npings 1 --snr 15 --length 0.8"
  "short_ping_12db - --seed 14 --lpm 2000 --msg RRRR_73 --npings 1 --snr 12 --length 0.6"
  "noise_alone - --seed 18 --lpm 2000 --npings 0"
  "clicks_alone - --seed 15 --lpm 2000 --npings 0 --qrn 3 --qrn-level 40"
  "carrier_alone - --seed 16 --lpm 2000 --npings 0 --carrier 850:10"
  "qrn_alone - --seed 17 --lpm 2000 --npings 0 --qrn 10 --qrn-level 30"
  "ping_beside_a_birdie - --seed 19 --lpm 2000 --msg OH2XX_DL1YY_26 --npings 1 --snr 15 --length 1.2 --carrier 1000:20"
  "ping_in_qrn - --seed 20 --lpm 2000 --msg OH2XX_DL1YY_26 --npings 1 --snr 15 --length 1.2 --qrn 10 --qrn-level 30"
)

{
  echo "# name|file|tone Hz|LPM|onset s|text the reading begins with (- none)|waits for"
  for line in "${cases[@]}"; do
    read -r name waits options <<<"$line"
    read -r -a words <<<"$options"
    args=()
    for w in "${words[@]}"; do  # a message is written with _ for its blanks
      if ((${#args[@]})) && [[ ${args[-1]} == --msg ]]; then w=${w//_/ }; fi
      args+=("$w")
    done
    "$python" "$gen" --rates 8000 --duration 4 --doppler 0 --tone 800 "${args[@]}" \
      --out "$scratch/$name" >/dev/null
    cp "$scratch/${name}_8000.wav" "$here/$name.wav"
    "$python" - "$scratch/$name.json" "$name" "$waits" <<'PY'
import json, math, sys
truth = json.load(open(sys.argv[1]))
name, waits = sys.argv[2], sys.argv[3]
onset, text = "-", "-"
if truth["pings"]:
    p = truth["pings"][0]
    limit = p["start"] + p["rise"] + p["tau"] * math.log(10) * 10 / 20
    text, i = "", 0
    for c in p["chars"]:
        if c != " ":
            if p["char_times"][i][1] > limit:
                break
            i += 1
        text += c
    text, onset = text.strip(), "%.4f" % p["onset"]
print("|".join([name, name + ".wav", "%g" % truth["tone_hz"], "%g" % truth["lpm"], onset, text, waits]))
PY
  done
} >"$here/cases.txt"
