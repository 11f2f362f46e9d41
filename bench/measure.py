#!/usr/bin/env python3
"""Measures the built program as a process: idle CPU, end-to-end update rate and CPU per update
beside the reference viewers, memory over a stream, the same stream of a 1920x1080 desktop at 1:1
and in the overview, key latency, the encodings (bytes, rate and CPU per full update of a
text-heavy and a photo-like desktop, and the time to a changed screen over a slow link); the
overview of a 1920x1080 stream by encoding, idle in that overview and panned, memory over a long
ZRLE stream whose view changes every second, ZRLE beside TigerVNC at the screen's size; and runs
the drawing and decoding benchmarks. Prints one line per figure and writes them all to
BUILD/bench/results.json.

    bench/measure.py [--build DIR] [--tavrel BINARY] [--idle-seconds 30] [--stream-seconds 8]
                     [--keys 1000] [--encodings-seconds 5] [--changes 5] [--memory-minutes 10]
                     [--parts LIST] [--results FILE]

--tavrel measures another build of the program (an older one, say) with this build's server and
tools; the drawing and decoding benchmarks are always this build's. --parts runs only some of
drawing, idle, stream, whole-desktop, latency, encodings, decoding, overview, idle-views, memory,
headline (comma-separated; all by default).

Every server is vnc_test_server (libvncserver) on 127.0.0.1; windows open on private Xvfb
displays. CPU seconds are the process's user + system time from /proc/<pid>/stat. The encodings
go through link_relay, which counts the bytes and for the slow link limits and delays them.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Server:
    """vnc_test_server with its UPDATES lines read in the background; with `scene`, the text or
    photo picture; with `commands`, its standard input takes "change" and "count"."""

    def __init__(self, build, width=320, height=200, animate=False, scene=None, commands=False,
                 log_requests=False):
        options = ["--width", str(width), "--height", str(height), "--count-updates"]
        if animate:
            options.append("--animate")
        if scene:
            options += ["--scene", scene]
        if commands:
            options.append("--commands")
        if log_requests:
            options.append("--log-requests")
        self.process = subprocess.Popen([f"{build}/tests/support/peers/vnc_test_server"] + options,
                                        stdout=subprocess.PIPE, text=True,
                                        stdin=subprocess.PIPE if commands else None)
        self.lines = []
        self.port = int(self.process.stdout.readline().split()[1])
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def updates(self):
        """(updates sent, server clock in seconds) of the latest UPDATES line, or (0, 0)."""
        for line in reversed(self.lines):
            if line.startswith("UPDATES "):
                _, count, ns = line.split()
                return int(count), int(ns) / 1e9
        return 0, 0.0

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.02)
        return False

    def connected(self):
        return "CLIENT CONNECTED" in self.lines

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def updates_now(self):
        """(updates sent, server clock in seconds) from an UPDATES line printed after this call."""
        asked = time.monotonic_ns()
        self.command("count")
        found = []

        def fresh():
            for line in reversed(self.lines):
                if line.startswith("UPDATES ") and int(line.split()[2]) >= asked:
                    found.append(line)
                    return True
            return False
        if not self.wait_for(fresh, 5):
            return self.updates()
        _, count, ns = found[0].split()
        return int(count), int(ns) / 1e9

    def close(self):
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        stop(self.process)


class LinkRelay:
    """link_relay between a viewer and `server_port`: counts the bytes, and with `rate` (bytes a
    second) and `delay_ms` (each way) acts as a slow link."""

    def __init__(self, build, server_port, rate=None, delay_ms=None, record=None):
        options = []
        if rate:
            options += ["--rate", str(rate)]
        if delay_ms:
            options += ["--delay-ms", str(delay_ms)]
        if record:
            options += ["--record", record]
        self.process = subprocess.Popen([f"{build}/bench/link_relay", str(server_port)] + options,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def from_server(self):
        """The bytes the server has sent through the relay so far."""
        self.process.stdin.write("count\n")
        self.process.stdin.flush()
        return int(self.process.stdout.readline().split()[1])

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        stop(self.process)


class Xvfb:
    """A private X display that picks its own free number."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ":" + numbers.readline().strip()

    def close(self):
        stop(self.process)


# Keys by their xdotool names, with what an xterm sends for each (the headless program reads its
# standard input as a terminal's).
KEYS = {"F8": "\x1b[19~", "s": "s", "Left": "\x1b[D", "Right": "\x1b[C", "Up": "\x1b[A", "Down": "\x1b[B"}


