#!/usr/bin/env python3
"""Adoption round trip: for each random workspace of fuzz.py that zolk runs
through, export zolk's output with the workspace's tiledata.mul and hues.mul,
run zolk in the exported workspace and compare the two patch files; then the
same for a foreign file made from that output.

    python3 adopt.py --zolk build/zolk --inspect build/zolk-inspect --runs 40 --seed 1

Each case checks three adoptions:

- zolk's output, exported as it is by default: the README's recipe
  (`diff --by-key --skip-info`) says "0 added, 0 removed,
  0 changed" and exits 0, and every picture the export keeps verbatim is one
  it names with a reason;
- the same output exported with --keep-order: the rebuild keeps the order
  (`diff --ignore-headers` exits 0) and is byte-identical when the workspace
  had no verdata.mul;
- a foreign file: the output's records without zolk's information records, in
  a shuffled order that often puts pictures ahead of tiledata records, with
  gaps between their data and now and then a record whose data lies outside
  the file. Every art tile and gump comes back from a script line unless the
  export names it, and the recipe ends in "0 added, 0 removed, 0 changed"
  when the export says nothing cannot come back; otherwise the diff lists
  exactly the records the export named.

A failing case is kept and its path printed; everything else is deleted.
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz  # noqa: E402

OUTPUTS = ("verdata.cli", "verdata.srv")
FILE_ART, FILE_GUMP, FILE_TILEDATA, FILE_INFO = 4, 12, 30, 0x130607CE
RECIPE = ["--by-key", "--skip-info"]


def run(cmd, cwd, timeout):
    p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def output_of(path):
    for name in OUTPUTS:
        full = os.path.join(path, name)
        if os.path.isfile(full):
            return full
    return None


def read_records(data):
    """The records of a patch file as [file, block, offset, length, extra]."""
    count = struct.unpack_from("<I", data, 0)[0]
    return [list(struct.unpack_from("<5I", data, 4 + 20 * k)) for k in range(count)]


def foreign_file(r, data):
    """Another editor's file with the records of `data`: no information
    records, another order (pictures first half the time), gaps between the
    data, and now and then a record whose data lies outside the file."""
    records = [(rec, data[rec[2]:rec[2] + rec[3]]) for rec in read_records(data)
               if rec[0] != FILE_INFO]
    r.shuffle(records)
    if r.random() < 0.5:
        records.sort(key=lambda x: x[0][0] not in (FILE_ART, FILE_GUMP))
    outside = r.random() < 0.2 and records
    index = struct.pack("<I", len(records))
    body = b""
    at = 4 + 20 * len(records)
    for rec, payload in records:
        gap = bytes(r.randrange(4)) if r.random() < 0.3 else b""
        body += gap
        at += len(gap)
        index += struct.pack("<5I", rec[0], rec[1], at, len(payload), rec[4])
        body += payload
        at += len(payload)
    result = bytearray(index + body)
    # Only a key of one record: where a key repeats, the diff pairs its n-th
    # records, so one that is lost shifts the pairs after it.
    keys = [(rec[0], rec[1]) for rec, _ in records]
    single = [k for k, key in enumerate(keys) if keys.count(key) == 1]
    if outside and single:
        k = r.choice(single)
        struct.pack_into("<I", result, 4 + 20 * k + 8, len(result) + 1 + r.randrange(100))
        if records[k][0][3] == 0:
            struct.pack_into("<I", result, 4 + 20 * k + 12, 1)
    return bytes(result)


def script_bitmaps(script):
    """The BMP names the TILES and GUMPS lines of an exported script name."""
    names = []
    for section in ("SECTION TILES", "SECTION GUMPS"):
        body = script.split(section + "\n{\n", 1)[1].split("}\n", 1)[0]
        names += [line.split()[1] for line in body.splitlines()
                  if line and not line.startswith("//")]
    return names


def named(stderr, what):
    """Record numbers the export's notes name with `what` after the record."""
    return {int(m.group(1)) for m in re.finditer(r"^record (\d+) \([^\n]*?\): " + what,
                                                 stderr, re.M)}


