#!/usr/bin/env python3
"""The installer users get in a 64-bit prefix with its 32-bit side (wine's classic WoW64 layout),
as on 64-bit Windows: it installs both filters and registers each in its own registry view, a
32-bit and a 64-bit video application both list "Lanternis" and stream the camera from it (each
through its own LNTdx.dll, both starting the one 32-bit lnt.exe), and uninstalling removes both.

  wow64-namespace.sh wow64_test.py --session DIR --installer EXE --capture32 EXE --capture64 EXE --work DIR

It makes its wine session itself (inside the namespace the loader needs) and removes it."""
import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from e2e_test import Run  # noqa: E402
from installer_test import lanternis_devices  # noqa: E402
from lntlib import (INSTALL_KEY, SETTINGS_KEY, Failure, StampCamera, Wine, encode_jpegs,  # noqa: E402
                    end_lnt, read_samples, set_camera)

ROOT = Path(__file__).resolve().parents[2]
INSTDIR = r"C:\Program Files (x86)\Lanternis"
SESSION = ROOT / "tests/tools/wine-session.sh"


def main():
    ap = argparse.ArgumentParser()
    for name in ("--session", "--installer", "--capture32", "--capture64", "--work"):
        ap.add_argument(name, required=True)
    a = ap.parse_args()
    problems = []
    t0 = time.monotonic()

    def check(cond, what):
        print(f"{time.monotonic() - t0:6.1f}s " + ("ok      " if cond else "FAILED  ") + what, flush=True)
        if not cond:
            problems.append(what)

    p = subprocess.run([str(SESSION), "start", a.session, "wow64"], capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        print("the WoW64 wine session did not start: " + p.stderr + p.stdout)
        return 1
    camera = None
    try:
        wine = Wine(a.session)
        check(wine.unix(r"C:\windows\syswow64\kernel32.dll").is_file(), "the prefix has its 32-bit side")
        wine.run(a.capture64, "runwait", "120000", a.installer, "/S", timeout=150)
        files = {
            "lnt.exe": INSTDIR + r"\lnt.exe",
            "32-bit LNTdx.dll": INSTDIR + r"\LNTdx.dll",
            "64-bit LNTdx.dll": INSTDIR + r"\x64\LNTdx.dll",
            "LNTrs.dll for 64-bit code": r"C:\windows\system32\LNTrs.dll",
            "LNTrs.dll for 32-bit code": r"C:\windows\syswow64\LNTrs.dll",
        }
        for name, path in files.items():
            check(wine.unix(path).is_file(), f"installed: {name}")
        for view in (64, 32):
            path = wine.reg_get(INSTALL_KEY, "Path", view)
            check(path == INSTDIR, f"Path in the {view}-bit registry view is {INSTDIR!r} (got {path!r})")
        found = {bits: lanternis_devices(wine, capture) for bits, capture in ((32, a.capture32), (64, a.capture64))}
        for bits, ids in found.items():
            check(len(ids) == 1, f"a {bits}-bit application lists \"Lanternis\" once ({ids})")
        if found[32] and found[64]:
            clsid = found[64][0]
            for view, dll in ((64, INSTDIR + r"\x64\LNTdx.dll"), (32, INSTDIR + r"\LNTdx.dll")):
                server = wine.reg_get(rf"HKCR\CLSID\{clsid}\InprocServer32", None, view)
                check((server or "").lower() == dll.lower(),
                      f"in the {view}-bit view its COM class is served by {dll} (got {server!r})")

        camera = StampCamera(encode_jpegs(320, 240, 300), fps=15)
        camera.serve()
        set_camera(wine, "127.0.0.1", camera.port, "320x240")
        for bits, capture in ((32, a.capture32), (64, a.capture64)):
            out = Path(a.work) / f"wow64-{bits}"
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir(parents=True)
            run = Run(wine, capture, out, 5, save_every=0)
            output = run.finish()
            samples = read_samples(out)
            stamped = [s for s in samples if s["stamp"] >= 0]
            check("connected: 320x240 RGB24" in output, f"a {bits}-bit application connects to the filter")
            check(len(stamped) >= 10, f"the {bits}-bit application receives the camera's pictures "
                                      f"({len(stamped)} of {len(samples)} samples)")
            check("lnt: ended after the filter was released" in output,
                  f"releasing the filter ends lnt ({bits}-bit application)")
        camera.die()

        wine.run(a.capture64, "runwait", "120000", INSTDIR + r"\uninstall.exe", "/S", timeout=150)
        check(not wine.unix(INSTDIR).exists(), "uninstalled: the installation folder is gone")
        for name in ("LNTrs.dll for 64-bit code", "LNTrs.dll for 32-bit code"):
            check(not wine.unix(files[name]).exists(), f"removed: {name}")
        for bits, capture in ((32, a.capture32), (64, a.capture64)):
            check(not lanternis_devices(wine, capture), f"a {bits}-bit application no longer lists \"Lanternis\"")
        for view in (64, 32):
            check(not wine.reg_key_exists(INSTALL_KEY, view), f"the install key is gone from the {view}-bit view")
    except Failure as e:
        check(False, str(e))
    finally:
        if camera:
            camera.die()
        try:
            end_lnt(Wine(a.session))
            Wine(a.session).reg_delete_key(SETTINGS_KEY)
        except Failure:
            pass
        subprocess.run([str(SESSION), "stop", a.session], capture_output=True, timeout=120)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    print("WoW64 round trip: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
