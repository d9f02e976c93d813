#!/usr/bin/env bash
# How long after its start the program takes SIGTERM and SIGINT itself: the time from the exec to the
# moment its handlers are in place (its SigCgt mask in /proc shows SIGTERM), during which the
# system's loader maps the shared libraries and a signal still ends the process by default. Then,
# for a few moments after the start, what a SIGTERM sent then does to a runner.
# Usage: bench/termination-window.sh [repeat] [build-dir]   (prints min, median and max in ms)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repeat="${1:-20}"
binary="${2:-$top/build}/vortelan"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export QT_QPA_PLATFORM=offscreen VORTELAN_NONINTERACTIVE=1

python3 - "$binary" "$repeat" "$work" <<'EOF'
import os, signal, statistics, sys, time

binary, repeat, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# A script that cannot be read: the runner ends at once, after main has run.
arguments = [binary, os.path.join(work, "missing.vtx"), "-s", "1", "-g", "1", "-m", "monkey"]

def catches_sigterm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    except OSError:
        pass
    return False

def start():
    started = time.monotonic()
    pid = os.posix_spawn(binary, arguments, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    return pid, started

taken = []
for _ in range(repeat):
    pid, started = start()
    while not catches_sigterm(pid):
        if os.waitpid(pid, os.WNOHANG)[0]:
            break
    else:
        taken.append((time.monotonic() - started) * 1000)
    os.waitpid(pid, 0)
    time.sleep(0.2)
taken.sort()
print(f"exec to handler, {len(taken)} starts on {len(os.sched_getaffinity(0))} of {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}: min {taken[0]:.0f} ms, "
      f"median {statistics.median(taken):.0f} ms, max {taken[-1]:.0f} ms")

for delay_ms in (15, 25, 40, 60, 100, 150, 300):
    outcomes = []
    for _ in range(3):
        pid, started = start()
        time.sleep(max(0, started + delay_ms / 1000 - time.monotonic()))
        os.kill(pid, signal.SIGTERM)
        _, status = os.waitpid(pid, 0)
        outcomes.append(f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else f"exit {os.WEXITSTATUS(status)}")
        time.sleep(0.2)
    print(f"SIGTERM {delay_ms} ms after the start: {', '.join(outcomes)}")
EOF
