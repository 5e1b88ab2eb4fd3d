#!/usr/bin/env python3
"""A scripted fake MJPEG camera for tests, on 127.0.0.1 only.

The request path chooses what it does, so one server serves every test of a run:

  /status?line=HTTP/1.0%20401%20Unauthorized   that status line, a short header, then close
  /raw?text=...                                 exactly these bytes (after %-decoding), then close
  /echo                                         "HTTP/1.1 200 OK" CR LF, then the request bytes, then close
  /stream?pic=a.jpg,b.jpg&count=N               200 and a multipart stream of the pictures in turn; a
                                                picture name may carry a damage: stray (just FF D8 00 00),
                                                dqt15:a.jpg (quantisation table index 15), bits12:a.jpg
                                                (claims 12-bit samples), bomb:a.jpg (claims 8192 x 8192),
                                                extraneous:a.jpg (3 stray bytes before a marker)
         &interval_ms=M                         pause between pictures (default 0)
         &split=7,300                           cut every part at these byte offsets into separate sends
         &splitpic=1,-1                         ... or at offsets in its picture (negative: from its end)
         &chunked=1                             chunked transfer encoding, one chunk per part
         &chunk=N                               ... or chunks of N bytes
         &then=stall|close|cut|end|forever      after N pictures: keep silent until the client leaves,
                                                close, send half a picture and close, or (forever)
                                                keep sending; count=0 means forever
  /axis-cgi/mjpg/video.cgi?resolution=WxH      an Axis camera: red_over_blue_WxH.jpg every 50 ms, endlessly
  /image                                        a Sony camera: testsrc_352x288.jpg every 50 ms, endlessly
  /endless                                      200, FF D8, then bytes without an end marker until the client leaves
  /lines?fill=N&text=...&then=stall|close       200, N times "a", these bytes, then stall or close
  /digest?user=U&pass=P&qop=auth|none           a stream (the /stream parameters) behind Digest login:
         &algorithm=MD5|MD5-sess                401 with a Basic and a Digest challenge until a request
         &nonce_uses=N                          answers the Digest one; a nonce serves N requests (default
                                                any), then it is stale
  /single?pic=a.jpg&interval_ms=M               a camera that serves one client at a time: while one is
                                                connected, others get 503; it sees a client leave at once
  the make table's paths of Panasonic BB, Mobotix and Panasonic WV: see MAKES

Start:  fake_camera.py start <state dir> <fixtures dir>  -> writes <state dir>/ports (key=value lines:
        port, refused, silent, and ffmpeg320/ffmpeg640/ffmpeg352: ffmpeg's own MJPEG server, one client
        each, serving that picture size; dual: IPv6 ::1 silent, IPv4 127.0.0.1 serving) and <state dir>/pid,
        and returns once the server listens.
Stop:   fake_camera.py stop <state dir>.
Run in the foreground: fake_camera.py serve <state dir> <fixtures dir>.
"""
import hashlib
import os
import re
import select
import signal
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

FIXTURES = "."
NONCES = {}  # Digest nonce -> requests it has served
NONCES_LOCK = threading.Lock()
SINGLE = threading.Lock()  # held while the single-client camera serves someone


def marker_at(pic, code):
    """Offset of the first marker FF code in pic's header."""
    i = 2
    while i + 4 <= len(pic) and pic[i] == 0xFF:
        if pic[i + 1] == code:
            return i
        i += 2 + (pic[i + 2] << 8 | pic[i + 3])
    raise ValueError("no marker %02X" % code)


def patch_marker(pic, code, offset, data):
    """pic with data written at offset from its first marker FF code."""
    at = marker_at(pic, code) + offset
    return pic[:at] + data + pic[at + len(data):]


