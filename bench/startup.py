#!/usr/bin/env python3
"""Start-up of the runner: each demo of examples/ run by the automatic responder, pinned to one core.

Usage: bench/startup.py [--binary BUILD/vortelan] [--repeat N]

For every demo it reports the median time from the process start to the run window's first frame
(the debug log line "First frame presented %1 ms after process start.", stamped at the top of main
on the monotonic clock), the median wall time of the whole run, the exit code and the peak resident
memory (ru_maxrss of wait4). Runs are offscreen, with DEBUGVORTELANLOG=1, private XDG folders and a
copy of the demo in a temporary folder. The target is a first frame within 500 ms. Never run by ctest.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMOS = ["rt.vtx", "stroop.vtx", "groups.vtx"]
FIRST_FRAME = re.compile(r"First frame presented (\d+) ms after process start\.")


def run_once(binary, demo, root):
    folder = tempfile.mkdtemp(dir=root)
    script = os.path.join(folder, demo)
    shutil.copy(os.path.join(TOP, "examples", demo), script)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "DEBUGVORTELANLOG": "1",
        "VORTELAN_NONINTERACTIVE": "1",
        "XDG_DATA_HOME": os.path.join(folder, "data"),
        "XDG_CONFIG_HOME": os.path.join(folder, "config"),
        "XDG_CACHE_HOME": os.path.join(folder, "cache"),
    })
    command = ["taskset", "-c", "0", binary, script, "-s", "1", "-g", "1", "-m", "monkey"]
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = (time.monotonic() - start) * 1000.0
    process.returncode = os.waitstatus_to_exitcode(status)
    log_path = os.path.join(folder, "data", "Vortelan", "Logs", "Vortelan.log")
    first = None
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8", errors="replace") as log:
            match = FIRST_FRAME.search(log.read())
            first = int(match.group(1)) if match else None
    return {"exit": process.returncode, "first": first, "wall": wall, "rss_kib": usage.ru_maxrss}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(os.environ.get("VORTELAN_BUILD_DIR", os.path.join(TOP, "build")), "vortelan"))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    # Each run starts in its own folder: a relative path would name nothing there.
    args.binary = os.path.abspath(args.binary)
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"startup: no binary at {args.binary}; build first or pass --binary")

    root = tempfile.mkdtemp(prefix="vortelan-startup-")
    try:
        print(f"{'demo':<12}{'exit':>6}{'first frame ms':>16}{'run ms':>10}{'peak RSS MiB':>14}")
        for demo in DEMOS:
            runs = [run_once(args.binary, demo, root) for _ in range(args.repeat)]
            firsts = [r["first"] for r in runs if r["first"] is not None]
            first = f"{statistics.median(firsts):.0f}" if firsts else "-"
            exits = ",".join(sorted({str(r["exit"]) for r in runs}))
            wall = statistics.median(r["wall"] for r in runs)
            rss = max(r["rss_kib"] for r in runs) / 1024.0
            print(f"{demo:<12}{exits:>6}{first:>16}{wall:>10.0f}{rss:>14.1f}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
