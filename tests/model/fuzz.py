#!/usr/bin/env python3
"""Differential fuzzer: runs zolk and the Python model on the same random
workspaces and compares what they print, their exit codes and the files they
leave behind. Before each run, `zolk --dry-run --json` in the same workspace
must leave it as it was and list exactly the records the run then writes,
or stop with the run's message.

    python3 fuzz.py --zolk /path/to/zolk --runs 300 --seed 1

A case that differs is reported with its seed and its two workspaces are
kept (the path is printed); everything else is deleted.
"""

import argparse
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.join(HERE, "zolk_model.py")
TILEDATA_SIZE = 512 * 836 + 512 * 1188
LAND_END = 512 * 836
OUTPUTS = ("verdata.cli", "verdata.srv")
LEFTOVERS = ("out1.ver", "out2.ver")


# -- input files -----------------------------------------------------------------

# How often a case gets inputs that end the run with an error: a third of the
# cases are clean, so that long runs through all passes stay frequent.
CHAOS = 1.0


# Set by --windows: the tool under test is the Windows build, which takes file
# names as Windows does (case-insensitive, "NUL" or "COM1.bmp" a device).
# Bitmap names are then kept apart from those rules: each name keeps the
# spelling its first use had, and a device name gets a prefix. Neither
# changes the random draws, so a seed gives the same case otherwise.
WINDOWS_NAMES = False
SPELLINGS = {}
DEVICE_STEMS = {b"con", b"prn", b"aux", b"nul", b"conin$", b"conout$"} | {
    b"%s%d" % (p, n) for p in (b"com", b"lpt") for n in range(1, 10)}


def windows_safe(name):
    if not WINDOWS_NAMES:
        return name
    if name.split(b".")[0].rstrip(b" ").lower() in DEVICE_STEMS:
        name = b"x" + name
    return SPELLINGS.setdefault(name.lower(), name)


def bad(r, p):
    return r.random() < p * CHAOS


def flag_byte(r):
    return r.choice([0x40, 0x41, 0xC0, 0xC1, 0x00, 0x01, 0x80, 0x81, 0x42, r.randrange(256)])


def make_tiledata(r):
    data = bytearray(TILEDATA_SIZE)
    # Most blocks stay clean so that the untouched/carried/changed states all
    # occur; a few tiles get the flag values the godwalk rules look at.
    for _ in range(r.randrange(0, 40)):
        if r.random() < 0.5:
            k, t = r.randrange(512), r.randrange(32)
            data[k * 836 + 4 + 26 * t] = flag_byte(r)
        else:
            k, t = r.randrange(512), r.randrange(32)
            data[LAND_END + k * 1188 + 4 + 37 * t] = flag_byte(r)
    for _ in range(r.randrange(0, 60)):
        data[r.randrange(TILEDATA_SIZE)] = r.randrange(256) & 0x3F
    for _ in range(r.randrange(0, 8)):
        # headers and names that later ITEMS lines partly overwrite
        k = r.randrange(512)
        at = LAND_END + k * 1188
        data[at:at + 4] = os.urandom(4)
        t = r.randrange(32)
        data[at + 4 + 37 * t + 17:at + 4 + 37 * t + 37] = b"ABCDEFGHIJKLMNOPQRST"
    return bytes(data)


def make_hues(r):
    blocks = r.choice([0, 1, 1, 2, 3, 5])
    data = bytearray(os.urandom(708 * blocks))
    for k in range(blocks):
        for e in range(8):
            at = 4 + 708 * k + 88 * e + 68
            data[at:at + 20] = (b"oldhue%02d_%d_xxxxxxxxxxxxxx" % (k, e))[:20]
    if r.random() < 0.3:
        data += os.urandom(r.randrange(1, 708))
    return bytes(data)


def tiledata_block(r, size):
    block = bytearray(os.urandom(size))
    step, first = (26, 4) if size == 836 else (37, 4)
    for t in range(32):
        block[first + step * t] = flag_byte(r) if r.random() < 0.2 else r.randrange(0x40)
    return bytes(block)


