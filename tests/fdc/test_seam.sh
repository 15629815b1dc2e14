#!/usr/bin/env bash
# The seam between the two halves, as the build keeps it: a program file includes nothing of
# the platform but src/fdc/platform.h, a platform file nothing of the program but that header,
# and the program's rooms include only the rooms below them. Checked twice: by reading every
# file's includes, and by compiling with each half's own include path, where a file that
# reaches across does not compile. Each check is shown to catch a planted include in a
# scratch copy, so that a check that passes because it no longer looks fails here.
#
# Usage: test_seam.sh SOURCE_DIR CXX PROGRAM_INCLUDES PLATFORM_INCLUDES
# (the include paths of a program-half and a platform-half library, ':'-separated).
set -uo pipefail
src_dir="$1/src"
cxx="$2"
IFS=: read -r -a program_dirs <<<"$3"
IFS=: read -r -a platform_dirs <<<"$4"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The program's rooms and the rooms each may include (itself among them); a room not listed
# may include any program room.
declare -A may_include=(
    [lang]="lang"
    [fdc]="fdc lang"
    [tui]="tui fdc lang"
    [ops]="ops tui fdc lang"
    [editor]="editor tui fdc lang"
    [shell]="shell editor ops tui fdc lang"
)

# Prints "file: include" for every include of the tree under $1 that breaks a rule.
offending_includes() {
    local tree="$1" file room inc
    while IFS= read -r file; do
        room="${file#"$tree"/}"
        room="${room%%/*}"
        while IFS= read -r inc; do
            if [ "$room" = platform ]; then
                case "$inc" in platform/* | fdc/platform.h) continue ;; esac
            else
                case "$inc" in platform/*) echo "${file#"$tree"/}: $inc"; continue ;; esac
                local allowed="${may_include[$room]:-}" to="${inc%%/*}"
                if [ -n "$allowed" ] && [[ " $allowed " != *" $to "* ]]; then
                    echo "${file#"$tree"/}: $inc"
                fi
                continue
            fi
            echo "${file#"$tree"/}: $inc"
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$tree" -name '*.h' -o -name '*.cpp' | sort)
}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/disklens-seam-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# 1. The includes as written.
found="$(offending_includes "$src_dir")"
[ -z "$found" ] || fail "includes that cross the seam or climb the program's rooms:"$'\n'"$found"

cp -r "$src_dir" "$scratch/src"
sed -i '0,/#include/s//#include "platform\/machine\/machine.h"\n#include/' "$scratch/src/ops/read_ids.cpp"
sed -i '0,/#include/s//#include "shell\/main_screen.h"\n#include/' "$scratch/src/tui/boxes.cpp"
sed -i '0,/#include/s//#include "ops\/results.h"\n#include/' "$scratch/src/platform/machine/clock.cpp"
found="$(offending_includes "$scratch/src")"
for planted in "ops/read_ids.cpp: platform/machine/machine.h" "tui/boxes.cpp: shell/main_screen.h" \
               "platform/machine/clock.cpp: ops/results.h"; do
    grep -qxF "$planted" <<<"$found" || fail "the include check does not see the planted $planted"
done

# 2. Compiled with each half's own include path: the files as they are compile, the planted
# copies do not, for want of the header reached for.
compiles() {  # file include-dirs...
    local file="$1"; shift
    local args=() d
    for d in "$@"; do args+=("-I$d"); done
    "$cxx" -std=c++20 -fsyntax-only "${args[@]}" "$file" 2>"$scratch/err"
}
check_half() {  # name original planted header include-dirs...
    local name="$1" original="$2" planted="$3" header="$4"; shift 4
    compiles "$original" "$@" || { fail "$name: the unplanted file does not compile:"; cat "$scratch/err"; }
    if compiles "$planted" "$@"; then
        fail "$name: a file including $header compiles with the half's include path"
    elif ! grep -q "$header: No such file" "$scratch/err"; then
        fail "$name: the planted file fails for another reason:"; cat "$scratch/err"
    fi
}
check_half program "$src_dir/ops/read_ids.cpp" "$scratch/src/ops/read_ids.cpp" \
    platform/machine/machine.h "${program_dirs[@]}"
check_half platform "$src_dir/platform/machine/clock.cpp" "$scratch/src/platform/machine/clock.cpp" \
    ops/results.h "${platform_dirs[@]}"

[ "$failures" -eq 0 ] && echo "seam: every include keeps to its half and room"
exit $((failures > 0))