def adopt(args, original, out, base, bases, extra=()):
    """Exports `original` to `out`, rebuilds it there; returns (problem,
    export stdout, export stderr, rebuilt path)."""
    bases_given = [] if args.bare else ["--tiledata", bases[0], "--hues", bases[1]]
    code, stdout, stderr = run([args.inspect, "export", original, out] + bases_given + list(extra),
                               base, args.timeout)
    if code not in (0, 1):
        return "export exit %d\n%s%s" % (code, stdout, stderr[-2000:]), stdout, stderr, None
    for b in bases:
        shutil.copy(b, out)
    code, zolk_out, _ = run([args.zolk], out, args.timeout)
    rebuilt = output_of(out)
    if code != 0 or rebuilt is None:
        return "rebuild exit %d\n%s" % (code, zolk_out[-1000:]), stdout, stderr, None
    if not stdout.rstrip().endswith("it writes " + rebuilt):
        return "export's last line does not name %s:\n%s" % (rebuilt, stdout), stdout, stderr, None
    return None, stdout, stderr, rebuilt


def check_pictures(original, out, stderr):
    """Every art tile and gump comes back from a line unless the export names
    it; only the BMPs lines name stand beside the script."""
    with open(original, "rb") as f:
        records = read_records(f.read())
    with open(os.path.join(out, "zolk.scp"), encoding="latin-1") as f:
        bitmaps = script_bitmaps(f.read())
    kept = named(stderr, "(kept in verdata.mul|not exported|zolk will not write it back)")
    pictures = [k for k, rec in enumerate(records) if rec[0] in (FILE_ART, FILE_GUMP)]
    if "stands ahead of records" in stderr:
        return "a picture is kept verbatim for its place:\n" + stderr[-2000:]
    scripted = [k for k in pictures if k not in kept]
    if len(bitmaps) != len(scripted):
        return "%d TILES and GUMPS lines for %d pictures that come back\n%s" % (
            len(bitmaps), len(scripted), stderr[-2000:])
    beside = {n for n in os.listdir(out) if n.endswith(".bmp")}
    if beside != set(bitmaps):
        return "BMPs beside the script %s, named by lines %s" % (sorted(beside), sorted(bitmaps))
    return None


def check_recipe(args, original, rebuilt, base, export_out, export_err):
    """The README's recipe: "0 added, 0 removed, 0 changed" and exit 0 when
    nothing cannot come back, else exactly the records the export named."""
    code, stdout, _ = run([args.inspect, "diff"] + RECIPE + [original, rebuilt], base, args.timeout)
    summary = stdout.rstrip().splitlines()[-1] if stdout.strip() else ""
    lost = int(re.search(r", (\d+) cannot come back", export_out).group(1))
    if lost == 0:
        if code != 0 or not summary.startswith("0 added, 0 removed, 0 changed"):
            return "recipe exit %d after an export with nothing lost\n%s" % (code, stdout[-3000:])
        return None
    with open(original, "rb") as f:
        records = read_records(f.read())
    named_lost = {k for k in named(export_err, "(not exported|zolk will not write it back)")
                  if records[k][0] != FILE_INFO}
    listed = {int(m.group(1)) for m in re.finditer(
        r"^(?:removed|changed) .*\(OLD record (\d+)", stdout, re.M)}
    if listed != named_lost or re.search(r"^(added|moved) ", stdout, re.M):
        return "the diff lists OLD records %s, the export named %s\n%s" % (
            sorted(listed), sorted(named_lost), stdout[-3000:])
    return None