def make_verdata(r):
    kind = r.random()
    if kind < 0.05:
        return b""
    if kind < 0.08:
        return os.urandom(r.randrange(1, 4))
    records = []
    for _ in range(r.randrange(0, 10)):
        fid = r.choice([4, 12, 30, 30, 30, 32, 0x130607CE, r.randrange(1 << 32), 7])
        if fid == 30:
            block = r.choice([0, 1, 5, 13, 511, 512, 513, 525, 1023, 1024, r.randrange(1024)])
            size = 836 if block < 512 else 1188
            data = tiledata_block(r, size)
            if r.random() < 0.1:
                data = b""
            elif bad(r, 0.1):
                data = data[:r.randrange(1, size)]
        else:
            block = r.randrange(0, 0x5000)
            data = os.urandom(r.choice([0, 1, 7, 100, 1220]))
        if fid == 30 and r.random() < 0.15:
            # a first record of length 0 hides the later one for that block
            records.append([fid, block, b"", r.randrange(1 << 32)])
        records.append([fid, block, data, r.randrange(1 << 32)])
    if r.random() < 0.01:
        records.append([7, 1, os.urandom(950000 + r.randrange(3)), 5])
    if r.random() < 0.01:
        # close to the output's record limit
        records += [[4, i, b"", 1] for i in range(r.choice([16381, 16382, 16383]))]
    if records and r.random() < 0.3:
        records.append(list(r.choice(records)))  # duplicate
    count = len(records)
    index_size = 4 + 20 * count
    body = b""
    index = []
    for fid, block, data, extra in records:
        pos = index_size + len(body)
        length = len(data)
        if fid == 30 and length and r.random() < 0.15:
            length = r.choice([1, 5, length])  # length lies: whole block is read anyway
        index.append([fid, block, pos, length, extra])
        body += data
    if index and bad(r, 0.1):
        rec = r.choice(index)
        rec[2] = index_size + len(body) + r.randrange(0, 50)  # damaged: past the end
        if r.random() < 0.3:
            rec[2] = r.choice([0xFFFFFFFF, 0xFFFFFFF0, 0x80000000])  # offsets that wrap
        if rec[3] == 0 and r.random() < 0.5:
            rec[3] = 3
    head = struct.pack("<I", count + (r.randrange(1, 5) if r.random() < 0.08 else 0))
    for rec in index:
        head += struct.pack("<5I", *rec)
    data = head + body
    if bad(r, 0.05):
        data = data[:r.randrange(0, len(data) + 1)]
    return data


