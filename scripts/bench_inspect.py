#!/usr/bin/env python3
"""Measures zolk-inspect.

First on the outputs of the benchmark workspaces of scripts/bench.sh (large
at 1x, 4x and 16x, and the one where every bitmap is distinct; each made here
unless bench.sh left it in BUILD_DIR/bench-NAME): list, check, diff (the
output against a copy with one record changed), report and export, each the
median of RUNS runs (default 5) against a plain read of the file (cat), with
its peak memory by the kernel's count (wait4). Goals: list within 2x of the
read, check within 5x; peak memory at most the largest record, 64 bytes per
record and 8 MiB; no command's time per byte growing with the file.

Then, unless --workloads, every verb on hostile patch files, the large
workspace's output and a file of 62 MB of textured pictures: time, peak
memory and output size, and the time headless Chromium takes to open each
page (the median of three runs, and an empty page's for the browser's own
start). With LARGE=FILE it measures FILE in place of the large workspace's
output there.

Not part of the test suite: the figures depend on the machine.
Usage: scripts/bench_inspect.py [BUILD_DIR] [--workloads] [--runs=RUNS]"""
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
options = [a for a in sys.argv[1:] if a.startswith("--")]
build = os.path.abspath(arguments[0] if arguments else "build")
inspect = os.path.join(build, "zolk-inspect")
work = tempfile.mkdtemp(prefix="zolk-bench-inspect-")
workload_runs = next((int(o.split("=")[1]) for o in options if o.startswith("--runs=")), 5)


def timed(args):
    """Runs args; returns (exit status, seconds)."""
    start = time.perf_counter()
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as sink:
        status = subprocess.run(args, stdin=stdin, stdout=sink, stderr=sink).returncode
    return status, time.perf_counter() - start


def peak_mib(args):
    """The peak resident memory of a run by the kernel's count (/usr/bin/time:
    a child of this Python process would inherit the interpreter's peak)."""
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as sink:
        p = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdin=stdin, stdout=sink,
                           stderr=subprocess.PIPE, text=True, errors="replace")
    return int(p.stderr.strip().splitlines()[-1]) / 1024


def workload_output(name, option):
    """The output of a benchmark workspace: bench.sh's, or made here."""
    made = os.path.join(build, "bench-" + name, "verdata.cli")
    if os.path.exists(made):
        return made
    ws = os.path.join(work, name)
    os.makedirs(ws)
    subprocess.run([os.path.join(build, "zolk-mkdemo"), option, ws], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "zolk")], cwd=ws, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    for entry in os.listdir(ws):
        if entry != "verdata.cli":
            os.remove(os.path.join(ws, entry))
    return os.path.join(ws, "verdata.cli")


def index_of(path):
    """The records of a patch file: (file, block, offset, length, extra)."""
    with open(path, "rb") as f:
        (count,) = struct.unpack("<I", f.read(4))
        index = f.read(20 * count)
    return [struct.unpack_from("<5I", index, 20 * i) for i in range(count)]


