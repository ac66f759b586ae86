#!/usr/bin/env python3
"""Line-rate benchmark of the real console under a real X server.

A pseudo-terminal stands in for the controller: its slave is linked as COM4 in
a private port folder, the console is started under Xvfb, and xdotool presses
"Открыть" (and, per case, "Активировать" or "Просмотр") as an operator would.
The feeder writes report lines at the pace of a case; CPU time and wake-ups
(voluntary context switches: a thread that slept and was woken) are read from
/proc for the console's whole process (every thread), and for a minimal Qt
program that reads the same pseudo-terminal and shows nothing (the baseline),
in the same run. With --floor, also for the cheapest window that still shows
the reports (it reads once a frame and sets one label: the floor), and every
console's figure is given as a ratio to the floor's of the same round. Each
case runs several times, the programs taking turns; min/median/max.

Usage: linerate.py --console BIN [--console BIN ...] --baseline BIN [--floor BIN]
                   [--runs 3] [--seconds 5] [--flood-lines 1000000]
                   [--cases paced,paced10,viewoff,relay,watcher,broker,idle,flood,rates]
                   [--rates 100,1000,10000,50000,fast] [--display :NN] [--threads]
                   [--memory-minutes 5]
Several --console binaries (for example today's and an older build) are
measured side by side, run by run, so that a noisy machine loads them alike.
Runs as root: what the console has not yet read is looked up through a second
open of the slave, which its exclusive mode leaves to root only.
"""
import argparse
import collections
import fcntl
import os
import pty
import pwd
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

CAPTION = "DAZ-2O/3R/4E Dererero-2016"
# Click points in window coordinates, from the layout: group box origin plus
# the control's own position, a few pixels inside it.
PORT_BUTTON = (64, 88)        # SpeedButton1 in GroupBox1
RELAY_BOX = (154, 46)         # CheckBox6 "Активировать" in GroupBox8
VIEW_BOX = (100, 568)         # CheckBox3 "Просмотр" in GroupBox2
RELAY_PORT = 1000
WATCHERS = 50
PREVIEW_TICK_MS = 30


def report_sets(count):
    """Full report sets whose values move, so that read-outs really change."""
    sets = []
    for i in range(count):
        v = str(i % 2000 - 1000)
        lines = [f"{a}_POS={v}" for a in "XYZCE"]
        lines += [f"pos_set[{a}]={v}" for a in "XYZCE"]
        lines += [f"T[0]={i % 300}", f"T[1]={(i * 7) % 300}"]
        for a in "XYZ":
            lines += [f"{a}_MIN={i % 2}", f"{a}_MAX={(i + 1) % 2}"]
        lines += [f"{a}_pos={v}" for a in "XYZ"]
        sets.append(lines)
    return [(line + "\r").encode() for s in sets for line in s]


LINES = report_sets(50)
# The rate sweep: (case, lines a second, seconds between writes, lines a write).
# A paced row writes the lines owed at its rate every interval (several lines
# a write above 1,000 a second); the last row writes 10 lines a write with no
# pause, as fast as the line takes them.
RATES = [("100 lines/s", 100, 0.010, None), ("1,000 lines/s", 1_000, 0.001, None),
         ("10,000 lines/s", 10_000, 0.001, None), ("50,000 lines/s", 50_000, 0.001, None),
         ("as fast as the feeder goes", None, 0.0, 10)]


