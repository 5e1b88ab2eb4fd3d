#!/usr/bin/env python3
"""An installer's round trip (the amd64 one under wine64, the one users get in a 32-bit prefix
under qemu-i386): after a silent install every file, registry
value and the camera's registration are in place; a running lnt is ended by the uninstaller;
after a silent uninstall all of it is gone again and the prefix is as it was."""
import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lntlib import INSTALL_KEY, SETTINGS_KEY, Failure, Wine, end_lnt  # noqa: E402

INSTDIR = r"C:\Program Files\Lanternis"
SYSDIR = r"C:\windows\system32"
SHORTCUT = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Lanternis\Lanternis.lnk"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lanternis"


def installed_files(wine):
    return {
        "lnt.exe": wine.unix(INSTDIR + r"\lnt.exe"),
        "LNTdx.dll": wine.unix(INSTDIR + r"\LNTdx.dll"),
        "uninstall.exe": wine.unix(INSTDIR + r"\uninstall.exe"),
        "LNTrs.dll": wine.unix(SYSDIR + r"\LNTrs.dll"),
        "LNTrm.dll": wine.unix(SYSDIR + r"\LNTrm.dll"),
        "Start-menu entry": wine.unix(SHORTCUT),
    }


def lanternis_devices(wine, capture):
    """The class identifiers of the video input devices named "Lanternis"."""
    lines = wine.run(capture, "list").stdout.splitlines()
    return [line.split("\t", 1)[1] for line in lines if line.split("\t", 1)[0] == "Lanternis" and "\t" in line]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--session", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--capture", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    wine = Wine(a.session)
    placeholders = Path(a.installer).parent / "placeholders"
    problems = []
    t0 = time.monotonic()

    def check(cond, what):
        print(f"{time.monotonic() - t0:6.1f}s " + ("ok      " if cond else "FAILED  ") + what, flush=True)
        if not cond:
            problems.append(what)

    had_settings = wine.reg_key_exists(SETTINGS_KEY)
    check(wine.reg_get(INSTALL_KEY, "Path") is None, "not installed before the test")
    lnt = None
    try:
        p = wine.run(a.installer, "/S", check=False, timeout=120)
        check(p.returncode == 0, f"silent install exits 0 (got {p.returncode})")
        files = installed_files(wine)
        for name, path in files.items():
            check(path.is_file(), f"installed: {name}")
        for name in ("LNTrs.dll", "LNTrm.dll"):
            check(files[name].is_file() and files[name].read_bytes() == (placeholders / name).read_bytes(),
                  f"{name} is the placeholder picture built with the installer")
        for view in (64, 32):
            path = wine.reg_get(INSTALL_KEY, "Path", view)
            check(path == INSTDIR, f"Path in the {view}-bit registry view is {INSTDIR!r} (got {path!r})")
        check(wine.reg_get(UNINSTALL_KEY, "DisplayName") == "Lanternis", "listed among installed programs")
        found = lanternis_devices(wine, a.capture)
        check(len(found) == 1, f"\"Lanternis\" is listed once among the video input devices ({found})")
        server = wine.reg_get(rf"HKCR\CLSID\{found[0]}\InprocServer32", None) if found else None
        check((server or "").lower() == (INSTDIR + r"\LNTdx.dll").lower(),
              f"its COM class is served by the installed LNTdx.dll (got {server!r})")

        # A running lnt must not keep the uninstaller from removing it.
        lnt = wine.start(INSTDIR + r"\lnt.exe")
        up = wine.run(a.capture, "wait-window", "TFormLNT", "15000", check=False)
        check(up.returncode == 0, "the installed lnt.exe starts")

        p = wine.run(a.capture, "runwait", "60000", INSTDIR + r"\uninstall.exe", "/S", check=False, timeout=90)
        check(p.returncode == 0, f"silent uninstall exits 0 ({p.stdout.strip()}{p.stderr.strip()})")
        try:
            lnt.wait(timeout=15)
            check(True, "the uninstaller ended the running lnt")
        except Exception:
            check(False, "the uninstaller ended the running lnt")
        for name, path in files.items():
            check(not path.exists(), f"removed: {name}")
        check(not wine.unix(INSTDIR).exists(), "the installation folder is gone")
        check(not wine.unix(SHORTCUT).parent.exists(), "the Start-menu folder is gone")
        for view in (64, 32):
            check(not wine.reg_key_exists(INSTALL_KEY, view), f"the install key is gone from the {view}-bit view")
            check(not wine.reg_key_exists(r"HKLM\Software\corvane", view), f"no empty maker key left in the {view}-bit view")
        check(not wine.reg_key_exists(UNINSTALL_KEY), "no longer listed among installed programs")
        check(not lanternis_devices(wine, a.capture), "\"Lanternis\" is no longer a video input device")
        if found:
            check(not wine.reg_key_exists(rf"HKCR\CLSID\{found[0]}"), "the filter's COM class key is gone")
    except Failure as e:
        problems.append(str(e))
        print("FAILED  " + str(e))
    finally:
        if lnt is not None and lnt.poll() is None:
            end_lnt(wine)
            lnt.wait(timeout=30)
        if wine.unix(INSTDIR + r"\uninstall.exe").exists():  # a failed run must not leave it installed
            wine.run(a.capture, "runwait", "60000", INSTDIR + r"\uninstall.exe", "/S", check=False, timeout=90)
        if not had_settings:  # lnt wrote its settings on start
            wine.reg_delete_key(SETTINGS_KEY)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    print("installer round trip: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
