#!/usr/bin/env python3
"""Adoption round trip: for each random workspace of fuzz.py that zolk runs
through, export zolk's output with the workspace's tiledata.mul and hues.mul,
run zolk in the exported workspace and compare the two patch files.

    python3 adopt.py --zolk build/zolk --inspect build/zolk-inspect --runs 40 --seed 1

Every rebuild must be equal to the original apart from block headers
(`zolk-inspect diff --ignore-headers` exits 0); a rebuild of a workspace that
had no verdata.mul must be byte-identical. A failing case is kept and its
path printed; everything else is deleted.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz  # noqa: E402

OUTPUTS = ("verdata.cli", "verdata.srv")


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
    out = os.path.join(base, "export")
    bases_given = [] if args.bare else ["--tiledata", bases[0], "--hues", bases[1]]
    code, stdout, stderr = run([args.inspect, "export", original, out] + bases_given, base,
                               args.timeout)
    report = "case seed=%d case=%d kept in %s\n" % (seed, case, base)
    if code != 0:
        return False, report + "export exit %d\n%s%s" % (code, stdout, stderr[-2000:])
    for b in bases:
        shutil.copy(b, out)
    code, stdout, _ = run([args.zolk], out, args.timeout)
    rebuilt = output_of(out)
    if code != 0 or rebuilt is None or os.path.basename(rebuilt) != os.path.basename(original):
        return False, report + "rebuild exit %d\n%s" % (code, stdout[-1000:])
    code, stdout, _ = run([args.inspect, "diff", "--ignore-headers", original, rebuilt], base,
                          args.timeout)
    if code != 0:
        return False, report + "diff --ignore-headers exit %d\n%s" % (code, stdout[-3000:])
    with open(original, "rb") as a, open(rebuilt, "rb") as b:
        same = a.read() == b.read()
    if not same and not had_verdata and not args.bare:
        return False, report + "rebuild of a workspace without verdata.mul differs in bytes\n"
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
    print("%d passed (%d byte for byte), %d failed, %d skipped (zolk stopped on the generated "
          "input)" % (passed, identical, failed, skipped))
    if not failed:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
