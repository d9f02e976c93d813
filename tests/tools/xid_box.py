#!/usr/bin/env python3
"""A response box speaking the XID serial protocol, for the tests: it answers on the far end of a
pseudo-terminal pair and logs every command it receives, one line each, into a log file:

    <command> <hex bytes>        e.g. "_c1 5f6331", "ah 6168f0", "mp 6d70c8000000"
    event <key hex> <time ms>    an event packet it sent, timed by its own reaction timer

Options:
    --product C        the product id answered to "_d2" (default "2", a response pad)
    --mode1            answer "_xid1" until "c10" puts it into XID mode
    --zeros            answer "_c1" with two zero bytes first
    --chatter          keep sending bytes, as a box that never falls quiet
    --key-after-e5 MS:KEY
                       send an event packet MS ms after every "e5", with key byte KEY (hex)
    --stray HEX        send these bytes once, right after the first "e5"
    --skip-e5 N        send no event packet after the first N "e5" (those of opening the box)
    --split MS         send an event packet's first two bytes, and its other four MS ms later
    --events N         send no more than N event packets
    --noise N          send N bytes of noise ("U") right before each event packet
    --times T,T,...    send these times in the first event packets in place of its reaction timer's
    --only-at RATE:NEAR
                       answer "_c1" only while the pair's near end NEAR (opened at the start, so that
                       the program's exclusive hold does not shut the box out; never read) is set to
                       RATE baud, as a box whose own rate is RATE
It prints "ready" once the line is open and runs until it is terminated.
"""
import argparse
import os
import select
import sys
import termios
import time
import tty

COMMANDS = [
    (b"_c1", 3), (b"_d2", 3), (b"c10", 3), (b"a10", 3),
    (b"a4", 3), (b"ah", 3), (b"ap", 3), (b"mh", 4), (b"mp", 6),
    (b"e1", 2), (b"e5", 2),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("line")
    parser.add_argument("log")
    parser.add_argument("--product", default="2")
    parser.add_argument("--mode1", action="store_true")
    parser.add_argument("--zeros", action="store_true")
    parser.add_argument("--chatter", action="store_true")
    parser.add_argument("--key-after-e5", default="")
    parser.add_argument("--stray", default="")
    parser.add_argument("--skip-e5", type=int, default=0)
    parser.add_argument("--only-at", default="")
    parser.add_argument("--split", type=float, default=None)
    parser.add_argument("--events", type=int, default=-1)
    parser.add_argument("--noise", type=int, default=0)
    parser.add_argument("--times", default="")
    args = parser.parse_args()

    fd = os.open(args.line, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    log = open(args.log, "a", buffering=1)
    xid_mode = not args.mode1
    reaction_reset = time.monotonic()
    pending_events = []
    # The rests of packets split in two: (when, bytes).
    pending_rests = []
    stray = bytes.fromhex(args.stray) if args.stray else b""
    key_delay = None
    if args.key_after_e5:
        delay, key = args.key_after_e5.split(":")
        key_delay = (float(delay) / 1000.0, int(key, 16))
    only_at = None
    if args.only_at:
        rate, near = args.only_at.split(":", 1)
        only_at = (getattr(termios, "B" + rate), os.open(near, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK))
    given_times = [int(t) for t in args.times.split(",")] if args.times else []
    buffer = b""
    print("ready", flush=True)

    while True:
        now = time.monotonic()
        timeout = 0.01 if args.chatter else 0.5
        for pending in (pending_events, pending_rests):
            if pending:
                timeout = max(0.0, min(timeout, pending[0][0] - now))
        readable, _, _ = select.select([fd], [], [], timeout)
        if args.chatter:
            os.write(fd, b"\x55")
        now = time.monotonic()
        while pending_events and pending_events[0][0] <= now:
            _, key = pending_events.pop(0)
            elapsed = int((time.monotonic() - reaction_reset) * 1000)
            if given_times:
                elapsed = given_times.pop(0)
            packet = b"k" + bytes([key]) + elapsed.to_bytes(4, "little")
            if args.noise:
                os.write(fd, b"U" * args.noise)
            if args.split is None:
                os.write(fd, packet)
            else:
                os.write(fd, packet[:2])
                pending_rests.append((now + args.split / 1000.0, packet[2:]))
            log.write("event %02x %d\n" % (key, elapsed))
        while pending_rests and pending_rests[0][0] <= now:
            os.write(fd, pending_rests.pop(0)[1])
        if not readable:
            continue
        try:
            data = os.read(fd, 256)
        except OSError:
            return 0
        if not data:
            return 0
        buffer += data
        while buffer:
            matched = False
            for prefix, size in COMMANDS:
                if buffer.startswith(prefix):
                    if len(buffer) < size:
                        matched = True
                        break
                    command, buffer = buffer[:size], buffer[size:]
                    log.write("%s %s\n" % (prefix.decode(), command.hex()))
                    if prefix == b"_c1":
                        if not only_at or termios.tcgetattr(only_at[1])[5] == only_at[0]:
                            answer = b"_xid0" if xid_mode else b"_xid1"
                            os.write(fd, (b"\0\0" if args.zeros else b"") + answer)
                    elif prefix == b"_d2":
                        os.write(fd, args.product.encode())
                    elif prefix == b"c10":
                        xid_mode = True
                    elif prefix == b"e5":
                        reaction_reset = time.monotonic()
                        if stray:
                            os.write(fd, stray)
                            stray = b""
                        if args.skip_e5 > 0:
                            args.skip_e5 -= 1
                        elif key_delay and args.events != 0:
                            args.events -= 1
                            pending_events.append((reaction_reset + key_delay[0], key_delay[1]))
                    matched = True
                    size = -1
                    break
            if not matched:
                log.write("unknown %s\n" % buffer[:1].hex())
                buffer = buffer[1:]
            elif size != -1:
                break
    return 0


if __name__ == "__main__":
    sys.exit(main())