def task_stats(pid):
    """Per thread of the process: tid -> (name, CPU ns, voluntary context
    switches, times scheduled in). A voluntary switch is the thread going to
    sleep, so the next one is a wake-up; times scheduled in also count every
    preemption, which a loaded machine inflates."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                fields = f.read().split()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read().splitlines()
            name = next(l[5:].strip() for l in status if l.startswith("Name:"))
            if tid == str(pid):
                # Threads nobody named carry the program's name: tell the UI thread apart.
                name += " (main)"
            voluntary = next(int(l.split()[1]) for l in status
                             if l.startswith("voluntary_ctxt_switches:"))
            out[tid] = (name, int(fields[0]), voluntary, int(fields[2]))
        except (FileNotFoundError, ProcessLookupError, IndexError, StopIteration, ValueError):
            pass
    return out


class Usage:
    """What the process's threads did between two task_stats: CPU ns, wake-ups
    and times scheduled in, in all and a second, and per thread name
    (name -> [wake-ups a second, ms CPU a second]; threads of one name summed,
    the main thread's name marked "(main)").
    A thread that ended in between is not counted; one that began, from 0."""

    def __init__(self, before, after, seconds):
        self.cpu_ns = 0
        self.wakeups = 0
        self.scheduled = 0
        self.threads = {}
        for tid, (name, cpu, voluntary, runs) in after.items():
            _, cpu0, voluntary0, runs0 = before.get(tid, (name, 0, 0, 0))
            self.cpu_ns += cpu - cpu0
            self.wakeups += voluntary - voluntary0
            self.scheduled += runs - runs0
            t = self.threads.setdefault(name, [0.0, 0.0])
            t[0] += (voluntary - voluntary0) / seconds
            t[1] += (cpu - cpu0) / 1e6 / seconds
        self.seconds = seconds


def measure_usage(pid, work):
    """Runs work() and returns (what it returned, Usage of the process meanwhile)."""
    before = task_stats(pid)
    start = time.monotonic()
    value = work()
    after = task_stats(pid)
    return value, Usage(before, after, time.monotonic() - start)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Pty:
    def __init__(self, ports_dir):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.device = os.ttyname(slave)
        # The console refuses a device that another process holds open, as
        # this one would with the slave: only the master stays open.
        os.close(slave)
        os.makedirs(ports_dir, exist_ok=True)
        self.link = os.path.join(ports_dir, "COM4")
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(self.device, self.link)

    def queued(self):
        """Bytes written and not yet read by whoever holds the device."""
        fd = os.open(self.device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            buf = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
        finally:
            os.close(fd)
        return int.from_bytes(buf, sys.byteorder)

    def drain_echo(self):
        # Commands the console sends (none in these cases) must not fill the line.
        try:
            while os.read(self.master, 65536):
                pass
        except (BlockingIOError, OSError):
            pass

    def close(self):
        try:
            os.close(self.master)
        except OSError:
            pass


def write_all(fd, data, deadline):
    """Writes all of data; returns how many times the line was full and the
    writer had to wait for the reader."""
    view = memoryview(data)
    full = 0
    while view:
        if time.monotonic() > deadline:
            raise RuntimeError("the reader stopped taking bytes")
        try:
            n = os.write(fd, view)
            view = view[n:]
        except BlockingIOError:
            full += 1
            select.select([], [fd], [], 0.05)
    return full


def feed_paced(p, per_write, interval, seconds, marks=None, rate=None):
    """per_write lines every interval seconds; with rate (lines a second), at
    each interval the lines owed by then at that rate, so that a late write
    catches up and the rate holds however the feeder's sleeps overrun. Returns
    (lines written, seconds spent writing, writes that found the line full).
    With marks, appends (time written, bytes a watcher has by then) per
    write."""
    os.set_blocking(p.master, False)
    start = time.monotonic()
    written = 0
    relayed = 0
    full = 0
    k = 0
    deadline = start + seconds
    while True:
        due = start + k * interval
        if due >= deadline or time.monotonic() >= deadline:
            break
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        count = per_write
        if rate is not None:
            owed = min(int(rate * (time.monotonic() - start + interval)), int(rate * seconds))
            count = owed - written
        k += 1
        if count <= 0:
            continue
        chunk = b"".join(LINES[(written + i) % len(LINES)] for i in range(count))
        full += write_all(p.master, chunk, time.monotonic() + 10) > 0
        if marks is not None:
            relayed += len(chunk) + count  # the relay ends each line with CR LF
            marks.append((time.monotonic(), relayed))
        written += count
    return written, time.monotonic() - start, full


def latencies(marks, arrivals):
    """Milliseconds from each write to the moment the first watcher had it."""
    out = []
    i = 0
    for written_at, needed in marks:
        while i < len(arrivals) and arrivals[i][1] < needed:
            i += 1
        if i == len(arrivals):
            return []  # the watcher missed lines: no figure rather than a wrong one
        out.append(max(arrivals[i][0] - written_at, 0.0) * 1000)
    return out


def click(wid, point):
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(point[0]), str(point[1]),
                    "click", "1"], check=True, stdout=subprocess.DEVNULL)


def find_window(proc, caption, seconds=30.0):
    """The visible window of that caption that the process shows. Asked
    again and again rather than with --sync: one search can hang for good
    while windows of the program before are still being torn down."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{proc.args[0]} ended ({proc.returncode}) before showing its "
                               "window")
        try:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid),
                                  "--name", caption], capture_output=True, text=True, timeout=5)
            if out.stdout.split():
                return out.stdout.split()[0]
        except subprocess.TimeoutExpired:
            pass
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for the window {caption!r}")