def load_picture(name):
    if name == "stray":
        return b"\xff\xd8\x00\x00"
    damage, _, file = name.rpartition(":")
    with open(os.path.join(FIXTURES, file), "rb") as f:
        pic = f.read()
    if damage == "dqt15":
        return patch_marker(pic, 0xDB, 4, b"\x0f")
    if damage == "bits12":
        return patch_marker(pic, 0xC0, 4, b"\x0c")
    if damage == "bomb":
        return patch_marker(pic, 0xC0, 5, b"\x20\x00\x20\x00")
    if damage == "extraneous":
        at = marker_at(pic, 0xDB)
        return pic[:at] + b"\x00\x00\x00" + pic[at:]
    return pic


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def digest_params(header):
    return {k.lower(): v1 if v1 else v2 for k, v1, v2 in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', header)}


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.request.sendall(data)

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(4096)
            if not piece:
                return None
            data += piece
        return data[: data.index(b"\r\n\r\n") + 4]

    def wait_for_client_to_leave(self):
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass

    def handle(self):
        try:
            raw = self.read_request()
            if raw is None:
                return
            target = raw.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
            url = urllib.parse.urlsplit(target)
            q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
            path = url.path.strip("/")
            route, q = MAKES[path] if path in MAKES else (ROUTES.get(path, path), q)
            getattr(self, "do_" + route, self.do_notfound)(q, raw)
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            pass

    def do_notfound(self, q, raw):
        self.send(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")

    def do_status(self, q, raw):
        self.send(q["line"].encode("latin-1") + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    def do_raw(self, q, raw):
        self.send(q.get("text", "").encode("latin-1"))

    def do_echo(self, q, raw):
        self.send(b"HTTP/1.1 200 OK\r\n" + raw)

    def do_lines(self, q, raw):
        body = b"a" * int(q.get("fill", "0")) + q.get("text", "").encode("latin-1")
        self.send(b"HTTP/1.1 200 OK\r\n" + body)
        if q.get("then", "stall") == "stall":
            self.wait_for_client_to_leave()

    def do_axis(self, q, raw):  # an Axis camera: the asked size, until the client leaves
        q2 = {"pic": "red_over_blue_%s.jpg" % q.get("resolution", "320x240"), "then": "forever", "interval_ms": "50"}
        self.do_stream(q2, raw)

    def do_sony(self, q, raw):  # a camera of a fixed size that needs scaling
        self.do_stream({"pic": "testsrc_352x288.jpg", "then": "forever", "interval_ms": "50"}, raw)

    def do_endless(self, q, raw):
        self.send(b"HTTP/1.1 200 OK\r\n\r\n--b\r\n\r\n\xff\xd8")
        block = bytes(range(0, 0xFF)) * 256  # never FF D9: FF never appears
        while True:
            self.send(block)

    def do_digest(self, q, raw):
        user, password = q.get("user", "root"), q.get("pass", "pass")
        qop = q.get("qop", "auth")
        algorithm = q.get("algorithm", "MD5")
        uses = int(q.get("nonce_uses", "0"))
        realm = "fake camera"
        head = raw.decode("latin-1")
        method, uri = head.split(" ")[:2]
        auth = re.search(r"^Authorization: Digest (.*)$", head, re.M | re.I)
        stale = False
        if auth:
            a = digest_params(auth.group(1))
            ha1 = md5("%s:%s:%s" % (user, realm, password))
            if algorithm == "MD5-sess":
                ha1 = md5("%s:%s:%s" % (ha1, a.get("nonce", ""), a.get("cnonce", "")))
            ha2 = md5("%s:%s" % (method, uri))
            if qop == "auth":
                expected = md5(":".join([ha1, a.get("nonce", ""), a.get("nc", ""), a.get("cnonce", ""), "auth", ha2]))
                form_ok = a.get("qop") == "auth" and re.fullmatch(r"[0-9a-f]{8}", a.get("nc", "")) and a.get("cnonce")
            else:
                expected = md5(":".join([ha1, a.get("nonce", ""), ha2]))
                form_ok = "qop" not in a
            right = (form_ok and a.get("username") == user and a.get("realm") == realm and a.get("uri") == uri
                     and a.get("response") == expected and a.get("opaque") == "0paque")
            with NONCES_LOCK:
                known = a.get("nonce") in NONCES and (uses == 0 or NONCES[a.get("nonce")] < uses)
                if right and known:
                    NONCES[a["nonce"]] += 1
            if right and known:
                return self.do_stream(q, raw)
            stale = right  # the right answer to a nonce that is used up
        nonce = os.urandom(12).hex()
        with NONCES_LOCK:
            NONCES[nonce] = 0
        challenge = 'Digest realm="%s", nonce="%s", opaque="0paque", algorithm=%s' % (realm, nonce, algorithm)
        if qop == "auth":
            challenge += ', qop="auth,auth-int"'
        if stale:
            challenge += ", stale=true"
        self.send(("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"%s\"\r\n"
                   "WWW-Authenticate: %s\r\nContent-Length: 0\r\n\r\n" % (realm, challenge)).encode("latin-1"))

    def do_single(self, q, raw):
        if not SINGLE.acquire(blocking=False):
            self.send(b"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            pic = load_picture(q.get("pic", "red_over_blue_320x240.jpg"))
            interval = int(q.get("interval_ms", "3000")) / 1000.0
            self.send(b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n")
            while True:
                self.send(b"--b\r\nContent-Type: image/jpeg\r\n\r\n" + pic + b"\r\n")
                # Sees the client leave while waiting, as a camera's network stack does.
                if select.select([self.request], [], [], interval)[0] and not self.request.recv(4096):
                    return
        except OSError:
            pass
        finally:
            SINGLE.release()

    def do_stream(self, q, raw):
        pics = [load_picture(name) for name in q.get("pic", "").split(",")]
        count = int(q.get("count", "0"))
        interval = int(q.get("interval_ms", "0")) / 1000.0
        split = [int(s) for s in q.get("split", "").split(",") if s]
        splitpic = [int(s) for s in q.get("splitpic", "").split(",") if s]
        chunked = q.get("chunked") == "1"
        chunk = int(q.get("chunk", "0"))
        then = q.get("then", "stall")
        head = b"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n"
        head += b"Transfer-Encoding: chunked\r\n\r\n" if chunked else b"\r\n"
        self.send(head)
        n = 0
        while count == 0 or n < count or then == "forever":
            pic = pics[n % len(pics)]
            part = b"--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(pic)
            at = len(part) + (len(b"%x\r\n" % (len(part) + len(pic) + 2)) if chunked else 0)
            part += pic + b"\r\n"
            if chunked and chunk:
                part = b"".join(b"%x\r\n" % len(part[i:i + chunk]) + part[i:i + chunk] + b"\r\n"
                                for i in range(0, len(part), chunk))
            elif chunked:
                part = b"%x\r\n" % len(part) + part + b"\r\n"
            cuts = split + [at + (c if c >= 0 else len(pic) + c) for c in splitpic]
            cuts = [0] + sorted(c for c in cuts if 0 < c < len(part)) + [len(part)]
            for a, b in zip(cuts, cuts[1:]):
                self.send(part[a:b])
                if len(cuts) > 2:
                    time.sleep(0.02)  # lets each piece arrive on its own
            n += 1
            if interval:
                time.sleep(interval)
        if then == "stall":
            self.wait_for_client_to_leave()
        elif then == "cut":
            pic = pics[0]
            self.send(b"--myboundary\r\n\r\n" + pic[: len(pic) // 2])
        self.request.shutdown(socket.SHUT_RDWR)


ROUTES = {"axis-cgi/mjpg/video.cgi": "axis", "image": "sony"}
# Cameras behind the paths the make table asks for, so the connection component meets each
# behaviour through a model name; their own query parameters are ignored.
MAKES = {
    # Panasonic BB: one client at a time, a picture every 3 s.
    "nphMotionJpeg": ("single", {"interval_ms": "3000"}),
    # Mobotix: three pictures per connection, then it closes.
    "control/faststream.jpg": ("stream", {"pic": "red_over_blue_320x240.jpg", "count": "3", "then": "close"}),
    # Panasonic WV: Digest login as root/pass, three pictures per connection, each nonce good for two.
    "cgi-bin/camera": ("digest", {"pic": "red_over_blue_320x240.jpg", "count": "3", "then": "close",
                                  "nonce_uses": "2"}),
}


FFMPEG = []
FFMPEG_PICTURES = {"ffmpeg320": "red_over_blue_320x240.jpg", "ffmpeg640": "red_over_blue_640x480.jpg",
                   "ffmpeg352": "testsrc_352x288.jpg"}


def listening(port):
    want = ":%04X" % port
    with open("/proc/net/tcp") as f:
        return any(l.split()[1].endswith(want) and l.split()[3] == "0A" for l in f.readlines()[1:])


def start_ffmpeg(state, fixtures):
    import shutil
    import subprocess
    ports = {}
    if not shutil.which("ffmpeg"):
        return ports
    for name, pic in FFMPEG_PICTURES.items():
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        FFMPEG.append(subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-loop", "1", "-framerate", "10",
             "-i", os.path.join(fixtures, pic), "-c:v", "mjpeg", "-q:v", "3", "-f", "mpjpeg", "-listen", "1",
             "http://127.0.0.1:%d/" % port], stdin=subprocess.DEVNULL))
        ports[name] = port
    for _ in range(100):
        if all(listening(p) for p in ports.values()):
            break
        time.sleep(0.05)
    return ports


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(state, fixtures, ready=None):
    global FIXTURES
    FIXTURES = fixtures
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    # A port that refuses: bound once, then closed.
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    refused = s.getsockname()[1]
    s.close()
    # An address that never answers: a listener that accepts nothing and whose queue is already
    # full, so the kernel drops further connection attempts and they stay pending.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(0)
    fillers = []
    for _ in range(3):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(silent.getsockname())
        fillers.append(c)
    # A host whose IPv6 address drops every connection attempt while its IPv4 address serves, on
    # one port ("localhost" resolves to both): ::1 silent as above, 127.0.0.1 the fake camera.
    dual = 0
    try:
        silent6 = socket.socket(socket.AF_INET6)
        silent6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        silent6.bind(("::1", 0))
        silent6.listen(0)
        for _ in range(3):
            c = socket.socket(socket.AF_INET6)
            c.setblocking(False)
            c.connect_ex(silent6.getsockname()[:2])
            fillers.append(c)
        server4 = Server(("127.0.0.1", silent6.getsockname()[1]), Handler)
        threading.Thread(target=server4.serve_forever, daemon=True).start()
        dual = silent6.getsockname()[1]
    except OSError:
        pass
    # A real peer beside the fake: ffmpeg's MJPEG server, one client each, one per picture size.
    ffmpeg_ports = start_ffmpeg(state, fixtures)
    with open(os.path.join(state, "ports.tmp"), "w") as f:
        f.write("port=%d\nrefused=%d\nsilent=%d\ndual=%d\n" % (port, refused, silent.getsockname()[1], dual))
        for name, p in ffmpeg_ports.items():
            f.write("%s=%d\n" % (name, p))
    os.replace(os.path.join(state, "ports.tmp"), os.path.join(state, "ports"))
    # Handler threads may sit in endless sends; the process just ends and the kernel closes everything.
    def end(*_):
        for p in FFMPEG:
            p.kill()
            p.wait()
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    server.serve_forever()


def main():
    cmd, state = sys.argv[1], sys.argv[2]
    os.makedirs(state, exist_ok=True)
    if cmd == "serve":
        serve(state, sys.argv[3])
    elif cmd == "start":
        stop(state)
        import subprocess
        log = open(os.path.join(state, "log"), "w")
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state, sys.argv[3]],
                             stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        with open(os.path.join(state, "pid"), "w") as f:
            f.write(str(p.pid))
        for _ in range(100):
            if os.path.exists(os.path.join(state, "ports")):
                print(open(os.path.join(state, "ports")).read(), end="")
                return 0
            if p.poll() is not None:
                break
            time.sleep(0.05)
        print("fake camera did not start", file=sys.stderr)
        stop(state)
        return 1
    elif cmd == "stop":
        stop(state)
    return 0


def alive(pid):
    try:  # an ended process whose parent has gone may linger as a zombie: that counts as ended
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(state):
    pidfile = os.path.join(state, "pid")
    if os.path.exists(pidfile):
        pid = int(open(pidfile).read())
        try:
            os.kill(pid, signal.SIGTERM)
            for _ in range(50):
                if not alive(pid):
                    break
                time.sleep(0.05)
            else:
                os.killpg(pid, signal.SIGKILL)  # the server and its ffmpeg children
        except (ProcessLookupError, PermissionError):
            pass
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        os.remove(pidfile)
    for name in ("ports", "ports.tmp"):
        try:
            os.remove(os.path.join(state, name))
        except FileNotFoundError:
            pass


if __name__ == "__main__":
    sys.exit(main() or 0)
