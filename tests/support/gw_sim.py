#!/usr/bin/python3
"""A USB flux reader of the Greaseweazle kind, simulated on a pseudo-terminal for the tests.

    gw_sim.py [options] IMAGE LINK

IMAGE is an SCP file or a KryoFlux stream set (a folder, or one of its trackNN.S.raw files);
LINK is made a symbolic link to the pseudo-terminal's device (name it ttyACM... for tools that
look ports up by name). The disk turns at the capture's own speed; a read starts wherever the
disk is and ends at the asked index pulse, as a drive does. Writes go to the simulator's own
copy (saved as SCP with --save at exit). One line "ready PATH" on standard output when it
serves; it ends when its standard input ends. Each line of standard input changes its state:

    nodisk | disk          take the disk out (no index pulses) / put it back
    overflow N             the next N reads end in a flux overflow
    underflow N            the next N writes end in a flux underflow
    unplug                 the device goes away (the link and the terminal close)
    garbage N              the Nth command from now is answered with garbage
    stall N                the Nth command from now is never answered (until a reset)
    mute | unmute          no command is answered at all, resets or not
    protect | unprotect    the disk's write-protect tab
    weak C H S             sector S of track (C, H) reads with damaged bits on every second pass
    save FILE              writes the simulator's disk as an SCP file now
    stats                  one line: commands, reads, writes, resets seen, longest reset hold,
                           the time the last read took and all reads took

It records the communication reset (the line set to 10000 baud) and how long it was held.
"""
import argparse, array, fcntl, os, select, struct, sys, termios, threading, time, tty

# Command and acknowledgement codes of the protocol.
GET_INFO, UPDATE, SEEK, HEAD, SET_PARAMS, GET_PARAMS, MOTOR, READ_FLUX, WRITE_FLUX, \
    GET_FLUX_STATUS, GET_INDEX_TIMES, SWITCH_FW_MODE, SELECT, DESELECT, SET_BUS_TYPE, SET_PIN, \
    RESET, ERASE_FLUX, SOURCE_BYTES, SINK_BYTES, GET_PIN, TEST_MODE, NO_CLICK_STEP = range(23)
OKAY, BAD_COMMAND, NO_INDEX, NO_TRK0, FLUX_OVERFLOW, FLUX_UNDERFLOW, WRPROT, NO_UNIT, NO_BUS, \
    BAD_UNIT, BAD_PIN, BAD_CYLINDER = range(12)
OP_INDEX, OP_SPACE, OP_ASTABLE = 1, 2, 3
CLEAR_COMMS_BAUD = 10000

TCGETS2 = 0x802C542A
BOTHER = 0o010000
CBAUD = 0o010017
EXTPROC = 0o200000
TIOCPKT = 0x5420
TIOCPKT_IOCTL = 64
DEBUG = bool(os.environ.get("GW_SIM_DEBUG"))


def rate_of(fd):
    """The line rate the terminal is set to now (the slave's, read through the master)."""
    buf = bytearray(44)
    fcntl.ioctl(fd, TCGETS2, buf)
    cflag = struct.unpack_from("I", buf, 8)[0]
    if cflag & CBAUD == BOTHER:
        return struct.unpack_from("I", buf, 40)[0]  # c_ospeed
    rates = {getattr(termios, n): int(n[1:]) for n in dir(termios)
             if n.startswith("B") and n[1:].isdigit()}
    return rates.get(cflag & CBAUD, 0)


# ---- the disk: per track a list of revolutions, each (flux intervals, index time), in
# ---- the simulator's own sample clock.

def load_scp(path, hz):
    d = open(path, "rb").read()
    if d[:3] != b"SCP":
        raise SystemExit(f"{path}: not an SCP file")
    revs, width, res, flags = d[5], d[9] or 16, d[11], d[8]
    scale = hz / (40e6 / (res + 1))
    table = 0x80 if flags & 0x40 else 0x10
    tracks = {}
    for t in range(168):
        off = struct.unpack_from("<I", d, table + 4 * t)[0]
        if off == 0 or d[off:off + 3] != b"TRK":
            continue
        out = []
        for r in range(revs):
            idx, count, doff = struct.unpack_from("<III", d, off + 4 + 12 * r)
            p = off + doff
            cells = struct.unpack_from(f">{count}H", d, p) if width == 16 else d[p:p + count]
            out.append(resample(cells, idx, scale, width))
        tracks[t] = out
    return tracks


