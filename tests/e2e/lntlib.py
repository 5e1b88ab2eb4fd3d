"""What the end-to-end tests, the main job and the figures share: the wine session, the camera
settings in the registry, a test camera that stamps a number into every picture, and readers
for BMP files and the capture client's sample log. Python standard library only."""
import bisect
import csv
import os
import pwd
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import zlib
from pathlib import Path

WINE = "/usr/lib/wine/wine64"
SETTINGS_KEY = r"HKCU\Software\Corvane\Lanternis"
CAMERA_KEY = SETTINGS_KEY + r"\IPCam"
INSTALL_KEY = r"HKLM\Software\corvane\Lanternis"
FRAME_FILE = "~DFB2A1E.tmp"


class Failure(Exception):
    """A step of the system did not do what it should; the message says which."""


# ---------------------------------------------------------------- wine


class Wine:
    """Runs programs in one wine session made by tests/tools/wine-session.sh."""

    def __init__(self, session_dir):
        self.session = Path(session_dir)
        env_file = self.session / "env"
        if not env_file.exists():
            raise Failure(f"no wine session in {session_dir}")
        self.env = dict(os.environ)
        for line in env_file.read_text().splitlines():
            if line.startswith("export "):
                key, _, value = line[len("export "):].partition("=")
                self.env[key] = " ".join(shlex.split(value))
        self.env["WINEDEBUG"] = "-all"
        self.prefix = Path(self.env["WINEPREFIX"])
        # wine64, or the 32-bit loader for a 32-bit prefix (run under qemu-i386).
        self.loader = self.env.get("LNT_WINE_LOADER", WINE)
        self.bits = 32 if self.env.get("WINEARCH") == "win32" else 64

    def run(self, *args, timeout=60, check=True):
        # Output goes through files, not pipes: a program the run starts (lnt, started by the
        # filter) inherits them and would keep a pipe open after the run itself has ended.
        with tempfile.TemporaryFile("w+", errors="replace") as out, \
                tempfile.TemporaryFile("w+", errors="replace") as err:
            p = subprocess.Popen([self.loader, *map(str, args)], env=self.env, stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                rc = p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                kill_group(p)
                raise Failure(f"{args[0]} did not end within {timeout} s") from None
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(p.args, rc, out.read(), err.read())
        if check and rc != 0:
            raise Failure(f"{' '.join(map(str, args))} exited with {rc}: {result.stdout}{result.stderr}")
        return result

    def start(self, *args, stdout=subprocess.PIPE):
        return subprocess.Popen([self.loader, *map(str, args)], env=self.env, stdout=stdout,
                                stderr=subprocess.DEVNULL, text=True, errors="replace",
                                start_new_session=True)

    def unix(self, winpath):
        """The Linux path of C:\\... inside the prefix."""
        drive, _, rest = winpath.partition(":\\")
        assert drive.upper() == "C", winpath
        return self.prefix / "drive_c" / Path(*rest.split("\\"))

    def temp_dir(self):
        user = self.env.get("USER") or pwd.getpwuid(os.getuid()).pw_name
        return self.prefix / "drive_c" / "users" / user / "Temp"

    # Registry, through wine's own reg.exe.
    def reg_get(self, key, value, view=64):
        """The data of a value as reg.exe shows it; value None asks for the key's default value."""
        which = ["/ve"] if value is None else ["/v", value]
        p = self.run("reg", "query", key, *which, f"/reg:{view}", check=False)
        if p.returncode != 0:
            return None
        name = "(Default)" if value is None else value
        for line in p.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0].lower() == name.lower() and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def reg_key_exists(self, key, view=64):
        return self.run("reg", "query", key, f"/reg:{view}", check=False).returncode == 0

    def reg_tree(self, key, view=64):
        p = self.run("reg", "query", key, "/s", f"/reg:{view}", check=False)
        return p.stdout if p.returncode == 0 else ""

    def reg_set(self, key, value, data, kind="REG_SZ"):
        self.run("reg", "add", key, "/v", value, "/t", kind, "/d", str(data), "/f")

    def reg_delete_key(self, key, view=64):
        self.run("reg", "delete", key, "/f", f"/reg:{view}", check=False)


