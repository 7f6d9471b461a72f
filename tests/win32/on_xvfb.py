#!/usr/bin/env python3
"""Runs a Windows test program under wine on an X display of its own (its windows need one).

    on_xvfb.py WINE_RUN PROGRAM [ARGS...]
"""
import os
import subprocess
import sys

read, write = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write)
with os.fdopen(read) as f:
    display = ":" + f.readline().strip()
try:
    sys.exit(subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=display)).returncode)
finally:
    xvfb.terminate()
    xvfb.wait()
