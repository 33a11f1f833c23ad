#!/usr/bin/env python3
"""Reference model of zolk, written independently of the C++ sources.

Run it inside a workspace directory (zolk.scp, tiledata.mul, hues.mul,
optional verdata.mul and the BMP files).  It prints what the tool prints,
exits with the tool's exit code and leaves the same files behind.

The code follows the tool's algorithms step by step on purpose: it is meant
to be easy to check by reading, not to be fast or clever.  Numbers in script
lines are converted by the C library's own sscanf so that every quirk of
%x / %i / %s (signs, prefixes, overflow, partial matches) is the real one.
"""

import ctypes
import os
import struct
import sys

VERSION = b"0.17z"
BUFFER_SIZE = 950000
MAX_RECORDS = 16384
LAND_BLOCK = 836
ITEM_BLOCK = 1188
HUE_BLOCK = 708
TILEDATA_SIZE = 512 * LAND_BLOCK + 512 * ITEM_BLOCK
INFO_ID = 0x130607CE

_libc = ctypes.CDLL(None)
_sscanf = _libc.sscanf
_sscanf.restype = ctypes.c_int


def tag(text):
    # Four characters that stand in the field in the order written.
    return struct.unpack("<I", text)[0]


class Exit(Exception):
    def __init__(self, code):
        Exception.__init__(self, code)
        self.code = code


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def c_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def rgb0(r, g, b):
    return ((r & 31) << 10) | ((g & 31) << 5) | (b & 31)


def rgb(r, g, b):
    c = rgb0(r, g, b)
    return c if c else 1


def escape(name):
    """A name as the messages print it: bytes below 0x20 and 0x7F as \\xNN."""
    return b"".join(b"\\x%02X" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in name)


def hstr2num(s):
    n = 0
    for ch in s:
        n = (n * 16) & 0xFFFFFFFF
        if 0x30 <= ch <= 0x39:
            n += ch - 0x30
        elif 0x41 <= ch <= 0x46:
            n += ch - 0x41 + 10
        elif 0x61 <= ch <= 0x66:
            n += ch - 0x61 + 10
        n &= 0xFFFFFFFF
    if s[:1] == b"-":
        n = (-n) & 0xFFFFFFFF
    return s32(n)