def set_camera(wine, host, port, res, model="Axis 206"):
    """The camera settings lnt reads at start (no credentials: those go through lnt's scrambler)."""
    wine.reg_set(CAMERA_KEY, "Hostname", host)
    wine.reg_set(CAMERA_KEY, "Port", port, "REG_DWORD")
    wine.reg_set(CAMERA_KEY, "Model", model)
    wine.reg_set(CAMERA_KEY, "Res", res)
    wine.reg_set(CAMERA_KEY, "AuthRequired", 0, "REG_DWORD")


def end_lnt(wine):
    """Ends an lnt left running (after a failed step) so the next step starts clean."""
    wine.run("taskkill", "/f", "/im", "lnt.exe", check=False, timeout=30)


# ---------------------------------------------------------------- pictures

# The test picture: the top eighth holds the stamp (16 cells: white guard, 14 bits of the
# picture number highest first, black guard); below it two rows of four colour blocks, every
# block a different colour, so a picture turned upside down or mirrored cannot pass.
BLOCKS = [
    [(230, 30, 30), (30, 200, 40), (40, 60, 230), (240, 240, 240)],
    [(240, 220, 40), (40, 210, 220), (210, 50, 200), (15, 15, 15)],
]
STAMP_MODULO = 1 << 14


def pattern_layout(w, h):
    band = h // 8
    row_h = (h - band) // 2
    return band, row_h


def pattern_rgb(w, h, number):
    """The test picture as rgb24 rows, top row first."""
    band, row_h = pattern_layout(w, h)
    cell = w // 16
    bits = [1] + [(number >> (13 - i)) & 1 for i in range(14)] + [0]
    stamp_row = b"".join(bytes((255, 255, 255) if b else (0, 0, 0)) * cell for b in bits)
    stamp_row += bytes((0, 0, 0)) * (w - 16 * cell)
    out = [stamp_row * band]
    bw = w // 4
    for r, colours in enumerate(BLOCKS):
        row = b"".join(bytes(c) * bw for c in colours) + bytes(colours[-1]) * (w - 4 * bw)
        rows = row_h if r == 0 else h - band - row_h
        out.append(row * rows)
    return b"".join(out)