def one_record_changed(path, copy):
    """A copy of the patch file with one byte of one tiledata record's data changed."""
    shutil.copyfile(path, copy)
    records = index_of(path)
    tiledata = [r for r in records if r[0] == 30 and r[3] > 8]
    _, _, offset, length, _ = tiledata[len(tiledata) // 2]
    with open(copy, "r+b") as f:
        f.seek(offset + length // 2)
        byte = f.read(1)
        f.seek(offset + length // 2)
        f.write(bytes([byte[0] ^ 0x5A]))


def measure_workloads():
    print(f"Workload outputs: medians of {workload_runs} runs; x read = the command's time "
          "over a plain read of the file (cat)")
    print("| workload | size | records | command | time | x read | us per MB | peak memory "
          "| memory goal |")
    print("|---|---:|---:|---|---:|---:|---:|---:|---:|")
    per_mb = {}
    for name, option in (("large-1", "--large=1"), ("large-4", "--large=4"),
                         ("distinct", "--distinct"), ("large-16", "--large=16")):
        path = workload_output(name, option)
        size = os.path.getsize(path)
        records = index_of(path)
        goal_mib = (max(r[3] for r in records) + 64 * len(records)) / 1048576 + 8
        changed = os.path.join(work, "changed.cli")
        one_record_changed(path, changed)
        page = os.path.join(work, "page.html")
        out = os.path.join(work, "export")
        commands = [("read", ["cat", path]), ("list", [inspect, "list", path]),
                    ("check", [inspect, "check", path]),
                    ("diff", [inspect, "diff", path, changed]),
                    ("report", [inspect, "report", path, "-o", page]),
                    ("export", [inspect, "export", path, out])]
        results = {}
        for _ in range(workload_runs):
            for command, args in commands:
                if command == "export" and os.path.isdir(out):
                    shutil.rmtree(out)
                results.setdefault(command, []).append(timed(args))
        read = statistics.median(r[1] for r in results["read"])
        for command, args in commands:
            seconds = statistics.median(r[1] for r in results[command])
            if command == "export":
                shutil.rmtree(out)
            peak = peak_mib(args)
            codes = sorted({r[0] for r in results[command]})
            ratio = seconds / read
            target = {"list": 2, "check": 5}.get(command)
            shown = f"{ratio:.1f}x" + (f" (goal {target}x: {'met' if ratio <= target else 'NOT met'})"
                                       if target else "")
            memory = "" if command == "read" else (
                f"{goal_mib:.1f} MiB: {'met' if peak <= goal_mib else 'NOT met'}")
            per_mb.setdefault(command, []).append((name, size, seconds / (size / 1e6)))
            exit_note = "" if codes == [0] or command == "diff" else f" (exit {codes})"
            print(f"| {name} | {size / 1e6:.1f} MB | {len(records)} | {command}{exit_note} "
                  f"| {seconds:.3f} s | {shown} | {1e6 * seconds / (size / 1e6):.0f} "
                  f"| {peak:.1f} MiB | {memory} |")
        sys.stdout.flush()
    # Growth: the time per megabyte on the largest output against the smallest.
    print()
    for command, points in per_mb.items():
        smallest = min(points, key=lambda p: p[1])
        largest = max(points, key=lambda p: p[1])
        growth = largest[2] / smallest[2]
        print(f"{command}: {largest[2] * 1e3:.1f} ms per MB on {largest[0]} against "
              f"{smallest[2] * 1e3:.1f} ms on {smallest[0]}: x{growth:.2f} "
              f"({'not growing faster than the file' if growth <= 1.1 else 'GROWING faster'})")
    print()


measure_workloads()
if "--workloads" in options:
    shutil.rmtree(work)
    sys.exit(0)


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
def bmp(path, width, height, pixel):
    """A 24-bit BMP of pixel(x, y) -> (red, green, blue)."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            red, green, blue = pixel(x, y)
            row += bytes((blue, green, red))
        rows.append(bytes(row) + bytes(row_size - len(row)))
    data = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + data)


def textured(seed, width, height, diamond):
    """Pictures like painted art: a colour, waves of light and grain; a
    diamond of them, the rest transparent, when `diamond`."""
    rnd = random.Random(seed)
    base = [rnd.randrange(60, 200) for _ in range(3)]
    fx, fy = rnd.uniform(0.05, 0.3), rnd.uniform(0.05, 0.3)
    grain = [[rnd.randrange(-24, 25) for _ in range(width)] for _ in range(height)]

    def pixel(x, y):
        if diamond and abs(x - width / 2 + 0.5) + abs(y - height / 2 + 0.5) > width / 2:
            return (0, 0, 0)
        light = 30 * math.sin(x * fx) + 30 * math.cos(y * fy)
        return tuple(max(8, min(255, int(c + light + grain[y][x]))) for c in base)
    return pixel


def pictures_workspace(ws):
    """A file of pictures as a world's art makes them: 12,032 art tiles and 42
    gumps with grain that compresses little, with 521 tiledata and 50 hue
    blocks, 12,649 records and 62 MB in all."""
    os.makedirs(ws)
    subprocess.run([os.path.join(build, "zolk-mkdemo"), ws], check=True,
                   stdout=subprocess.DEVNULL)
    for i in range(40):
        bmp(os.path.join(ws, f"t{i}.bmp"), 44, 44, textured(i, 44, 44, i % 2 == 0))
    sizes = [(300, 400), (200, 250), (640, 480), (150, 300)]
    for i in range(12):
        width, height = sizes[i % 4]
        bmp(os.path.join(ws, f"g{i}.bmp"), width, height, textured(100 + i, width, height, False))
    rnd = random.Random(3)
    lines = ["SECTION GODWALK", "{", "0", "}", "SECTION ITEMS", "{"]
    for i in range(8000):
        lines.append(f"{rnd.randrange(0x4000):X} {rnd.randrange(256):X} 0 0 0 "
                     f"{rnd.randrange(256)} 26 {rnd.randrange(0x10000):X} 5 Item{i} Name")
    lines += ["}", "HUESTART"]
    for hue in range(1, 400):
        lines += [f"SECTION HUE {hue:X}", "{", f"NAME Hue {hue}", "5 3 4 5", "20 31 0 9",
                  "33 1 2 3", "}"]
    lines += ["SECTION TILES", "{"]
    lines += [f"{0x100 + i:X} t{i % 40}.bmp 44 44" for i in range(12032)]
    lines += ["}", "SECTION GUMPS", "{"]
    for i in range(42):
        width, height = sizes[i % 12 % 4]
        lines.append(f"{0x800 + i:X} g{i % 12}.bmp {width} {height}")
    lines += ["}", "SECTION SCRIPTINFO", "{", "NAME Pictures", "CREATOR Bench",
              "EMAIL bench@example.invalid", "}", "EOF"]
    with open(os.path.join(ws, "zolk.scp"), "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([os.path.join(build, "zolk")], cwd=ws, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ws, "verdata.cli")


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
files["62 MB of pictures"] = pictures_workspace(os.path.join(work, "pictures"))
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
