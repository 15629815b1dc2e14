#!/usr/bin/env bash
# --fdc host on a real kernel and a real (emulated) floppy controller: a Linux guest booted
# in QEMU (TCG) from Debian's kernel package, without its floppy driver, with 1.44 MB
# mkfs.fat images as drives A: and B:, runs key scripts with --fdc host; the same scripts on
# our own controller model, with the same images, must give the same screens wherever
# QEMU's controller follows the datasheet (docs/machine.md lists where it does not, and
# compare.py leaves out only those). A script with --host-write must change drive A:'s
# image; a write without it must leave drive B:'s image as it was; each refusal of the start
# must give its line and status 2.
#
#   hostfdc_guest.sh BINARY    skips (status 77) without qemu, busybox-static or the kernel
#
# The kernel package is fetched once by ./x (apt-get download) into
# ${DISKLENS_QEMU_CACHE:-~/.cache/disklens-qemu}; what this script extracts from it is kept
# there too.
set -uo pipefail
BIN=$1
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CACHE=${DISKLENS_QEMU_CACHE:-$HOME/.cache/disklens-qemu}
MKFS=$(command -v mkfs.fat || echo /sbin/mkfs.fat)

skip() {
    echo "SKIP: $*"
    exit 77
}
command -v qemu-system-x86_64 >/dev/null 2>&1 || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
[ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 || skip "no static /bin/busybox (Debian package busybox-static)"
command -v cpio >/dev/null 2>&1 || skip "cpio is not installed"
[ -x "$MKFS" ] || skip "mkfs.fat is not installed (Debian package dosfstools)"
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"
[ -x "$BIN" ] || skip "no binary at $BIN"
deb=$(ls "$CACHE"/linux-image-*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || skip "no kernel package in $CACHE (./x test fetches it with apt-get download)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/disklens-guest-XXXXXX")
keep=0
trap '[ $keep = 1 ] && echo "kept $WORK" || rm -rf "$WORK"' EXIT
started=$(date +%s.%N)

# The kernel and its floppy module, out of the package once.
kern="$CACHE/$(basename "$deb" .deb)"
if [ ! -f "$kern/vmlinuz" ] || [ ! -f "$kern/floppy.ko" ]; then
    rm -rf "$kern.tmp" && mkdir -p "$kern.tmp"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kern.tmp" --wildcards './boot/vmlinuz-*' \
        './lib/modules/*/kernel/drivers/block/floppy.ko' || skip "cannot unpack $deb"
    mkdir -p "$kern"
    cp "$kern.tmp"/boot/vmlinuz-* "$kern/vmlinuz"
    cp "$kern.tmp"/lib/modules/*/kernel/drivers/block/floppy.ko "$kern/floppy.ko"
    rm -rf "$kern.tmp"
fi

# The disks: FAT file systems with labels of their own, so that their boot sectors differ.
for d in a b; do
    "$MKFS" -C -n "DISK_${d^^}" "$WORK/$d.img" 1440 >/dev/null
    cp "$WORK/$d.img" "$WORK/$d.orig"
done

# The key scripts (the keys are English: --country 1 on both sides).
k() { printf '%s' "$2" > "$WORK/$1.keys"; }
# Recalibrate, two passes of READ IDs on cylinder 0, seek to 79 and READ IDs there, sector
# reads of N = 2 at R 1, 5 (two sectors) and 18 (one), the K4 check of a disk that is not K4.
k reads '05<Space><Esc>0379<Enter>5<Esc>61<Enter><Enter><Enter><Enter><Enter><Esc>65<Enter><Enter>2<Enter><Enter><Enter><Esc>618<Enter><Enter>1<Enter><Enter><Enter><Esc>I'
# The raw track, then a recalibrate and a sector read (a reset is what ends QEMU's READ TRACK).
k raw '<F10><Esc>061<Enter><Enter><Enter><Enter><Enter><Esc>'
# Drive B: without --host-write: a write and a format refused, then a read-back.
k refused '1361<Enter><Enter><Enter><Enter><Enter><Esc>7<Enter><Enter><Enter><Enter><Enter><Enter><Esc>9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>61<Enter><Enter><Enter><Enter><Enter><Esc>'
# Drive A: with --host-write: the boot sector written to cylinder 79, a format of cylinder 78,
# then after a recalibrate (QEMU needs a reset after its non-DMA write) the read-back.
k written '61<Enter><Enter><Enter><Enter><Enter><Esc>379<Enter>7<Enter><Enter><Enter><Enter><Enter><Enter><Esc>0378<Enter>9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>379<Enter>61<Enter><Enter><Enter><Enter><Enter><Esc>'

# The guest: busybox, the binary with the libraries it needs, the floppy module, the scripts.
root="$WORK/initrd"
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,t,out}
cp /bin/busybox "$root/bin/busybox"
strip -o "$root/disklens" "$BIN" 2>/dev/null || cp "$BIN" "$root/disklens"
for lib in $(ldd "$BIN" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
cp "$kern/floppy.ko" "$root/floppy.ko"
cp "$WORK"/*.keys "$root/t/"
echo 'root:x:0:0::/:/bin/sh' > "$root/etc/passwd"
echo 'nobody:x:65534:65534::/:/bin/sh' >> "$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' > "$root/etc/group"
cat > "$root/t/run.sh" <<'EOF'
run() {
    name=$1
    shift
    /disklens --country 1 "$@" --screen-log /out/$name.log --screen-out /out/$name.screen >/out/$name.out 2>/out/$name.err
    echo $? >/out/$name.status
}
run version --fdc host --keys '' --trace /out/version.trace
run reads --fdc host --k4 --keys-file /t/reads.keys
run raw --fdc host --keys-file /t/raw.keys
run refused --fdc host --type-b 4 --keys-file /t/refused.keys
run written --fdc host --host-write --keys-file /t/written.keys
run no_controller --fdc host:0x370 --keys ''
su -s /bin/sh nobody -c "/disklens --fdc host --keys ''" >/out/no_ports.out 2>/out/no_ports.err
echo $? >/out/no_ports.status
insmod /floppy.ko
run driver_loaded --fdc host --keys ''
rmmod floppy
EOF
cat > "$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
[ -e /sys/module/floppy ] && echo "the floppy driver is loaded"
sh /t/run.sh
cd /out && for f in *; do echo "=== $f"; cat "$f"; done >/dev/ttyS1
echo "=== end" >/dev/ttyS1
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1 >"$WORK/initrd.gz")

# no_timer_check: under TCG on a loaded host the kernel's check of the IO-APIC timer can
# time out and panic before anything runs; a guest that still panics so early is booted once
# more (the images are untouched then).
boot() {
    timeout 240 qemu-system-x86_64 -accel tcg -m 256 -nodefaults -nographic -no-reboot \
        -kernel "$kern/vmlinuz" -initrd "$WORK/initrd.gz" \
        -append "console=ttyS0 quiet panic=-1 no_timer_check" \
        -serial file:"$WORK/console.txt" -serial file:"$WORK/results.txt" \
        -drive file="$WORK/a.img",if=floppy,index=0,format=raw \
        -drive file="$WORK/b.img",if=floppy,index=1,format=raw >/dev/null 2>"$WORK/qemu.err"
}
booted=$(date +%s.%N)
boot
qemu_status=$?
if [ ! -s "$WORK/results.txt" ] && grep -q "Kernel panic" "$WORK/console.txt"; then
    echo "the guest's kernel panicked before the sessions; booting it once more:"
    grep -m1 "Kernel panic" "$WORK/console.txt"
    booted=$(date +%s.%N)
    boot
    qemu_status=$?
fi
ended=$(date +%s.%N)

# The same scripts on our own controller model, on copies of the images as they were.
mkdir -p "$WORK/model"
model() {
    local name=$1
    shift
    cp "$WORK/a.orig" "$WORK/model/$name-a.img"
    cp "$WORK/b.orig" "$WORK/model/$name-b.img"
    "$BIN" --country 1 --no-backup --drive-a "$WORK/model/$name-a.img" "$@" \
        --screen-log "$WORK/model/$name.log" --screen-out /dev/null >/dev/null 2>&1
}
model reads --read-only-a --k4 --keys-file "$WORK/reads.keys"
model raw --read-only-a --keys-file "$WORK/raw.keys"
model refused --read-only-a --drive-b "$WORK/model/refused-b.img" --read-only-b --keys-file "$WORK/refused.keys"
model written --keys-file "$WORK/written.keys"

python3 "$HERE/hostfdc_guest_compare.py" "$WORK" "$qemu_status"
status=$?
awk -v a="$started" -v b="$booted" -v c="$ended" -v d="$(date +%s.%N)" \
    'BEGIN { printf "guest: boot and runs %.1f s (whole test %.1f s)\n", c - b, d - a }'
[ $status = 0 ] || keep=1
exit $status