def make_bmp(r, width, height, gump=False):
    fix = width % 4
    stored = height
    if gump and height > 1 and r.random() < 0.15:
        stored = height - 1  # a gump's file of the rows it stores
    rows = []
    style = r.choice(["sparse", "solid", "random", "stripes", "dark"])
    palette = [bytes([r.randrange(256), r.randrange(256), r.randrange(256)]) for _ in range(3)]
    palette.append(b"\x00\x00\x00")
    for i in range(stored):
        row = bytearray()
        for j in range(width):
            if style == "solid":
                px = palette[0]
            elif style == "sparse":
                px = r.choice(palette[:3]) if r.random() < 0.25 else b"\x00\x00\x00"
            elif style == "stripes":
                px = palette[(j // 2 + i) % 4]
            elif style == "dark":
                px = bytes([r.choice([0, 7, 8, 255]) for _ in range(3)])
            else:
                px = r.choice(palette)
            row += px
        row += bytes(r.randrange(256) for _ in range(fix))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    signature, hw, hh, bpp, compression = b"BM", width, stored, 24, 0
    info, gap = 40, b""
    if r.random() < 0.15:
        # A larger information header, as image programs write them: the
        # pixels then start further on, where the header says.
        info = r.choice([108, 124])
        gap = bytes(r.randrange(256) for _ in range(info - 40 + r.choice([0, 0, 12])))
    fault = r.random() if bad(r, 0.3) else 1.0
    if fault < 0.1:
        hw, hh = r.randrange(1, 500), r.randrange(1, 500)  # a header that lies
    elif fault < 0.2:
        hw, hh = r.choice([(width + 1, hh), (width, hh + 1), (width, hh - 1), (width - 1, hh)])
    elif fault < 0.3:
        hh = -hh  # rows stored top-down
    elif fault < 0.45:
        bpp = r.choice([1, 4, 8, 16, 32, 0])
    elif fault < 0.55:
        compression = r.choice([1, 2, 3, 4, 5])
    elif fault < 0.6:
        signature = r.choice([b"BA", b"MB", b"\0\0", b"bm"])
    offset = 54 + len(gap)
    if 0.6 <= fault < 0.65:
        offset = r.choice([0, 14, 53])  # pixels inside the headers
    header = struct.pack("<2sIHHIIiiHHIIiiII", signature, offset + len(pixels), 0, 0, offset,
                         info, hw, hh, 1, bpp, compression, len(pixels), 0, 0, 0, 0)
    data = header + gap + pixels
    if 0.65 <= fault < 0.75:
        data = data[:r.randrange(0, len(data) + 1)]  # cut short
    elif 0.75 <= fault < 0.85:
        data = data[:len(data) - (3 * width + fix)]  # one row short
    elif 0.85 <= fault < 0.9:
        data += bytes(r.randrange(1, 40))  # bytes after the pixels: harmless
    return data


# -- script ------------------------------------------------------------------------

def num_i(r, v, odd=True):
    """`v` as %i reads it, in decimal, hexadecimal or octal; with `odd`, now
    and then a text that converts to something else or stops early."""
    if odd and r.random() < 0.03:
        return r.choice([b"08", b"09", b"099", b"99999999999", b"-2147483649", b"+7", b"0X1f"])
    form = r.random()
    if form < 0.6 or v < 0:
        return b"%d" % v
    if form < 0.85:
        return b"0x%x" % v
    return b"0%o" % v


def word(r, lo=1, hi=12):
    letters = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."
    return bytes(r.choice(letters) for _ in range(r.randrange(lo, hi + 1)))


def item_line(r):
    iid = r.choice([0, 1, 2, 0x1F, 0x20, 0x1A3, 0x3FFF, 0x4000, 0x10001,
                    r.randrange(0x40), r.randrange(0x4000)])
    fields = [r.choice([b"%x" % iid, b"0x%x" % iid, b"%X" % iid])]
    for _ in range(4):
        fields.append(b"%x" % r.choice([0, 0x40, 0x41, 0xC0, 0xC1, 0x1C0, 0x81, r.randrange(512)]))
    fields.append(num_i(r, r.choice([0, 5, 255, 256, -1, r.randrange(300)])))
    fields.append(num_i(r, r.choice([0, 1, 25, r.randrange(300)])))
    fields.append(r.choice([b"%x" % r.choice([0, 0x1A2B, 0xFFFFFFFF, r.randrange(1 << 32)]),
                            b"0", b"1a2b", b"fffffffff", b"-1", b"0x"]))
    fields.append(num_i(r, r.choice([0, 3, 127, -2, r.randrange(300)])))
    for _ in range(r.choice([0, 1, 1, 2, 3, 4, 5])):
        fields.append(word(r, 1, r.choice([6, 12, 22])))
    cut = r.random()
    # Lines without an ID stop the run: only a few, so that most runs go on.
    no_id = bad(r, 0.15)
    if cut < 0.03 and no_id:
        fields[0] = r.choice([b"zz", b"g1", b"-", b"x1", b"//", b"#"])
    elif cut < 0.15:
        fields = fields[:r.randrange(0 if no_id else 1, len(fields))]
    elif cut < 0.22:
        fields.insert(r.randrange(0 if no_id else 1, len(fields) + 1),
                      r.choice([b"zz", b"-", b"+", b"0x", b"?"]))
    line = b" ".join(fields)
    if r.random() < 0.05:
        line = b" " + line
    if r.random() < 0.05:
        line = line.replace(b" ", b"\t", 1)
    return line


def hue_section(r, number, lines):
    head = r.random()
    if head < 0.85:
        text = b"%X" % number if r.random() < 0.5 else b"%x" % number
        if number < 0:
            text = b"-%x" % -number
        # Blanks and tabs after the number are left out.
        tail = r.choice([b" ", b"\t", b" \t ", b"  "]) if r.random() < 0.1 else b""
        lines.append(b"SECTION HUE " + text + tail)
    elif head < 0.92:
        lines.append(b"SECTION HUEX %x" % abs(number))
    else:
        lines.append(b"SECTION HUE 0x%x" % abs(number))
    lines.append(b"{")
    name = r.random() if bad(r, 1) else 0
    if name < 0.75:
        lines.append(b"NAME " + word(r, 1, r.choice([8, 19, 20, 30])))
    elif name < 0.8:
        lines.append(b"NAME  two  blanks")
    elif name < 0.82:
        lines.append(b"NAME\ttab")
    elif name < 0.88:
        lines.append(b"NAME")
    elif name < 0.93:
        lines.append(b"name lower")
    else:
        lines.append(b"}")
        return
    index = -1
    for _ in range(r.randrange(0, 7)):
        kind = r.random()
        if kind < 0.7:
            index = min(33, index + r.choice([1, 1, 2, 5, 10, 33]))
            idx = index
        elif kind < 0.8:
            idx = r.randrange(0, 34)
        elif kind < 0.85 and bad(r, 1):
            idx = r.choice([34, 40, -1, 254, 256])
        elif kind < 0.9:
            idx = 255
        else:
            lines.append(r.choice([b"abc", b"5", b"5 3", b"", b"}x", b"0x"]))
            continue
        comps = [r.choice([0, 31, r.randrange(32), r.randrange(32)]) for _ in range(3)]
        if bad(r, 0.1):
            # Components outside 0 to 31 stop the run.
            comps[r.randrange(3)] = r.choice([32, 40, -3, -1, 200, 64, 255, 1 << 31])
        if r.random() < 0.15:
            comps = [r.choice([0, 31]) for _ in range(3)]
        fields = [num_i(r, idx)] + [num_i(r, c, odd=bad(r, 0.3)) for c in comps]
        if r.random() < 0.1:
            fields = fields[:r.randrange(1, 4)]
        lines.append(b" ".join(fields))
    if not bad(r, 0.05):
        lines.append(b"}")


def bitmap_lines(r, files, gump):
    lines = []
    for _ in range(r.choice([0, 0, 1, 1, 2, 3, 5])):
        dims = r.random()
        if dims < 0.75:
            w, h = r.randrange(1, 24), r.randrange(1, 24)
        elif dims < 0.85 and bad(r, 1):
            w, h = r.choice([(1, 1), (1, 2), (2, 1), (5, 3), (0, 5), (5, 0), (-1, 3),
                             (3, -1), (70000, 1), (1, 70000), (65535, 1), (600, 600),
                             (1, 1030), (2, 1100)])
        elif dims < 0.88:
            w, h = 256, 256   # art tile rows starting beyond word 65535
        else:
            w, h = r.randrange(1, 60), r.randrange(1, 60)
        name = word(r, 1, 10) + b".bmp"
        if bad(r, 0.05):
            name = word(r, 16, 24) + b".bmp"
        if not WINDOWS_NAMES and r.random() < 0.04:
            # Control bytes in a name: every message prints them escaped.
            ctl = r.choice([b"\x1b[2J", b"\x1b]0;pw\x07", b"\x01", b"\x7f", b"a\x1bb"])
            name = (ctl + name)[:r.choice([19, 20, 30])]
        name = windows_safe(name)
        stored = name  # the file the name finds, if it were opened
        place = r.random()
        if place < 0.1 and bad(r, 1):
            # Names that leave the folder, most of them finding a file that
            # exists: the run must refuse them all the same.
            name = r.choice([b"../%s", b"/%s", b"\\%s", b"C:%s", b"z:/%s", b"pics/../%s",
                             b"pics\\..\\%s", b"..", b"../pics/%s"]).replace(b"%s", name)
        elif place < 0.15:
            # Names that stay inside it.
            name = r.choice([b"pics/", b".."]) + name
            stored = name
        if not bad(r, 0.1) and 0 < w and 0 < h and w * h * 3 <= 950000:
            files[stored] = make_bmp(r, w, h, gump)
        elif r.random() < 0.5 and 0 < w and 0 < h:
            files[stored] = make_bmp(r, 1, 1)
        tid = r.choice([0, 0x3A, 0x1A3, 0xFFFF, 0x12345, r.randrange(0x4000)])
        fields = [b"%x" % tid, name, num_i(r, w), num_i(r, h)]
        if bad(r, 0.1):
            fields = fields[:r.randrange(0, 4)]
        line = b" ".join(fields)
        if bad(r, 0.03):
            line = b"zz " + line  # no ID
        lines.append(line)
    return lines


def make_script(r, files, hue_blocks):
    sections = {}
    sections[b"GODWALK"] = [b"SECTION GODWALK", b"{",
                            r.choice([b"0", b"1", b"2", b"256", b"-1", b"0x100", b"abc",
                                      b" 1", b"0", b"1", b"1"]),
                            b"}"]
    items = [b"SECTION ITEMS", b"{"]
    for _ in range(r.choice([0, 1, 3, 8, 15])):
        items.append(item_line(r))
    if r.random() < 0.03:
        items.append(b"// comment inside")
    items.append(r.choice([b"}", b"}", b"}", b"} end", b"}}"]))
    sections[b"ITEMS"] = items

    hues = [b"HUESTART"]
    number = 0
    limit = max(1, hue_blocks * 8 + 2)
    for _ in range(r.choice([0, 1, 2, 4, 7])):
        step = r.random()
        if step < 0.8:
            number = number + r.randrange(1, 6)
        elif step < 0.9:
            number = r.randrange(-2, limit + 1)
        else:
            number = r.choice([0x8001, 0x10003, limit + 8, -1])
        hue_section(r, number, hues)
    sections[b"HUESTART"] = hues

    sections[b"TILES"] = [b"SECTION TILES", b"{"] + bitmap_lines(r, files, False) + [b"}"]
    sections[b"GUMPS"] = [b"SECTION GUMPS", b"{"] + bitmap_lines(r, files, True) + [b"}"]

    info = [b"SECTION SCRIPTINFO", b"{"]
    for _ in range(r.randrange(0, 5)):
        key = r.choice([b"NAME", b"CREATOR", b"EMAIL", b"name", b"OTHER", b"NAME"])
        value = r.choice([word(r), word(r) + b"  " + word(r), b"", b"x" * 300])
        info.append(key + b" " + value if value or r.random() < 0.5 else key)
    info.append(r.choice([b"}", b"}", b"} trailing", b"}}"]))
    sections[b"SCRIPTINFO"] = info

    order = [b"GODWALK", b"ITEMS", b"HUESTART", b"TILES", b"GUMPS", b"SCRIPTINFO"]
    if r.random() < 0.2:
        r.shuffle(order)
    lines = [b"// generated script"]
    for name in order:
        body = sections[name]
        if bad(r, 0.03):
            continue  # section missing
        if bad(r, 0.03):
            body = body[:-1]  # list without its end line
        if bad(r, 0.02):
            body = [b" " + body[0]] + body[1:]
        lines += body
        if r.random() < 0.1:
            lines.append(b"// " + word(r))
    end = r.random()
    if end < 0.9:
        lines.append(b"EOF")
    elif end < 0.95:
        lines.append(b"EOF ")
    if r.random() < 0.05:
        lines.append(b"after the end")
    if bad(r, 0.02):
        lines.insert(r.randrange(len(lines)), b"x" * r.choice([1023, 1024, 2000]))
    if r.random() < 0.02:
        at = r.randrange(len(lines))
        lines[at] = lines[at] + b"\0garbage"
    if r.random() < 0.05:
        lines.insert(r.randrange(len(lines)), r.choice([b" ", b"\t", b"  // not a comment", b"\r"]))
    if r.random() < 0.05:
        at = r.randrange(len(lines))
        cut = r.randrange(len(lines[at]) + 1)
        lines[at] = lines[at][:cut] + b"\r" + lines[at][cut:]
    if r.random() < 0.02:
        lines = lines[:r.randrange(len(lines) + 1)]
    if r.random() < 0.005:
        lines = [b"SECTION GODWALK", b"{"]
    newline = b"\r\n" if r.random() < 0.3 else b"\n"
    text = newline.join(lines)
    if r.random() < 0.8:
        text += newline
    return text


def make_workspace(r, path):
    global CHAOS
    CHAOS = r.choice([0.0, 0.3, 1.0])
    SPELLINGS.clear()
    files = {}
    hues = make_hues(r)
    hue_blocks = len(hues) // 708
    files[b"zolk.scp"] = make_script(r, files, hue_blocks)
    files[b"tiledata.mul"] = make_tiledata(r)
    files[b"hues.mul"] = hues
    if r.random() < 0.6:
        files[b"verdata.mul"] = make_verdata(r)
    if bad(r, 0.02):
        files[b"tiledata.mul"] = files[b"tiledata.mul"][:r.randrange(TILEDATA_SIZE)]
    for name in (b"tiledata.mul", b"hues.mul", b"zolk.scp"):
        if bad(r, 0.01):
            del files[name]
    dirs = []
    if bad(r, 0.03):
        dirs.append(r.choice([b"verdata.cli", b"verdata.srv", b"out1.ver", b"out2.ver",
                              b"verdata.mul", b"hues.mul"]))
    if r.random() < 0.05:
        files[r.choice([b"verdata.cli", b"verdata.srv"])] = b"old output"
    os.makedirs(path)
    for name, data in files.items():
        if name in dirs:
            continue
        if b"/" in name:
            os.makedirs(os.path.dirname(os.path.join(path.encode(), name)), exist_ok=True)
        with open(os.path.join(path.encode(), name), "wb") as f:
            f.write(data)
    for name in dirs:
        full = os.path.join(path.encode(), name)
        if os.path.exists(full):
            os.remove(full)
        os.makedirs(full)


# -- comparison ----------------------------------------------------------------------

def run_in(cmd, cwd, timeout):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def snapshot(path):
    result = {}
    for name in OUTPUTS:
        full = os.path.join(path, name)
        if os.path.isfile(full):
            with open(full, "rb") as f:
                result[name] = f.read()
        else:
            result[name] = None
    for name in LEFTOVERS:
        result[name] = os.path.exists(os.path.join(path, name))
    return result


def describe(a, b):
    """Human-readable differences between two outputs."""
    notes = []
    for key in a:
        if a[key] == b[key]:
            continue
        if isinstance(a[key], bytes) and isinstance(b[key], bytes):
            x, y = a[key], b[key]
            first = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]),
                         min(len(x), len(y)))
            notes.append("%s: lengths %d/%d, first difference at byte %d" %
                         (key, len(x), len(y), first))
        elif key in ("stdout",):
            notes.append("stdout differs:\n  tool : %r\n  model: %r" % (a[key][-400:], b[key][-400:]))
        else:
            notes.append("%s: tool %r, model %r" % (
                key, a[key] if not isinstance(a[key], bytes) else "%d bytes" % len(a[key]),
                b[key] if not isinstance(b[key], bytes) else "%d bytes" % len(b[key])))
    return "\n".join(notes)


