#!/bin/bash
# The man pages keep up with what they describe: vexlo(1) gives every
# settings item and every key of the operating screen that the README's
# tables give, vexlo_script(1) every runner command of the README's list,
# and vexlo-decode(1) every option of its --help and every field it prints.
# Arguments: the source folder, vexlo-decode, a recording with a ping.
set -u
source_folder=$1
decoder=$2
recording=$3
readme=$source_folder/README.md
man_folder=$source_folder/packaging/man

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# description, what the page gives, what it should give (sorted lists)
same() {
  [[ -n $3 ]] || fail "$1: nothing to compare with"
  [[ "$2" == "$3" ]] || fail "$1: the page gives [$(echo $2)], expected [$(echo $3)]"
}

# The lines of a markdown file from a heading line to the next heading of
# that level or above.
markdown_section() {  # file, heading
  awk -v heading="$2" '
    $0 == heading { inside = 1; level = index($0, " "); next }
    inside && /^#+ / && index($0, " ") <= level { exit }
    inside' "$1"
}
# The lines of a man page from a .SH or .SS line to the next one of that kind
# or above.
man_section() {  # file, heading line
  awk -v heading="$2" '
    $0 == heading { inside = 1; kind = substr($0, 1, 3); next }
    inside && ($0 ~ /^\.SH/ || (kind == ".SS" && $0 ~ /^\.SS/)) { exit }
    inside' "$1"
}
# The tags of the .TP paragraphs, without their fonts and quotes.
man_tags() {
  awk 'tag { sub(/^\.[A-Z]+ /, ""); gsub(/\\f[BIR]|"/, ""); gsub(/  +/, " "); print; tag = 0 }
       /^\.TP/ { tag = 1 }'
}
# "verb word1|word2 REST" as "verb word1", "verb word2"; "verb OPERAND" as "verb".
command_forms() {
  awk '{ if ($2 ~ /^[a-z|]+$/) { n = split($2, words, "|"); for (i = 1; i <= n; i++) print $1, words[i] }
         else print $1 }' | sort -u
}

# vexlo(1): the settings items and the operating screen's keys.
same "vexlo(1) settings items" \
  "$(man_section "$man_folder/vexlo.1" ".SH SETTINGS" | grep -oE '^[0-9]+\|' | tr -d '|' | sort -n)" \
  "$(markdown_section "$readme" '### The settings file `setup.par`' |
    grep -oE '^\| [0-9]+ \|' | tr -dc '0-9\n' | sort -n)"
same "vexlo(1) operating screen keys" \
  "$(man_section "$man_folder/vexlo.1" ".SS Operating screen" | man_tags | sort)" \
  "$(markdown_section "$readme" '#### The operating screen' |
    awk -F' *\\| *' '/^\| / && $2 != "key" && $2 !~ /^-+$/ { print $2 }' | sort)"

# vexlo_script(1): the runner's commands.
same "vexlo_script(1) commands" \
  "$(man_section "$man_folder/vexlo_script.1" ".SH SCRIPT COMMANDS" | man_tags | command_forms)" \
  "$(markdown_section "$readme" '## The headless runner: `vexlo_script`' |
    awk '/^```/ { block = !block; next } block && /^[a-z]/' | command_forms)"

# vexlo-decode(1): the options of --help and the fields of a ping as printed.
same "vexlo-decode(1) options" \
  "$(man_section "$man_folder/vexlo-decode.1" ".SH OPTIONS" | man_tags | awk '{ print $1 }' |
    sed 's/\\-/-/g' | sort)" \
  "$("$decoder" --help | grep -oE '^  --[a-z-]+|--[a-z-]+ [A-Z]+' | awk '{ print $1 }' | sort -u)"
same "vexlo-decode(1) fields" \
  "$(man_section "$man_folder/vexlo-decode.1" ".SH OUTPUT" | man_tags | sort)" \
  "$("$decoder" --tone 960 --lpm 2000 "$recording" | grep -m1 '{"start"' |
    grep -oE '"[a-z_]+": ' | tr -d '": ' | sort)"

[ $failures -eq 0 ] && echo "manuals: all passed"
exit $((failures > 0))
