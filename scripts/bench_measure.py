#!/usr/bin/env python3
"""Times whole runs of zolk against the I/O floor (zolk-floor) on the
workspaces scripts/bench.sh makes; see that script. The two programs run in
alternation, in turn first, so a change in the machine's load reaches both
alike. Every run's time is the wall clock from start to exit; its user and
system CPU time the kernel's own count (wait4). Peak memory is the kernel's
count too, from /usr/bin/time -f %M in three more runs: the children of this
Python process inherit its own peak, whichever way they are started.

Usage: bench_measure.py BUILD_DIR RUNS NAME:DIR[:GOAL] ...
A workload with a GOAL ratio is held to it. The workloads named large-1 and
large-16 are compared for growth: at most 17 times the time for 16 times
every input.
"""
import os
import statistics
import struct
import subprocess
import sys
import time

MIB = 1024 * 1024
MEMORY_GOAL_MIB = 8


def timed(args, cwd):
    """Runs args in cwd; returns (seconds, user, system, peak KiB)."""
    start = time.perf_counter()
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as sink:
        child = subprocess.Popen(args, cwd=cwd, stdin=stdin, stdout=sink, stderr=sink)
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{args[0]} failed in {cwd} with exit status {child.returncode}")
    return seconds, usage.ru_utime, usage.ru_stime, usage.ru_maxrss


def peak_kib(args, cwd):
    """The peak resident memory of a run, by /usr/bin/time."""
    report = os.path.join(cwd, "peak.txt")
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as sink:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + args, cwd=cwd, stdin=stdin,
                       stdout=sink, stderr=sink, check=True)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def measure(build, runs, name, directory, goal):
    zolk = [os.path.join(build, "zolk")]
    timed(zolk, directory)  # warms the page cache and gives the output
    output = os.path.join(directory, "verdata.cli")
    size = os.path.getsize(output)
    with open(output, "rb") as f:
        (records,) = struct.unpack("<I", f.read(4))
    inputs = ["zolk.scp", "verdata.mul", "tiledata.mul", "hues.mul"] + sorted(
        n for n in os.listdir(directory) if n.endswith(".bmp"))
    input_bytes = sum(os.path.getsize(os.path.join(directory, n)) for n in inputs)
    floor = [os.path.join(build, "zolk-floor"), "floor.out", str(size), str(records)] + inputs
    timed(floor, directory)
    floor_runs, zolk_runs = [], []
    for i in range(runs):
        if i % 2 == 0:
            floor_runs.append(timed(floor, directory))
            zolk_runs.append(timed(zolk, directory))
        else:
            zolk_runs.append(timed(zolk, directory))
            floor_runs.append(timed(floor, directory))
    os.remove(os.path.join(directory, "floor.out"))
    peak_mib = max(peak_kib(zolk, directory) for _ in range(3)) / 1024

    floor_s = statistics.median(r[0] for r in floor_runs)
    zolk_s = statistics.median(r[0] for r in zolk_runs)
    ratios = [z[0] / f[0] for z, f in zip(zolk_runs, floor_runs)]
    low, high = quartiles(ratios)
    ratio = zolk_s / floor_s
    input_mb = input_bytes / 1e6
    user_ms = 1000 * statistics.median(r[1] for r in zolk_runs) / input_mb
    system_ms = 1000 * statistics.median(r[2] for r in zolk_runs) / input_mb
    floor_user_ms = 1000 * statistics.median(r[1] for r in floor_runs) / input_mb
    floor_system_ms = 1000 * statistics.median(r[2] for r in floor_runs) / input_mb
    print(f"{name}: {len(inputs)} inputs, {input_mb:.1f} MB; output {size / 1e6:.1f} MB, "
          f"{records} records")
    print(f"  floor {floor_s:.3f} s, zolk {zolk_s:.3f} s (medians of {runs})")
    verdict = ""
    if goal:
        met = ratio <= goal
        verdict = f"; goal {goal:.2f}x {'met' if met else 'NOT met'}"
        if low <= goal <= high:
            verdict += " (the spread spans the goal: make the workload larger)"
    print(f"  ratio {ratio:.3f}x; paired ratios median {statistics.median(ratios):.3f}x, "
          f"quartiles {low:.3f}-{high:.3f}x, range {min(ratios):.3f}-{max(ratios):.3f}x"
          f"{verdict}")
    print(f"  zolk peak memory {peak_mib:.1f} MiB (goal {MEMORY_GOAL_MIB} MiB: "
          f"{'met' if peak_mib <= MEMORY_GOAL_MIB else 'NOT met'})")
    print(f"  CPU per input MB: zolk user {user_ms:.2f} ms, system {system_ms:.2f} ms; "
          f"floor user {floor_user_ms:.2f} ms, system {floor_system_ms:.2f} ms")
    sys.stdout.flush()
    return zolk_s, floor_s


def main():
    build, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    times = {}
    for workload in sys.argv[3:]:
        name, directory, *goal = workload.split(":")
        times[name] = measure(build, runs, name, directory, float(goal[0]) if goal else None)
    if "large-1" in times and "large-16" in times:
        growth = times["large-16"][0] / times["large-1"][0]
        floor_growth = times["large-16"][1] / times["large-1"][1]
        print(f"growth: zolk at 16x takes {growth:.2f} times its time at 1x (goal at most 17: "
              f"{'met' if growth <= 17 else 'NOT met'}); the floor {floor_growth:.2f} times")


main()
