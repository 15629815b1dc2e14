#!/usr/bin/env bash
# What the image tools say and write over a corpus of every format, so that two builds can be
# compared byte for byte:
#
#   corpus_outputs.sh BINARY OUT [CORPUS]   outputs of BINARY into OUT/results (CORPUS is made
#                                           by BINARY first when it does not exist yet)
#   corpus_outputs.sh --compare OLD NEW     both, over one corpus made by OLD; prints the
#                                           differences, exit status 1 when there are any
#
# The corpus: the fuzz seeds (every format, a KryoFlux stream set among them), the sample
# files of ../shared/fixtures (DISKLENS_FIXTURES_DIR names another folder), every built-in
# diskette saved in every format, and disks the program itself formats oddly (a special ID
# table, an FM track, a format cut short by a reset) saved in every format. For each input:
# --image-info as text, --json and --summary; --convert into every format (with --lossy
# where that is refused) and --check; and a session that formats an FM track on it as drive
# A:, with every file that leaves beside it. Each result holds the exit status, standard
# output and error and a hash of every file written; the times IMD and SCP files carry are
# blanked before hashing.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../../.." && pwd)"

fm_track='22A9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>'
special_table='9<Enter><Enter><Enter><Enter>n<Enter><Enter>22<Enter>5<Enter>15<Enter>7<Enter>1<Enter>9<Enter>3<Enter><Enter><Esc>5'
cut_short='9<Enter><Enter><Enter><Enter>n<Enter>n<Enter>8<Enter>20<Enter>77<Enter><Enter>5'
exts=(img hfe mfi imd dmk scp)

make_corpus() {  # binary dir
    local bin="$1" dir="$2" f name b e
    mkdir -p "$dir/kf"
    for f in "$top"/tests/fuzz/seeds/fuzz_{dmk,hfe,imd,mfi,scp}/*; do cp "$f" "$dir/seed-$(basename "$f")"; done
    cp "$top"/tests/fuzz/seeds/fuzz_kryoflux/*.raw "$dir/kf/"
    local fixtures="${DISKLENS_FIXTURES_DIR:-$top/../shared/fixtures}"
    for f in "$fixtures"/*; do
        name="$(basename "$f")"
        [[ -f "$f" && "$name" != COPYING* ]] && cp "$f" "$dir/fix-$name"
    done
    (
        cd "$dir" || exit 1
        for b in 360 720 1200 1440 2880 k4; do
            for e in "${exts[@]}"; do
                "$bin" --drive-a "builtin:$b" --keys '' --save-a "builtin-$b.$e" >/dev/null 2>&1
            done
        done
        for e in "${exts[@]}"; do
            "$bin" --drive-a blank --keys "$special_table" --save-a "special.$e" >/dev/null 2>&1
            "$bin" --drive-a builtin:1440 --keys "$fm_track" --save-a "fm-track.$e" >/dev/null 2>&1
            "$bin" --drive-a builtin:1440 --keys "$cut_short" --save-a "cut-short.$e" >/dev/null 2>&1
        done
        rm -f ./*.bak
    )
}

# A file's hash with the times of writing blanked: the IMD header's date, the SCP footer's two
# time stamps and the header checksum over them.
masked_hash() {
    python3 - "$1" <<'EOF'
import hashlib, re, sys
data = bytearray(open(sys.argv[1], 'rb').read())
if data.startswith(b'IMD '):
    data[:64] = re.sub(rb'\d\d/\d\d/\d{4} \d\d:\d\d:\d\d', b'DATE TIME', bytes(data[:64]), count=1)
if data.startswith(b'SCP') and data.endswith(b'FPCS') and len(data) >= 32:
    data[-24:-8] = bytes(16)
    data[12:16] = bytes(4)
print(hashlib.sha256(bytes(data)).hexdigest())
EOF
}

# Runs BINARY with the arguments after the result name; the result goes to results/NAME.
run() {  # name args...
    local name="$1"; shift
    local out rc
    out="$("$bin" "$@" 2>"$tmp_err")"
    rc=$?
    {
        echo "status $rc"
        echo "--- stdout"
        printf '%s\n' "$out"
        echo "--- stderr"
        cat "$tmp_err"
    } >"$results/$name"
}

# Every file under `dir`, each with its masked hash, appended to result NAME.
files_of() {  # name dir
    local f
    echo "--- files" >>"$results/$1"
    find "$2" -type f | LC_ALL=C sort | while read -r f; do
        echo "${f#"$2"/} $(masked_hash "$f")"
    done >>"$results/$1"
}

outputs() {  # binary out corpus
    bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    local out="$2" corpus="$3" input e name s
    rm -rf "$out/work" "$out/results" "$out/home"
    mkdir -p "$out/work" "$out/results" "$out/home"
    out="$(cd "$out" && pwd)"
    results="$out/results" tmp_err="$out/stderr.tmp"
    cp -r "$corpus/." "$out/work/"
    export HOME="$out/home"
    unset XDG_STATE_HOME
    cd "$out/work" || exit 1
    mkdir -p conv sess
    local inputs=(kf kf/track00.0.raw)
    while read -r input; do inputs+=("$input"); done < <(find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    for input in "${inputs[@]}"; do
        name="${input//\//_}"
        run "$name.info" --image-info "$input"
        run "$name.json" --image-info "$input" --json
        run "$name.summary" --image-info "$input" --summary
        for e in "${exts[@]}"; do
            run "$name.check.$e" --convert "$input" "conv/$name.check.$e" --check
            run "$name.convert.$e" --convert "$input" "conv/$name.$e"
            if [ -f "conv/$name.$e" ]; then
                echo "--- file $(masked_hash "conv/$name.$e")" >>"$results/$name.convert.$e"
            else
                run "$name.lossy.$e" --convert "$input" "conv/$name.lossy.$e" --lossy
                [ -f "conv/$name.lossy.$e" ] && echo "--- file $(masked_hash "conv/$name.lossy.$e")" >>"$results/$name.lossy.$e"
            fi
        done
        # A session that changes the disk, saved into the image or beside it.
        s="sess/$name"
        mkdir -p "$s"
        cp -r "$input" "$s/"
        run "$name.session" --drive-a "$s/$(basename "$input")" --keys "$fm_track"
        files_of "$name.session" "$s"
    done
    # Recovery files, if any save failed.
    [ -d "$HOME/.local/state/disklens" ] && files_of recovery "$HOME/.local/state/disklens"
    rm -f "$tmp_err"
    # Paths of this run's own folder read the same in every run.
    find "$results" -type f -exec sed -i "s|$out|OUT|g" {} +
}

if [ "${1:-}" = --compare ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --compare OLD_BINARY NEW_BINARY" >&2; exit 2; }
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    old="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
    new="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
    make_corpus "$old" "$work/corpus"
    (outputs "$old" "$work/old" "$work/corpus")
    (outputs "$new" "$work/new" "$work/corpus")
    echo "$(find "$work/old/results" -type f | wc -l) results compared"
    if diff -r "$work/old/results" "$work/new/results"; then echo "no differences"; exit 0; fi
    exit 1
fi

[ $# -ge 2 ] || { echo "usage: $0 BINARY OUT [CORPUS] | --compare OLD NEW" >&2; exit 2; }
corpus="${3:-$2/corpus}"
[ -d "$corpus" ] || make_corpus "$1" "$corpus"
corpus="$(cd "$corpus" && pwd)"
outputs "$1" "$2" "$corpus"