class Tavrel:
    """The built program: headless with its keys on a pipe that stays open, or in a window on
    `display` with its keys typed by xdotool."""

    binary = None  # the program measured; main() sets it

    def __init__(self, build, frontend, display=None, arguments=()):
        self.env = dict(os.environ)
        if display:
            self.env["DISPLAY"] = display
        self.frontend = frontend
        self.window = None
        self.process = subprocess.Popen([Tavrel.binary, f"--{frontend}", *arguments], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=self.env)
        self.pid = self.process.pid

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def type(self, text):
        if self.frontend != "window":
            self.process.stdin.write(text.encode())
            self.process.stdin.flush()
            return
        if not self.focus_window():
            return
        for i, part in enumerate(text.split("\n")):
            if i > 0:
                self.xdotool("key", "Return")
            if part:
                self.xdotool("type", "--delay", "10", part)

    def press(self, *keys):
        """Presses named keys (KEYS) one after another: as the terminal sends them on the pipe, or
        by xdotool in the window."""
        if self.frontend != "window":
            self.type("".join(KEYS[key] for key in keys))
            return
        if self.focus_window():
            self.xdotool("key", "--delay", "30", *keys)

    def focus_window(self):
        """Finds the program's window once and gives it the focus (without a window manager nothing
        does, and xdotool types to the focus); False when there is no window."""
        if self.window is None:
            found = self.xdotool("search", "--sync", "--pid", str(self.pid)).split()
            if not found:
                return False
            self.window = found[-1]
        self.xdotool("windowfocus", "--sync", self.window)
        return True

    def connect(self, server, port=None):
        """Types the address of `server`, or of `port` (a relay before it)."""
        self.type(f"127.0.0.1\n{port or server.port}\n")
        return server.wait_for(server.connected, 10)

    def choose_mode(self, server, key):
        """Presses the mode key until the first update has gone out: a key typed while the
        opening is still going on is taken by the security wait, as the program should."""
        time.sleep(0.3)
        for _ in range(30):
            self.type(key)
            if server.wait_for(lambda: server.updates()[0] > 0, 0.5):
                return True
        return False

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        stop(self.process)


class Reference:
    """A reference viewer under X."""

    def __init__(self, command, display):
        env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=env)
        self.pid = self.process.pid

    def close(self):
        stop(self.process)


def server_ceiling(build, port, seconds=3, in_flight=1, encoding="raw"):
    """null_viewer's updates/s against the server at `port`, or None."""
    out = subprocess.run([f"{build}/bench/null_viewer", str(port), str(seconds), str(in_flight), encoding],
                         capture_output=True, text=True).stdout.split()
    values = dict(field.split("=") for field in out[2:])
    return float(values["updates_per_s"]) if "updates_per_s" in values else None


def mode_key(width):
    return "2" if width >= 640 else "1"


def report(results, key, value, line):
    results[key] = value
    print(line, flush=True)


# --- the drawing benchmark ------------------------------------------------------------------------

def report_idle_cpu(results, viewers, names, seconds, where, width):
    """Each viewer's CPU over the next `seconds`, as a share of one core (all side by side)."""
    before = [cpu_seconds(v.pid) for v in viewers]
    time.sleep(seconds)
    after = [cpu_seconds(v.pid) for v in viewers]
    for name, b, a in zip(names, before, after):
        used = a - b
        report(results, f"idle {where}{name}", {"cpu_s": used, "seconds": seconds,
                                                "percent_of_core": 100 * used / seconds},
               f"idle CPU, {where}{name:{width}}: {100 * used / seconds:5.2f}% of one core "
               f"({used:.2f} CPU-s over {seconds} s)")


def drawing_benchmark(build, results):
    output = subprocess.run([f"{build}/bench/framebuffer_update_bench", "--benchmark_format=json"],
                            capture_output=True, text=True, check=True).stdout
    for run in json.loads(output)["benchmarks"]:
        name = run["name"]
        if name.startswith("BM_FullScreenRaw") or name.startswith("BM_Memcpy"):
            what = "handle_framebuffer_update" if "FullScreen" in name else "memcpy"
            mode = name.split("/")[1]
            report(results, f"drawing {what} {mode}",
                   {"ns_per_pixel": run["time_per_pixel"] * 1e9,
                    "mb_per_s": run["bytes_per_second"] / 1e6,
                    "peak_buffered": run.get("peak_buffered")},
                   f"drawing {mode:11} {what:25}: {run['time_per_pixel'] * 1e9:7.3f} ns/pixel, "
                   f"{run['bytes_per_second'] / 1e6:8.0f} MB/s"
                   + (f", receive buffer at most {run['peak_buffered']:.0f} bytes"
                      if "peak_buffered" in run else ""))
        elif name.startswith("BM_LargeDesktopRaw"):
            case = name.split("/")[1]
            ms = run["real_time"] if run["time_unit"] == "ms" else run["real_time"] / 1e6
            report(results, f"drawing large desktop {case}",
                   {"ms_per_update": ms, "ns_per_pixel": run["time_per_pixel"] * 1e9},
                   f"drawing a whole {case:29}: {ms:6.2f} ms per update, "
                   f"{run['time_per_pixel'] * 1e9:6.2f} ns/pixel")
        elif name.startswith("BM_SmallRectangles"):
            quiet = name.split("quiet_ms:")[1].split("/")[0]
            where = "off the screen" if "off_screen:1" in name else "on the screen"
            report(results, f"small rectangles quiet {quiet} ms {where}",
                   {"us_per_rectangle": run["time_per_rectangle"] * 1e6,
                    "idle_waits": run["idle_waits"]},
                   f"1000 small rectangles {where}, all received, {quiet:>2} ms quiet before: "
                   f"{run['time_per_rectangle'] * 1e6:.2f} us per rectangle, "
                   f"{run['idle_waits']:.1f} waits per update")


# --- idle -------------------------------------------------------------------------------------------