class Random:
    def __init__(self):
        self.state = 1

    def draw(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def header(self):
        first = self.draw()
        second = self.draw()
        return (first * 65536 + second) & 0xFFFFFFFF


class Script:
    """Forward-only line reader over the script with rewinds for searches."""

    def __init__(self, run, data):
        self.run = run
        self.data = data
        self.pos = 0
        self.lineno = 0  # the physical line that _rawline returned last
        self.next_lineno = 1

        # read4 state
        self.cc = ctypes.c_int(0)
        self.cr = ctypes.c_int(0)
        self.cg = ctypes.c_int(0)
        self.cb = ctypes.c_int(0)
        # read5 state, shared by the TILES and GUMPS lists
        self.hex1 = ctypes.c_uint(0)
        self.name1 = ctypes.create_string_buffer(1024)
        self.w1 = ctypes.c_int(0)
        self.h1 = ctypes.c_int(0)
        # read6 state
        self.iID = ctypes.c_uint(0)
        self.flg = [ctypes.c_uint(0) for _ in range(4)]
        self.wght = ctypes.c_int(0)
        self.lyr = ctypes.c_int(0)
        self.anim = ctypes.c_uint(0)
        self.hght = ctypes.c_int(0)
        self.iNames = [ctypes.create_string_buffer(1024) for _ in range(4)]
        self.stop = False

    def first_long_line(self):
        lines = self.data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        for number, line in enumerate(lines, 1):
            if len(line) - line.count(b"\r") > 1023:
                return number
        return 0

    def rewind(self):
        self.pos = 0
        self.next_lineno = 1

    def _rawline(self):
        if self.pos >= len(self.data):
            return None
        self.lineno = self.next_lineno
        self.next_lineno += 1
        end = self.data.find(b"\n", self.pos)
        if end < 0:
            line = self.data[self.pos:]
            self.pos = len(self.data)
        else:
            line = self.data[self.pos:end]
            self.pos = end + 1
        line = line.replace(b"\r", b"")
        nul = line.find(b"\0")
        if nul >= 0:
            line = line[:nul]
        return line

    def readscript(self):
        """Next significant line, or None at the physical end of the file."""
        while True:
            line = self._rawline()
            if line is None:
                return None
            if line == b"" or line.startswith(b"//") or line.startswith(b"{"):
                continue
            return line

    def _search(self, wanted, message):
        self.rewind()
        while True:
            line = self.readscript()
            if line is None or line == b"EOF":
                self.run.fail(message)
            if line == wanted:
                return 1

    def findsection(self, name):
        return self._search(b"SECTION " + name,
                            b"FATAL ERROR: Did not find script section %s\n" % name)

    def hsfind(self):
        return self._search(b"HUESTART", b"FATAL ERROR: Did not find HUESTART\n")

    def nexthue(self):
        while True:
            line = self.readscript()
            if line is None or line == b"EOF":
                return -1
            if line[:11] == b"SECTION HUE":
                # Blanks and tabs at the end of the line are left out.
                return hstr2num(line.rstrip(b" \t")[12:])

    def line_in_section(self, section):
        line = self.readscript()
        if line is None:
            self.run.fail(b"FATAL ERROR: Unexpected end of script in section %s\n" % section)
        return line

    def line_in_hue(self, hue):
        line = self.readscript()
        if line is None:
            self.run.fail(b"FATAL ERROR: Unexpected end of script in hue section 0x%x\n" % hue)
        return line

    @staticmethod
    def split2(line):
        space = line.find(b" ")
        if space < 0:
            script1, script2 = line, b""
        else:
            script1 = line[:space]
            script2 = b"" if script1.startswith(b"}") else line[space + 1:]
        return script1[:511], script2[:511]

    def read4(self, line):
        if line[:1] == b"}":
            self.cc.value = 255
            return
        _sscanf(line, b"%i %i %i %i", ctypes.byref(self.cc), ctypes.byref(self.cr),
                ctypes.byref(self.cg), ctypes.byref(self.cb))

    def no_id(self, section):
        self.run.fail(b"ERROR: Script line %d in section %s has no ID.\n" % (self.lineno, section))

    def read5(self, section):
        line = self.line_in_section(section)
        if line[:1] == b"}":
            self.stop = True
            return
        n = _sscanf(line, b"%x %s %i %i", ctypes.byref(self.hex1), self.name1,
                    ctypes.byref(self.w1), ctypes.byref(self.h1))
        if n <= 0:  # 0, or EOF for a line of blanks
            self.no_id(section)

    def clearname(self):
        for buf in self.iNames:
            ctypes.memset(buf, 0, len(buf))

    def read6(self):
        line = self.line_in_section(b"ITEMS")
        if line[:1] == b"}":
            self.stop = True
            return
        f = self.flg
        n = self.iNames
        got = _sscanf(line, b"%x %x %x %x %x %i %i %x %i %s %s %s %s",
                      ctypes.byref(self.iID), ctypes.byref(f[0]), ctypes.byref(f[1]),
                      ctypes.byref(f[2]), ctypes.byref(f[3]), ctypes.byref(self.wght),
                      ctypes.byref(self.lyr), ctypes.byref(self.anim), ctypes.byref(self.hght),
                      n[0], n[1], n[2], n[3])
        if got <= 0:
            self.no_id(b"ITEMS")


class Run:
    def __init__(self):
        self.out = sys.stdout.buffer
        self.files = []
        self.rand = Random()
        self.server = 0
        self.newindex = []
        self.newpos = 0
        self.out1 = None
        self.verdata = None
        self.records = []

    # -- messages and the end of the process ---------------------------------

    def say(self, text):
        self.out.write(text)

    def fail(self, text):
        self.say(text)
        raise Exit(1)

    def finish(self, code):
        self.out.flush()
        for f in self.files:
            try:
                f.close()
            except OSError:
                pass
        return code

    # -- file helpers ----------------------------------------------------------

    @staticmethod
    def read_input(name):
        """Whole contents of an input file, or None when it cannot be opened.
        A directory is treated as a file that cannot be opened."""
        if os.path.isdir(name):
            return None
        try:
            with open(name, "rb") as f:
                return f.read()
        except OSError:
            return None

    def create(self, name):
        if os.path.isdir(name):
            return None
        try:
            f = open(name, "wb")
        except OSError:
            return None
        self.files.append(f)
        return f

    # -- patch file ------------------------------------------------------------

    def addpatch(self, file_id, block, data, extra):
        if len(self.newindex) >= MAX_RECORDS:
            self.fail(b"ERROR: Too many patches; the output holds at most 16384.\n")
        self.out1.write(data)
        self.newindex.append((file_id & 0xFFFFFFFF, block & 0xFFFFFFFF,
                              self.newpos, len(data), extra & 0xFFFFFFFF))
        self.newpos += len(data)

    def read_records(self):
        # Only the records that can be read whole count.
        v = self.verdata
        if v is None or len(v) < 4:
            return []
        count = struct.unpack_from("<I", v, 0)[0]
        count = min(count, (len(v) - 4) // 20)
        return [struct.unpack_from("<5I", v, 4 + 20 * i) for i in range(count)]

    def patch_bytes(self, offset, length):
        v = self.verdata
        if length and offset + length > len(v):
            self.fail(b"ERROR: verdata.mul is damaged: a patch reaches past the end of the file.\n")
        return v[offset:offset + length]

    def copypass(self):
        self.say(b"Copying non-modified verdata\n")
        for file_id, block, offset, length, extra in self.records:
            if file_id == 30 or file_id == INFO_ID:
                continue
            self.addpatch(file_id, block, self.patch_bytes(offset, length), extra)

    def verseek(self, file_id, block):
        """Length and position of the first matching record (0 if none)."""
        for rec in self.records:
            if rec[0] == file_id and rec[1] == block:
                return s32(rec[3]), rec[2]
        return 0, 0

    # -- tiledata ----------------------------------------------------------------

    def godwalk(self, tile_flags, at):
        """Apply the godwalk rules to the flag bytes at tile_flags[at:at+4].
        Returns True when the tile was changed."""
        f = tile_flags[at]
        if f == 0xC0 or f == 0xC1:
            tile_flags[at:at + 4] = b"\x81\x02\x00\x00"
            return True
        if f & 0x40:
            tile_flags[at] = f & 0xBF
            return True
        return False

    def carried_block(self, block, size):
        length, offset = self.verseek(30, block)
        if length == 0:
            return None
        v = self.verdata
        if offset + size > len(v):
            self.fail(b"ERROR: verdata.mul is damaged: a patch reaches past the end of the file.\n")
        return bytearray(v[offset:offset + size])

    def landpass(self):
        self.say(b"Landscape-tiledata\n")
        for k in range(512):
            land = bytearray(self.tiledata[k * LAND_BLOCK:(k + 1) * LAND_BLOCK])
            patched = self.carried_block(k, LAND_BLOCK)
            modified = 0
            if patched is not None:
                land = patched
                modified = 1
            if not self.server:
                for t in range(32):
                    if self.godwalk(land, 4 + 26 * t):
                        modified = 2
            if modified == 2:
                struct.pack_into("<I", land, 0, self.rand.header())
            if modified:
                self.addpatch(30, k, bytes(land), struct.unpack_from("<I", land, 0)[0])

    def items_read_once(self):
        """One literal reading of the ITEMS section, from its top to its '}'.
        Returns, per item ID, the list of line values that the item tile with
        that ID would take, in script order."""
        sc = self.script
        sc.stop = False
        sc.findsection(b"ITEMS")
        sc.read6()
        found = {}
        while not sc.stop:
            words = [buf.value[:19] for buf in sc.iNames]
            name = words[0]
            for w in words[1:]:
                if w and len(name) < 20:
                    name = (name + b" " + w)[:20]
            values = (bytes(f.value & 0xFF for f in sc.flg),
                      sc.wght.value & 0xFF, sc.lyr.value & 0xFF,
                      struct.pack("<I", sc.anim.value), sc.hght.value & 0xFF, name)
            found.setdefault(sc.iID.value, []).append(values)
            sc.clearname()
            sc.read6()
        return found

    def itempass(self):
        self.say(b"Item-tiledata\n")
        base = 512 * LAND_BLOCK
        self.script.clearname()
        # The section is read again from its top for every item tile, and the
        # converted values of one reading carry into the next.  Only the
        # first reading can differ from the rest: after it every field holds
        # the value of the last line that converted it, and each later
        # reading ends in that same state.
        first = None
        later = None
        for k in range(512):
            item = bytearray(self.tiledata[base + k * ITEM_BLOCK:base + (k + 1) * ITEM_BLOCK])
            patched = self.carried_block(k + 512, ITEM_BLOCK)
            modified = 0
            if patched is not None:
                item = patched
                modified = 1
            for j in range(32):
                at = 4 + 37 * j
                if not self.server and self.godwalk(item, at):
                    modified = 2
                if first is None:
                    first = self.items_read_once()
                    lines = first
                else:
                    if later is None:
                        later = self.items_read_once()
                        again = self.items_read_once()
                        assert again == later
                    lines = later
                for flags, weight, layer, anim, height, name in lines.get(k * 32 + j, ()):
                    item[at:at + 4] = flags
                    item[at + 4] = weight
                    item[at + 5] = layer
                    item[at + 10:at + 14] = anim
                    item[at + 16] = height
                    item[at + 17:at + 17 + len(name)] = name
                    if len(name) < 20:
                        item[at + 17 + len(name)] = 0
                    modified = 2
            if modified == 2:
                struct.pack_into("<I", item, 0, self.rand.header())
            if modified:
                self.addpatch(30, k + 512, bytes(item), struct.unpack_from("<I", item, 0)[0])

    # -- hues ----------------------------------------------------------------------

    def edit_hue(self, hues, j, nh):
        sc = self.script
        line = sc.line_in_hue(nh)
        script1, script2 = Script.split2(line)
        if script1 != b"NAME":
            self.fail(b"ERROR: Bad script format in hue section 0x%x\n" % nh)
        entry = 4 + 88 * j
        name = script2[:20]
        hues[entry + 68:entry + 68 + len(name)] = name
        if len(name) < 20:
            hues[entry + 68 + len(name)] = 0

        def setcolor(x, value):
            struct.pack_into("<H", hues, entry + 2 * x, value)

        def interp(i, i1, x1, i2, x2):
            i, i1, x1, i2, x2 = s8(i), s8(i1), s8(x1), s8(i2), s8(x2)
            return s8(c_div((i - i1) * (x2 - x1), i2 - i1) + x1)

        lc, lr, lg, lb = 0, 0, 0, 10

        def next_point():
            sc.read4(sc.line_in_hue(nh))
            c = sc.cc.value
            if c == 255:
                return
            if not 0 <= c <= 33:
                self.fail(b"ERROR: Bad colour index %d in hue section 0x%x\n" % (c, nh))
            for v in (sc.cr.value, sc.cg.value, sc.cb.value):
                if not 0 <= v <= 31:
                    self.fail(b"ERROR: Bad colour component %d in hue section 0x%x\n" % (v, nh))

        next_point()
        while sc.cc.value != 255:
            cc, cr, cg, cb = sc.cc.value, sc.cr.value, sc.cg.value, sc.cb.value
            for x in range(lc, cc + 1):
                if cc == lc:
                    setcolor(x, rgb(cr, cg, cb))
                else:
                    setcolor(x, rgb(interp(x, lc, lr, cc, cr),
                                    interp(x, lc, lg, cc, cg),
                                    interp(x, lc, lb, cc, cb)))
            lc, lr, lg, lb = cc + 1, cr, cg, cb
            next_point()

    def huepass(self):
        self.say(b"Hues\n")
        sc = self.script
        sc.hsfind()
        nh = s16(sc.nexthue())
        k = 0
        while (k + 1) * HUE_BLOCK <= len(self.huesdata):
            hues = bytearray(self.huesdata[k * HUE_BLOCK:(k + 1) * HUE_BLOCK])
            modified = 0
            for j in range(8):
                if nh == k * 8 + j + 1:
                    self.edit_hue(hues, j, nh)
                    modified = 2
                    nh = s16(sc.nexthue())
            if modified == 2:
                header = self.rand.header()
                struct.pack_into("<I", hues, 0, header)
                data = bytearray(struct.pack("<I", header))
                for e in range(8):
                    data += hues[4 + 88 * e:4 + 88 * (e + 1)] + bytes(64)
                self.addpatch(32, k, bytes(data), header)
            k += 1

    # -- bitmaps ---------------------------------------------------------------------

    def loadbmp(self, name, width, height, is_gump):
        if len(name) > 19:
            self.fail(b"ERROR: BMP file name %s is longer than 19 characters.\n" % escape(name))
        if self.outside_folder(name):
            self.fail(b"ERROR: BMP file name %s points outside the current folder.\n"
                      % escape(name))
        data = self.read_input(name)
        if data is None:
            self.fail(b"ERROR: %s not found.\n" % escape(name))
        too_big = (width < 1 or width > 65535 or height > 65535
                   or height < (2 if is_gump else 1)
                   or width * height * 3 > BUFFER_SIZE)
        if too_big:
            self.refuse(name)
        fix = width % 4
        row = 3 * width + fix
        rows = self.bmp_rows(data, width, height, is_gump)
        if rows is None:
            self.fail(b"ERROR: %s is not an uncompressed 24-bit BMP of %d x %d pixels.\n"
                      % (escape(name), width, height))
        offset = struct.unpack_from("<I", data, 10)[0]
        pixels = data[offset:offset + row * rows]
        # A gump's file may lack the top row, which is never encoded.
        pixels += bytes(row * height - len(pixels))
        return pixels, fix

    @staticmethod
    def bmp_rows(data, width, height, is_gump):
        """The rows the file holds when its 54-byte header describes a 24-bit
        uncompressed bottom-up picture of the line's size (for a gump also of
        one row less) whose pixels lie within the file; None otherwise."""
        if len(data) < 54 or data[:2] != b"BM":
            return None
        offset = struct.unpack_from("<I", data, 10)[0]
        w, h = struct.unpack_from("<ii", data, 18)
        bpp = struct.unpack_from("<H", data, 28)[0]
        compression = struct.unpack_from("<I", data, 30)[0]
        if bpp != 24 or compression != 0 or w != width:
            return None
        if h != height and not (is_gump and h == height - 1):
            return None
        if offset < 54 or len(data) < offset + (3 * width + width % 4) * h:
            return None
        return h

    @staticmethod
    def outside_folder(name):
        """A name that is absolute, starts with a drive letter or has a ".."
        part; slash and backslash both separate parts."""
        if name[:1] in (b"/", b"\\"):
            return True
        if len(name) >= 2 and name[1:2] == b":" and name[:1].isalpha():
            return True
        return b".." in name.replace(b"\\", b"/").split(b"/")

    def refuse(self, name):
        self.fail(b"ERROR: BMP format of %s is not supported right now, check the readme file.\n"
                  % escape(name))

    @staticmethod
    def bmppixel(pixels, fix, width, i, j):
        p = (i * width + j) * 3 + fix * i
        return rgb0(pixels[p + 2] >> 3, pixels[p + 1] >> 3, pixels[p] >> 3)

    def tile(self, tilenum, name, width, height):
        pixels, fix = self.loadbmp(name, width, height, False)
        words = []
        offtab = []
        for i in range(height - 1, -1, -1):
            started = 0
            run = 0
            offtab.append(len(words))
            runmem = 0
            for j in range(width):
                col = self.bmppixel(pixels, fix, width, i, j)
                if not started:
                    if col:
                        words.append(run)
                        runmem = len(words)
                        words.append(0)
                        run = 0
                        started = 1
                    else:
                        run += 1
                if started:
                    if col:
                        words.append(col)
                        run += 1
                    else:
                        words[runmem] = run
                        started = 0
                        run = 1
            if started:
                words[runmem] = run
            words += [0, 0]
        if any(off > 0xFFFF for off in offtab):
            self.refuse(name)
        data = struct.pack("<IHH", 1, width, height)
        data += struct.pack("<%dH" % len(offtab), *offtab)
        data += struct.pack("<%dH" % len(words), *words)
        self.addpatch(4, tilenum + 0x4000, data, 1)

    def gump(self, gumpnum, name, width, height):
        pixels, fix = self.loadbmp(name, width, height, True)
        rows = height - 1
        words = []
        offtab4 = []
        for i in range(rows - 1, -1, -1):
            run = 0
            oldcol = 0xFFFF
            offtab4.append(len(words) // 2 + rows)
            for j in range(width):
                col = self.bmppixel(pixels, fix, width, i, j)
                if col != oldcol:
                    if run > 0:
                        words += [oldcol, run]
                    run = 0
                    oldcol = col
                run += 1
            words += [oldcol, run]
        data = struct.pack("<%dI" % rows, *offtab4)
        data += struct.pack("<%dH" % len(words), *words)
        self.addpatch(12, gumpnum, data, width * 65536 + rows)

    def bitmaps(self, section, encode):
        sc = self.script
        sc.stop = False
        sc.findsection(section)
        sc.read5(section)
        while not sc.stop:
            encode(sc.hex1.value & 0xFFFF, sc.name1.value, sc.w1.value, sc.h1.value)
            sc.read5(section)

    # -- information records and assembly ----------------------------------------

    def inforecords(self):
        sc = self.script
        sc.findsection(b"SCRIPTINFO")
        inf = {b"NAME": b"", b"CREATOR": b"", b"EMAIL": b""}
        while True:
            script1, script2 = Script.split2(sc.line_in_section(b"SCRIPTINFO"))
            if script1 == b"}":
                break
            if script1 in inf:
                inf[script1] = script2[:255]
        text = (b"kLOZFile compiled by ZOLk " + VERSION +
                b" / Please do not pass this file on; share the script and its bitmaps instead"
                b" / Greetings to all builders and scripters"
                b" / Script used: %s by %s (%s)" % (inf[b"NAME"], inf[b"CREATOR"], inf[b"EMAIL"]))
        self.addpatch(INFO_ID, tag(b"ZOLk"), text + b"\0", tag(b"kLOZ"))
        text = b"OFNIServer-side file." if self.server else b"OFNIClient-side file."
        self.addpatch(INFO_ID, tag(b"INFO"), text + b"\0", tag(b"OFNI"))

    def assemble(self):
        self.say(b"Writing new index\n")
        count = len(self.newindex)
        head = struct.pack("<I", count)
        for file_id, block, offset, length, extra in self.newindex:
            head += struct.pack("<5I", file_id, block,
                                (offset + count * 20 + 4) & 0xFFFFFFFF, length, extra)
        self.out2.write(head)
        self.say(b"Joining output files\n")
        self.out1.close()
        try:
            with open("out1.ver", "rb") as f:
                data = f.read()
        except OSError:
            self.fail(b"ERROR: out1.ver could not be opened.\n")
        self.out2.write(data)
        self.out2.flush()
        os.fsync(self.out2.fileno())
        self.out2.close()
        target = "verdata.srv" if self.server else "verdata.cli"
        try:
            os.replace("out2.ver", target)
        except OSError:
            self.fail(b"ERROR: out2.ver could not be renamed to %s.\n" % target.encode())
        os.remove("out1.ver")

    # -- the run --------------------------------------------------------------------

    def main(self):
        self.say(b"ZOLk V%s - The Ultima Online VERDATA tool\n" % VERSION)
        data = self.read_input("zolk.scp")
        if data is None:
            self.fail(b"ERROR: Script file %s not found...\n" % b"zolk.scp")
        sc = self.script = Script(self, data)
        long_line = sc.first_long_line()
        if long_line:
            self.fail(b"ERROR: Script line %d is longer than 1023 characters.\n" % long_line)

        sc.findsection(b"GODWALK")
        value = ctypes.c_int(0)
        _sscanf(sc.line_in_section(b"GODWALK"), b"%i", ctypes.byref(value))
        self.server = 0 if s8(value.value) == 0 else 1
        if self.server:
            self.say(b"Running in SERVER mode. Godwalk changes are not being included.\n"
                     b"Writing output to verdata.srv\n\n")
        else:
            self.say(b"Running in regular CLIENT mode including godwalk changes.\n"
                     b"Writing output to verdata.cli\n\n")

        self.say(b"Opening files\n")
        self.verdata = self.read_input("verdata.mul")
        if self.verdata is None:
            self.say(b"No verdata found, assuming empty file\n")
        else:
            self.say(b"Verdata found\n")
        self.tiledata = self.read_input("tiledata.mul")
        if self.tiledata is None:
            self.fail(b"ERROR: tiledata.mul not found.\n")
        if len(self.tiledata) < TILEDATA_SIZE:
            self.fail(b"ERROR: tiledata.mul is too short.\n")
        self.huesdata = self.read_input("hues.mul")
        if self.huesdata is None:
            self.fail(b"ERROR: hues.mul not found.\n")
        self.out1 = self.create("out1.ver")
        if self.out1 is None:
            self.fail(b"ERROR: out1.ver could not be created.\n")
        self.out2 = self.create("out2.ver")
        if self.out2 is None:
            self.fail(b"ERROR: out2.ver could not be created.\n")

        self.records = self.read_records()
        self.copypass()
        self.landpass()
        self.itempass()
        self.huepass()
        self.say(b"Tiles\n")
        self.bitmaps(b"TILES", self.tile)
        self.say(b"Gumps\n")
        self.bitmaps(b"GUMPS", self.gump)
        self.say(b"Finishing\n")
        self.inforecords()
        self.assemble()
        self.say(b"Done. Now rename the created file after backing up your original verdata"
                 b" and enjoy ZOLk!\n")
        return 0


def main():
    run = Run()
    try:
        code = run.main()
    except Exit as e:
        code = e.code
    return run.finish(code)


if __name__ == "__main__":
    sys.exit(main())