def resample(cells, index_time, scale, width=16):
    """Intervals of another clock in ours, rounded on the running total (no drift)."""
    flux, total, last, carry = array.array("I"), 0, 0, 0
    for c in cells:
        if c == 0:
            carry += 65536 if width == 16 else 256
            continue
        total += c + carry
        carry = 0
        t = round(total * scale)
        flux.append(max(1, t - last))
        last = t
    return (flux, max(round(index_time * scale), last))


def load_kryoflux(path, hz):
    folder = path if os.path.isdir(path) else os.path.dirname(path) or "."
    prefix = None
    tracks = {}
    for name in sorted(os.listdir(folder)):
        # NAMEcc.s.raw: the cylinder in two digits, the side in one.
        if not name.endswith(".raw") or len(name) < 10 or name[-6] != ".":
            continue
        stem, cyl, side = name[:-8], name[-8:-6], name[-5]
        if not (cyl.isdigit() and side in "01"):
            continue
        if prefix is None:
            prefix = stem
        if stem != prefix:
            continue
        tracks[int(cyl) * 2 + int(side)] = kryoflux_track(open(os.path.join(folder, name), "rb").read(), hz)
    if not tracks:
        raise SystemExit(f"{path}: no KryoFlux stream files")
    return tracks


def kryoflux_track(d, hz):
    """Revolutions of one stream file: flux between successive index pulses."""
    sck = 24027428.5714285
    pos, i, ovl = 0, 0, 0
    cells, positions = [], []   # interval, stream position of the cell's first byte
    index = []                  # (stream position, sample clocks into that cell)
    while i < len(d):
        b = d[i]
        if b == 0x0D:
            kind, size = d[i + 1], struct.unpack_from("<H", d, i + 2)[0]
            if kind == 0x0D:
                break
            body = d[i + 4:i + 4 + size]
            if kind == 2 and size >= 12:
                index.append(struct.unpack_from("<II", body, 0))
            elif kind == 4:
                text = body.decode("latin-1")
                for part in text.split(","):
                    k, _, v = part.strip().partition("=")
                    if k == "sck":
                        sck = float(v)
            i += 4 + size
            continue
        start = pos
        if b <= 0x07:
            v, n = (b << 8) + d[i + 1], 2
        elif b == 0x08:
            v, n = None, 1
        elif b == 0x09:
            v, n = None, 2
        elif b == 0x0A:
            v, n = None, 3
        elif b == 0x0B:
            ovl += 0x10000
            v, n = None, 1
        elif b == 0x0C:
            v, n = (d[i + 1] << 8) + d[i + 2], 3
        else:
            v, n = b, 1
        if v is not None:
            cells.append(v + ovl)
            positions.append(start)
            ovl = 0
        i += n
        pos += n
    # The cell holding each index pulse: the first one starting at or after its position.
    import bisect
    cuts = [bisect.bisect_left(positions, p) for p, _ in index]
    scale = hz / sck
    revs = []
    for a, b in zip(cuts, cuts[1:]):
        part = cells[a:b]
        revs.append(resample(part, sum(part), scale))
    return revs


def encode_28(x):
    return bytes([1 | (x << 1) & 255, 1 | (x >> 6) & 255, 1 | (x >> 13) & 255, 1 | (x >> 20) & 255])


def decode_28(b):
    return ((b[0] & 254) >> 1) + ((b[1] & 254) << 6) + ((b[2] & 254) << 13) + ((b[3] & 254) << 20)


