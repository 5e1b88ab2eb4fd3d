#!/usr/bin/env python3
"""Figures of the whole system under wine64, each as a ratio against a baseline measured in the
same run. Printed, never asserted.

  figures.py stream [--seconds S]
      delay from camera to DirectShow sample (median, 95th percentile) and CPU time of lnt per
      picture, at 640x480 and 15 pictures per second, against ffmpeg decoding the same stream
  figures.py resources [--reconnects N] [--first S] [--minutes M]
      handles and memory of lnt after N forced reconnects against after the first 50, and after
      M minutes of streaming against after the first S seconds
  figures.py pacing [--seconds S] [--lnt EXE]
      connection attempts per minute and CPU time of lnt against a camera that answers every
      login with 401 and against a refused port
  figures.py bombs [--lnt EXE]
      memory of lnt after 100 picture bombs (225 bytes claiming 8192 x 8192) between good
      pictures, against after 100 good pictures

--lnt EXE runs that lnt.exe in place of the installed one (an earlier build, for a baseline).

Without --session each command makes a private wine prefix and installs the 64-bit build there
(build it first: scripts/build.sh win64). With --session DIR (the test command) it uses that
session, where the tests have installed it."""
import argparse
import re
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from lntlib import (CAPTURE, INSTDIR, ROOT, SETTINGS_KEY, Failure, PrivateInstall, StampCamera,  # noqa: E402
                    Wine, arrival_delays, cpu_seconds, encode_jpegs, end_lnt, kill_group, percentile,
                    read_samples, read_stamp_rgb, set_camera)

W, H = 640, 480


def say(text):
    print(f"[figures] {text}", flush=True)


class SharedSession(PrivateInstall):
    """The test command's session, where the build is installed already."""

    def __init__(self, session):  # noqa: super().__init__ would make a new session
        self.session = Path(session)
        self.started = []
        self.say = say

    def __enter__(self):
        self.wine = Wine(self.session)
        self.had_settings = self.wine.reg_key_exists(SETTINGS_KEY)
        return self

    def __exit__(self, *exc):
        for p in self.started:
            kill_group(p)
        end_lnt(self.wine)
        if not self.had_settings:
            self.wine.reg_delete_key(SETTINGS_KEY)
        (self.wine.temp_dir() / "~DFB2A1E.tmp").unlink(missing_ok=True)
        return False


def wait_for(cond, timeout, what):
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            raise Failure(f"{what} did not happen within {timeout:.0f} s")
        time.sleep(0.2)


def sent_on(camera, marker):
    """Pictures the camera sent on connections whose request line contains marker."""
    return sum(n for r, n in zip(camera.requests, camera.sent_by_request) if marker in r)


def stream(ctx, seconds):
    wine = ctx.wine
    camera = StampCamera(encode_jpegs(W, H, 300), fps=15)
    camera.serve()
    set_camera(wine, "127.0.0.1", camera.port, f"{W}x{H}")
    ctx.start_lnt()
    lnt_pid = ctx.linux_pid("lnt.exe")
    if lnt_pid is None:
        raise Failure("cannot find the Linux process of lnt.exe")

    # The baseline: ffmpeg decoding the same stream to RGB, as fast as pictures come.
    ff = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "mpjpeg", "-i",
                           f"http://127.0.0.1:{camera.port}/direct", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, start_new_session=True)
    direct = []

    def read_direct():
        size = W * H * 3
        while True:
            frame = ff.stdout.read(size)
            if len(frame) < size:
                return
            direct.append({"wall": time.time(), "stamp": read_stamp_rgb(frame, W, H)})

    reader = threading.Thread(target=read_direct, daemon=True)
    reader.start()
    try:
        wait_for(lambda: len(direct) >= 15 and sent_on(camera, "axis") >= 15, 30, "both clients streaming")
        cpu0, n0 = cpu_seconds(lnt_pid), sent_on(camera, "axis")
        fcpu0, fn0 = cpu_seconds(ff.pid), sent_on(camera, "/direct")
        with tempfile.TemporaryDirectory() as out:
            winout = "Z:" + out.replace("/", "\\")
            say(f"streaming {seconds:g} s into a DirectShow graph while ffmpeg decodes the same stream")
            wine.run(CAPTURE, "capture", "--out", winout, "--seconds", seconds, "--save-every", 0,
                     timeout=seconds + 90)
            samples = read_samples(out)
        cpu1, n1 = cpu_seconds(lnt_pid), sent_on(camera, "axis")
        fcpu1, fn1 = cpu_seconds(ff.pid), sent_on(camera, "/direct")
    finally:
        kill_group(ff)
        camera.die()

    t_first, t_last = samples[0]["wall"], samples[-1]["wall"]
    ours = arrival_delays(samples, camera)
    theirs = arrival_delays([d for d in direct if t_first <= d["wall"] <= t_last], camera)
    if not ours or not theirs:
        raise Failure("no camera picture reached the samples")
    m_ours, m_theirs = percentile(ours, 0.5), percentile(theirs, 0.5)
    p_ours, p_theirs = percentile(ours, 0.95), percentile(theirs, 0.95)
    cpu_lnt = (cpu1 - cpu0) / max(n1 - n0, 1)
    cpu_ff = (fcpu1 - fcpu0) / max(fn1 - fn0, 1)
    rate = (len(samples) - 1) / (t_last - t_first)
    print(f"figure: delay camera -> sample, {W}x{H}, 15 pictures/s, {len(samples)} samples at {rate:.1f}/s")
    print(f"  lnt + LNTdx into a DirectShow sample: median {1000 * m_ours:6.1f} ms   p95 {1000 * p_ours:6.1f} ms"
          f"   min {1000 * min(ours):6.1f} ms   ({len(ours)} pictures)")
    print(f"  ffmpeg decoding the same stream:      median {1000 * m_theirs:6.1f} ms   p95 {1000 * p_theirs:6.1f} ms"
          f"   min {1000 * min(theirs):6.1f} ms   ({len(theirs)} pictures)")
    print(f"  ratio: median {m_ours / m_theirs:.2f}, p95 {p_ours / p_theirs:.2f}")
    print(f"figure: CPU time per picture, {W}x{H} at 15 pictures/s")
    print(f"  lnt.exe (wine64):               {1000 * cpu_lnt:6.2f} ms per picture ({n1 - n0} pictures)")
    print(f"  ffmpeg decoding the same stream: {1000 * cpu_ff:6.2f} ms per picture ({fn1 - fn0} pictures)")
    print(f"  ratio: {cpu_lnt / cpu_ff:.2f}")


