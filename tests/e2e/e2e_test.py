#!/usr/bin/env python3
"""End-to-end cases with an installed build (the 64-bit one under wine64, or the shipped 32-bit
one in a 32-bit prefix under qemu-i386): a camera on 127.0.0.1 sends
the test picture (colour blocks and a stamped picture number); lnt.exe, started by the filter as
a video application opens "Lanternis", turns it into samples that the capture client records.

  e2e_test.py --case NAME --session DIR --installer EXE --capture EXE --work DIR
  cases: pattern_320, pattern_640, placeholder_first, camera_dies, two_apps, install, uninstall

Every case also checks that releasing the filter ends lnt. The samples and their log stay in
WORK/NAME for a person to look at."""
import argparse
import shutil
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lntlib import (SETTINGS_KEY, Failure, StampCamera, Wine, compare_with_pattern,  # noqa: E402
                    encode_jpegs, end_lnt, kill_group, pixel_data_crc, read_samples, set_camera)

INSTDIR = r"C:\Program Files\Lanternis"
SIZES = {"320x240": (320, 240), "640x480": (640, 480)}


def winpath(p):
    return "Z:" + str(Path(p).resolve()).replace("/", "\\")


class Run:
    """One streaming run of the capture client, with its progress lines as events."""

    def __init__(self, wine, capture, out, seconds, save_every=10, lnt_exit_ms=10000):
        self.wine = wine
        self.lines = []
        self.progress = 0.0
        self._cond = threading.Condition()
        self.proc = wine.start(capture, "capture", "--out", winpath(out), "--seconds", seconds,
                               "--save-every", save_every, "--save-max", 60, "--lnt-exit-ms", lnt_exit_ms)
        self.seconds = seconds
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            with self._cond:
                self.lines.append(line)
                if line.startswith("progress: "):
                    self.progress = float(line.split()[1])
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_progress(self, seconds):
        """Blocks until the stream has run that long (by the client's own progress lines)."""
        with self._cond:
            ok = self._cond.wait_for(lambda: self.progress >= seconds or self.proc.poll() is not None,
                                     timeout=seconds + 60)
        if not ok or self.progress < seconds:
            raise Failure(f"the capture client stopped before {seconds} s: {self.lines[-5:]}")

    def finish(self):
        try:
            rc = self.proc.wait(timeout=self.seconds + 90)
        except Exception:
            kill_group(self.proc)
            raise Failure("the capture client did not end in time")
        self.reader.join(timeout=10)
        if rc != 0:
            raise Failure(f"the capture client failed ({rc}): {self.lines[-8:]}")
        return "\n".join(self.lines)