def one_case(args, seed, case, workdir):
    """Returns None when the case was skipped, else (ok, report)."""
    r = random.Random("%d/%d" % (seed, case))
    base = os.path.join(workdir, "case-%d-%d" % (seed, case))
    src = os.path.join(base, "input")
    fuzz.make_workspace(r, src)
    had_verdata = os.path.exists(os.path.join(src, "verdata.mul"))
    for name in OUTPUTS:  # an old output would stand for the new one
        full = os.path.join(src, name)
        if os.path.isfile(full):
            os.remove(full)
    code, _, _ = run([args.zolk], src, args.timeout)
    original = output_of(src)
    bases = [os.path.join(src, n) for n in ("tiledata.mul", "hues.mul")]
    if code != 0 or original is None or not all(os.path.isfile(b) for b in bases):
        shutil.rmtree(base)
        return None
    report = "case seed=%d case=%d kept in %s\n" % (seed, case, base)

    # zolk's own output, exported as it is by default.
    out = os.path.join(base, "export")
    problem, stdout, stderr, rebuilt = adopt(args, original, out, base, bases)
    if problem:
        return False, report + problem
    if os.path.basename(rebuilt) != os.path.basename(original):
        return False, report + "rebuilt %s from %s\n" % (rebuilt, original)
    problem = (check_pictures(original, out, stderr) or
               check_recipe(args, original, rebuilt, base, stdout, stderr))
    if problem:
        return False, report + problem

    # With --keep-order the order stays, and without an old verdata.mul the
    # bytes do too. Without the base files every block is kept verbatim, and
    # a run copies such hue blocks ahead of the tiledata blocks it rebuilds:
    # there only the records are the same.
    kept = os.path.join(base, "kept")
    problem, _, _, rebuilt = adopt(args, original, kept, base, bases, ["--keep-order"])
    if problem:
        return False, report + "--keep-order: " + problem
    by_key = ["--by-key"] if args.bare else []
    code, stdout, _ = run([args.inspect, "diff", "--ignore-headers"] + by_key + [original, rebuilt],
                          base, args.timeout)
    if code != 0:
        return False, report + "--keep-order: diff --ignore-headers exit %d\n%s" % (
            code, stdout[-3000:])
    with open(original, "rb") as a, open(rebuilt, "rb") as b:
        same = a.read() == b.read()
    if not same and not had_verdata and not args.bare:
        return False, report + "rebuild of a workspace without verdata.mul differs in bytes\n"

    # Another editor's file with the same records.
    with open(original, "rb") as f:
        foreign = foreign_file(r, f.read())
    foreign_path = os.path.join(base, "foreign.mul")
    with open(foreign_path, "wb") as f:
        f.write(foreign)
    out = os.path.join(base, "foreign")
    problem, stdout, stderr, rebuilt = adopt(args, foreign_path, out, base, bases)
    if problem:
        return False, report + "foreign: " + problem
    problem = (check_pictures(foreign_path, out, stderr) or
               check_recipe(args, foreign_path, rebuilt, base, stdout, stderr))
    if problem:
        return False, report + "foreign: " + problem
    shutil.rmtree(base)
    return True, "identical" if same else ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zolk", required=True)
    ap.add_argument("--inspect", required=True)
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--workdir", default=None)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--bare", action="store_true",
                    help="export without --tiledata and --hues: every block stays verbatim")
    args = ap.parse_args()
    args.zolk = os.path.abspath(args.zolk)
    args.inspect = os.path.abspath(args.inspect)
    workdir = args.workdir or tempfile.mkdtemp(prefix="zolk-adopt-")
    os.makedirs(workdir, exist_ok=True)
    passed = failed = skipped = identical = 0
    for case in range(args.runs):
        result = one_case(args, args.seed, case, workdir)
        if result is None:
            skipped += 1
        elif result[0]:
            passed += 1
            identical += result[1] == "identical"
        else:
            failed += 1
            print(result[1], flush=True)
    print("%d passed (%d byte for byte with --keep-order), %d failed, %d skipped (zolk stopped on "
          "the generated input)" % (passed, identical, failed, skipped))
    if not failed:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