def resources(ctx, reconnects, first, minutes):
    wine = ctx.wine
    jpegs = encode_jpegs(W, H, 300)
    # Every connection ends after one picture, so lnt reconnects again and again.
    flaky = StampCamera(jpegs, fps=15, per_connection=1)
    flaky.serve()
    set_camera(wine, "127.0.0.1", flaky.port, f"{W}x{H}")
    ctx.start_lnt()
    try:
        wait_for(lambda: len(flaky.requests) >= 50, 120, "50 reconnects")
        base = ctx.lnt_stats()
        say(f"forcing {reconnects} reconnects")
        wait_for(lambda: len(flaky.requests) >= reconnects, max(120, reconnects), f"{reconnects} reconnects")
        after = ctx.lnt_stats()
    finally:
        flaky.die()
    steady = StampCamera(jpegs, fps=15)
    steady.serve()
    set_camera(wine, "127.0.0.1", steady.port, f"{W}x{H}")  # lnt reads it at its next attempt
    try:
        wait_for(lambda: sent_on(steady, "axis") >= 1, 60, "streaming from the steady camera")
        t0 = time.monotonic()
        time.sleep(first)
        early = ctx.lnt_stats()
        say(f"streaming for {minutes:g} minutes")
        time.sleep(max(0.0, minutes * 60 - (time.monotonic() - t0)))
        late = ctx.lnt_stats()
        pictures = sent_on(steady, "axis")
    finally:
        steady.die()

    def row(label, a, b):
        cells = [label.ljust(40)]
        for key, name, scale, unit in (("handles", "handles", 1, ""), ("rss", "resident", 2**20, " MiB"),
                                       ("data", "data", 2**20, " MiB"), ("fds", "descriptors", 1, ""),
                                       ("threads", "threads", 1, "")):
            if key not in a or key not in b:
                continue
            if a[key] == 0 and b[key] == 0:
                cells.append(f"{name} n/a")
                continue
            x, y = a[key] / scale, b[key] / scale
            fmt = "{:.1f}" if scale > 1 else "{:.0f}"
            cells.append(f"{name} {fmt.format(x)} -> {fmt.format(y)}{unit} ({y / max(x, 1e-9):.2f})")
        return "  " + "   ".join(cells)

    print("figure: lnt's handles and memory, later against earlier (1.00 = no growth)")
    print(row(f"after 50 -> {len(flaky.requests)} reconnects", base, after))
    print(row(f"after {first:g} s -> {minutes:g} min streaming ({pictures} pictures)", early, late))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Camera:
    """A camera on 127.0.0.1 whose every connection runs serve(handler); counts connections."""

    def __init__(self, serve):
        self.connections = 0
        outer = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                outer.connections += 1
                data = b""
                try:
                    while b"\r\n\r\n" not in data:
                        piece = self.request.recv(4096)
                        if not piece:
                            return
                        data += piece
                    serve(self.request)
                except OSError:
                    pass

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def die(self):
        self.server.shutdown()
        self.server.server_close()