def pattern_expected(w, h, x, y):
    """The colour the test picture has at (x, y) outside the stamp band, or None near an edge."""
    band, row_h = pattern_layout(w, h)
    margin = max(4, w // 40)
    if y < band + margin:
        return None
    r = 0 if y < band + row_h else 1
    top = band + r * row_h
    bottom = band + row_h if r == 0 else h
    bw = w // 4
    c = min(3, x // bw)
    if not (top + margin <= y < bottom - margin and c * bw + margin <= x < (c + 1) * bw - margin):
        return None
    return BLOCKS[r][c]


def encode_jpegs(w, h, count, quality=3):
    """count pictures of the test pattern stamped 0..count-1, as JPEG files' bytes (ffmpeg)."""
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                          "-s", f"{w}x{h}", "-r", "15", "-i", "-", "-c:v", "mjpeg",
                          "-q:v", str(quality), "-f", "mjpeg", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def feed():
        for n in range(count):
            p.stdin.write(pattern_rgb(w, h, n))
        p.stdin.close()

    t = threading.Thread(target=feed)
    t.start()
    data = p.stdout.read()
    t.join()
    if p.wait() != 0:
        raise Failure("ffmpeg could not encode the test pictures")
    pictures = [b"\xff\xd8" + part for part in data.split(b"\xff\xd8") if part]
    if len(pictures) != count:
        raise Failure(f"ffmpeg made {len(pictures)} pictures, expected {count}")
    return pictures


def read_bmp(path):
    """(width, height, rows top first as bytes of BGR) of a 24-bit BMP."""
    data = Path(path).read_bytes()
    off, = struct.unpack_from("<I", data, 10)
    w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
    if bpp != 24:
        raise Failure(f"{path}: {bpp} bits per pixel")
    stride = (w * 3 + 3) & ~3
    rows = [data[off + y * stride: off + y * stride + w * 3] for y in range(abs(h))]
    if h > 0:
        rows.reverse()
    return w, abs(h), rows


def pixel_data_crc(path):
    """CRC-32 of a BMP's pixel data as the filter copies it into a sample."""
    data = Path(path).read_bytes()
    off, = struct.unpack_from("<I", data, 10)
    size, = struct.unpack_from("<I", data, 34)
    return zlib.crc32(data[off:off + size]) & 0xFFFFFFFF


def compare_with_pattern(path, tolerance=40, mean_tolerance=8):
    """Checks a sample against the test picture pixel by pixel (inside the blocks, away from
    the edges JPEG blurs). Returns (worst difference, mean difference); raises on a mismatch."""
    w, h, rows = read_bmp(path)
    worst, total, n = 0, 0, 0
    for y in range(h):
        row = rows[y]
        for x in range(0, w):
            want = pattern_expected(w, h, x, y)
            if want is None:
                continue
            b, g, r = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            d = max(abs(r - want[0]), abs(g - want[1]), abs(b - want[2]))
            worst = max(worst, d)
            total += d
            n += 1
            if d > tolerance:
                raise Failure(f"{path}: pixel ({x},{y}) is RGB({r},{g},{b}), expected about RGB{want}")
    mean = total / max(n, 1)
    if mean > mean_tolerance:
        raise Failure(f"{path}: mean difference {mean:.1f} from the test picture")
    return worst, mean


def read_samples(out_dir):
    with open(Path(out_dir) / "samples.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["index"] = int(r["index"])
        r["start"] = int(r["start"])
        r["stop"] = int(r["stop"])
        r["wall"] = float(r["wall"])
        r["stamp"] = int(r["stamp"])
        r["crc"] = int(r["crc"], 16)
    return rows


# ---------------------------------------------------------------- the test camera


class StampCamera:
    """An MJPEG camera on 127.0.0.1: multipart/x-mixed-replace over HTTP, one JPEG per part, at a
    fixed rate. Picture k of the run is sent at t0 + k/fps to every client and carries the stamp
    k mod the number of encoded pictures; sent[k] holds its send time (time.time())."""

    BOUNDARY = b"lanternisframe"

    def __init__(self, jpegs, fps=15.0, host="127.0.0.1", port=0, per_connection=None):
        self.jpegs = jpegs
        self.per_connection = per_connection  # close each connection after this many pictures
        self.sent_by_request = []  # pictures sent on each connection, in the order of requests
        self.fps = fps
        self.host = host
        self.port = port
        self.sent = {}
        self.requests = []
        self._lock = threading.Lock()
        self._clients = set()
        self._listener = None
        self._stop = threading.Event()
        self.t0 = time.time()
        # The port is taken now but refuses connections (bound, not listening) until serve(),
        # like a camera that is not up yet.
        self.port = self._listen()

    def _listen(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        self._listener = s
        return s.getsockname()[1]

    def serve(self):
        """Starts answering (again, after die())."""
        if self._listener is None:
            self._listen()
        self._stop.clear()
        self._listener.listen(8)
        threading.Thread(target=self._accept, args=(self._listener,), daemon=True).start()

    def die(self):
        """The camera goes away: every connection is cut and the port refuses."""
        self._stop.set()
        if self._listener is not None:
            self._listener.close()
            self._listener = None
        with self._lock:
            clients = list(self._clients)
        for c in clients:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()

    def last_sent(self):
        with self._lock:
            return max(self.sent) if self.sent else None

    def _accept(self, listener):
        while not self._stop.is_set():
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    def _client(self, conn):
        with self._lock:
            self._clients.add(conn)
        try:
            conn.settimeout(10)
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 16384:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            with self._lock:
                self.requests.append(request.split(b"\r\n", 1)[0].decode("latin-1"))
                self.sent_by_request.append(0)
                conn_no = len(self.requests) - 1
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary="
                         + self.BOUNDARY + b"\r\nCache-Control: no-cache\r\n\r\n")
            k = int((time.time() - self.t0) * self.fps) + 1
            while not self._stop.is_set():
                due = self.t0 + k / self.fps if not self.per_connection else time.time()
                if self._stop.wait(max(0.0, due - time.time())):
                    return
                jpeg = self.jpegs[k % len(self.jpegs)]
                part = (b"--" + self.BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: "
                        + str(len(jpeg)).encode() + b"\r\n\r\n" + jpeg + b"\r\n")
                now = time.time()
                with self._lock:
                    self.sent.setdefault(k, now)
                conn.sendall(part)
                with self._lock:
                    self.sent_by_request[conn_no] += 1
                    if self.per_connection and self.sent_by_request[conn_no] >= self.per_connection:
                        return
                k = max(k + 1, int((time.time() - self.t0) * self.fps))
        except OSError:
            pass
        finally:
            with self._lock:
                self._clients.discard(conn)
            conn.close()

    def stamp_times(self):
        """{stamp: [send times]} for matching stamps seen in samples to the pictures sent."""
        out = {}
        with self._lock:
            for k, t in self.sent.items():
                out.setdefault(k % len(self.jpegs), []).append(t)
        return out


def arrival_delays(samples, camera):
    """For every camera picture the samples show, the delay from its sending to the first sample
    that carried it (seconds). A stamp names the latest picture with that number sent before the
    sample, so runs longer than the stamps' cycle count every picture."""
    modulo = len(camera.jpegs)
    with camera._lock:
        sent = sorted((t, k) for k, t in camera.sent.items())
    by_stamp = {}
    for t, k in sent:
        by_stamp.setdefault(k % modulo, []).append((t, k))
    first = {}
    for s in samples:
        times = by_stamp.get(s["stamp"]) if s["stamp"] >= 0 else None
        if not times:
            continue
        i = bisect.bisect_right(times, (s["wall"] + 0.001, float("inf"))) - 1
        if i >= 0:
            t, k = times[i]
            first.setdefault(k, s["wall"] - t)
    return list(first.values())


def percentile(values, q):
    v = sorted(values)
    if not v:
        return float("nan")
    i = min(len(v) - 1, max(0, round(q * (len(v) - 1))))
    return v[i]


def kill_group(p):
    """Kills a process started with start_new_session=True, with whatever it started."""
    if p and p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except OSError:
            p.kill()
        p.wait(timeout=30)


def read_stamp_rgb(frame, w, h):
    """The picture number of an rgb24 frame (top row first), as the capture client reads it
    from a sample; -1 without a stamp band."""
    band, cell = h // 8, w // 16
    y0 = band // 2
    bits = []
    for c in range(16):
        total, n = 0, 0
        for y in range(y0 - band // 4, y0 + band // 4 + 1):
            row = y * w * 3
            for x in range(c * cell + cell // 4, (c + 1) * cell - cell // 4, 2):
                i = row + 3 * x
                total += (frame[i] + 2 * frame[i + 1] + frame[i + 2]) // 4
                n += 1
        mean = total // max(n, 1)
        if 40 < mean < 215:
            return -1
        bits.append(1 if mean >= 128 else 0)
    if bits[0] != 1 or bits[15] != 0:
        return -1
    v = 0
    for b in bits[1:15]:
        v = (v << 1) | b
    return v


# ---------------------------------------------------------------- a private installation

ROOT = Path(__file__).resolve().parents[2]
INSTDIR = r"C:\Program Files\Lanternis"
AMD64_INSTALLER = ROOT / "build/win64/installer/Lanternis-1.1.3.40-amd64-setup.exe"
X86_INSTALLER = ROOT / "build/win32/installer/Lanternis-1.1.3.40-setup.exe"
CAPTURE = ROOT / "build/win64/tests/windows/e2e/lnt-capture.exe"
# Per build: the installer, the capture client of the same bitness, and the wine that runs them
# (the 32-bit build in a 32-bit prefix, under qemu-i386).
BUILDS = {
    64: {"installer": AMD64_INSTALLER, "capture": CAPTURE, "arch": "win64", "loader": WINE,
         "name": "the 64-bit build (x86_64, wine64)"},
    32: {"installer": X86_INSTALLER, "capture": ROOT / "build/win32/tests/windows/e2e/lnt-capture.exe",
         "arch": "win32", "loader": "/usr/lib/wine/wine32-loader",
         "name": "the shipped 32-bit build (i686, 32-bit wine under qemu-i386)"},
}


class PrivateInstall:
    """A wine session of its own (prefix, X display, wineserver) with one build installed (the
    amd64 installer's, or the 32-bit installer's in a 32-bit prefix); everything is shut down and
    removed on exit."""

    # The 64-bit build's unless __init__ says otherwise (the figures' shared session skips it).
    bits, installer, capture = 64, AMD64_INSTALLER, CAPTURE

    def __init__(self, say=print, bits=64):
        self.say = say
        self.bits = bits
        build = BUILDS[bits]
        self.installer, self.capture = build["installer"], build["capture"]
        for path, what in ((self.installer, f"the {bits}-bit build's installer"),
                           (self.capture, f"the {bits}-bit capture client"),
                           (Path(build["loader"]), "wine for this build")):
            if not path.exists():
                raise Failure(f"{what} is missing: {path} (./run.sh or scripts/build.sh win64 win32 builds it)")
        self.session = Path(os.environ.get("TMPDIR", "/tmp")) / f"lanternis-{os.getpid()}-{int(time.time())}"
        self.wine = None
        self.started = []

    def __enter__(self):
        self.say("making a private wine prefix with its own X display (about half a minute)")
        try:
            p = subprocess.run([str(ROOT / "tests/tools/wine-session.sh"), "start", str(self.session),
                                BUILDS[self.bits]["arch"]],
                               capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            self.__exit__(None, None, None)
            raise Failure("the wine session did not start within 300 s") from None
        if p.returncode != 0:
            self.__exit__(None, None, None)
            raise Failure("the wine session did not start: " + (p.stderr or p.stdout).strip())
        self.wine = Wine(self.session)
        try:
            self.say(f"installing {BUILDS[self.bits]['name']} silently")
            self.wine.run(self.capture, "runwait", "120000", self.installer, "/S", timeout=300)
            if "Lanternis\t" not in self.wine.run(self.capture, "list").stdout:
                raise Failure("after installing, \"Lanternis\" is not among the video input devices")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def start_lnt(self):
        p = self.wine.start(INSTDIR + r"\lnt.exe", stdout=subprocess.DEVNULL)
        self.started.append(p)
        if self.wine.run(self.capture, "wait-window", "TFormLNT", "30000", check=False).returncode != 0:
            raise Failure("lnt.exe started but its main window never appeared")
        return p

    def lnt_stats(self):
        """Resources of the running lnt: Windows' own view (handle count, working set; wine
        reports no handle count and no private bytes, so they read 0) and the Linux process
        that runs it (resident and data memory, open descriptors, threads)."""
        out = self.wine.run(self.capture, "stats").stdout.split()
        stats = {out[i]: int(out[i + 1]) for i in range(0, len(out) - 1, 2)}
        pid = self.linux_pid("lnt.exe")
        if pid is not None:
            status = Path(f"/proc/{pid}/status").read_text()
            for key, name in (("VmRSS", "rss"), ("VmData", "data"), ("Threads", "threads")):
                for line in status.splitlines():
                    if line.startswith(key + ":"):
                        value = int(line.split()[1])
                        stats[name] = value * 1024 if key.startswith("Vm") else value
            stats["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
        return stats

    def linux_pid(self, image):
        """The Linux process that runs a Windows program of this prefix."""
        for d in Path("/proc").iterdir():
            if not d.name.isdigit():
                continue
            try:
                cmd = (d / "cmdline").read_bytes()
                if image.encode() not in cmd:
                    continue
                env = (d / "environ").read_bytes()
            except OSError:
                continue
            if f"WINEPREFIX={self.wine.prefix}".encode() in env:
                return int(d.name)
        return None

    def __exit__(self, *exc):
        for p in self.started:
            kill_group(p)
        if self.wine is not None:
            try:
                end_lnt(self.wine)
            except Failure:
                pass
        subprocess.run([str(ROOT / "tests/tools/wine-session.sh"), "stop", str(self.session)],
                       capture_output=True, timeout=120)
        shutil.rmtree(self.session, ignore_errors=True)
        return False


def cpu_seconds(pid):
    """User plus system CPU time of a Linux process so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