def folder_bytes(path):
    """Every file of a folder with its bytes (links as their targets' names)."""
    result = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if os.path.islink(full):
            result[name] = "link to " + os.readlink(full)
        elif os.path.isfile(full):
            with open(full, "rb") as f:
                result[name] = f.read()
        else:
            result[name] = "not a file"
    return result


def output_index(data):
    """The records of a patch file: (file, block, offset, length, extra)."""
    if data is None or len(data) < 4:
        return None
    count = struct.unpack_from("<I", data, 0)[0]
    return [struct.unpack_from("<5I", data, 4 + 20 * i) for i in range(count)]


def check_dry_run(zolk, tool_dir, timeout, tcode, tout, outputs):
    """A dry run, made before the run in the same folder, changed nothing
    and either listed exactly the records the run wrote or stopped with the
    run's message. Returns what is wrong, or ""."""
    dcode, dout = tool_dir["dry"]
    if tool_dir["before"] != tool_dir["after"]:
        return "the dry run changed the folder"
    # The errors of the files a run writes, which a dry run never creates.
    if tcode != 0 and re.search(rb"ERROR: out[12]\.ver could not|could not be renamed", tout):
        return ""
    if tcode != 0:
        if dcode != tcode or not tout.endswith(dout) or not dout:
            return "the dry run ended otherwise than the run: %r / %r" % (dout[-300:], tout[-300:])
        return ""
    if dcode != 0:
        return "the dry run failed where the run did not: %r" % dout[-300:]
    plan = json.loads(dout)
    written = output_index(outputs.get(plan["output"]))
    planned = [(r["file"], r["block"], r["offset"], r["length"], r["extra"]) for r in plan["records"]]
    if planned != written:
        return "the dry run's records differ from the output's"
    return ""


