#!/usr/bin/env python3
"""The 32-bit build's figures beside the 64-bit build's, from the last test run of both trees
(ctest's log of build/win32 and build/win64: the tests figure_picture_path and
figure_frame_delivery). Under qemu-i386 absolute times are the emulator's: read the ratios,
each taken against a baseline measured in the same process.

  bits.py [ROOT]        prints the figures of both trees, one after the other"""
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
TESTS = ("figure_picture_path", "figure_frame_delivery")
TREES = (("win32", "the shipped 32-bit build, 32-bit wine under qemu-i386"),
         ("win64", "the 64-bit build, wine64"))


def outputs(tree):
    log = ROOT / "build" / tree / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        return {}
    text = log.read_text(errors="replace")
    found = {}
    for name in TESTS:
        m = re.search(r'\nCommand: [^\n]*\nDirectory: [^\n]*\n"' + name +
                      r'" start time: [^\n]*\nOutput:\n-+\n(.*?)<end of output>', text, re.S)
        if m:
            found[name] = m.group(1).rstrip()
    return found


def main():
    any_found = False
    for tree, what in TREES:
        found = outputs(tree)
        if not found:
            continue
        any_found = True
        print(f"[figures] build/{tree}: {what}")
        for name in TESTS:
            for line in found.get(name, f"{name}: not run").splitlines():
                print(f"[figures]   {line}")
    if not any_found:
        print("[figures] no figures in this run (ctest -L figure in build/win32 and build/win64)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
