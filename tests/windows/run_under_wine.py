#!/usr/bin/env python3
"""Runs a Windows console program under Wine as a Linux program would run.

    run_under_wine.py PROGRAM.exe [ARGUMENTS...]

Standard input and standard error pass through. Standard output is collected
and passed on with each CRLF turned into LF, so it compares byte for byte
with the Linux build's. A line end without CR means the program did not
write its text the Windows way: that ends the run with code 125 and a message
on standard error. The exit code is the program's.

Wine comes from $WINE, else wine64 on PATH, else /usr/lib/wine/wine64; the
prefix from $WINEPREFIX. Wine's own messages are off unless $WINEDEBUG says
otherwise.
"""

import os
import shutil
import subprocess
import sys

NOT_RUN = 125


def find_wine():
    for candidate in (os.environ.get("WINE"), shutil.which("wine64"), "/usr/lib/wine/wine64"):
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def ensure_wineserver(wine, env):
    """Starts a wineserver for the prefix unless one runs. Wine would start
    one itself, but that server would inherit the program's standard output
    and hold the pipe open after the program has ended."""
    server = os.path.join(os.path.dirname(os.path.realpath(wine)), "wineserver")
    if not os.access(server, os.X_OK):
        server = shutil.which("wineserver")
    if server:
        subprocess.run([server, "-p60"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return NOT_RUN
    wine = find_wine()
    if wine is None:
        sys.stderr.write("run_under_wine: no Wine found (install wine64)\n")
        return NOT_RUN
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    ensure_wineserver(wine, env)
    program = subprocess.run([wine] + sys.argv[1:], stdout=subprocess.PIPE, env=env)
    out = program.stdout
    if b"\n" in out.replace(b"\r\n", b""):
        sys.stderr.write("run_under_wine: %s wrote a line end without CR\n" % sys.argv[1])
        sys.stdout.buffer.write(out)
        return NOT_RUN
    sys.stdout.buffer.write(out.replace(b"\r\n", b"\n"))
    sys.stdout.flush()
    return program.returncode


if __name__ == "__main__":
    sys.exit(main())