def holds(pid, device):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == device:
                    return True
            except OSError:
                pass
    except FileNotFoundError:
        pass
    return False


def wait_for(what, predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise RuntimeError(f"timed out waiting for {what}")


class Watchers:
    """Relay watchers that read everything, on a thread of the benchmark."""

    def __init__(self, count):
        self.socks = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", RELAY_PORT), timeout=5)
            s.setblocking(False)
            self.socks.append(s)
        self.received = 0
        self.arrivals = []  # (time, bytes so far) of the first watcher's reads
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        first = self.socks[0]
        own = 0
        while not self.stop:
            ready, _, _ = select.select(self.socks, [], [], 0.1)
            now = time.monotonic()
            for s in ready:
                try:
                    n = len(s.recv(1 << 16))
                except (BlockingIOError, ConnectionError):
                    continue
                self.received += n
                if s is first and n:
                    own += n
                    self.arrivals.append((now, own))

    def close(self):
        self.stop = True
        self.thread.join()
        for s in self.socks:
            s.close()


class Program:
    """One program under test, with its own port folder and pseudo-terminal."""

    def __init__(self, kind, binary, display):
        self.kind = kind  # "console", "floor" or "baseline"
        self.binary = binary
        self.display = display
        self.home = tempfile.mkdtemp(prefix="linerate-")
        self.pty = Pty(os.path.join(self.home, "cnc-console", "ports"))
        self.proc = None
        self.wid = None
        self.watchers = None
        self.log = None  # the console's own output

    def start(self, view=True, relay=0, tick_ms=None, broker=None):
        """relay: how many relay watchers connect (0: the relay stays off)."""
        env = dict(os.environ, XDG_CONFIG_HOME=self.home, DISPLAY=self.display,
                   QT_QPA_PLATFORM="xcb")
        if self.kind == "baseline":
            tick = ["--tick", str(tick_ms)] if tick_ms else []
            self.proc = subprocess.Popen([self.binary] + tick + [self.pty.device], env=env,
                                         cwd=self.home)
            wait_for("the baseline to open the device", lambda: holds(self.proc.pid, self.pty.device))
            return
        if self.kind == "floor":
            self.proc = subprocess.Popen([self.binary, self.pty.device], env=env, cwd=self.home)
            find_window(self.proc, "linerate-floor")
            wait_for("the floor to open the device", lambda: holds(self.proc.pid, self.pty.device))
            time.sleep(0.5)
            return
        self.log = open(os.path.join(self.home, "console.log"), "wb")
        mqtt = ["--mqtt", broker, "--mqtt-name", "linerate"] if broker else []
        self.proc = subprocess.Popen([self.binary] + mqtt, env=env, cwd=self.home,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.wid = find_window(self.proc, CAPTION)
        except RuntimeError as e:
            with open(self.log.name, "rb") as f:
                said = f.read().decode(errors="replace")[-2000:]
            raise RuntimeError(f"{e}; it said:\n{said}") from None
        if broker:
            wait_for("the console to connect to the broker", self.connected)
        time.sleep(0.3)
        click(self.wid, PORT_BUTTON)
        wait_for("the console to open the port", lambda: holds(self.proc.pid, self.pty.device))
        if not view:
            click(self.wid, VIEW_BOX)
        if relay:
            click(self.wid, RELAY_BOX)
            time.sleep(0.3)
            self.watchers = Watchers(relay)
        time.sleep(0.5)

    def connected(self):
        with open(self.log.name, "rb") as f:
            return "подключено к".encode() in f.read()

    def stop(self):
        if self.log:
            self.log.close()
        if self.watchers:
            self.watchers.close()
            self.watchers = None
        if self.proc:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None

    def close(self):
        self.stop()
        self.pty.close()
        shutil.rmtree(self.home, ignore_errors=True)


class Paced(collections.namedtuple("Paced", "cpu wakeups rate scheduled threads full")):
    """One paced case: µs CPU a line, wake-ups a second, lines a second fed,
    times scheduled in a second (woken or preempted), per thread name
    [wake-ups a second, ms CPU a second], and writes a second that found the
    line full (the reader had left it unread for as long as it holds)."""

    @property
    def ms_a_second(self):
        return self.cpu * self.rate / 1000.0


def run_paced(prog, per_write, interval, seconds, view=True, relay=0, delays=None,
              broker=None, rate=None):
    """A Paced of the case; with relay, that many watchers, and the
    write-to-the-first-watcher delays go to `delays`; with broker (a URL), the
    console publishes to it. With rate, the lines owed at that rate every
    interval; else per_write lines every interval. An interval of 0 writes as
    fast as the line takes the bytes."""
    prog.start(view=view, relay=relay, broker=broker)
    try:
        marks = [] if relay else None
        fed = []

        def work():
            fed.extend(feed_paced(prog.pty, per_write, interval, seconds, marks, rate))
            wait_for("the reader to take every byte", lambda: prog.pty.queued() == 0)
            time.sleep(0.1)

        _, use = measure_usage(prog.proc.pid, work)
        lines, feeding, full = fed
        prog.pty.drain_echo()
        if relay and delays is not None:
            delays.extend(latencies(marks, list(prog.watchers.arrivals)))
        return Paced(use.cpu_ns / 1000.0 / lines, use.wakeups / use.seconds, lines / feeding,
                     use.scheduled / use.seconds, use.threads, full / feeding)
    finally:
        prog.stop()


class Mosquitto:
    """A local mosquitto on a free port of 127.0.0.1, for the broker case."""

    def __init__(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.dir = tempfile.mkdtemp(prefix="linerate-broker-")
        conf = os.path.join(self.dir, "mosquitto.conf")
        with open(conf, "w") as f:
            # As ourselves: as root it would drop to a user who cannot read here.
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                    f"user {pwd.getpwuid(os.getuid()).pw_name}\n")
        binary = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        self.proc = subprocess.Popen([binary, "-c", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for("mosquitto to listen", self.accepts)
        self.url = f"mqtt://127.0.0.1:{self.port}"

    def accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.2).close()
            return True
        except OSError:
            return False

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


Idle = collections.namedtuple("Idle", "wakeups ms threads")  # a second each


def run_idle(prog, seconds):
    # The baseline runs the preview's 30 ms tick alone: the floor of this case.
    prog.start(tick_ms=PREVIEW_TICK_MS)
    try:
        _, use = measure_usage(prog.proc.pid, lambda: time.sleep(seconds))
        return Idle(use.wakeups / use.seconds, use.cpu_ns / 1e6 / use.seconds, use.threads)
    finally:
        prog.stop()


def run_memory(prog, minutes):
    """RSS in MiB at the start and after each minute of lines at 1000 a second."""
    prog.start()
    try:
        samples = [rss_kib(prog.proc.pid) / 1024]
        for _ in range(minutes):
            feed_paced(prog.pty, 1, 0.001, 60.0)
            samples.append(rss_kib(prog.proc.pid) / 1024)
        return samples
    finally:
        prog.stop()


def run_flood(prog, lines):
    data = b"".join(LINES[i % len(LINES)] for i in range(lines))
    if prog.kind == "raw":
        reader = subprocess.Popen([prog.binary, "--raw", str(lines), prog.pty.device],
                                  stdout=subprocess.DEVNULL)
        wait_for("the raw reader to open the device", lambda: holds(reader.pid, prog.pty.device))
        os.set_blocking(prog.pty.master, False)
        start = time.monotonic()
        write_all(prog.pty.master, data, start + 120)
        reader.wait(120)
        return lines / (time.monotonic() - start)
    prog.start()
    try:
        os.set_blocking(prog.pty.master, False)
        start = time.monotonic()
        write_all(prog.pty.master, data, start + 120)
        wait_for("the console to take the flood", lambda: prog.pty.queued() == 0, 120)
        return lines / (time.monotonic() - start)
    finally:
        prog.stop()


def summary(values, fmt):
    return "/".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def in_private_netns():
    """Re-runs this script in a network namespace of its own (the relay's port
    lies below 1024 and may be taken) where the machine allows it."""
    if os.environ.get("LINERATE_NETNS") or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return
    env = dict(os.environ, LINERATE_NETNS="1")
    cmd = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
           sys.executable] + sys.argv
    os.execvpe("unshare", cmd, env)


def start_xvfb(display=None):
    """Xvfb on `display` (":NN"), or on the first free one."""
    r, w = os.pipe()
    where = [display] if display else []
    xvfb = subprocess.Popen(["Xvfb"] + where + ["-displayfd", str(w), "-screen", "0",
                             "1400x900x24", "-nolisten", "tcp"], pass_fds=(w,),
                            stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        part = os.read(r, 16)
        if not part:
            raise RuntimeError("Xvfb did not start")
        number += part
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--console", action="append", required=True, metavar="LABEL=BIN",
                    help="a console binary, optionally labelled (today=build/app/cnc-console)")
    ap.add_argument("--baseline", required=True)
    ap.add_argument("--floor", help="the floor window (linerate-floor)")
    ap.add_argument("--display", help="the Xvfb display to use (:NN); else the first free")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--flood-lines", type=int, default=1_000_000)
    ap.add_argument("--cases",
                    default="paced,paced10,viewoff,relay,watcher,broker,idle,flood,rates",
                    help="comma-separated; 'memory' (left out by default) runs the "
                    "console at the line rate for --memory-minutes and samples its RSS")
    ap.add_argument("--memory-minutes", type=int, default=5)
    ap.add_argument("--rates", metavar="LIST",
                    help="the sweep's rows to run, as lines a second and 'fast' for as fast "
                    "as the feeder goes (10000,50000); all unless given")
    ap.add_argument("--threads", action="store_true",
                    help="also print each case's wake-ups and CPU a second per thread name")
    args = ap.parse_args()
    in_private_netns()

    consoles = []
    for c in args.console:
        label, _, binary = c.rpartition("=")
        consoles.append((label or binary, os.path.abspath(binary)))
    baseline = os.path.abspath(args.baseline)
    cases = args.cases.split(",")
    sweep = RATES
    if args.rates:
        wanted = args.rates.replace("_", "").split(",")
        sweep = [r for r in RATES if (str(r[1]) if r[1] else "fast") in wanted]
        if len(sweep) != len(set(wanted)):
            ap.error(f"--rates: each of {args.rates} is one of "
                     + ",".join(str(r[1]) if r[1] else "fast" for r in RATES))
    xvfb, display = start_xvfb(args.display)
    os.environ["DISPLAY"] = display  # for xdotool
    results = {}  # (case, label) -> [values], one a round
    delays = {}  # (case, label) -> ms from write to the first watcher, all runs
    order = []  # the cases as they were measured

    def measure(case, label, kind, binary, fn):
        prog = Program(kind, binary, display)
        try:
            results.setdefault((case, label), []).append(fn(prog))
            if case not in order:
                order.append(case)
        finally:
            prog.close()

    broker = Mosquitto() if "broker" in cases else None
    try:
        programs = [("baseline", "baseline", baseline)]
        if args.floor:
            programs.append(("floor", "floor", os.path.abspath(args.floor)))
        programs += [(l, "console", b) for l, b in consoles]
        s = args.seconds
        for run in range(args.runs):
            for label, kind, binary in programs:
                if "paced" in cases:
                    measure("paced", label, kind, binary, lambda p: run_paced(p, 1, 0.001, s))
                if "paced10" in cases:
                    measure("paced10", label, kind, binary, lambda p: run_paced(p, 10, 0.010, s))
                if kind == "console" and "viewoff" in cases:
                    measure("viewoff", label, kind, binary,
                            lambda p: run_paced(p, 1, 0.001, s, view=False))
                for case, watchers in (("relay", WATCHERS), ("watcher", 1)):
                    if kind == "console" and case in cases:
                        d = delays.setdefault((case, label), [])
                        measure(case, label, kind, binary,
                                lambda p: run_paced(p, 1, 0.001, s, relay=watchers, delays=d))
                if kind == "console" and "broker" in cases:
                    measure("broker", label, kind, binary,
                            lambda p: run_paced(p, 1, 0.001, s, broker=broker.url))
                if "rates" in cases:
                    for case, rate, interval, per_write in sweep:
                        measure(case, label, kind, binary,
                                lambda p: run_paced(p, per_write, interval, s, rate=rate))
                if "idle" in cases:
                    measure("idle", label, kind, binary, lambda p: run_idle(p, s))
                if kind == "console" and "memory" in cases:
                    measure("memory", label, kind, binary,
                            lambda p: run_memory(p, args.memory_minutes))
                # The floor reads once a frame by design: a flood is not its case.
                if "flood" in cases and kind != "floor":
                    fk = "raw" if kind == "baseline" else kind
                    measure("flood", label, fk, binary, lambda p: run_flood(p, args.flood_lines))
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
        if broker:
            broker.close()

    labels = ["baseline"] + (["floor"] if args.floor else []) + [l for l, _ in consoles]
    print(f"Line-rate benchmark: {args.runs} runs, {s:g} s a case, min/median/max")
    print()
    print("| case | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 1) + "|")

    def line(title, cells):
        print(f"| {title} | " + " | ".join(cells) + " |")

    def row(title, case, fmt, pick=lambda v: v):
        cells = []
        for label in labels:
            values = results.get((case, label))
            cells.append(summary([pick(v) for v in values], fmt) if values else "-")
        line(title, cells)

    def ratio_row(title, case, reference, pick=lambda v: v):
        """Each program's figure over the reference's of the same round."""
        ref = results.get((case, reference))
        if not ref:
            return
        cells = []
        for label in labels:
            values = results.get((case, label))
            cells.append(summary([pick(v) / pick(r) for v, r in zip(values, ref)], "{:.2f}")
                         if values and label != reference else "-")
        line(title, cells)

    def floor_ratio_row(title, case):
        """Each program's CPU a line in the case over the floor's paced line of
        the same round."""
        ref = results.get(("paced", "floor"))
        if not ref:
            return
        cells = []
        for label in labels:
            values = results.get((case, label))
            cells.append(summary([v.cpu / r.cpu for v, r in zip(values, ref)], "{:.2f}")
                         if values else "-")
        line(title, cells)

    def extra_row(title, case, over, per=1, fmt="{:+.2f}"):
        """µs a line the case costs over another case of the same program and
        round, divided by `per`; "-" where the program has not both."""
        cells = []
        for label in labels:
            a, b = results.get((case, label)), results.get((over, label))
            cells.append(summary([(x.cpu - y.cpu) / per for x, y in zip(a, b)], fmt)
                         if a and b else "-")
        line(title, cells)

    def delay_row(title, case):
        cells = []
        for label in labels:
            d = sorted(delays.get((case, label), []))
            cells.append("{:.1f}/{:.1f}/{:.1f}".format(
                d[len(d) // 2], d[min(len(d) - 1, len(d) * 99 // 100)], d[-1]) if d else "-")
        line(title, cells)

    cpu = lambda v: v.cpu  # noqa: E731
    wakeups = lambda v: v.wakeups  # noqa: E731
    previous = consoles[1][0] if len(consoles) > 1 else None
    if "paced" in cases:
        row("1 line a write, 1 ms apart: µs CPU a line", "paced", "{:.1f}", cpu)
        ratio_row("1 line a write: ratio to the floor", "paced", "floor", cpu)
        if previous:
            ratio_row(f"1 line a write: ratio to {previous}", "paced", previous, cpu)
        row("1 line a write: wake-ups a second", "paced", "{:.0f}", wakeups)
        row("1 line a write: times scheduled in a second (woken or preempted)", "paced",
            "{:.0f}", lambda v: v.scheduled)
    if "paced10" in cases:
        row("10 lines a write, 10 ms apart: µs CPU a line", "paced10", "{:.1f}", cpu)
        ratio_row("10 lines a write: ratio to the floor", "paced10", "floor", cpu)
        if previous:
            ratio_row(f"10 lines a write: ratio to {previous}", "paced10", previous, cpu)
    if "viewoff" in cases:
        row("1 line a write, view off: µs CPU a line", "viewoff", "{:.1f}", cpu)
    if "relay" in cases:
        row(f"1 line a write, {WATCHERS} watchers: µs CPU a line", "relay", "{:.1f}", cpu)
        if previous:
            ratio_row(f"{WATCHERS} watchers: ratio to {previous}", "relay", previous, cpu)
        extra_row("relay: extra µs a line per watcher", "relay", "paced", WATCHERS)
        extra_row(f"relay: extra µs a line per further watcher (over 1 watcher, / "
                  f"{WATCHERS - 1})", "relay", "watcher", WATCHERS - 1)
        floor_ratio_row("relay: CPU a line, ratio to the floor's paced", "relay")
        delay_row("relay: ms from write to watcher, median/p99/max", "relay")
        row("relay: wake-ups a second", "relay", "{:.0f}", wakeups)
    if "watcher" in cases:
        row("1 line a write, 1 watcher: µs CPU a line", "watcher", "{:.1f}", cpu)
        if previous:
            ratio_row(f"1 watcher: ratio to {previous}", "watcher", previous, cpu)
        extra_row("first watcher: extra µs a line over the same round's paced", "watcher",
                  "paced")
        floor_ratio_row("first watcher: CPU a line, ratio to the floor's paced", "watcher")
        delay_row("first watcher: ms from write to watcher, median/p99/max", "watcher")
        row("first watcher: wake-ups a second", "watcher", "{:.0f}", wakeups)
    if "broker" in cases:
        row("1 line a write, broker connected: µs CPU a line", "broker", "{:.1f}", cpu)
        if previous:
            ratio_row(f"broker: ratio to {previous}", "broker", previous, cpu)
        extra_row("broker: extra µs a line over the same round's paced", "broker", "paced",
                  fmt="{:+.1f}")
        floor_ratio_row("broker: CPU a line, ratio to the floor's paced", "broker")
        row("broker: wake-ups a second", "broker", "{:.0f}", wakeups)
    if "rates" in cases:
        ms_a_second = lambda v: v.ms_a_second  # noqa: E731
        for case, _, _, _ in sweep:
            row(f"{case}: lines a second fed", case, "{:.0f}", lambda v: v.rate)
            row(f"{case}: writes a second that found the line full", case, "{:.1f}",
                lambda v: v.full)
            row(f"{case}: ms CPU a second", case, "{:.1f}", ms_a_second)
            ratio_row(f"{case}: CPU a second, ratio to the floor", case, "floor", ms_a_second)
            if previous:
                ratio_row(f"{case}: CPU a second, ratio to {previous}", case, previous,
                          ms_a_second)
            row(f"{case}: wake-ups a second", case, "{:.0f}", wakeups)
    if "idle" in cases:
        row("idle (baseline: a 30 ms timer alone): wake-ups a second", "idle", "{:.1f}",
            lambda v: v.wakeups)
        row("idle (baseline: a 30 ms timer alone): ms CPU a second", "idle", "{:.2f}",
            lambda v: v.ms)
    if "flood" in cases:
        row("flood: lines a second (baseline: raw read)", "flood", "{:,.0f}")
        cells = []
        raw = results.get(("flood", "baseline"))
        for label in labels:
            values = results.get(("flood", label))
            cells.append(summary([v / r for v, r in zip(values, raw)], "{:.3f}")
                         if values and raw else "-")
        print("| flood: share of the raw read | " + " | ".join(cells) + " |")
    if "memory" in cases:
        for minute in sorted({0, 1, args.memory_minutes}):
            title = "at the start" if minute == 0 else f"after {minute} min"
            row(f"memory at 1000 lines/s, {title}: MiB", "memory", "{:.1f}",
                lambda v, m=minute: v[min(m, len(v) - 1)])
    if args.threads:
        print_threads(order, labels, results)


def print_threads(order, labels, results):
    """A case's threads by name, each program's median over the runs of its
    wake-ups a second and ms CPU a second (a thread missing from a run counts
    0 there), the busiest waker first."""
    print()
    print("Per thread: wake-ups a second / ms CPU a second, median of the runs")
    print()
    print("| case | thread | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 2) + "|")
    for case in order:
        per = {}  # label -> {name: (wake-ups, ms)}
        for label in labels:
            runs = [v.threads for v in results.get((case, label), []) if hasattr(v, "threads")]
            names = {n for t in runs for n in t}
            per[label] = {n: (statistics.median(t.get(n, (0, 0))[0] for t in runs),
                              statistics.median(t.get(n, (0, 0))[1] for t in runs))
                          for n in names}
        names = sorted({n for d in per.values() for n in d},
                       key=lambda n: -max(d.get(n, (0, 0))[0] for d in per.values()))
        for name in names:
            cells = ["{:.0f} / {:.1f}".format(*per[l][name]) if name in per[l] else "-"
                     for l in labels]
            print(f"| {case} | {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
