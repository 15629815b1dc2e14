#!/usr/bin/env bash
# The benchmark table fits 100 columns however long a figure's name, goal or peer ratio is,
# every word of every cell still in it, and a figure script that fails is a row saying so.
top="$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
cat >"$work/10-long.sh" <<'FIG'
#!/usr/bin/env bash
printf 'format + raw read of 160 tracks (program keys): virtual/wall\t>= 3000x\t437x\t545x\t878x\t-\n'
printf 'start-up to first screen, wall\t<= 1.5x no diskette\t35.4 ms\t44.2 ms\t68.5 ms\t2.68 (--drive-a none)\n'
printf 'raw read of 160 tracks (program keys), wall\t-\t199.5 ms\t216.1 ms\t1299.8 ms\t0.0068 (real drive 32 s)\n'
FIG
printf '#!/usr/bin/env bash\nexit 1\n' >"$work/20-broken.sh"
chmod +x "$work"/*.sh
BENCH_FIGURES="$work" BENCH_RUNS=1 bash "$top/bench/run_table.sh" /bin/true /tmp >"$work/table" 2>&1
wide=$(awk 'length($0) > 100' "$work/table" | wc -l)
[ "$wide" = 0 ] || { echo "FAIL: $wide lines wider than 100 columns"; cat "$work/table"; fails=1; }
for word in virtual/wall diskette 1299.8 "(--drive-a" "none)" "drive 32 s)" "20-broken.sh" failed; do
    grep -qF -- "$word" "$work/table" || { echo "FAIL: '$word' not in the table"; fails=1; }
done
[ $fails = 0 ] && echo ok
exit $fails