def idle(build, seconds, results, display):
    """Four viewers side by side over the same seconds: connected to a screen that does not
    change (headless and window), in the mode menu, at the address prompt."""
    servers, viewers, names = [], [], []
    try:
        for name, frontend, stage in [("connected, headless", "headless", "connected"),
                                      ("connected, window", "window", "connected"),
                                      ("mode menu, headless", "headless", "menu"),
                                      ("address prompt, headless", "headless", "prompt")]:
            if frontend == "window" and (display is None or not shutil.which("xdotool")):
                continue
            viewer = Tavrel(build, frontend, display if frontend == "window" else None)
            viewers.append(viewer)
            names.append(name)
            if stage == "prompt":
                continue
            server = Server(build)
            servers.append(server)
            if not viewer.connect(server) or (stage == "connected" and not viewer.choose_mode(server, "1")):
                print(f"idle {name}: the viewer did not get there", file=sys.stderr)
        time.sleep(2)  # past the quiet time and the first presents
        report_idle_cpu(results, viewers, names, seconds, "", 25)
    finally:
        for viewer in viewers:
            viewer.close()
        for server in servers:
            server.close()


# --- end to end ---------------------------------------------------------------------------------------

def stream(build, width, height, label, start_viewer, seconds, memory=False, scene=None, warm_up=200):
    """Updates per second and CPU-s per 1000 updates of one viewer against vnc_test_server
    --animate (--scene `scene`, when given), after a warm-up of `warm_up` updates; with `memory`,
    VmHWM along the way."""
    server = Server(build, width, height, animate=True, scene=scene)
    viewer = None
    try:
        viewer = start_viewer(server)
        if viewer is None or not server.wait_for(lambda: server.updates()[0] >= warm_up, 30):
            print(f"stream {label} {width}x{height}: no stream", file=sys.stderr)
            return None
        count0, clock0 = server.updates()
        started = time.monotonic()
        cpu0, server_cpu0 = cpu_seconds(viewer.pid), cpu_seconds(server.process.pid)
        peaks = []
        if memory:
            peaks.append((count0, status_kib(viewer.pid, "VmHWM")))
            server.wait_for(lambda: server.updates()[0] >= count0 + min(1000, 5 * warm_up), seconds)
            peaks.append((server.updates()[0], status_kib(viewer.pid, "VmHWM")))
        time.sleep(max(0.0, seconds - (time.monotonic() - started)))
        count1, clock1 = server.updates()
        cpu1, server_cpu1 = cpu_seconds(viewer.pid), cpu_seconds(server.process.pid)
        if memory:
            peaks.append((count1, status_kib(viewer.pid, "VmHWM")))
        updates = count1 - count0
        result = {"updates_per_s": updates / (clock1 - clock0),
                  "cpu_s_per_1000": (cpu1 - cpu0) / updates * 1000,
                  "server_cpu_s_per_1000": (server_cpu1 - server_cpu0) / updates * 1000,
                  "updates": updates}
        if memory:
            result["vm_hwm_kib"] = peaks
        return result
    finally:
        if viewer is not None:
            viewer.close()
        server.close()


def end_to_end(build, seconds, results, display):
    def tavrel(frontend):
        def start(server):
            viewer = Tavrel(build, frontend, display if frontend == "window" else None)
            if viewer.connect(server) and viewer.choose_mode(server, mode_key(server_width[0])):
                return viewer
            viewer.close()
            return None
        return start

    def reference(command):
        def start(server):
            return Reference(command(server.port), display)
        return start

    viewers = [("headless", tavrel("headless"))]
    if display:
        if shutil.which("xdotool"):
            viewers.append(("window", tavrel("window")))
        else:
            print("xdotool missing: no window figures", file=sys.stderr)
        if shutil.which("xtightvncviewer"):
            viewers.append(("xtightvncviewer", reference(
                lambda port: ["xtightvncviewer", "-encodings", "raw", "-bgr233", f"127.0.0.1::{port}"])))
        if shutil.which("vncviewer"):
            viewers.append(("tigervnc", reference(
                lambda port: ["vncviewer", "-PreferredEncoding=raw", "-AutoSelect=0", "-FullColor=0",
                              "-LowColorLevel=2", "-RemoteResize=0", "-ReconnectOnError=0",
                              "-AlertOnFatalError=0", f"127.0.0.1::{port}"])))
    server_width = [0]
    for width, height in [(320, 200), (640, 480)]:
        server_width[0] = width
        size = f"{width}x{height}"
        ceiling = None
        server = Server(build, width, height, animate=True)
        try:
            for in_flight in (1, 2):
                rate = server_ceiling(build, server.port, in_flight=in_flight)
                if rate:
                    report(results, f"server ceiling {size} in flight {in_flight}", rate,
                           f"server ceiling {size}, {in_flight} request(s) in flight: {rate:6.0f} updates/s")
        finally:
            server.close()
        measured = {}
        for label, start in viewers:
            result = stream(build, width, height, label, start, seconds,
                            memory=(label == "headless" and width == 640))
            if result is None:
                continue
            measured[label] = result
            results[f"stream {label} {size}"] = result
            print(f"stream {size} {label:16}: {result['updates_per_s']:6.0f} updates/s, "
                  f"{result['cpu_s_per_1000']:.3f} CPU-s per 1000 updates "
                  f"(server {result['server_cpu_s_per_1000']:.3f})", flush=True)
            if "vm_hwm_kib" in result:
                (n0, k0), (n1, k1), (n2, k2) = result["vm_hwm_kib"]
                report(results, "peak RSS over a 640x480 stream", result["vm_hwm_kib"],
                       f"peak RSS headless 640x480: {k0} KiB after {n0} updates, {k1} KiB after "
                       f"{n1}, {k2} KiB after {n2}")
        base = measured.get("headless")
        if base and "window" in measured:
            ratio = measured["window"]["cpu_s_per_1000"] / base["cpu_s_per_1000"]
            report(results, f"window/headless CPU {size}", ratio,
                   f"window / headless CPU per update {size}: {ratio:.2f}x")
        for reference_name in ("xtightvncviewer", "tigervnc"):
            if base and reference_name in measured:
                other = measured[reference_name]
                rate = base["updates_per_s"] / other["updates_per_s"]
                cpu = base["cpu_s_per_1000"] / other["cpu_s_per_1000"]
                report(results, f"headless vs {reference_name} {size}", {"rate": rate, "cpu": cpu},
                       f"headless vs {reference_name} {size}: {rate:.2f}x the update rate, "
                       f"{cpu:.2f}x the CPU per update")


