"""Checks what the --fdc host guest run (hostfdc_guest.sh) left against our own controller
model's runs of the same key scripts.

Screens must be the same except where QEMU's floppy controller departs from the datasheet
(docs/machine.md, "QEMU's controller"); only those parts are left out:
- READ ID: no rotation. The IDs come 20 ms apart, in order from the sector after the last one
  QEMU's drive gave: the time columns are not compared, and the IDs are compared as the
  cycle of the track (the same IDs in the same order, whatever the first).
- The C, H, R of a data command's result: QEMU leaves them at the last sector moved (FORMAT:
  as they were) where the chip gives the next one.
- READ TRACK in non-DMA mode never ends, and WRITE DATA in non-DMA mode that reaches EOT
  writes its data but never ends: the program's results screen of those ("FDC does not
  respond!") is not compared. (FORMAT writes nothing in QEMU: only its C, H, R differ.)

usage: hostfdc_guest_compare.py WORK QEMU_STATUS
"""
import os
import re
import sys

work, qemu_status = sys.argv[1], int(sys.argv[2])
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def guest_files():
    """The guest's /out files, from what it wrote to its second serial port."""
    path = os.path.join(work, "results.txt")
    if not os.path.exists(path):
        return {}
    text = open(path, encoding="utf-8", errors="replace").read()
    parts = re.split(r"^=== (\S+)\n", text, flags=re.M)
    return {parts[i]: parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def screens(log):
    """The screens of a screen log, each a list of 25 rows, without the virtual times."""
    out = []
    for chunk in re.split(r"^--- t=\d+ [^\n]*\n", log, flags=re.M)[1:]:
        out.append(chunk.split("\n")[:25])
    return out


RESULT_FIELD = re.compile(r"\[(Cylinder|Head|Sector) +\d+\]")
ID_ROW = re.compile(r"^   \[ *[\d.]+\] +[\d.]+ (.*)$")


def normal(screen):
    """A screen with what QEMU cannot give masked."""
    rows = [RESULT_FIELD.sub(lambda m: "[" + m.group(1) + " #]", r) for r in screen]
    if len(rows) > 1 and "Milliseconds" in rows[0]:
        ids = [ID_ROW.match(r) for r in rows[1:24]]
        if all(ids):
            cells = [m.group(1) for m in ids]
            period = 18
            if all(cells[i] == cells[i - period] for i in range(period, len(cells))):
                cycle = cells[:period]
                first = min(range(period), key=lambda i: int(cycle[i].split()[0]))
                cells = cycle[first:] + cycle[:first]
            rows = [rows[0]] + ["ID " + c for c in cells] + rows[24:]
    return rows


def departs(screen):
    """A results screen of a command QEMU never ends."""
    return any("FDC does not respond!" in r for r in screen)


def compare(name, guest_log, model_log, may_depart):
    g, m = screens(guest_log), screens(model_log)
    if len(g) != len(m):
        fail("%s: %d screens in the guest, %d with the model" % (name, len(g), len(m)))
    skipped = 0
    for i, (gs, ms) in enumerate(zip(g, m)):
        if may_depart and departs(gs):
            skipped += 1
            continue
        gn, mn = normal(gs), normal(ms)
        if gn != mn:
            fail("%s: screen %d differs" % (name, i))
            for a, b in zip(gn, mn):
                if a != b:
                    print("  guest: " + a)
                    print("  model: " + b)
            break
    if may_depart and not skipped:
        fail("%s: QEMU's known departure did not show (has QEMU changed? see docs/machine.md)" % name)
    print("%s: %d screens compared, %d left out" % (name, min(len(g), len(m)) - skipped, skipped))


def sector(image, c, h, r):
    at = ((c * 2 + h) * 18 + r - 1) * 512
    return image[at:at + 512]


files = guest_files()
if qemu_status != 0:
    fail("qemu ended with status %d (%s)" % (qemu_status, open(os.path.join(work, "qemu.err")).read().strip()))
if "end" not in files:
    fail("the guest did not finish its runs")

for name in ("version", "reads", "raw", "refused", "written"):
    if files.get(name + ".status", "").strip() != "0":
        fail("%s: status %s: %s" % (name, files.get(name + ".status", "none").strip(), files.get(name + ".err", "")))

refusals = {
    "no_ports": "cannot have the ports 3F2h-3F5h and 3F7h (Operation not permitted): run as root or with CAP_SYS_RAWIO",
    "driver_loaded": "rmmod floppy",
    "no_controller": "no floppy controller answers at 370h",
}
for name, line in refusals.items():
    err = files.get(name + ".err", "")
    if files.get(name + ".status", "").strip() != "2" or line not in err or len(err.strip().split("\n")) != 1:
        fail("%s: wanted status 2 and one line with '%s', got %s: %s"
             % (name, line, files.get(name + ".status", "none").strip(), err.strip()))

trace = files.get("version.trace", "")
if "host controller at 3F0h: VERSION answered 90h" not in trace:
    fail("version: the trace does not show VERSION 90h")
host_outs = re.findall(r"-- host (3F\wh) out (\w\w)h", trace)
data_outs = [int(v, 16) for p, v in host_outs if p == "3F5h"]
# The command bytes the chip was given, command by command (the start of a run sends only
# these commands).
LENGTHS = {0x03: 3, 0x04: 2, 0x07: 2, 0x08: 1, 0x0F: 3, 0x10: 1}
specify, at = [], 0
while at < len(data_outs):
    length = LENGTHS.get(data_outs[at], 9)
    if data_outs[at] == 0x03 and at + 2 < len(data_outs):
        specify.append(data_outs[at + 2])
    at += length
if not specify or any(not (v & 1) for v in specify):
    fail("version: SPECIFY reached the chip without ND: %s" % specify)
if any(int(v, 16) & 0x08 for p, v in host_outs if p == "3F2h"):
    fail("version: a DOR write reached the chip with the DMA and interrupt gate set")

for name, may_depart in (("reads", False), ("raw", True), ("refused", False), ("written", True)):
    model_log = os.path.join(work, "model", name + ".log")
    compare(name, files.get(name + ".log", ""), open(model_log, encoding="utf-8").read(), may_depart)

a, a0 = open(os.path.join(work, "a.img"), "rb").read(), open(os.path.join(work, "a.orig"), "rb").read()
b, b0 = open(os.path.join(work, "b.img"), "rb").read(), open(os.path.join(work, "b.orig"), "rb").read()
if b != b0:
    fail("refused: drive B:'s image changed without --host-write")
changed = [i // 512 for i in range(0, len(a), 512) if a[i:i + 512] != a0[i:i + 512]]
target = (79 * 2 + 0) * 18
if changed != [target]:
    fail("written: drive A:'s image changed in sectors %s, not just C 79 H 0 R 1 (%d)" % (changed, target))
elif sector(a, 79, 0, 1) != sector(a0, 0, 0, 1):
    fail("written: C 79 H 0 R 1 does not hold the boot sector that was written")
model_a = open(os.path.join(work, "model", "written-a.img"), "rb").read()
if sector(a, 79, 0, 1) != sector(model_a, 79, 0, 1):
    fail("written: C 79 H 0 R 1 differs from what the model wrote")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
