#!/usr/bin/env python3
"""Measures zolk-inspect on hostile patch files and on the large workspace's
output: every verb's time, peak memory and output size, and the time headless
Chromium takes to open each page (the median of three runs, and an empty
page's for the browser's own start). Not part of the test suite: the figures
depend on the machine. Usage: scripts/bench_inspect.py [BUILD_DIR]; with
LARGE=FILE it measures FILE in place of the large workspace's output."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
inspect = os.path.join(build, "zolk-inspect")
work = tempfile.mkdtemp(prefix="zolk-bench-inspect-")


def patch_file(records, blobs):
    """records: (file, block, blob index, extra); blobs: data written once each."""
    index_end = 4 + 20 * len(records)
    offsets, at = [], index_end
    for blob in blobs:
        offsets.append(at)
        at += len(blob)
    out = [struct.pack("<I", len(records))]
    for file_id, block, blob, extra in records:
        out.append(struct.pack("<5I", file_id, block, offsets[blob], len(blobs[blob]), extra))
    return b"".join(out + blobs)


def bomb_gump(side=4096):
    # One pair per row, each row 'side' pixels of one colour: 16M pixels in 32 KB.
    table = b"".join(struct.pack("<I", side + row) for row in range(side))
    return table + struct.pack("<HH", 0x7FFF, side) * side


def overlapping(length, count):
    # Entry i covers `length` bytes from byte i of one blob: overlapping data
    # that no two entries share exactly.
    index_end = 4 + 20 * count
    out = [struct.pack("<I", count)]
    for i in range(count):
        out.append(struct.pack("<5I", 42, i, index_end + i, length, 0))
    return b"".join(out) + os.urandom(length + count)


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


gump = bomb_gump()
extra = 4096 << 16 | 4096
files = {
    "bomb (one 16M-pixel gump)": write("bomb.mul", patch_file([(12, 1, 0, extra)], [gump])),
    "2,000 entries, one bomb": write(
        "many.mul", patch_file([(12, i, 0, extra) for i in range(2000)], [gump])),
    "200 records, one 1 MiB blob": write(
        "shared.mul", patch_file([(42, i, 0, 0) for i in range(200)], [os.urandom(1 << 20)])),
    "20,000 entries overlapping in one 1 MiB blob": write(
        "overlapping.mul", overlapping(1 << 20, 20000)),
}
large = os.environ.get("LARGE")
if not large:
    ws = os.path.join(work, "large")
    os.makedirs(ws)
    subprocess.run([os.path.join(build, "zolk-mkdemo"), "--large", ws], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "zolk")], cwd=ws, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    large = os.path.join(ws, "verdata.cli")
files["large workspace output"] = large
old = write("old.mul", patch_file([(12, 1, 0, 1 << 16 | 1)], [b"\x01\x00\x00\x00\xff\x7f\x01\x00"]))


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, n)) for n in os.listdir(path))
    return os.path.getsize(path) if os.path.exists(path) else 0


def run(args, output=None):
    if output and os.path.isdir(output):
        shutil.rmtree(output)
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", inspect] + args, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, errors="replace")
    seconds = time.monotonic() - start
    peak_mb = int(p.stderr.strip().splitlines()[-1]) / 1024
    return p.returncode, seconds, peak_mb, size_of(output) if output else None


def chromium_seconds(page, how):
    """Headless Chromium's time from start to exit on `page`, browser start
    included: "screenshot" opens the page and draws its first screen after
    the load event; "dump-dom" also writes the whole DOM back out as text."""
    browser = shutil.which("chromium")
    if not browser or not os.path.exists(page):
        return None
    profile = tempfile.mkdtemp()
    shot = os.path.join(profile, "shot.png")
    what = ["--screenshot=" + shot, "--window-size=1200,900"] if how == "screenshot" else [
        "--dump-dom"]
    start = time.monotonic()
    subprocess.run(["timeout", "120", browser, "--headless", "--no-sandbox", "--disable-gpu",
                    "--disable-quic", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
                   + what + ["file://" + page], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    shutil.rmtree(profile, ignore_errors=True)
    return seconds


def median_chromium(page, how, runs=3):
    times = [t for t in (chromium_seconds(page, how) for _ in range(runs)) if t is not None]
    return sorted(times)[len(times) // 2] if times else None


print("| file | size | verb | exit | time | peak memory | output |")
print("|---|---:|---|---:|---:|---:|---:|")
for label, path in files.items():
    page, against = os.path.join(work, "page.html"), os.path.join(work, "against.html")
    out = os.path.join(work, "out")
    verbs = [("list", ["list", path], None), ("list --json", ["list", "--json", path], None),
             ("check", ["check", path], None), ("diff", ["diff", old, path], None),
             ("diff itself", ["diff", path, path], None),
             ("export", ["export", path, out], out), ("report", ["report", path, "-o", page], page),
             ("report --against", ["report", path, "--against", old, "-o", against], against)]
    for verb, args, output in verbs:
        code, seconds, peak, written = run(args, output)
        shown = "" if written is None else f"{written / 1e6:.2f} MB"
        print(f"| {label} | {size_of(path) / 1e3:.0f} KB | {verb} | {code} | {seconds:.2f} s "
              f"| {peak:.0f} MB | {shown} |")
    for name in (page, against):
        for how in ("screenshot", "dump-dom"):
            opened = median_chromium(name, how)
            if opened is not None:
                print(f"| {label} | | Chromium {how} {os.path.basename(name)} (median of 3) | "
                      f"| {opened:.2f} s | | |")
empty = write("empty.html", b"<!DOCTYPE html><title>empty</title>")
for how in ("screenshot", "dump-dom"):
    opened = median_chromium(empty, how)
    if opened is not None:
        print(f"| an empty page | | Chromium {how} (median of 3) | | {opened:.2f} s | | |")
shutil.rmtree(work)
