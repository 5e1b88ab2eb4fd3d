#!/usr/bin/env python3
"""The main job: a camera's pictures through lnt.exe and the "Lanternis" video input device into a
DirectShow graph like a video application's, in a private wine prefix.

  main-job.sh [--64] [--seconds S] [--res 640x480|320x240] [--out DIR]
              [--host HOST --port PORT [--model MODEL]]     a real camera instead of the test camera

It installs and runs the shipped 32-bit build (the installer users get, in a 32-bit prefix run by
32-bit wine under qemu-i386); --64 runs the 64-bit build under wine64 instead.

Without --host a test camera on 127.0.0.1 sends 15 pictures per second with a number stamped into
each, so the delay from camera to sample can be measured. Writes PNG pictures of received
samples, a screenshot of the preview window, the sample log and a summary into the output folder."""
import argparse
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lntlib import (BUILDS, ROOT, X86_INSTALLER, Failure, PrivateInstall, StampCamera,  # noqa: E402
                    arrival_delays, encode_jpegs, kill_group, percentile, read_samples, set_camera)

TRAY_WINDOW, TRAY_CALLBACK, WM_LBUTTONDBLCLK = "TTrayIconWindow", 1025, 0x203


def say(text, end="\n"):
    print(f"[main-job] {text}", end=end, flush=True)


def need(path, what):
    if not Path(path).exists():
        raise Failure(f"{what} is missing: {path} (./run.sh builds it)")
    return Path(path)


def winpath(p):
    return "Z:" + str(Path(p).resolve()).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--64", dest="bits", action="store_const", const=64, default=32,
                    help="run the 64-bit build under wine64 instead of the shipped 32-bit build")
    ap.add_argument("--seconds", type=float, default=8)
    ap.add_argument("--res", choices=("640x480", "320x240"), default="640x480")
    ap.add_argument("--out", default=str(ROOT / "out" / "main-job"))
    ap.add_argument("--host")
    ap.add_argument("--port", type=int, default=80)
    ap.add_argument("--model", default="Axis 206")
    ap.add_argument("--user")
    ap.add_argument("--password")
    a = ap.parse_args()
    if a.user or a.password:
        raise Failure("credentials are stored scrambled by lnt itself: start lnt.exe, enter them in its "
                      "settings dialog once, then run the main job without --user/--password")

    for tool in ("ffmpeg", "Xvfb", "import", "convert"):
        if not shutil.which(tool):
            raise Failure(f"{tool} is missing (scripts/setup.sh installs it)")
    build = BUILDS[a.bits]
    need(build["loader"], "wine for this build (scripts/setup.sh installs it)")
    capture = need(build["capture"], f"the {a.bits}-bit capture client")
    out = Path(a.out)
    shutil.rmtree(out, ignore_errors=True)
    (out / "samples").mkdir(parents=True)

    say("packing the 32-bit installer users get")
    subprocess.run(["cmake", "--build", str(ROOT / "build/win32"), "--target", "installer"], check=True,
                   stdout=subprocess.DEVNULL)
    x86 = X86_INSTALLER
    say(f"running {build['name']}")

    with PrivateInstall(say, bits=a.bits) as inst:
        return stream(a, inst, out, capture, x86)