# --- the whole desktop ---------------------------------------------------------------------------------

F8_THEN_S = "\x1b[19~s"  # xterm's F8, then s: the overview


def whole_desktop(build, seconds, results):
    """A 1920x1080 desktop whose every pixel changes for every update, headless in each mode: at
    1:1 the client asks for its view alone (the screen's size), in the overview for the whole
    desktop, every update averaged into the screen's cells."""
    width, height = 1920, 1080
    server = Server(build, width, height, animate=True)
    try:
        rate = server_ceiling(build, server.port)
        if rate:
            report(results, "server ceiling 1920x1080", rate,
                   f"server ceiling 1920x1080, whole desktop: {rate:6.0f} updates/s")
    finally:
        server.close()

    def start(key, overview):
        def started(server):
            viewer = Tavrel(build, "headless")
            if not (viewer.connect(server) and viewer.choose_mode(server, key)):
                viewer.close()
                return None
            if overview:
                viewer.type(F8_THEN_S)
            return viewer
        return started

    for key, mode in [("1", "320x200"), ("2", "640x480"), ("3", "80x50 text")]:
        measured = {}
        for view in ("1:1", "overview"):
            result = stream(build, width, height, f"{mode} {view}", start(key, view == "overview"), seconds)
            if result is None:
                continue
            measured[view] = result
            report(results, f"whole desktop {mode} {view}", result,
                   f"1920x1080 stream, {mode:10} {view:8}: {result['updates_per_s']:6.0f} updates/s, "
                   f"{result['cpu_s_per_1000']:.3f} CPU-s per 1000 updates "
                   f"(server {result['server_cpu_s_per_1000']:.3f})")


# --- encodings ----------------------------------------------------------------------------------------

ENCODINGS_DESKTOP = (1024, 768)
TIGERVNC_ENCODING = {"raw": "Raw", "zrle": "ZRLE", "hextile": "Hextile"}


def encodings_stream(build, scene, start_viewer, seconds, record=None):
    """Updates per second, CPU-s per update of the viewer and the server, and bytes from the server
    per update, of one viewer against vnc_test_server --animate --scene SCENE at 1024x768 through a
    counting relay (which keeps the start of what the server sent in `record`, when given), after
    30 updates of warm-up."""
    server = Server(build, *ENCODINGS_DESKTOP, animate=True, scene=scene, commands=True)
    relay = LinkRelay(build, server.port, record=record)
    viewer = None
    try:
        viewer = start_viewer(server, relay)
        if viewer is None:
            return None
        start = server.updates()[0]
        if not server.wait_for(lambda: server.updates()[0] >= start + 30, 30):
            return None
        bytes0, (count0, clock0) = relay.from_server(), server.updates_now()
        cpu0, server_cpu0 = cpu_seconds(viewer.pid), cpu_seconds(server.process.pid)
        time.sleep(seconds)
        bytes1, (count1, clock1) = relay.from_server(), server.updates_now()
        cpu1, server_cpu1 = cpu_seconds(viewer.pid), cpu_seconds(server.process.pid)
        updates = count1 - count0
        if updates <= 0:
            return None
        return {"updates_per_s": updates / (clock1 - clock0),
                "cpu_ms_per_update": (cpu1 - cpu0) / updates * 1000,
                "server_cpu_ms_per_update": (server_cpu1 - server_cpu0) / updates * 1000,
                "bytes_per_update": (bytes1 - bytes0) / updates,
                "updates": updates}
    finally:
        if viewer is not None:
            viewer.close()
        relay.close()
        server.close()


