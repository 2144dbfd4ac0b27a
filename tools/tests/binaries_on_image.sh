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

echo "$failures failed"
[[ $failures -eq 0 ]]