def one_case(zolk, model, seed, case, workdir, timeout):
    r = random.Random("%d/%d" % (seed, case))
    base = os.path.join(workdir, "case-%d-%d" % (seed, case))
    src = os.path.join(base, "input")
    make_workspace(r, src)
    tool_dir = os.path.join(base, "tool")
    model_dir = os.path.join(base, "model")
    shutil.copytree(src, tool_dir, symlinks=True)
    shutil.copytree(src, model_dir, symlinks=True)
    before = folder_bytes(tool_dir)
    dcode, dout, _ = run_in([zolk, "--dry-run", "--json"], tool_dir, timeout)
    dry = {"dry": (dcode, dout), "before": before, "after": folder_bytes(tool_dir)}
    tcode, tout, terr = run_in([zolk, "ignored", "args"], tool_dir, timeout)
    mcode, mout, merr = run_in([sys.executable, model], model_dir, timeout * 4)
    a = {"exit": tcode, "stdout": tout}
    b = {"exit": mcode, "stdout": mout}
    a.update(snapshot(tool_dir))
    b.update(snapshot(model_dir))
    dry_problem = check_dry_run(zolk, dry, timeout, tcode, tout, a)
    if a == b and not merr and not dry_problem:
        shutil.rmtree(base)
        return True, ""
    report = describe(a, b)
    if dry_problem:
        report += "\ndry run: " + dry_problem
    if merr:
        report += "\nmodel stderr:\n" + merr.decode(errors="replace")[-2000:]
    if terr:
        report += "\ntool stderr:\n" + terr.decode(errors="replace")[-2000:]
    return False, "case seed=%d case=%d kept in %s\n%s" % (seed, case, base, report)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zolk", required=True, help="the zolk executable under test")
    ap.add_argument("--model", default=MODEL, help="the model to compare with")
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--first", type=int, default=0, help="number of the first case")
    ap.add_argument("--workdir", default=None, help="where workspaces go (default: a new temp dir)")
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--windows", action="store_true",
                    help="the tool is the Windows build: no bitmap names that Windows reads differently")
    ap.add_argument("--max-failures", type=int, default=0,
                    help="stop after this many failures (0: never)")
    args = ap.parse_args()
    global WINDOWS_NAMES
    WINDOWS_NAMES = args.windows
    zolk = os.path.abspath(args.zolk)
    workdir = args.workdir or tempfile.mkdtemp(prefix="zolk-fuzz-")
    os.makedirs(workdir, exist_ok=True)
    passed = failed = 0
    for case in range(args.first, args.first + args.runs):
        ok, report = one_case(zolk, os.path.abspath(args.model), args.seed, case, workdir, args.timeout)
        if ok:
            passed += 1
        else:
            failed += 1
            print(report, flush=True)
            if args.max_failures and failed >= args.max_failures:
                break
    print("%d passed, %d failed" % (passed, failed))
    if not failed:
        try:
            os.rmdir(workdir)
        except OSError:
            pass
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
