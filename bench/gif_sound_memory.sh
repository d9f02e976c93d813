#!/usr/bin/env bash
# The resident memory of a long run of trials that play an animated GIF (frames 100 ms apart) and a
# sound in the same frame, with a small shape 30 ms later: /timeout = 80, the responder answering at a
# constant 40 ms. Prints the resident size and the thread count every 250 trials and the growth per
# 1,000 trials from the 250th on; a run whose memory creeps up trial by trial shows it here.
# Usage: bench/gif_sound_memory.sh [trials] [build-dir]   (about 10 trials a second)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
trials="${1:-3000}"
binary="${2:-$top/build}/vortelan"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy VORTELAN_NONINTERACTIVE=1

python3 - "$binary" "$trials" "$work" <<'EOF'
import math, os, struct, subprocess, sys, time, wave

binary, trials, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def gif(path, size, colours, delay_cs):
    # Four-colour frames, each a plain field; 3-bit codes with a clear code every two pixels.
    def pixels(index):
        codes = []
        for i in range(0, size * size, 2):
            codes += [4] + [index] * min(2, size * size - i)
        codes.append(5)
        bits, count, data = 0, 0, bytearray()
        for code in codes:
            bits |= code << count
            count += 3
            while count >= 8:
                data.append(bits & 255)
                bits >>= 8
                count -= 8
        if count:
            data.append(bits & 255)
        blocks = bytearray()
        for i in range(0, len(data), 255):
            blocks += bytes([len(data[i:i + 255])]) + data[i:i + 255]
        return bytes(blocks) + b"\0"
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0))
    out += bytes([255, 0, 0, 0, 160, 0, 0, 0, 255, 255, 255, 0])
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for colour in colours:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0, delay_cs, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + b"\x02" + pixels(colour)
    out += b"\x3B"
    with open(path, "wb") as file:
        file.write(out)

def tone(path, hz, ms):
    with wave.open(path, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(44100)
        frames = 44100 * ms // 1000
        file.writeframes(b"".join(struct.pack("<hh", *(2 * [int(8000 * math.sin(2 * math.pi * hz * i / 44100))]))
                                  for i in range(frames)))

gif(os.path.join(work, "anim.gif"), 64, [0, 1, 2, 3], 10)
tone(os.path.join(work, "a.wav"), 440, 50)
tone(os.path.join(work, "b.wav"), 660, 50)
script = os.path.join(work, "memory.vtx")
with open(script, "w") as file:
    file.write('<video anim> /items = ("anim.gif") </video>\n'
               '<sound snd> /items = ("a.wav", "b.wav") </sound>\n'
               '<shape sq> /shape = rectangle /size = (20px, 20px) /color = blue </shape>\n'
               '<trial t> /stimulustimes = [0 = anim, snd; 30 = sq] /validresponse = (" ") /timeout = 80 </trial>\n'
               f'<block b> /trials = [1-{trials} = t] </block>\n'
               '<monkey> /latencydistribution = constant(40) </monkey>\n')
data = os.path.join(work, "memory_raw.vtdat")
run = subprocess.Popen([binary, script, "-s", "1", "-g", "1", "-m", "monkey"], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def status():
    values = {}
    try:
        with open(f"/proc/{run.pid}/status") as file:
            for line in file:
                key, _, value = line.partition(":")
                values[key] = value.split()[0] if value.split() else ""
    except OSError:
        pass
    return int(values.get("VmRSS", 0)), int(values.get("Threads", 0))

def done():
    try:
        with open(data) as file:
            return max(0, sum(1 for _ in file) - 1)
    except OSError:
        return 0

seen = {}
threads = set()
while run.poll() is None:
    count = done()
    rss, thread_count = status()
    if rss:
        mark = count // 250 * 250
        if mark:
            threads.add(thread_count)
        if mark and mark not in seen:
            seen[mark] = rss
            print(f"{mark:6d} trials: {rss} KiB resident, {thread_count} threads", flush=True)
    time.sleep(0.25)
marks = sorted(seen)
if len(marks) >= 2:
    growth = (seen[marks[-1]] - seen[marks[0]]) * 1000 / (marks[-1] - marks[0])
    print(f"growth from trial {marks[0]} to {marks[-1]}: {growth:.1f} KiB per 1,000 trials; "
          f"threads between {min(threads)} and {max(threads)}; exit {run.returncode}")
EOF
