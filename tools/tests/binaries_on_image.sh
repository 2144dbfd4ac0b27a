#!/bin/bash
# The built binaries run from the shell on prepared machine images.
# Arguments: the tsrfree, clrflag and dosimage executables.
set -u
tsrfree=$1 clrflag=$2 dosimage=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
check() {  # description, actual, expected
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        echo "  expected: [$3]"
        echo "  actual:   [$2]"
        failures=$((failures + 1))
    fi
}
shown() {  # image, line prefix: that line of dosimage show
    "$dosimage" show "$1" | grep "^$2"
}

# A memory stake with WARDEN below it and two programs after it.
"$dosimage" new mem.img --ems 64 >/dev/null
"$dosimage" install mem.img EARLY --hook 0x1c --ems 3 >/dev/null
"$dosimage" warden mem.img >/dev/null
"$dosimage" stake mem.img >/dev/null
"$dosimage" install mem.img TSRA --hook 8 --hook 0x24 --irq 3 --ems 4 >/dev/null
"$dosimage" install mem.img TSRB --hook 0x21 --ems 2 >/dev/null
out=$(VEXLO_DOS_IMAGE=mem.img "$tsrfree" /S dir)
check "tsrfree exit code" "$?" 0
check "tsrfree output" "$out" $'TSRFREE 2.9a\nMemory released above last STAKE'
check "programs left" "$("$dosimage" show mem.img | grep -c 'TSRA\|TSRB\|STAKE')" 0
check "vectors left hooked" "$("$dosimage" show mem.img | grep -- '->')" "  1C -> 04C4:0100 EARLY"
check "EMS handles" "$(shown mem.img EMS)" "EMS: 64 pages; handles 0(0) 1(3)"
check "masks written" "$(shown mem.img 'port writes')" "port writes: A1=9D 21=B8"
check "keys stuffed" "$(shown mem.img keyboard)" 'keyboard buffer: "dir<CR>"'

# A file stake: its file lives beside the image and is consumed.
mkdir disk
"$dosimage" new disk/fs.img >/dev/null
"$dosimage" fstake disk/fs.img 'C:\STATE.STK' >/dev/null
"$dosimage" install disk/fs.img TSRA --hook 8 >/dev/null
check "stake file written" "$(ls disk)" $'STATE.STK\nfs.img'
out=$(VEXLO_DOS_IMAGE=disk/fs.img "$tsrfree" 'c:\state.stk')
check "file stake exit code" "$?" 0
check "file stake output" "$out" $'TSRFREE 2.9a\nMemory released above last STAKE (C:\\STATE.STK)'
check "stake file consumed" "$(ls disk)" "fs.img"

# No image: an empty machine, so no stake to be found.
out=$(env -u VEXLO_DOS_IMAGE "$tsrfree")
check "empty machine exit code" "$?" 1
check "empty machine output" "$out" \
    $'TSRFREE 2.9a\nNo matching staker found, or protected staker encountered.'

# clrflag clears its byte and nothing else, whatever the arguments.
"$dosimage" poke mem.img 0:53F 0x5A 0x77
before=$(shown mem.img flag)
check "flag set" "$before" "flag 0000:053F: 5A"
out=$(VEXLO_DOS_IMAGE=mem.img "$clrflag" /X anything)
check "clrflag exit code" "$?" 0
check "clrflag prints nothing" "$out" ""
check "flag cleared" "$(shown mem.img flag)" "flag 0000:053F: 00"
check "next byte kept" "$("$dosimage" peek mem.img 0:540 1)" "77"

# poke reads its bytes in hexadecimal, 0x or not, and refuses what is not a
# byte, leaving the image as it was.
"$dosimage" new poke.img >/dev/null
while IFS='|' read -r bytes expected; do
    "$dosimage" poke poke.img 0:600 $bytes
    check "poke $bytes exit code" "$?" 0
    check "poke $bytes" "$("$dosimage" peek poke.img 0:600 2)" "$expected"
done <<'END'
A0 0x08|A0 08
08 ff|08 FF
0X1f 0|1F 00
END
"$dosimage" poke poke.img 0:600 5A 5A
for bad in 100 0x100 G1 -1 +1 0x 1z ''; do
    err=$("$dosimage" poke poke.img 0:600 12 "$bad" 2>&1 >/dev/null)
    check "poke refuses [$bad]" "$?:$err" "2:dosimage: not a byte (hexadecimal 00 to FF): $bad"
done
check "refused pokes change nothing" "$("$dosimage" peek poke.img 0:600 2)" "5A 5A"
err=$("$dosimage" poke poke.img 12345:0 1 2>&1 >/dev/null)
check "poke refuses a segment above FFFF" "$?:$err" \
    "2:dosimage: not a segment or offset (hexadecimal 0 to FFFF): 12345"

# Other numbers are decimal, or hexadecimal after 0x; a leading 0 is no octal.
"$dosimage" install poke.img EIGHT --hook 08 --hook 0x10 >/dev/null
check "install --hook 08 --hook 0x10" "$(shown poke.img '  [0-9A-F][0-9A-F] ->' | cut -c3-4 | tr '\n' ' ')" "08 10 "

# A damaged block chain in the image: each program stops promptly (no hang,
# no runaway memory) with the chain's message and exit code 2, and the
# image is not written back; dosimage show first shows what it can read, the
# blocks up to the break included. The booted chain is DOS's block,
# COMMAND.COM's two and the free rest.
"$dosimage" new clean.img >/dev/null
read -r dos env command rest < <("$dosimage" show clean.img |
    awk '/^  [0-9A-F]+ owner/ { printf "%s ", $1 }')
check "booted chain" "$dos $env $command $rest" "0200 0400 0411 04B2"
loops='the memory block chain loops: the block at'
while IFS='|' read -r description address bytes message readable; do
    cp clean.img bad.img
    "$dosimage" poke bad.img "$address" $bytes
    cp bad.img as_damaged.img
    for program in "TSRFREE $tsrfree" "CLRFLAG $clrflag"; do
        read -r name command <<<"$program"
        out=$(VEXLO_DOS_IMAGE=bad.img timeout 10 $command bad.img 2>err)
        check "$description: $name exit code" "$?" 2
        check "$description: $name message" "$out$(cat err)" "$name: $message"
        cmp -s bad.img as_damaged.img
        check "$description: $name leaves the image" "$?" 0
    done
    out=$(timeout 10 "$dosimage" show bad.img 2>err)
    check "$description: dosimage show exit code" "$?" 2
    check "$description: dosimage show message" "$(cat err)" "dosimage: $message"
    check "$description: dosimage show blocks" \
        "$(awk '/^  [0-9A-F]+ owner/ { printf "%s ", $1 }' <<<"$out")" "$readable"
    check "$description: dosimage show the rest" "$(grep -c '^EMS: none$\|^flag 0000:053F' <<<"$out")" 2
    cmp -s bad.img as_damaged.img
    check "$description: dosimage show leaves the image" "$?" 0
done <<END
first block leads to itself|$dos:3|FF FF|$loops $dos leads back to $dos|
a block leads back to an earlier one|$command:3|EE FF|$loops $command leads back to $env|$dos $env 
the last block runs past the end of memory|$rest:3|FF FF|the memory block chain runs past the end of memory: the last block, at $rest, ends above FFFF:000F|$dos $env $command 
a block lost its signature|$command:0|00|the memory block chain is broken: no control block at $command|$dos $env 
END

echo "$failures failed"
[[ $failures -eq 0 ]]