def encode_interval(v, out):
    if v < 250:
        out.append(v)
    elif v < 250 + 5 * 255:
        out += bytes([250 + (v - 250) // 255, 1 + (v - 250) % 255])
    else:
        out += b"\xff" + bytes([OP_SPACE]) + encode_28(v - 249) + bytes([249])


def decode_write_stream(d):
    """Intervals of a host's write stream (Space adds to the next interval; Astable stands
    for no flux over the space before it)."""
    flux, i, pending = [], 0, 0
    while i < len(d):
        b = d[i]
        if b == 255:
            op = d[i + 1]
            v = decode_28(d[i + 2:i + 6])
            if op == OP_SPACE:
                pending += v
            elif op == OP_ASTABLE:
                flux.append(pending)
                pending = 0
            i += 6
            continue
        if b < 250:
            v, i = b, i + 1
        else:
            v, i = 250 + (b - 250) * 255 + d[i + 1] - 1, i + 2
        flux.append(pending + v)
        pending = 0
    return flux


class Device:
    def __init__(self, args):
        self.a = args
        self.hz = args.sample_hz
        path = args.image
        if os.path.isdir(path) or path.endswith(".raw"):
            self.tracks = load_kryoflux(path, self.hz)
        else:
            self.tracks = load_scp(path, self.hz)
        self.rev_ticks = next(iter(self.tracks.values()))[0][1] if self.tracks else int(0.2 * self.hz)
        self.disk = not args.no_disk
        self.protected = args.protected
        self.cyl, self.head, self.unit, self.bus, self.motor = 0, 0, None, 0, False
        self.turn = 0                 # revolutions the disk has turned
        self.overflows = self.underflows = 0
        self.flux_status = OKAY
        self.garbage_in = self.stall_in = 0
        self.mute = False
        self.control_text = b""
        self.last_read_us = self.read_us = 0
        self.weak = set()
        self.pass_of = {}
        self.commands = self.reads = self.writes = self.resets = self.footprints = 0
        self.longest_hold_us = 0
        self.unplugged = False
        self.lock = threading.Lock()

    # -- the line

    def open(self):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[3] |= EXTPROC    # every change of the line's settings reported to us
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.slave_name = os.ttyname(slave)
        fcntl.ioctl(self.master, TIOCPKT, struct.pack("i", 1))
        self.keep_slave = slave   # held open: a host's close then does not hang the line up
        link = self.a.link
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(self.slave_name, link)
        if self.a.mode is not None:
            os.chmod(self.slave_name, int(self.a.mode, 8))
        self.inbuf = bytearray()
        self.in_reset = None

    def start_watcher(self):
        """Watches the line rate closely, in a process of its own that does nothing else: a
        host may hold 10000 baud for only microseconds (a real device needs milliseconds,
        which our own host gives). It writes b"+" when the rate becomes 10000 and the
        microseconds held, as text and a newline, when it leaves it."""
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            parent = os.getppid()
            held_since = None
            n = 0
            while True:
                try:
                    rate = rate_of(self.master)
                except OSError:
                    os._exit(0)
                if rate == CLEAR_COMMS_BAUD and held_since is None:
                    held_since = time.monotonic()
                    os.write(w, b"+")
                elif rate != CLEAR_COMMS_BAUD and held_since is not None:
                    os.write(w, b"%d\n" % int((time.monotonic() - held_since) * 1e6))
                    held_since = None
                n += 1
                if n % 20000 == 0 and os.getppid() != parent:
                    os._exit(0)
        os.close(w)
        self.watcher, self.watch_fd = pid, r
        self.watch_text = b""

    def watched(self):
        d = os.read(self.watch_fd, 4096)
        if not d:
            return
        for ch in d:
            if ch == ord("+"):
                self.begin_reset()
            elif ch == ord("\n"):
                us = int(self.watch_text or b"0")
                self.watch_text = b""
                self.longest_hold_us = max(self.longest_hold_us, us)
                self.in_reset = None
            else:
                self.watch_text += bytes([ch])

    def begin_reset(self):
        """The communication reset: what was half sent is dropped, a stream stops."""
        if self.in_reset is None:
            self.in_reset = time.monotonic()
            self.resets += 1
            self.inbuf.clear()

    def pump(self, timeout):
        """Reads what the host sent. Packet-mode control bytes tell of setting changes: the
        rate is looked at then too, in case the watcher missed a short hold."""
        r, _, _ = select.select([self.master, sys.stdin, self.watch_fd], [], [], timeout)
        if self.watch_fd in r:
            self.watched()
        if sys.stdin in r:
            # Read raw, not through Python's buffer: a line left there would wait unseen.
            got = os.read(0, 4096)
            if not got:
                raise SystemExit(0)  # the one who started us is done
            self.control_text += got
            while b"\n" in self.control_text:
                line, _, self.control_text = self.control_text.partition(b"\n")
                self.control(line.decode().split())
        if self.master in r:
            try:
                pkt = os.read(self.master, 65536)
            except OSError:
                return
            if not pkt:
                return
            if DEBUG:
                print("packet", pkt[:16].hex(), len(pkt), file=sys.stderr)
            if pkt[0] == 0:
                with self.lock:
                    self.inbuf += pkt[1:]
            elif pkt[0] & TIOCPKT_IOCTL:
                self.saw_setting_change(pkt[0])

    def saw_setting_change(self, control):
        """A setting changed. The watcher tells of a 10000-baud hold; a change that comes
        with a flush of both directions is the footprint of a reset too short for it (the
        host drops what it had sent, changes the rate twice, drops what it was sent)."""
        if DEBUG:
            print("setting change", hex(control), rate_of(self.master), file=sys.stderr)
        if control & 3 and self.in_reset is None:
            self.footprints += 1
            self.inbuf.clear()

    def need(self, n, timeout=2.0):
        end = time.monotonic() + timeout
        while len(self.inbuf) < n:
            if self.unplugged:
                raise EOFError
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError
            self.pump(min(left, 0.05))
        with self.lock:
            d = bytes(self.inbuf[:n])
            del self.inbuf[:n]
        return d

    def send(self, b):
        if self.unplugged:
            return
        view = memoryview(b)
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                select.select([], [self.master], [], 0.1)
                continue
            view = view[n:]

    # -- control from standard input

    def control(self, w):
        if not w:
            return
        c = w[0]
        if c == "nodisk": self.disk = False
        elif c == "disk": self.disk = True
        elif c == "overflow": self.overflows = int(w[1])
        elif c == "underflow": self.underflows = int(w[1])
        elif c == "garbage": self.garbage_in = int(w[1])
        elif c == "stall": self.stall_in = int(w[1])
        elif c == "mute": self.mute = True
        elif c == "unmute": self.mute = False
        elif c == "protect": self.protected = True
        elif c == "unprotect": self.protected = False
        elif c == "weak": self.weak.add((int(w[1]), int(w[2]), int(w[3])))
        elif c == "unplug": self.unplug()
        elif c == "save": self.save(w[1])
        elif c == "stats":
            print(f"commands {self.commands} reads {self.reads} writes {self.writes} "
                  f"resets {self.resets} hold_us {self.longest_hold_us} footprints {self.footprints} "
                  f"last_read_us {self.last_read_us} read_us {self.read_us}", flush=True)
        sys.stdout.flush()

    def unplug(self):
        self.unplugged = True
        os.kill(self.watcher, 9)
        try:
            os.unlink(self.a.link)
        except OSError:
            pass
        os.close(self.keep_slave)
        os.close(self.master)

    # -- commands

    def ack(self, cmd, code):
        self.send(bytes([cmd, code]))

    def serve(self):
        while not self.unplugged:
            try:
                head = self.need(2, timeout=3600)
            except (TimeoutError, EOFError):
                continue
            cmd, length = head
            if length < 2:
                self.ack(cmd, BAD_COMMAND)
                continue
            try:
                body = self.need(length - 2)
            except (TimeoutError, EOFError):
                continue
            self.commands += 1
            if self.mute:
                continue
            if self.stall_in:
                self.stall_in -= 1
                if self.stall_in == 0:
                    # Stalled: nothing is answered until the host resets the line.
                    before = self.resets
                    while not self.unplugged and self.resets == before:
                        self.pump(0.05)
                    continue
            if self.garbage_in:
                self.garbage_in -= 1
                if self.garbage_in == 0:
                    self.send(bytes([cmd ^ 0x5A, 0x33, 0x99, 0x17]))
                    continue
            try:
                self.command(cmd, body)
            except (TimeoutError, EOFError):
                pass

    def command(self, cmd, b):
        if cmd == GET_INFO and len(b) == 1:
            if b[0] == 0:
                major, minor = self.a.firmware
                self.ack(cmd, OKAY)
                self.send(struct.pack("<4BI4B3H14x", major, minor, 1, NO_CLICK_STEP, self.hz,
                                      4, 1, 0, 7, 216, 512, 32))
            elif b[0] == 7:
                self.ack(cmd, OKAY)
                self.send(struct.pack("<Ii24x", 1 | (2 if self.motor else 0), self.cyl))
            else:
                self.ack(cmd, BAD_COMMAND)
        elif self.a.firmware < (0, 31) and cmd != GET_INFO:
            self.ack(cmd, BAD_COMMAND)
        elif cmd == SET_BUS_TYPE and len(b) == 1:
            self.bus = b[0]
            self.ack(cmd, OKAY if b[0] in (1, 2) else BAD_COMMAND)
        elif cmd == SELECT and len(b) == 1:
            if self.bus == 0:
                self.ack(cmd, NO_BUS)
            elif b[0] > (1 if self.bus == 1 else 2):
                self.ack(cmd, BAD_UNIT)
            else:
                self.unit = b[0]
                self.ack(cmd, OKAY)
        elif cmd == DESELECT:
            self.unit = None
            self.ack(cmd, OKAY)
        elif cmd == MOTOR and len(b) == 2:
            if self.bus == 0:
                self.ack(cmd, NO_BUS)
            else:
                self.motor = bool(b[1])
                self.ack(cmd, OKAY)
        elif cmd in (SEEK, HEAD, READ_FLUX, WRITE_FLUX, ERASE_FLUX, NO_CLICK_STEP) and self.unit is None:
            self.ack(cmd, NO_UNIT)
        elif cmd == SEEK and len(b) in (1, 2):
            c = struct.unpack("b" if len(b) == 1 else "<h", b)[0]
            if not 0 <= c <= 85:
                self.ack(cmd, BAD_CYLINDER)
            else:
                time.sleep(abs(c - self.cyl) * self.a.step_ms / 1000)
                self.cyl = c
                self.ack(cmd, OKAY)
        elif cmd == HEAD and len(b) == 1:
            self.head = b[0] & 1
            self.ack(cmd, OKAY)
        elif cmd == GET_PIN and len(b) == 1:
            if b[0] == 26:
                self.ack(cmd, OKAY)
                self.send(bytes([0 if self.cyl == 0 and self.unit is not None else 1]))
            elif b[0] == 28:   # write protect, low when protected
                self.ack(cmd, OKAY)
                self.send(bytes([0 if self.protected else 1]))
            elif b[0] == 2:
                self.ack(cmd, OKAY)
                self.send(b"\x00")
            else:
                self.ack(cmd, BAD_PIN)
        elif cmd == SET_PIN and len(b) == 2:
            self.ack(cmd, OKAY if b[0] == 2 else BAD_PIN)
        elif cmd == GET_PARAMS and len(b) == 2:
            self.ack(cmd, OKAY)
            self.send(struct.pack("<5H", 10, 3000, 15, 750, 10000)[:b[1]].ljust(b[1], b"\0"))
        elif cmd == SET_PARAMS:
            self.ack(cmd, OKAY)
        elif cmd == RESET:
            self.unit, self.bus, self.motor = None, 0, False
            self.ack(cmd, OKAY)
        elif cmd == READ_FLUX and len(b) == 6:
            ticks, max_index = struct.unpack("<IH", b)
            self.read_flux(cmd, ticks, max_index)
        elif cmd == WRITE_FLUX and len(b) in (2, 6):
            self.write_flux(cmd, b[0], b[1])
        elif cmd == ERASE_FLUX and len(b) == 4:
            ticks = struct.unpack("<I", b)[0]
            if self.protected:
                self.ack(cmd, WRPROT)
                return
            self.ack(cmd, OKAY)
            time.sleep(ticks / self.hz if self.a.realtime else 0)
            self.tracks[self.cyl * 2 + self.head] = [(array.array("I"), self.rev_ticks)]
            self.flux_status = OKAY
            self.send(b"\x00")
        elif cmd == GET_FLUX_STATUS:
            self.ack(cmd, self.flux_status)
            self.flux_status = OKAY
        else:
            self.ack(cmd, BAD_COMMAND)

    def track_revs(self):
        t = self.tracks.get(self.cyl * 2 + self.head)
        if not t:
            return [(array.array("I"), self.rev_ticks)]
        return t

    def read_flux(self, cmd, ticks, max_index):
        started = time.monotonic()
        try:
            self.read_flux_timed(cmd, ticks, max_index)
        finally:
            self.last_read_us = int((time.monotonic() - started) * 1e6)
            self.read_us += self.last_read_us

    def read_flux_timed(self, cmd, ticks, max_index):
        if self.a.unplug_after and self.reads >= self.a.unplug_after:
            self.unplug()
            return
        self.reads += 1
        self.ack(cmd, OKAY)
        out = bytearray()
        if not self.disk:
            time.sleep(self.a.no_index_s)
            self.send(b"\x00")
            self.flux_status = NO_INDEX
            return
        revs = self.track_revs()
        key = (self.cyl, self.head)
        npass = self.pass_of.get(key, 0)
        self.pass_of[key] = npass + 1
        weak = npass % 2 == 1 and self.weak_here()
        # The read starts a third of the way round the revolution under the head now (a
        # different one each time) and runs to the asked index pulse or tick count.
        k = self.turn % len(revs)
        f, i = revs[k]
        start = len(f) // 3
        segment = (f[start:], i - sum(f[:start]))
        total, pulses = 0, 0
        done = False
        while not done:
            f, i = segment
            elapsed = 0
            for v in f:
                if ticks and total + v > ticks:
                    done = True
                    break
                encode_interval(v, out)
                elapsed += v
                total += v
            if done:
                break
            rest = max(0, i - elapsed)
            if ticks and total + rest > ticks:
                break
            out += b"\xff" + bytes([OP_INDEX]) + encode_28(rest)
            total += rest
            pulses += 1
            if max_index and pulses >= max_index:
                break
            if not max_index and not ticks:
                break
            k += 1
            f, i = revs[k % len(revs)]
            segment = (self.damaged(f) if weak else f, i)
        self.turn = k + 1
        if self.a.realtime:
            time.sleep(total / self.hz)
        out.append(0)
        if self.overflows:
            self.overflows -= 1
            self.flux_status = FLUX_OVERFLOW
            out = out[:len(out) // 2] + b"\x00"
        self.send(bytes(out))

    def weak_here(self):
        return any(c == self.cyl and h == self.head for c, h, _ in self.weak)

    def damaged(self, f):
        """A revolution with one sector's data cells shifted: the sector numbers of the weak
        set name the 1-based sector; its data lies near (S - 0.5) / (spt + 1) of the way
        round, so a stretch there is made unreadable by lengthening a run of cells."""
        g = array.array("I", f)
        for c, h, s in self.weak:
            if (c, h) != (self.cyl, self.head):
                continue
            n = len(g)
            at = int(n * (s - 0.4) / 18.5)
            for k in range(at, min(n, at + 40), 2):
                g[k] += g[k] // 2
        return g

    def write_flux(self, cmd, cue_at_index, terminate_at_index):
        if self.protected:
            self.ack(cmd, WRPROT)
            return
        if not self.disk:
            self.ack(cmd, NO_INDEX)
            return
        self.ack(cmd, OKAY)
        data = bytearray()
        while not data or data[-1] != 0:
            data += self.need(1, timeout=5)
            with self.lock:
                k = self.inbuf.find(0)
                take = len(self.inbuf) if k < 0 else k + 1
                data += self.inbuf[:take]
                del self.inbuf[:take]
        flux = decode_write_stream(bytes(data[:-1]))
        self.writes += 1
        if flux:
            flux = flux[:-1]  # the last interval is never written: the write stops there
        status = OKAY
        if self.underflows:
            self.underflows -= 1
            status = FLUX_UNDERFLOW
        else:
            kept, total = array.array("I"), 0
            for v in flux:
                if terminate_at_index and total + v > self.rev_ticks:
                    break
                kept.append(v)
                total += v
            self.tracks[self.cyl * 2 + self.head] = [(kept, self.rev_ticks)]
        if self.a.realtime:
            time.sleep(self.rev_ticks / self.hz)
        self.flux_status = status
        self.send(b"\x00")

    def save(self, path):
        last = max(self.tracks) if self.tracks else 0
        revs = max(len(v) for v in self.tracks.values())
        scale = 40e6 / self.hz
        body, offsets = bytearray(), []
        base = 0x10 + 4 * 168
        for t in range(last + 1):
            rv = self.tracks.get(t)
            if not rv:
                offsets.append(0)
                continue
            offsets.append(base + len(body))
            hdr = bytearray(b"TRK" + bytes([t]))
            datas = []
            for r in range(revs):
                f, i = rv[r % len(rv)]
                cells, tot, last_t = bytearray(), 0, 0
                for v in f:
                    tot += v
                    x = round(tot * scale)
                    d = max(1, x - last_t)
                    last_t = x
                    while d > 65535:
                        cells += b"\0\0"
                        d -= 65536
                    cells += struct.pack(">H", d)
                datas.append((round(i * scale), len(cells) // 2, cells))
            off = 4 + 12 * revs
            for i, n, c in datas:
                hdr += struct.pack("<III", i, n, off)
                off += len(c)
            body += hdr + b"".join(c for _, _, c in datas)
        head = bytearray(b"SCP" + bytes([0x19, 0x80, revs, 0, last, 0x01, 0, 0, 0]) + b"\0\0\0\0")
        table = b"".join(struct.pack("<I", o) for o in offsets).ljust(4 * 168, b"\0")
        rest = table + body
        struct.pack_into("<I", head, 12, sum(rest) & 0xFFFFFFFF)
        with open(path + ".tmp", "wb") as f:
            f.write(head + rest)
        os.replace(path + ".tmp", path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("image")
    p.add_argument("link")
    p.add_argument("--sample-hz", type=int, default=72000000)
    p.add_argument("--firmware", default="1.6", help="MAJOR.MINOR reported")
    p.add_argument("--no-disk", action="store_true")
    p.add_argument("--protected", action="store_true")
    p.add_argument("--realtime", action="store_true", help="reads and writes take the disk's own time")
    p.add_argument("--step-ms", type=float, default=0.0, help="time per cylinder stepped")
    p.add_argument("--no-index-s", type=float, default=0.2, help="how long a read waits for an index")
    p.add_argument("--mode", help="permissions of the terminal device (octal)")
    p.add_argument("--save", help="SCP file the simulator's disk is written to at exit")
    p.add_argument("--unplug-after", type=int, default=0, metavar="N",
                   help="the device goes away when the host asks for read N + 1")
    a = p.parse_args()
    a.firmware = tuple(int(x) for x in a.firmware.split("."))
    dev = Device(a)
    dev.open()
    dev.start_watcher()
    print("ready", a.link, flush=True)
    try:
        dev.serve()
    except KeyboardInterrupt:
        pass
    finally:
        if a.save:
            dev.save(a.save)
        # Our link goes with us (a link under /dev for tools that look ports up there).
        try:
            if os.path.islink(a.link) and os.readlink(a.link) == dev.slave_name:
                os.unlink(a.link)
        except OSError:
            pass


if __name__ == "__main__":
    main()
