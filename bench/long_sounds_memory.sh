#!/usr/bin/env bash
# A study's long sounds: the peak resident memory of a run whose script loads N different sounds of M
# minutes each (44.1 kHz 16-bit stereo, noise, as a study's recordings are) and plays them all in one
# trial, against the sum of the files' sizes; with the CPU time the run took and the time from its
# start to "Script starting" (the load). The program without any sound takes about 70 MB.
# Usage: bench/long_sounds_memory.sh [sounds] [minutes] [build-dir]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sounds="${1:-10}"
minutes="${2:-3}"
binary="${3:-$top/build}/vortelan"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy VORTELAN_NONINTERACTIVE=1

python3 - "$binary" "$sounds" "$minutes" "$work" <<'PY'
import os, re, resource, struct, subprocess, sys, time

binary, sounds, minutes, work = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rate = 44100
size = int(minutes * 60 * rate) * 4
total = 0
script = ""
for i in range(sounds):
    path = os.path.join(work, "s%d.wav" % i)
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
                   + b"data" + struct.pack("<I", size))
        for at in range(0, size, 1 << 24):
            file.write(os.urandom(min(1 << 24, size - at)))
    total += 44 + size
    script += '<sound s%d> /items = ("s%d.wav") </sound>\n' % (i, i)
script += "<trial t> /stimulusframes = [1 = %s] /validresponse = (\" \") </trial>\n" % ", ".join("s%d" % i for i in range(sounds))
script += "<block b> /trials = [1 = t] </block>\n<monkey> /latencydistribution = constant(500) </monkey>\n"
with open(os.path.join(work, "sounds.vtx"), "w") as file:
    file.write(script)
started = time.time()
subprocess.run([binary, os.path.join(work, "sounds.vtx"), "-s", "1", "-g", "1", "-m", "monkey"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
log = open(os.path.join(work, "data", "Vortelan", "Logs", "Vortelan.log"), encoding="utf-8", errors="replace").read()
stamps = re.findall(r"^(\S+)\t.*\t(Initializing\.\.\.|Script starting\.\.\.)$", log, re.M)
def seconds(stamp):
    h, m, s = stamp.split("T")[1].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
load = seconds(stamps[-1][0]) - seconds(stamps[0][0]) if len(stamps) >= 2 else float("nan")
print("sounds %d x %.1f min: files %.0f MB, peak %.0f MB (%.2f x), CPU %.1f s, start to \"Script starting\" %.1f s"
      % (sounds, minutes, total / 2**20, usage.ru_maxrss / 1024, usage.ru_maxrss * 1024 / total,
         usage.ru_utime + usage.ru_stime, load))
PY