def answer_401(sock):
    sock.sendall(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm="cam", nonce="n0", qop="auth"\r\n'
                 b"Content-Length: 0\r\n\r\n")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def use_lnt(ctx, exe):
    """Runs exe in place of the installed lnt.exe."""
    if exe:
        shutil.copyfile(exe, ctx.wine.unix(INSTDIR + r"\lnt.exe"))
        say(f"running {exe} in place of the installed lnt.exe")


def count_connects(pid, port, seconds):
    """connect() calls to port by a Linux process (and the threads it starts), for seconds. Wine
    makes a program's connects in its wineserver: trace that one."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        tids = [t.name for t in Path(f"/proc/{pid}/task").iterdir()]
        p = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=connect", "-o", out.name] +
                             [a for t in tids for a in ("-p", t)], stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        p.terminate()
        p.wait()
        return len(re.findall(rf"htons\({port}\)", out.read()))


def pacing(ctx, seconds):
    wine = ctx.wine
    camera = Camera(answer_401)
    refused = free_port()
    rows = []
    try:
        for label, port in (("camera answering 401", camera.port), ("refused port", refused)):
            set_camera(wine, "127.0.0.1", port, "640x480")
            ctx.start_lnt()
            pid = ctx.linux_pid("lnt.exe")
            if pid is None:
                raise Failure("cannot find the Linux process of lnt.exe")
            time.sleep(2)  # past the start and the first quick retries
            say(f"{label}: {seconds:g} s")
            n0, cpu0 = camera.connections, cpu_seconds(pid)
            time.sleep(seconds)
            n1, cpu1 = camera.connections, cpu_seconds(pid)
            if port == refused:  # nothing to count at a refused port: count lnt's connects
                say(f"{label}: counting connects for {seconds:g} s")
                server = ctx.linux_pid("wineserver")
                if server is None:
                    raise Failure("cannot find the wineserver of the session")
                attempts = count_connects(server, port, seconds)
            else:
                attempts = n1 - n0
            rows.append((label, attempts * 60 / seconds, (cpu1 - cpu0) / seconds))
            end_lnt(wine)
            time.sleep(1)
    finally:
        camera.die()
    print(f"figure: connection attempts of lnt against failing cameras ({seconds:g} s each)")
    for label, per_minute, cpu in rows:
        print(f"  {label:22s} {per_minute:9.0f} attempts per minute   CPU {100 * cpu:5.1f} % of a core")


def bombs(ctx):
    wine = ctx.wine
    good = encode_jpegs(W, H, 1)[0]
    bomb = bytearray((ROOT / "tests/fixtures/red_16x8.jpg").read_bytes())
    at = bomb.index(b"\xff\xc0")
    bomb[at + 5:at + 9] = b"\x20\x00\x20\x00"  # 8192 x 8192
    state = {"bombs": False, "sent": 0}

    def serve(sock):
        sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n")
        while True:
            for pic in ((bytes(bomb), good) if state["bombs"] else (good,)):
                sock.sendall(b"--b\r\nContent-Type: image/jpeg\r\n\r\n" + pic + b"\r\n")
                state["sent"] += 1
            time.sleep(0.05)

    camera = Camera(serve)
    try:
        set_camera(wine, "127.0.0.1", camera.port, f"{W}x{H}")
        ctx.start_lnt()
        wait_for(lambda: state["sent"] >= 100, 60, "100 good pictures")
        before = ctx.lnt_stats()
        say("sending 100 bombs, each followed by a good picture")
        state["sent"], state["bombs"] = 0, True
        wait_for(lambda: state["sent"] >= 200, 600, "100 bombs")
        time.sleep(2)
        after = ctx.lnt_stats()
    finally:
        camera.die()
    print("figure: lnt's memory after 100 picture bombs (225 bytes claiming 8192 x 8192), against after 100 good pictures")
    for key, name in (("rss", "resident"), ("data", "data")):
        print(f"  {name:9s} {before[key] / 2**20:7.1f} -> {after[key] / 2**20:7.1f} MiB ({after[key] / before[key]:.2f})")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("figure", choices=("stream", "resources", "pacing", "bombs"))
    ap.add_argument("--lnt", help="an lnt.exe to run in place of the installed one")
    ap.add_argument("--session")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--reconnects", type=int, default=1000)
    ap.add_argument("--first", type=float, default=60)
    ap.add_argument("--minutes", type=float, default=10)
    a = ap.parse_args()
    ctx = SharedSession(a.session) if a.session else PrivateInstall(say)
    with ctx:
        use_lnt(ctx, a.lnt)
        if a.figure == "stream":
            stream(ctx, a.seconds)
        elif a.figure == "pacing":
            pacing(ctx, a.seconds)
        elif a.figure == "bombs":
            bombs(ctx)
        else:
            resources(ctx, a.reconnects, a.first, a.minutes)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print(f"[figures] error: {e}", file=sys.stderr)
        sys.exit(1)