def stream(a, inst, out, capture, x86):
    wine = inst.wine
    camera = run = None
    try:
        w, h = map(int, a.res.split("x"))
        if a.host:
            try:
                socket.create_connection((a.host, a.port), timeout=5).close()
            except OSError as e:
                raise Failure(f"the camera {a.host}:{a.port} does not answer: {e}") from None
            set_camera(wine, a.host, a.port, a.res, a.model)
            say(f"camera: {a.model} at {a.host}:{a.port}")
        else:
            say(f"starting the test camera ({w}x{h}, 15 pictures per second, numbered)")
            camera = StampCamera(encode_jpegs(w, h, 300), fps=15)
            camera.serve()
            set_camera(wine, "127.0.0.1", camera.port, a.res)
            say(f"camera: 127.0.0.1:{camera.port}")

        say("starting lnt.exe")
        inst.start_lnt()

        say(f"opening \"Lanternis\" like a video application for {a.seconds:g} s")
        run = wine.start(capture, "capture", "--out", winpath(out / "samples"), "--seconds", a.seconds,
                         "--save-every", 15, "--save-max", 20, "--lnt-exit-ms", 10000)
        lines, shot = [], None
        for line in run.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith("progress: "):
                _, secs, _, count, _ = line.split()
                print(f"\r[main-job] streaming: {secs} of {a.seconds:g} s, {count} samples   ",
                      end="", flush=True)
                if shot is None and float(secs) >= a.seconds / 2:
                    shot = screenshot(wine, capture, out / "preview.png")
        print()
        if run.wait(timeout=180) != 0:
            raise Failure("the capture client failed: " + " | ".join(lines[-6:]))
        samples = read_samples(out / "samples")
        for bmp in sorted((out / "samples").glob("sample-*.bmp")):
            subprocess.run(["convert", str(bmp), str(bmp.with_suffix(".png"))], check=True)
            bmp.unlink()

        report = summarise(a, lines, samples, camera, out, shot, x86)
        (out / "summary.txt").write_text(report + "\n")
        print(report)
        return 0
    finally:
        kill_group(run)
        if camera:
            camera.die()


def screenshot(wine, capture, path):
    """Opens the preview the way a person does (double-click on the tray icon) and photographs it."""
    wine.run(capture, "post", TRAY_WINDOW, TRAY_CALLBACK, 0, WM_LBUTTONDBLCLK, check=False)
    for _ in range(40):
        p = wine.run(capture, "rect", "Preview", check=False)
        if p.returncode == 0:
            x, y, w, h = map(int, p.stdout.split())
            time.sleep(0.5)  # give the window one frame to paint after showing
            subprocess.run(["import", "-display", wine.env["DISPLAY"], "-window", "root",
                            "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(path)], check=True, timeout=30)
            return path
        time.sleep(0.25)
    return False


def summarise(a, lines, samples, camera, out, shot, x86):
    rows = [f"build: {BUILDS[a.bits]['name']}" +
            ("" if a.bits == 64 else " (./run.sh --64 runs the 64-bit build)")]
    wall = [s["wall"] for s in samples]
    span = (wall[-1] - wall[0]) if len(wall) > 1 else 0
    fps = (len(samples) - 1) / span if span > 0 else 0
    rows.append(f"samples delivered: {len(samples)} in {span:.1f} s = {fps:.1f} per second")
    if camera is not None:
        distinct = len({s['stamp'] for s in samples if s['stamp'] >= 0})
        rows.append(f"camera pictures seen in the samples: {distinct} of {len(camera.sent)} sent "
                    f"({distinct / max(span, 1e-9):.1f} new pictures per second)")
        delays = arrival_delays(samples, camera)
        if delays:
            rows.append(f"delay camera -> sample: median {1000 * percentile(delays, 0.5):.0f} ms, "
                        f"95th percentile {1000 * percentile(delays, 0.95):.0f} ms ({len(delays)} pictures)")
        else:
            rows.append("delay camera -> sample: no camera picture reached a sample")
    else:
        rows.append("delay camera -> sample: needs the numbered test camera (run without --host)")
    rows.append(next((line for line in lines if line.startswith("lnt: ")), "lnt: no report"))
    rows.append(f"pictures: {out / 'samples'} ({len(list((out / 'samples').glob('*.png')))} PNG files)")
    rows.append(f"preview window: {shot}" if shot else "preview window: it did not open (no screenshot)")
    rows.append(f"sample log: {out / 'samples' / 'samples.csv'}")
    rows.append(f"installer for users: {x86}")
    return "\n".join("[main-job] " + r for r in rows)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print(f"\n[main-job] error: {e}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)