class Case:
    def __init__(self, args):
        self.a = args
        self.wine = Wine(args.session)
        self.out = Path(args.work) / args.case
        self.problems = []
        self.t0 = time.monotonic()

    def check(self, cond, what):
        print(f"{time.monotonic() - self.t0:6.1f}s " + ("ok      " if cond else "FAILED  ") + what, flush=True)
        if not cond:
            self.problems.append(what)

    def stream(self, res, camera_plan, seconds, save_every=10):
        """Runs the capture client with the camera set to res; camera_plan(run, camera) steers
        the camera while the stream runs. Returns (output, samples, camera)."""
        w, h = SIZES[res]
        camera = StampCamera(encode_jpegs(w, h, 300), fps=15)
        set_camera(self.wine, "127.0.0.1", camera.port, res)
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True)
        run = Run(self.wine, self.a.capture, self.out, seconds, save_every)
        try:
            camera_plan(run, camera)
            output = run.finish()
        finally:
            kill_group(run.proc)
            camera.die()
        (self.out / "capture.log").write_text(output + "\n")
        samples = read_samples(self.out)
        print(f"         {len(samples)} samples, camera sent {len(camera.sent)} pictures; "
              f"requests: {camera.requests[:1]}", flush=True)
        self.check(f"connected: {w}x{h} RGB24" in output, f"the filter connects at {w}x{h}")
        self.check("lnt: ended after the filter was released" in output,
                   "releasing the filter ends lnt (" + next((line for line in output.splitlines()
                                                             if line.startswith("lnt: ")), "no report") + ")")
        return output, samples, camera

    def pattern(self, res):
        w, h = SIZES[res]
        _, samples, camera = self.stream(res, lambda run, cam: cam.serve(), seconds=5)
        self.check(any(f"resolution={w}x{h}" in r for r in camera.requests),
                   f"lnt asks the Axis path for {w}x{h}")
        stamped = [s for s in samples if s["stamp"] >= 0]
        self.check(len(stamped) >= 10, f"camera pictures reach the samples ({len(stamped)} of {len(samples)})")
        compared = 0
        for bmp in sorted(self.out.glob("sample-*.bmp")):
            index = int(bmp.stem.split("-")[1])
            if samples[index]["stamp"] < 0:
                continue
            try:
                worst, mean = compare_with_pattern(bmp)
                compared += 1
            except Failure as e:
                self.check(False, str(e))
                return
        self.check(compared >= 2, f"{compared} saved samples match the test picture pixel by pixel, "
                                  "upright and not mirrored")

    def placeholder_first(self):
        marks = {}

        def plan(run, camera):
            run.wait_progress(3)
            marks["serve"] = time.time()
            camera.serve()

        _, samples, camera = self.stream("320x240", plan, seconds=8)
        placeholder = pixel_data_crc(Path(self.a.installer).parent / "placeholders" / "LNTrs.dll")
        before = [s for s in samples if s["wall"] < marks["serve"]]
        after = [s for s in samples if s["wall"] > marks["serve"] + 2.5]
        self.check(len(before) >= 10 and all(s["crc"] == placeholder for s in before),
                   f"before the camera answers every sample is the placeholder picture ({len(before)} samples)")
        self.check(after and all(s["stamp"] >= 0 for s in after),
                   f"once the camera answers the samples carry its pictures ({len(after)} samples)")

    def camera_dies(self):
        marks = {}

        def plan(run, camera):
            camera.serve()
            run.wait_progress(3)
            camera.die()
            marks["die"] = time.time()
            marks["last"] = camera.last_sent()
            run.wait_progress(6)
            marks["serve"] = time.time()
            camera.serve()

        _, samples, camera = self.stream("320x240", plan, seconds=10)
        modulo = 300
        held = [s for s in samples if marks["die"] + 1.0 < s["wall"] < marks["serve"]]
        stamps = {s["stamp"] for s in held}
        last = marks["last"]
        self.check(len(held) >= 10 and len(stamps) == 1 and stamps <= {last % modulo, (last - 1) % modulo},
                   f"while the camera is gone the samples keep its last picture ({len(held)} samples, "
                   f"stamps {sorted(stamps)}, last sent {last % modulo})")
        after = [s for s in samples if s["wall"] > marks["serve"] + 2.0]
        fresh = {s["stamp"] for s in after} - stamps
        self.check(len(after) >= 5 and len(fresh) >= 5,
                   f"lnt reconnects when the camera returns ({len(fresh)} new pictures in {len(after)} samples)")

    def two_apps(self):
        """Application A streams; application B lists the camera's capabilities, streams 2 s and
        releases it, as a browser or a call program does meanwhile. A's picture stays live and
        lnt ends only after A has released the camera too."""
        marks = {}
        second = self.out.parent / "two_apps_b"

        def plan(run, camera):
            camera.serve()
            run.wait_progress(3)
            shutil.rmtree(second, ignore_errors=True)
            second.mkdir(parents=True)
            b = Run(self.wine, self.a.capture, second, 2, lnt_exit_ms=3000)
            marks["b"] = b.finish()
            marks["b_released"] = time.time()
            (second / "capture.log").write_text(marks["b"] + "\n")

        # Long enough that A still streams several seconds after B, whose start and end take most
        # of ten seconds under the 32-bit emulator.
        seconds = 18
        output, samples, camera = self.stream("320x240", plan, seconds=seconds)
        b = marks.get("b", "")
        self.check("caps: 8 of 8 listed" in b and "then 0x00000001" in b,
                   "B lists eight capability records and then hears there are no more")
        self.check("lnt: still running after the filter was released" in b,
                   "B releasing its filter leaves lnt running for A")
        self.check("frame interval: 666666" in output, "A's connected type announces 15 frames per second")
        self.check(12 * seconds <= len(samples) <= 17 * seconds,
                   f"A receives about 15 samples a second ({len(samples)} in {seconds:.0f} s)")
        after = [s for s in samples if s["wall"] > marks.get("b_released", float("inf")) + 1.0]
        fresh = {s["stamp"] for s in after if s["stamp"] >= 0}
        self.check(len(after) >= 30 and len(fresh) >= 20,
                   f"after B has gone A's samples keep carrying new camera pictures "
                   f"({len(fresh)} pictures in {len(after)} samples)")

    def install(self):
        self.wine.run(self.a.capture, "runwait", "120000", self.a.installer, "/S", timeout=150)
        listed = self.wine.run(self.a.capture, "list").stdout
        self.check("Lanternis\t" in listed, "the installed build is listed as a video input device")

    def uninstall(self):
        if self.wine.unix(INSTDIR + r"\uninstall.exe").exists():
            self.wine.run(self.a.capture, "runwait", "120000", INSTDIR + r"\uninstall.exe", "/S", timeout=150)
        self.check(not self.wine.unix(INSTDIR).exists(), "uninstalled")

    def run(self):
        had_settings = self.wine.reg_key_exists(SETTINGS_KEY)
        try:
            case = self.a.case
            if case.startswith("pattern_"):
                self.pattern({"pattern_320": "320x240", "pattern_640": "640x480"}[case])
            elif case in ("placeholder_first", "camera_dies", "two_apps", "install", "uninstall"):
                getattr(self, case)()
            else:
                raise Failure(f"no case {case}")
        except Failure as e:
            self.check(False, str(e))
        finally:
            if self.a.case not in ("install", "uninstall"):
                end_lnt(self.wine)
                if not had_settings:
                    self.wine.reg_delete_key(SETTINGS_KEY)
                frame = self.wine.temp_dir() / "~DFB2A1E.tmp"
                frame.unlink(missing_ok=True)
        if self.problems:
            print(f"{len(self.problems)} problem(s); samples in {self.out}")
            return 1
        print(f"{self.a.case}: passed")
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--session", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--capture", required=True)
    ap.add_argument("--work", required=True)
    return Case(ap.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
