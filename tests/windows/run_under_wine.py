#!/usr/bin/env python3
"""Runs a Windows console program under Wine as a Linux program would run.

    run_under_wine.py PROGRAM.exe [ARGUMENTS...]

Standard input passes through. Standard output and standard error are
collected in files and passed on once the program has ended, each CRLF
turned into LF, so they compare byte for byte with the Linux build's. A line end without CR means the program did not write its text the
Windows way: that ends the run with code 125 and a message on standard error.
The exit code is the program's.

The program never writes to this runner's own descriptors: a wineserver
that Wine starts for it inherits the program's descriptors and may outlive
it by a minute, and a caller reading a pipe would wait for that server.

Wine comes from $WINE, else wine64 on PATH, else /usr/lib/wine/wine64; the
prefix from $WINEPREFIX. Wine's own messages are off, but for its errors on
mapping memory, unless $WINEDEBUG says otherwise.

Now and then Wine cannot start a process at all: its loader finds the
address it must reserve for the shared user data taken ("failed to map the
shared user data"), more often on a loaded machine. Nothing of the program
has run then, so that start is tried again, up to three times; the loader
runs without address-space randomisation (setarch -R), which makes the clash
rarer still. Wine's lines about it are not passed on.
"""

import os
import shutil
import subprocess
import sys
import tempfile

NOT_RUN = 125
LOADER_FAILURE = b"failed to map the shared user data"
STARTS = 3


def find_wine():
    for candidate in (os.environ.get("WINE"), shutil.which("wine64"), "/usr/lib/wine/wine64"):
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return NOT_RUN
    wine = find_wine()
    if wine is None:
        sys.stderr.write("run_under_wine: no Wine found (install wine64)\n")
        return NOT_RUN
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all,err+virtual")
    command = [wine] + sys.argv[1:]
    if shutil.which("setarch"):
        command = ["setarch", "-R"] + command
    for start in range(STARTS):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            program = subprocess.run(command, stdout=out, stderr=err, env=env)
            out.seek(0)
            err.seek(0)
            stdout = out.read()
            stderr = err.read()
        if not (program.returncode != 0 and not stdout and LOADER_FAILURE in stderr):
            break
    stderr = b"".join(line for line in stderr.splitlines(keepends=True)
                      if not line.startswith(b"err:virtual:"))
    sys.stderr.buffer.write(stderr.replace(b"\r\n", b"\n"))
    sys.stderr.flush()
    if b"\n" in stdout.replace(b"\r\n", b""):
        sys.stderr.write("run_under_wine: %s wrote a line end without CR\n" % sys.argv[1])
        sys.stdout.buffer.write(stdout)
        return NOT_RUN
    sys.stdout.buffer.write(stdout.replace(b"\r\n", b"\n"))
    sys.stdout.flush()
    return program.returncode


if __name__ == "__main__":
    sys.exit(main())
