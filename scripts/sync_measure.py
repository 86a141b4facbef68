#!/usr/bin/env python3
"""Measures how closely velq13's picture follows its music, for scripts/measure-av-sync.sh and
scripts/measure-slow-link.sh. It prints figures and asserts nothing.

  av-sync    the program in a pseudo-terminal of 80x50 playing to the sound server named by
             PULSE_SERVER, whose sink monitor parec records: per marker, the time its flash
             frame was read from the terminal minus the time its click was heard.
  slow-link  the program in a pseudo-terminal behind an emulated slow, deep-buffered link to an
             emulated terminal, which answers queries: per marker, how late its flash reaches
             the far end behind the music.

The markers come from a module made by tools/markers: a click and a flash command on the same
rows. Their song times are read from `velq13 --timeline`.
"""

import argparse
import collections
import fcntl
import os
import re
import select
import signal
import statistics
import struct
import subprocess
import termios
import threading
import time

FRAME_END = b"\x1b[?2026l"
COLUMNS, ROWS = 80, 50

# ---- The far end's screen -----------------------------------------------------------------

# The classic console palette the program's cells use, and the luminance the cell converter
# weighs colours with.
PALETTE = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
           (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
           (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
LUMA = [(33 * r + 50 * g + 17 * b) / 100 / 255 for r, g, b in PALETTE]
# A glyph's index in the converter's table holds one bit for each of the cell's four
# sub-pixels that show the foreground.
GLYPHS = b" '`\",[/P.\\]Yebd8"
COVER = [0.5] * 256
for index, glyph in enumerate(GLYPHS):
    COVER[glyph] = bin(index).count("1") / 4
COVER[0x20] = 0.0
# ANSI colour numbers in console order (blue 1, green 2, red 4) and back: the same table.
ANSI_TO_CONSOLE = [0, 4, 2, 6, 1, 5, 3, 7]

TOKEN = re.compile(
    rb"\x1b\[([\x30-\x3f]*)[\x20-\x2f]*([\x40-\x7e])"   # CSI
    rb"|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)"              # OSC
    rb"|\x1b[\x20-\x2f]*([\x30-\x7e])"                  # other escapes
    rb"|([\x00-\x1a\x1c-\x1f\x7f])"                     # controls
    rb"|([^\x00-\x1f\x1b\x7f]+)", re.S)                 # text


# An escape that has not ended by the end of the bytes: ESC alone, a CSI before its final byte,
# an OSC before its terminator, an escape before its final byte.
UNFINISHED = re.compile(rb"\x1b(?:\[[\x30-\x3f]*[\x20-\x2f]*|\][^\x07\x1b]*|[\x20-\x2f]*)\Z")


class Screen:
    """A small terminal of 80x50 cells: enough of ECMA-48 for what the program writes (cursor
    moves, colours, erasing), answering the queries a terminal answers. Cells keep the console
    attribute (foreground low nibble, background high nibble) so brightness is exact."""

    def __init__(self, columns=COLUMNS, rows=ROWS):
        self.columns, self.rows = columns, rows
        self.chars = [bytearray(b" " * columns) for _ in range(rows)]
        self.attrs = [bytearray(columns) for _ in range(rows)]
        self.x = self.y = 0
        self.fg, self.bg = 7, 0
        self.pending = b""
        self.dirty = set(range(rows))
        self.row_light = [0.0] * rows

    def _attr(self):
        return self.fg | self.bg << 4

    def _clear(self, y, x0, x1):
        self.chars[y][x0:x1] = b" " * (x1 - x0)
        self.attrs[y][x0:x1] = bytes([self.bg << 4]) * (x1 - x0)
        self.dirty.add(y)

    def _down(self):
        if self.y < self.rows - 1:
            self.y += 1
        else:
            self.chars.append(self.chars.pop(0))
            self.attrs.append(self.attrs.pop(0))
            self._clear(self.rows - 1, 0, self.columns)
            self.dirty.update(range(self.rows))

    def _up(self):
        if self.y > 0:
            self.y -= 1
        else:
            self.chars.insert(0, self.chars.pop())
            self.attrs.insert(0, self.attrs.pop())
            self._clear(0, 0, self.columns)
            self.dirty.update(range(self.rows))

    def _sgr(self, params):
        values = [int(p) if p else 0 for p in params.split(b";")] if params else [0]
        for v in values:
            if v == 0:
                self.fg, self.bg = 7, 0
            elif 30 <= v <= 37:
                self.fg = ANSI_TO_CONSOLE[v - 30]
            elif 90 <= v <= 97:
                self.fg = 8 | ANSI_TO_CONSOLE[v - 90]
            elif 40 <= v <= 47:
                self.bg = ANSI_TO_CONSOLE[v - 40]
            elif 100 <= v <= 107:
                self.bg = 8 | ANSI_TO_CONSOLE[v - 100]
            elif v == 39:
                self.fg = 7
            elif v == 49:
                self.bg = 0

    def feed(self, data):
        """Takes bytes; returns the answers a terminal gives to the queries among them."""
        answers = []
        data = self.pending + data
        self.pending = b""
        # An escape cut at the end of what came (a link hands bytes over wherever its budget
        # ends) waits for its rest: read early, ESC [ would pass for a two-byte escape and the
        # question it starts would go unanswered.
        cut = UNFINISHED.search(data)
        if cut is not None and len(data) - cut.start() < 64:
            self.pending = data[cut.start():]
            data = data[:cut.start()]
        pos, end = 0, len(data)
        while pos < end:
            m = TOKEN.match(data, pos)
            if m is None:  # an escape cut short: the rest comes with the next bytes
                if end - pos < 64:
                    self.pending = data[pos:]
                    break
                pos += 1
                continue
            pos = m.end()
            text = m.group(5)
            if text is not None:
                n = min(len(text), self.columns - self.x)
                if n > 0:
                    self.chars[self.y][self.x:self.x + n] = text[:n]
                    self.attrs[self.y][self.x:self.x + n] = bytes([self._attr()]) * n
                    self.dirty.add(self.y)
                self.x = min(self.x + len(text), self.columns - 1)  # no automatic wrap
                continue
            final = m.group(2)
            if final is not None:
                params = m.group(1)
                private = params[:1] in (b"?", b">", b"<", b"=")
                body = params[1:] if private else params
                args = [int(p) if p.isdigit() else 0 for p in body.split(b";")] if body else []
                first = args[0] if args else 0
                count = max(first, 1)
                if final == b"m" and not private:
                    self._sgr(body)
                elif private:
                    if final == b"c" and params[:1] == b">":
                        answers.append(b"\x1b[>1;10;0c")
                    elif final == b"n" and first == 6:
                        answers.append(b"\x1b[?%d;%d;1R" % (self.y + 1, self.x + 1))
                elif final == b"H" or final == b"f":
                    row = args[0] if len(args) > 0 and args[0] else 1
                    col = args[1] if len(args) > 1 and args[1] else 1
                    self.y = min(max(row, 1), self.rows) - 1
                    self.x = min(max(col, 1), self.columns) - 1
                elif final == b"C":
                    self.x = min(self.x + count, self.columns - 1)
                elif final == b"D":
                    self.x = max(self.x - count, 0)
                elif final == b"B" or final == b"e":
                    self.y = min(self.y + count, self.rows - 1)
                elif final == b"A":
                    self.y = max(self.y - count, 0)
                elif final == b"G" or final == b"`":
                    self.x = min(count, self.columns) - 1
                elif final == b"d":
                    self.y = min(count, self.rows) - 1
                elif final == b"X":
                    self._clear(self.y, self.x, min(self.x + count, self.columns))
                elif final == b"K":
                    x0, x1 = {0: (self.x, self.columns), 1: (0, self.x + 1)}.get(first, (0, self.columns))
                    self._clear(self.y, x0, x1)
                elif final == b"J":
                    if first == 0:
                        self._clear(self.y, self.x, self.columns)
                        rows = range(self.y + 1, self.rows)
                    elif first == 1:
                        self._clear(self.y, 0, self.x + 1)
                        rows = range(0, self.y)
                    else:
                        rows = range(self.rows)
                    for y in rows:
                        self._clear(y, 0, self.columns)
                elif final == b"c" and first == 0:  # primary device attributes: a VT220-like
                    answers.append(b"\x1b[?62;22c")
                elif final == b"n" and first == 5:
                    answers.append(b"\x1b[0n")
                elif final == b"n" and first == 6:
                    answers.append(b"\x1b[%d;%dR" % (self.y + 1, self.x + 1))
                continue
            control = m.group(4)
            if control is not None:
                c = control[0]
                if c == 0x0D:
                    self.x = 0
                elif c == 0x0A or c == 0x0B or c == 0x0C:
                    self._down()
                elif c == 0x08:
                    self.x = max(self.x - 1, 0)
                continue
            final = m.group(3)
            if final == b"D":
                self._down()
            elif final == b"M":
                self._up()
            elif final == b"E":
                self.x = 0
                self._down()
            elif final == b"c":  # full reset
                self.fg, self.bg = 7, 0
                for y in range(self.rows):
                    self._clear(y, 0, self.columns)
                self.x = self.y = 0
        return answers

    def brightness(self):
        """Mean luminance of the cells, 0 black to 1 white, as the window would show them."""
        for y in self.dirty:
            chars, attrs = self.chars[y], self.attrs[y]
            self.row_light[y] = sum(COVER[c] * LUMA[a & 15] + (1 - COVER[c]) * LUMA[a >> 4]
                                    for c, a in zip(chars, attrs))
        self.dirty.clear()
        return sum(self.row_light) / (self.rows * self.columns)


def frames_of(log):
    """(time, brightness) after each whole frame in a log of (time, bytes) reads; the time of a
    frame is that of the read that brought its last byte."""
    screen = Screen()
    out = []
    carry = b""
    for t, chunk in log:
        data = carry + chunk
        start = 0
        while True:
            i = data.find(FRAME_END, start)
            if i < 0:
                break
            stop = i + len(FRAME_END)
            screen.feed(data[start:stop])
            out.append((t, screen.brightness()))
            start = stop
        # Keep the tail unfed until its frame ends, and enough of it to find a split terminator.
        carry = data[start:]
        if len(carry) > 1 << 20:
            screen.feed(carry[:-16])
            carry = carry[-16:]
    return out


def flash_onsets(frames, rise, dark=None, gap=0.6):
    """Times of the frames where a flash appears. With dark, the first frame brighter than rise
    after the picture was darker than dark; without, the first frame whose brightness jumps by
    rise over the frame before. Frames within gap seconds after an onset are its own."""
    onsets = []
    armed = dark is None
    previous = None
    for t, b in frames:
        if dark is not None:
            if b < dark:
                armed = True
            elif armed and b > rise and (not onsets or t - onsets[-1] > gap):
                onsets.append(t)
                armed = False
        elif previous is not None and b - previous > rise and (not onsets or t - onsets[-1] > gap):
            onsets.append(t)
        previous = b
    return onsets


# ---- Markers and matching -------------------------------------------------------------------

def marker_times(program, module):
    """Song times (s) of the module's flash commands (Z4N with bit 1), from the timeline."""
    out = subprocess.run([program, "--timeline", module], capture_output=True, text=True, check=True).stdout
    times = []
    for line in out.splitlines():
        m = re.match(r"(\d+):(\d+)\.(\d+)\s+p\w+\s+r\w+\s+Z4([0-9A-F])\b", line)
        if m and int(m.group(4), 16) & 1:
            times.append(int(m.group(1)) * 60 + int(m.group(2)) + int(m.group(3)) / 1000)
    if not times:
        raise SystemExit(f"no flash command in {module}")
    return times


def match_markers(events, markers, tolerance=0.25):
    """Assigns each event time to a marker index by the gaps between events, which are
    irregular in the marker module: events may be missing or late by a constant, and the
    constant may jump once (a stop). Returns {marker index: event time}."""
    best = {}
    for anchor_event in range(min(3, len(events))):
        for anchor_marker in range(min(4, len(markers))):
            result = {anchor_marker: events[anchor_event]}
            offset = events[anchor_event] - markers[anchor_marker]
            k = anchor_marker
            for t in events[anchor_event + 1:]:
                # The marker whose time plus the running offset is nearest.
                candidates = range(k + 1, min(k + 5, len(markers)))
                if not candidates:
                    break
                j = min(candidates, key=lambda c: abs(t - offset - markers[c]))
                if abs(t - offset - markers[j]) > tolerance:
                    # Maybe the offset jumped: take the next marker and the new offset.
                    j = k + 1
                offset = t - markers[j]
                result[j] = t
                k = j
            if len(result) > len(best):
                best = result
    return best


def percentile(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    i = (len(values) - 1) * q
    lo = int(i)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (i - lo)


# ---- Running the program in a pseudo-terminal ----------------------------------------------

def spawn_in_pty(argv, env, stderr_path, columns=COLUMNS, rows=ROWS):
    """Starts argv on a new pseudo-terminal of columns x rows. Returns (master fd, program pid,
    keeper pid). The keeper is the session's leader and the program a job in the foreground
    of that session, as under a shell: so SIGTSTP can stop it (the kernel ignores a stop signal
    to a process group that no process of its session keeps) and the keeper waits it out."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    report_r, report_w = os.pipe()
    keeper = os.fork()
    if keeper == 0:
        try:
            os.close(master)
            os.close(report_r)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            go_r, go_w = os.pipe()
            child = os.fork()
            if child == 0:
                os.close(go_w)
                os.setpgid(0, 0)
                os.read(go_r, 1)  # until it leads the terminal's foreground
                os.dup2(slave, 0)
                os.dup2(slave, 1)
                err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(err, 2)
                for fd in (slave, err, go_r, report_w):
                    os.close(fd)
                os.execvpe(argv[0], argv, env)
            try:
                os.setpgid(child, child)
            except OSError:
                pass
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(slave, child)
            os.write(go_w, b"x")
            os.write(report_w, struct.pack("i", child))
            os.close(report_w)
            while True:
                _, status = os.waitpid(child, os.WUNTRACED | os.WCONTINUED)
                if os.WIFEXITED(status):
                    os._exit(os.WEXITSTATUS(status))
                if os.WIFSIGNALED(status):
                    os._exit(128 + os.WTERMSIG(status))
        finally:
            os._exit(127)
    os.close(slave)
    os.close(report_w)
    raw = os.read(report_r, 4)
    os.close(report_r)
    if len(raw) != 4:
        raise SystemExit("the program could not be started in a pseudo-terminal")
    os.set_blocking(master, False)
    return master, struct.unpack("i", raw)[0], keeper


def read_pty(master, most=1 << 16):
    """Bytes waiting on the terminal's master side; None once the program's side is closed."""
    try:
        data = os.read(master, most)
    except BlockingIOError:
        return b""
    except OSError:
        return None
    return data if data else None


def finish(pid, keeper, grace=3.0):
    """The keeper's exit status (the program's), ending the program if it still runs."""
    deadline = time.monotonic() + grace
    while True:
        done, status = os.waitpid(keeper, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            try:
                os.kill(pid, signal.SIGCONT)
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 10
        time.sleep(0.02)


def tail_of(path, lines=10):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def ms(seconds):
    return seconds * 1000.0


# ---- av-sync --------------------------------------------------------------------------------

def clicks_in(audio, rate, channels):
    """Onsets of the clicks, as sample numbers: the first sample over a quarter of the loudest
    after at least half a second below it."""
    import numpy
    samples = numpy.frombuffer(audio, dtype="<i2")
    samples = samples[: len(samples) // channels * channels].reshape(-1, channels)
    level = numpy.abs(samples.astype(numpy.int32)).max(axis=1)
    if len(level) == 0 or level.max() == 0:
        return [], 0
    loud = numpy.flatnonzero(level > level.max() // 4)
    onsets = [loud[0]] if len(loud) else []
    gaps = numpy.flatnonzero(numpy.diff(loud) > rate // 2)
    onsets += [loud[i + 1] for i in gaps]
    return [int(i) for i in onsets], int(level.max())


class PacedDevice:
    """A sound card stand-in behind PulseAudio's pipe sink: takes the samples out of the FIFO at
    the sample rate on our own clock, a millisecond at a time, as a card's DMA takes them. Sample
    n is heard at start + n / rate, later by the silence of any underrun. The sink counts what
    is still in the FIFO as not yet played, so its clock is this device's.

    Each wake takes the samples due before the middle of the next period, so that what the
    server counts played is neither early nor late by more than half a period."""

    def __init__(self, path, rate, frame_bytes, pipe_bytes, period=0.001):
        self.rate, self.frame_bytes, self.period = rate, frame_bytes, period
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        # The server fills the FIFO to its size: that size is the card's buffer. A FIFO is
        # resized only while it holds less than the new size, so drain and resize at once.
        for _ in range(1000):
            self._drain()
            try:
                fcntl.fcntl(self.fd, 1031, pipe_bytes)  # F_SETPIPE_SZ
                break
            except OSError:
                time.sleep(0.0005)
        self.pipe_bytes = fcntl.fcntl(self.fd, 1032)  # F_GETPIPE_SZ
        self.audio = bytearray()
        self.shifts = []  # (first sample, start) each time an underrun moved the start
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _drain(self):
        try:
            while os.read(self.fd, 1 << 16):
                pass
        except BlockingIOError:
            pass

    def start(self):
        self._drain()
        self.start_time = time.monotonic()
        self.shifts.append((0, self.start_time))
        self.thread.start()

    def stop(self):
        self.stopping = True
        self.thread.join()
        os.close(self.fd)

    def _run(self):
        start, taken, wake = self.start_time, 0, self.start_time
        partial = b""
        while not self.stopping:
            wake += self.period
            delay = wake - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            due = int((wake + self.period / 2 - start) * self.rate)
            # A read may end inside a frame: its bytes wait for the rest of it.
            want = (due - taken) * self.frame_bytes - len(partial)
            while want > 0:
                try:
                    chunk = os.read(self.fd, want)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                partial += chunk
                want -= len(chunk)
            whole = len(partial) // self.frame_bytes * self.frame_bytes
            self.audio += partial[:whole]
            partial = partial[whole:]
            taken += whole // self.frame_bytes
            missing = due - taken
            if missing > 0:
                # The card played silence meanwhile: everything after comes that much later.
                # (Before the program's stream and after it the sink idles and sends nothing.)
                start += missing / self.rate
                self.shifts.append((taken, start))

    def describe(self):
        # Underruns while there was sound to play, not those of the idle sink around it; the
        # wakes that came short at one sample are one underrun.
        total = len(self.audio) // self.frame_bytes
        underruns = {first for first, _ in self.shifts if 0 < first < total}
        silent = sum(start - before for (first, start), (_, before) in zip(self.shifts[1:], self.shifts)
                     if 0 < first < total)
        return (f"device: {total / self.rate:.1f} s played from a FIFO of {self.pipe_bytes} bytes "
                f"({ms(self.pipe_bytes / self.frame_bytes / self.rate):.1f} ms); underruns while playing: "
                f"{len(underruns)}, {ms(silent):.1f} ms of silence")

    def heard_time(self, sample):
        first, start = self.shifts[0]
        for s in self.shifts:
            if s[0] > sample:
                break
            first, start = s
        return start + sample / self.rate


def sink_latency_usec(monitor):
    """The configured latency of the sink whose monitor is recorded: how far ahead of the moment
    it plays a sample the sink renders it, and so hands it to its monitor. pactl says
    "Latency: N usec, configured M usec" for each sink; M while streams are connected."""
    sink = monitor.removesuffix(".monitor")
    out = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout
    current = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Name:"):
            current = line.split(":", 1)[1].strip()
        m = re.search(r"configured (\d+) usec", line)
        if m and current == sink:
            return int(m.group(1))
    return None


class MonitorRecording:
    """The null sink's monitor, recorded by parec. The monitor has each sample when the sink
    renders it, one sink latency before the sink counts it played (a device would play it
    then): heard is the monitor's time plus that latency, read from the server 5 s in."""

    def __init__(self, a, rate, channels):
        self.monitor, self.record_latency_msec = a.monitor, a.record_latency_msec
        self.rate, self.bytes_per_second = rate, rate * channels * 2
        self.recorder = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={rate}", f"--channels={channels}",
             f"--latency-msec={a.record_latency_msec}", "-d", a.monitor],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.fd = self.recorder.stdout.fileno()
        self.audio = bytearray()
        self.reads = []  # (time of the read, bytes recorded by its end)
        self.render_ahead_us = None
        # The recorder takes a while to connect; the show starts once it records.
        deadline = time.monotonic() + 15
        while not self.audio and time.monotonic() < deadline:
            if select.select([self.fd], [], [], 0.5)[0] and not self.take():
                break
        if not self.audio:
            self.recorder.kill()
            raise SystemExit("parec records nothing from " + a.monitor)

    def take(self):
        chunk = os.read(self.fd, 1 << 16)
        if chunk:
            self.audio.extend(chunk)
            self.reads.append((time.monotonic(), len(self.audio)))
        return chunk

    def settled(self):
        self.render_ahead_us = sink_latency_usec(self.monitor)

    def finish(self):
        # The last clicks are still on their way through the sound server.
        tail_end = time.monotonic() + 0.5
        while time.monotonic() < tail_end:
            if select.select([self.fd], [], [], 0.05)[0]:
                self.take()
        self.recorder.terminate()
        self.recorder.wait()
        # The recording's first sample: each read ends at a known sample count, so the read
        # that came soonest after its samples gives the best start.
        self.first_sample = min(t - n / self.bytes_per_second for t, n in self.reads)
        self.ahead = (self.render_ahead_us or 0) / 1e6

    def heard_time(self, sample):
        return self.first_sample + self.ahead + sample / self.rate

    def describe(self):
        late_last = [t - n / self.bytes_per_second - self.first_sample for t, n in self.reads[-200:]]
        return (f"recording: {len(self.audio) / self.bytes_per_second:.1f} s; its samples against our clock, "
                f"end to start: {ms(min(late_last)):+.1f} ms; the sink renders {ms(self.ahead):.1f} ms ahead of "
                f"playing (recorded at {self.record_latency_msec} ms), added to the monitor's times")


def run_av_sync(a):
    rate, channels = 44100, 2
    markers = marker_times(a.program, os.path.join(a.data, "velq4.xm"))
    if a.device:
        sound = PacedDevice(a.device, rate, channels * 2, a.device_buffer)
        sound.start()
        sound_fd = None
    else:
        sound = MonitorRecording(a, rate, channels)
        sound_fd = sound.fd

    env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio", TERM=os.environ.get("TERM", "xterm-256color"))
    env.pop("PULSE_LATENCY_MSEC", None)
    if a.latency_msec:
        env["PULSE_LATENCY_MSEC"] = str(a.latency_msec)
    argv = [a.program, "--data", a.data]
    master, pid, keeper = spawn_in_pty(argv, env, a.stderr)
    started = time.monotonic()
    reads = []  # (time, bytes) from the terminal
    stop_at = started + a.stop_at if a.stop_for else None
    cont_at = None
    screen_for_answers = Screen() if a.answer else None
    deadline = started + markers[-1] + 30
    stopped_span = None
    settle_at = started + 5  # once the program's stream has settled
    while True:
        now = time.monotonic()
        if now >= settle_at:
            if sound_fd is not None:
                sound.settled()
            settle_at = float("inf")
        if stop_at is not None and now >= stop_at:
            os.kill(pid, signal.SIGTSTP)
            stop_at, cont_at = None, now + a.stop_for
            stopped_span = [now, None]
        if cont_at is not None and now >= cont_at:
            os.kill(pid, signal.SIGCONT)
            cont_at = None
            stopped_span[1] = now
        if now > deadline or (not reads and now - started > 15):
            break
        ready = select.select([fd for fd in (sound_fd, master) if fd is not None], [], [], 0.02)[0]
        if sound_fd in ready:
            sound.take()
        if master in ready:
            data = read_pty(master)
            if data is None:
                break
            if data:
                reads.append((time.monotonic(), data))
                if screen_for_answers is not None:
                    for answer in screen_for_answers.feed(data):
                        os.write(master, answer)
    status = finish(pid, keeper)
    if sound_fd is not None:
        sound.finish()
    else:
        time.sleep(0.5)  # the last clicks are still on their way to the device
        sound.stop()
    os.close(master)

    if not reads:
        raise SystemExit(f"the program drew nothing in 15 s (exit status {status}); it said:\n{tail_of(a.stderr)}")
    # Nothing before the first marker is a marker (the start of the show, the sound opening).
    earliest = started + markers[0] - 0.5
    onsets, peak = clicks_in(bytes(sound.audio), rate, channels)
    clicks = [t for t in map(sound.heard_time, onsets) if t >= earliest]
    frames = frames_of(reads)
    flashes = [t for t in flash_onsets(frames, rise=0.3, dark=0.05) if t >= earliest]

    heard = match_markers(clicks, markers)
    seen = match_markers(flashes, markers)
    print(f"mode: {a.label}; program exit status {status}; {len(frames)} frames, "
          f"{len(flashes)} flashes seen, {len(clicks)} clicks heard (peak {peak}), {len(markers)} markers")
    print(sound.describe())
    if stopped_span and stopped_span[1]:
        print(f"stopped from {stopped_span[0] - started:.1f} s to {stopped_span[1] - started:.1f} s after the start")
    print(f"started monotonic {started:.6f}")
    print("marker  song s   heard s  offset ms (picture - sound)")
    offsets = []
    for k, song in enumerate(markers):
        h, p = heard.get(k), seen.get(k)
        if h is None or p is None:
            print(f"{k:6d}  {song:6.2f}   {'-' if h is None else f'{h - started:7.3f}':>7}  "
                  f"{'no click' if h is None else 'no flash'}")
            continue
        offsets.append((k, ms(p - h)))
        print(f"{k:6d}  {song:6.2f}  {h - started:7.3f}  {ms(p - h):+8.1f}")
    summarise(a.label, [o for _, o in offsets], len(markers))
    if len(heard) > 1:
        first, last = min(heard), max(heard)
        # How the sound itself kept time: a stop, or the server's underruns, move it later.
        print(f"sound {a.label}: heard minus song time {ms(heard[first] - started - markers[first]):.0f} ms at "
              f"marker {first}, {ms(heard[last] - started - markers[last]):.0f} ms at marker {last}")


def summarise(label, offsets, expected):
    if not offsets:
        print(f"summary {label}: nothing measured")
        return
    absolute = [abs(o) for o in offsets]
    ends = max(1, min(5, len(offsets) // 4))
    drift = statistics.mean(offsets[-ends:]) - statistics.mean(offsets[:ends])
    within = sum(1 for o in absolute if o <= 17)
    print(f"summary {label}: {len(offsets)}/{expected} flashes; offset median {statistics.median(offsets):+.1f} ms, "
          f"min {min(offsets):+.1f}, max {max(offsets):+.1f}; |offset| median {statistics.median(absolute):.1f}, "
          f"p90 {percentile(absolute, 0.9):.1f}; within 17 ms: {within}/{len(offsets)}; "
          f"drift (last {ends} - first {ends}) {drift:+.1f} ms")


# ---- slow-link ------------------------------------------------------------------------------

def run_slow_link(a):
    markers = marker_times(a.program, a.module)
    env = dict(os.environ, TERM=os.environ.get("TERM", "xterm-256color"))
    argv = [a.program, "--mute"] + (["--data", a.data] if a.data else [])
    master, pid, keeper = spawn_in_pty(argv, env, a.stderr)
    started = time.monotonic()
    far = Screen()
    sent_log = []      # (time read from the program, bytes)
    arrived_log = []   # (time reached the far end, bytes)
    link = bytearray()  # the deep buffer before the slow part of the link
    in_flight = collections.deque()  # (arrival time, bytes) on the way to the far end
    answers = collections.deque()    # (arrival time, bytes) on the way back
    credit = 0.0
    last = started
    first_frame = None
    program_done = False
    occupancy = []  # (time, bytes buffered) once a second
    next_sample = started
    answered = 0
    end_of_run = started + a.seconds
    while True:
        now = time.monotonic()
        if not program_done and len(link) < a.buffer:
            data = read_pty(master, min(1 << 16, a.buffer - len(link)))
            if data is None:
                program_done = True
            elif data:
                sent_log.append((now, data))
                link.extend(data)
                if first_frame is None and b"\x1b[?2026h" in data:
                    first_frame = now
        # The slow part: rate bytes a second leave the buffer, each arriving delay later.
        credit = min(credit + (now - last) * a.rate, max(a.rate * 0.01, 1))
        last = now
        n = min(int(credit), len(link))
        if n > 0:
            in_flight.append((now + a.delay, bytes(link[:n])))
            del link[:n]
            credit -= n
        elif not link:
            credit = 0.0
        while in_flight and in_flight[0][0] <= now:
            _, chunk = in_flight.popleft()
            arrived_log.append((now, chunk))
            for answer in far.feed(chunk):
                answers.append((now + a.delay, answer))
                answered += 1
        while answers and answers[0][0] <= now:
            _, answer = answers.popleft()
            if not program_done:
                try:
                    os.write(master, answer)
                except OSError:
                    pass
        if now >= next_sample:
            occupancy.append((now - started, len(link)))
            next_sample += 1.0
        if program_done and not link and not in_flight:
            break
        if now > end_of_run or (first_frame is None and now - started > 15):
            break
        # Wake for the program's output (while there is room) or the link's next step.
        wait = 0.001 if (link or in_flight or answers) else 0.02
        watch = [master] if not program_done and len(link) < a.buffer else []
        select.select(watch, [], [], wait)
    ended = time.monotonic()
    if not program_done:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    # Let the program go: its last writes are dropped.
    drain_until = time.monotonic() + 3
    while time.monotonic() < drain_until and read_pty(master) is not None:
        time.sleep(0.01)
    status = finish(pid, keeper)
    os.close(master)

    if first_frame is None:
        raise SystemExit(f"the program wrote no frame in 15 s (exit status {status}); it said:\n{tail_of(a.stderr)}")
    sent_frames = frames_of(sent_log)
    arrived_frames = frames_of(arrived_log)
    if a.keep:
        with open(a.keep, "w") as f:
            f.write(f"# first frame at {first_frame - started:.6f} s; per frame: side, time after the start (s), brightness\n")
            for side, frames in (("written", sent_frames), ("shown", arrived_frames)):
                for t, b in frames:
                    f.write(f"{side}\t{t - started:.6f}\t{b:.4f}\n")
    # The tunnel stays below half brightness; a flash brings the picture near white and fades
    # back below that within half a second. The scene's own start is before the first marker.
    earliest = first_frame + markers[0] - 0.5
    sent = match_markers([t for t in flash_onsets(sent_frames, 0.65, dark=0.55) if t >= earliest], markers)
    arrived = match_markers([t for t in flash_onsets(arrived_frames, 0.65, dark=0.55) if t >= earliest], markers)
    total_sent = sum(len(c) for _, c in sent_log)
    total_arrived = sum(len(c) for _, c in arrived_log)
    span_sent = (sent_log[-1][0] - sent_log[0][0]) if len(sent_log) > 1 else 1
    print(f"mode: {a.label}; program exit status {status}; run {ended - started:.1f} s; "
          f"program wrote {total_sent / 1000:.0f} kB ({total_sent / 1000 / span_sent:.1f} kB/s) in "
          f"{len(sent_frames)} frames; the far end got {total_arrived / 1000:.0f} kB in {len(arrived_frames)} "
          f"frames; {answered} answers to queries")
    print("buffered in the link (kB), once a second: " +
          " ".join(f"{b / 1000:.0f}" for _, b in occupancy[:: max(1, len(occupancy) // 30)]))
    print("marker  song s  written ms  shown ms  (behind the music: program's first frame + song time)")
    lags, written = [], []
    for k, song in enumerate(markers):
        due = first_frame + song
        if due > ended:
            break
        w, s = sent.get(k), arrived.get(k)
        w_text = f"{ms(w - due):+10.0f}" if w is not None else f"{'-':>10}"
        if w is not None:
            written.append(ms(w - due))
        if s is None:
            print(f"{k:6d}  {song:6.2f}  {w_text}  not shown (run ended {ms(ended - due):.0f} ms after it was due)")
            lags.append(ms(ended - due))  # at least this late
            continue
        lags.append(ms(s - due))
        print(f"{k:6d}  {song:6.2f}  {w_text}  {ms(s - due):+8.0f}")
    if lags:
        print(f"summary {a.label}: {len(lags)} flashes due; lag median {statistics.median(lags):.0f} ms, "
              f"p90 {percentile(lags, 0.9):.0f} ms, max {max(lags):.0f} ms "
              f"(flashes never shown count as the time until the run ended); written by the program "
              f"median {statistics.median(written) if written else float('nan'):.0f} ms after due")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    av = sub.add_parser("av-sync")
    av.add_argument("--program", required=True)
    av.add_argument("--data", required=True, help="data folder holding the marker module")
    sound = av.add_mutually_exclusive_group(required=True)
    sound.add_argument("--monitor", help="the null sink's monitor to record")
    sound.add_argument("--device", help="the pipe sink's FIFO, played on our clock")
    av.add_argument("--device-buffer", type=int, default=8192, help="bytes the device's FIFO holds")
    av.add_argument("--latency-msec", type=int, default=0, help="PULSE_LATENCY_MSEC for the program")
    av.add_argument("--stop-at", type=float, default=30.0, help="seconds after the start")
    av.add_argument("--stop-for", type=float, default=0.0, help="seconds stopped (0: no stop)")
    av.add_argument("--record-latency-msec", type=int, default=20,
                    help="parec's latency; at 5 ms the server's clock for its clients gains about "
                         "200 ppm on the samples its monitor gives")
    av.add_argument("--answer", action="store_true", help="answer the program's queries like a terminal")
    av.add_argument("--stderr", default=os.devnull)
    av.add_argument("--label", default="default")
    sl = sub.add_parser("slow-link")
    sl.add_argument("--program", required=True)
    sl.add_argument("--data", default="", help="data folder (empty: the program's own)")
    sl.add_argument("--module", required=True, help="the module whose flash commands are the markers")
    sl.add_argument("--rate", type=float, default=50_000, help="bytes a second through the link")
    sl.add_argument("--delay", type=float, default=0.05, help="one-way delay, seconds")
    sl.add_argument("--buffer", type=int, default=2_000_000, help="bytes the link buffers")
    sl.add_argument("--seconds", type=float, default=120.0, help="longest run, seconds")
    sl.add_argument("--stderr", default=os.devnull)
    sl.add_argument("--keep", default="", help="file for every frame's time and brightness")
    sl.add_argument("--label", default="slow link")
    a = parser.parse_args()
    if a.command == "av-sync":
        run_av_sync(a)
    else:
        run_slow_link(a)


if __name__ == "__main__":
    main()