def encodings(build, seconds, changes, results, display):
    """Raw against ZRLE and Hextile on a text-heavy and a photo-like 1024x768 desktop that changes in
    full for every update: Tavrel headless in its overview (mode 2, the whole desktop asked for),
    beside TigerVNC's viewer with the same encoding at 8 bits; then the time from a full-screen
    change to its last pixel drawn over a link of 1 MB/s with 20 ms each way, Raw against fast."""
    def tavrel(encoding, overview=True):
        def start(server, relay):
            viewer = Tavrel(build, "headless", arguments=["--encodings", encoding])
            if viewer.connect(server, relay.port) and viewer.choose_mode(server, "2"):
                if overview:
                    viewer.type(F8_THEN_S)
                return viewer
            viewer.close()
            print(f"encodings: tavrel --encodings {encoding} did not start", file=sys.stderr)
            return None
        return start

    def tigervnc(encoding):
        def start(server, relay):
            return Reference(["vncviewer", f"-PreferredEncoding={TIGERVNC_ENCODING[encoding]}", "-AutoSelect=0",
                              "-FullColor=0", "-LowColorLevel=2", "-RemoteResize=0", "-ReconnectOnError=0",
                              "-AlertOnFatalError=0", f"127.0.0.1::{relay.port}"], display)
        return start

    # "tavrel" is the overview, which asks for the whole desktop; "tavrel 1:1" the start view of
    # mode 2, which asks for its 640x480 (so its bytes are those of that part).
    viewers = [("tavrel", tavrel), ("tavrel 1:1", lambda encoding: tavrel(encoding, overview=False))]
    if display and shutil.which("vncviewer"):
        viewers.append(("tigervnc", tigervnc))
    else:
        print("no Xvfb or no TigerVNC vncviewer: no reference figures for the encodings", file=sys.stderr)
    recording = os.path.join(tempfile.mkdtemp(prefix="tavrel_bench_"), "server.bin")
    for scene in ("text", "photo"):
        for encoding in ("raw", "zrle", "hextile"):
            for label, make in viewers:
                result = encodings_stream(build, scene, make(encoding), seconds,
                                          record=recording if label == "tavrel" else None)
                if result is None:
                    print(f"encodings {scene} {encoding} {label}: no stream", file=sys.stderr)
                    continue
                report(results, f"encodings {scene} {encoding} {label}", result,
                       f"encodings {scene:5} {encoding:7} {label:10}: {result['bytes_per_update']:8.0f} bytes "
                       f"per full update, {result['updates_per_s']:6.1f} updates/s, "
                       f"{result['cpu_ms_per_update']:6.3f} ms CPU per update "
                       f"(server {result['server_cpu_ms_per_update']:.3f})")
            # The same server bytes drawn again from memory: the decoding and drawing alone.
            for view, options in (("1:1", []), ("overview", ["--overview"])):
                run = subprocess.run([f"{build}/bench/replay_bench", recording, "2", *options],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    print(f"replay {scene} {encoding} {view}: {run.stderr.strip()}", file=sys.stderr)
                    continue
                values = dict(field.split("=") for field in run.stdout.split()[1:])
                per_pixel = float(values["ns_per_pixel"])
                full = per_pixel * ENCODINGS_DESKTOP[0] * ENCODINGS_DESKTOP[1] / 1e6
                report(results, f"replay {scene} {encoding} {view}", {"ns_per_pixel": per_pixel, "ms_per_1024x768": full},
                       f"replay    {scene:5} {encoding:7} {view:10}: {per_pixel:6.2f} ns per desktop pixel, "
                       f"{full:6.3f} ms per 1024x768 update, drawn from memory")
    shutil.rmtree(os.path.dirname(recording), ignore_errors=True)
    for scene in ("text", "photo"):
        for encoding in ("raw", "fast"):
            result = link_latency(build, scene, encoding, changes)
            if result is None:
                print(f"slow link {scene} {encoding}: no figures", file=sys.stderr)
                continue
            report(results, f"slow link {scene} {encoding}", result,
                   f"1 MB/s, 20 ms each way, {scene:5} {encoding:4}: full-screen change to its last pixel "
                   f"drawn: median {result['median_ms']:.0f} ms (from {result['min_ms']:.0f} to "
                   f"{result['max_ms']:.0f}), {result['bytes_per_change']:.0f} bytes a change")


LINK_RATE = 1_000_000
LINK_DELAY_MS = 20


def link_latency(build, scene, encoding, changes):
    """The time from a full-screen change on the server to its last pixel drawn by Tavrel (headless,
    overview, through a link of 1 MB/s and 20 ms each way): Tavrel asks for the next update only once
    it has drawn the last one, so the change's time is taken from the server's CHANGED line to the
    next FramebufferUpdateRequest it reads, less the one way back over the link."""
    server = Server(build, *ENCODINGS_DESKTOP, scene=scene, commands=True, log_requests=True)
    relay = LinkRelay(build, server.port, rate=LINK_RATE, delay_ms=LINK_DELAY_MS)
    viewer = Tavrel(build, "headless", arguments=["--encodings", encoding])
    try:
        if not (viewer.connect(server, relay.port) and viewer.choose_mode(server, "2")):
            return None
        viewer.type(F8_THEN_S)

        def requests():
            return [line for line in server.lines if line.startswith("REQUEST ")]

        def quiet(seconds):
            """Waits until no request has come for `seconds` (the viewer waits on the server)."""
            def calm():
                last = requests()[-1:]
                return not last or time.monotonic_ns() - int(last[0].split()[1]) > seconds * 1e9
            return server.wait_for(calm, 30)

        if not quiet(1.0):
            return None
        times, sizes = [], []
        for _ in range(changes):
            mark = len(server.lines)
            sent = relay.from_server()
            server.command("change")

            def answered():
                changed = [line for line in server.lines[mark:] if line.startswith("CHANGED ")]
                after = [line for line in server.lines[mark:] if line.startswith("REQUEST ")]
                return changed and after
            if not server.wait_for(answered, 20):
                return None
            changed = int(next(l for l in server.lines[mark:] if l.startswith("CHANGED ")).split()[1])
            request = int(next(l for l in server.lines[mark:] if l.startswith("REQUEST ")).split()[1])
            times.append((request - changed) / 1e6 - LINK_DELAY_MS)
            quiet(0.3)
            sizes.append(relay.from_server() - sent)
        times.sort()
        return {"median_ms": times[len(times) // 2], "min_ms": times[0], "max_ms": times[-1],
                "bytes_per_change": sum(sizes) / len(sizes), "changes": changes}
    finally:
        viewer.close()
        relay.close()
        server.close()


# --- decoding from memory --------------------------------------------------------------------------

def decoding(build, results):
    """decoding_bench: a real server's ZRLE, Hextile and Raw decoded from memory at 1:1, in ns per
    desktop pixel, beside zlib inflating the ZRLE data alone and a memcpy of the bytes worked."""
    run = subprocess.run([f"{build}/bench/decoding_bench", "--benchmark_format=json"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(f"decoding_bench failed: {run.stderr.strip()}", file=sys.stderr)
        return
    figures = {}
    for entry in json.loads(run.stdout)["benchmarks"]:
        if entry.get("error_occurred"):
            print(f"{entry['name']}: {entry.get('error_message')}", file=sys.stderr)
            continue
        what, case = entry["name"].split("/")
        figures.setdefault(case, {})[what[3:].lower()] = entry["time_per_pixel"] * 1e9
        figures[case]["bytes_per_update"] = entry["bytes_per_update"]
    for case, values in figures.items():
        report(results, f"decoding {case}", values,
               f"decoding {case:21}: {values.get('decode', float('nan')):6.2f} ns/pixel"
               + (f", zlib alone {values['inflate']:5.2f}" if "inflate" in values else "")
               + f", memcpy {values.get('memcpy', float('nan')):5.3f} ({values['bytes_per_update']:.0f} bytes an update)")


# --- the overview of a large desktop, by encoding ----------------------------------------------------

LARGE_DESKTOP = (1920, 1080)


def overview(build, seconds, results):
    """Headless in the overview of a 1920x1080 desktop that changes in full for every update, in
    mode 2 and mode 1, with Raw, ZRLE and Hextile, the text and the photo scene; beside the server's
    ceiling for Raw and ZRLE (null_viewer reads ZRLE by its length, Hextile it cannot skip)."""
    for scene in ("text", "photo"):
        server = Server(build, *LARGE_DESKTOP, animate=True, scene=scene)
        try:
            for encoding in ("raw", "zrle"):
                rate = server_ceiling(build, server.port, encoding=encoding)
                if rate:
                    report(results, f"overview ceiling {scene} {encoding}", rate,
                           f"1920x1080 {scene:5} {encoding:7} server ceiling : {rate:6.1f} updates/s")
        finally:
            server.close()
        for encoding in ("raw", "zrle", "hextile"):
            for key, mode in (("2", "640x480"), ("1", "320x200")):
                def start(server):
                    viewer = Tavrel(build, "headless", arguments=["--encodings", encoding])
                    if not (viewer.connect(server) and viewer.choose_mode(server, key)):
                        viewer.close()
                        return None
                    viewer.press("F8", "s")
                    return viewer
                result = stream(build, *LARGE_DESKTOP, f"overview {encoding}", start, seconds, scene=scene,
                                warm_up=10)
                if result is None:
                    continue
                result["cpu_ms_per_update"] = result["cpu_s_per_1000"]
                report(results, f"overview {scene} {encoding} {mode}", result,
                       f"1920x1080 {scene:5} {encoding:7} overview {mode}: {result['updates_per_s']:6.1f} updates/s, "
                       f"{result['cpu_s_per_1000']:6.2f} ms CPU per update "
                       f"(server {result['server_cpu_s_per_1000']:.2f})")


# --- idle in the overview and panned -------------------------------------------------------------------

def idle_views(build, seconds, results, display):
    """Four viewers of a 1920x1080 desktop that does not change, side by side over the same seconds:
    in the overview (F8 s) and panned off the origin (F8 Right, F8 Down), headless and in the window,
    mode 2. The server's requests show that each got there."""
    viewers, servers, names = [], [], []
    try:
        for view in ("overview", "panned"):
            for frontend in ("headless", "window"):
                if frontend == "window" and (display is None or not shutil.which("xdotool")):
                    continue
                server = Server(build, *LARGE_DESKTOP, log_requests=True)
                servers.append(server)
                viewer = Tavrel(build, frontend, display if frontend == "window" else None)
                viewers.append(viewer)
                names.append(f"{view}, {frontend}")
                if not (viewer.connect(server) and viewer.choose_mode(server, "2")):
                    print(f"idle {view} {frontend}: the viewer did not get there", file=sys.stderr)
                    continue
                time.sleep(0.5)
                if view == "overview":
                    viewer.press("F8", "s")
                else:
                    viewer.press("F8", "Right")
                    viewer.press("F8", "Down")

                def there():
                    for line in server.lines:
                        if line.startswith("REQUEST "):
                            x, y, w, h = map(int, line.split()[3:7])
                            if (view == "overview" and (w, h) == LARGE_DESKTOP) or \
                                    (view == "panned" and y > 0 and x + w > 640):
                                return True
                    return False
                if not server.wait_for(there, 10):
                    print(f"idle {view} {frontend}: no request for the moved view", file=sys.stderr)
        time.sleep(3)  # past the quiet time and the drawing of the whole desktop
        report_idle_cpu(results, viewers, names, seconds, "1920x1080 ", 18)
    finally:
        for viewer in viewers:
            viewer.close()
        for server in servers:
            server.close()


# --- memory over a long ZRLE stream ------------------------------------------------------------------

# One step a second, round and round: out of the overview (to 1:1 at the middle), a pan, back in.
VIEW_STEPS = (("F8", "s"), ("F8", "Right"), ("F8", "s"))


def memory(build, minutes, results):
    """VmHWM and VmRSS (sampled every second) of the headless program over `minutes` of a 1920x1080
    ZRLE stream of the photo scene, mode 2, in the overview, the view changed every second."""
    server = Server(build, *LARGE_DESKTOP, animate=True, scene="photo")
    viewer = Tavrel(build, "headless", arguments=["--encodings", "zrle"])
    try:
        if not (viewer.connect(server) and viewer.choose_mode(server, "2")):
            print("memory: the viewer did not start", file=sys.stderr)
            return
        viewer.press("F8", "s")
        started = time.monotonic()
        samples, marks, step = [], [], 0
        while True:
            elapsed = time.monotonic() - started
            if elapsed >= minutes * 60:
                break
            time.sleep(max(0.0, step + 1 - elapsed))
            viewer.press(*VIEW_STEPS[step % len(VIEW_STEPS)])
            step += 1
            samples.append(status_kib(viewer.pid, "VmRSS"))
            if step % 60 == 0:
                marks.append({"minute": step // 60, "vm_hwm_kib": status_kib(viewer.pid, "VmHWM"),
                              "vm_rss_kib": samples[-1], "updates": server.updates()[0]})
        result = {"minutes": marks, "rss_min_kib": min(samples), "rss_max_kib": max(samples),
                  "view_changes": step}
        report(results, "memory 1920x1080 zrle overview", result,
               "memory, 1920x1080 ZRLE overview, view changed every second: "
               + ", ".join(f"{m['minute']} min VmHWM {m['vm_hwm_kib']} KiB RSS {m['vm_rss_kib']} KiB "
                           f"({m['updates']} updates)" for m in marks if m["minute"] in (1, 5, 10) or minutes < 5)
               + f"; RSS sampled from {result['rss_min_kib']} to {result['rss_max_kib']} KiB")
    finally:
        viewer.close()
        server.close()


# --- the headline: ZRLE beside TigerVNC at the screen's size -----------------------------------------

def headline(build, seconds, results, display):
    """ZRLE at 8 bits, each viewer on a desktop of the size it shows (320x200 mode 1, 640x480 mode
    2) of vnc_test_server --animate, text and photo: Tavrel headless, TigerVNC's vncviewer, and the
    server's ceiling (null_viewer asking for ZRLE and skipping its data)."""
    def tavrel(key):
        def start(server):
            viewer = Tavrel(build, "headless", arguments=["--encodings", "zrle"])
            if viewer.connect(server) and viewer.choose_mode(server, key):
                return viewer
            viewer.close()
            return None
        return start

    def tigervnc(server):
        return Reference(["vncviewer", "-PreferredEncoding=ZRLE", "-AutoSelect=0", "-FullColor=0",
                          "-LowColorLevel=2", "-RemoteResize=0", "-ReconnectOnError=0",
                          "-AlertOnFatalError=0", f"127.0.0.1::{server.port}"], display)

    for scene in ("text", "photo"):
        for (width, height), key in (((320, 200), "1"), ((640, 480), "2")):
            size = f"{width}x{height}"
            server = Server(build, width, height, animate=True, scene=scene)
            try:
                for in_flight in (1, 2):
                    rate = server_ceiling(build, server.port, in_flight=in_flight, encoding="zrle")
                    if rate:
                        report(results, f"headline ceiling {scene} {size} in flight {in_flight}", rate,
                               f"ZRLE {scene:5} {size}: server ceiling, {in_flight} request(s) in flight: "
                               f"{rate:6.0f} updates/s")
            finally:
                server.close()
            measured = {}
            viewers = [("tavrel", tavrel(key))]
            if display and shutil.which("vncviewer"):
                viewers.append(("tigervnc", tigervnc))
            for label, start in viewers:
                result = stream(build, width, height, label, start, seconds, memory=(label == "tavrel"),
                                scene=scene, warm_up=50)
                if result is None:
                    continue
                measured[label] = result
                report(results, f"headline {scene} {size} {label}", result,
                       f"ZRLE {scene:5} {size} {label:8}: {result['updates_per_s']:6.0f} updates/s, "
                       f"{result['cpu_s_per_1000']:.3f} CPU-s per 1000 updates "
                       f"(server {result['server_cpu_s_per_1000']:.3f})"
                       + (", VmHWM " + ", ".join(f"{k} KiB after {n}" for n, k in result["vm_hwm_kib"])
                          if "vm_hwm_kib" in result else ""))
            if "tavrel" in measured and "tigervnc" in measured:
                ours, theirs = measured["tavrel"], measured["tigervnc"]
                rate = ours["updates_per_s"] / theirs["updates_per_s"]
                cpu = ours["cpu_s_per_1000"] / theirs["cpu_s_per_1000"]
                report(results, f"headline {scene} {size} tavrel vs tigervnc", {"rate": rate, "cpu": cpu},
                       f"ZRLE {scene:5} {size}: Tavrel {rate:.2f}x TigerVNC's update rate, "
                       f"{cpu:.2f}x its CPU per update")


# --- latency ----------------------------------------------------------------------------------------

def latency(build, keys, results):
    for options in ([], ["--stream"], ["--stream", "--width", "640", "--height", "480"], ["--stream", "--zrle"],
                    ["--stream", "--zrle", "--width", "640", "--height", "480"]):
        run = subprocess.run([f"{build}/bench/key_latency", Tavrel.binary, "--keys", str(keys)] + options,
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(f"key latency {options}: failed: {run.stderr.strip()}", file=sys.stderr)
            continue
        fields = run.stdout.split()
        values = dict(field.split("=") for field in fields[3:])
        name = f"key latency {fields[1]} {fields[2]}"
        report(results, name, values,
               f"{name:28}: median {values['median_us']} us, 99th percentile {values['p99_us']} us, "
               f"max {values['max_us']} us over {values['keys']} keys"
               + (f" ({values['updates']} updates drawn meanwhile)" if fields[1] != "idle" else ""))


def main():
    # Ended from outside (a timeout, say): leave through the finally blocks, which stop every
    # server, viewer and X display started here.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda received, _frame: sys.exit(128 + received))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--idle-seconds", type=int, default=30)
    parser.add_argument("--stream-seconds", type=float, default=8)
    parser.add_argument("--keys", type=int, default=1000)
    parser.add_argument("--encodings-seconds", type=float, default=5)
    parser.add_argument("--changes", type=int, default=5, help="full-screen changes over the slow link")
    parser.add_argument("--memory-minutes", type=float, default=10, help="the long ZRLE stream's length")
    parser.add_argument("--parts", default="drawing,idle,stream,whole-desktop,latency,encodings,decoding,"
                                           "overview,idle-views,memory,headline")
    parser.add_argument("--tavrel", help="the program to measure (default: BUILD/tavrel)")
    parser.add_argument("--results", help="where the JSON goes (default: BUILD/bench/results.json)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    Tavrel.binary = os.path.abspath(args.tavrel) if args.tavrel else f"{build}/tavrel"
    results = {}
    with open("/proc/cpuinfo") as cpuinfo:
        model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), "?")
    report(results, "machine", {"nproc": os.cpu_count(), "cpu": model},
           f"machine: {os.cpu_count()} cores, {model}")
    # Other work on the machine moves every figure: its load, before and after.
    report(results, "load average before", os.getloadavg(),
           "load average before: " + ", ".join(f"{value:.2f}" for value in os.getloadavg()))

    display = None
    xvfb = None
    if shutil.which("Xvfb"):
        xvfb = Xvfb()
        display = xvfb.name
    else:
        print("Xvfb missing: no window or reference viewer figures", file=sys.stderr)
    parts = set(args.parts.split(","))
    try:
        # The idle viewers sleep; the drawing benchmark beside them takes one core of many.
        idle_thread = None
        if "idle" in parts:
            idle_thread = threading.Thread(target=idle, args=(build, args.idle_seconds, results, display))
            idle_thread.start()
        if "drawing" in parts:
            drawing_benchmark(build, results)
        if idle_thread:
            idle_thread.join()
        if "stream" in parts:
            end_to_end(build, args.stream_seconds, results, display)
        if "whole-desktop" in parts:
            whole_desktop(build, args.stream_seconds, results)
        if "latency" in parts:
            latency(build, args.keys, results)
        if "encodings" in parts:
            encodings(build, args.encodings_seconds, args.changes, results, display)
        if "decoding" in parts:
            decoding(build, results)
        if "overview" in parts:
            overview(build, args.stream_seconds, results)
        if "idle-views" in parts:
            idle_views(build, args.idle_seconds, results, display)
        if "headline" in parts:
            headline(build, args.stream_seconds, results, display)
        if "memory" in parts:
            memory(build, args.memory_minutes, results)
    finally:
        if xvfb:
            xvfb.close()
    report(results, "load average after", os.getloadavg(),
           "load average after: " + ", ".join(f"{value:.2f}" for value in os.getloadavg()))
    with open(args.results or f"{build}/bench/results.json", "w") as out:
        json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
