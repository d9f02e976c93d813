#!/usr/bin/env python3
"""Loopback FTP peer for the network tests: vsftpd with a configuration of its own.

Usage: ftp_peer.py --root FOLDER --work FOLDER [--tls DIR] [--upload]
       ftp_peer.py --refuse-logins

Starts vsftpd on 127.0.0.1 and a free port with anonymous login (any password) in FOLDER, and prints
"PORT <n>" once the server greets. On failure it prints "ERROR <reason>" and exits with 1. vsftpd is
stopped (with every session process it started) when standard input closes, so a test process that
dies takes its server with it. --work receives the configuration and vsftpd's log.

With --upload anonymous clients may also store files in the existing folders below FOLDER (never
make folders); without it the server only serves files.

With --tls DIR the server offers TLS (AUTH TLS, optional for the client) with a self-signed
certificate for 127.0.0.1 and localhost that openssl makes in DIR (DIR/cert.pem, DIR/key.pem).

vsftpd runs as the launching user (it needs no root that way and then cannot change root), so the
session starts in FOLDER but an absolute path such as "%2Fetc" reaches the rest of the file system.
It is a test peer on loopback only, never a server for anything else.

With --refuse-logins no vsftpd runs: a small server of this script's own greets, takes any user name
and password, and refuses every login with a reply that quotes both ("530 Login incorrect for user U
with password P."), as some servers do; every other command before a login is refused too.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

# The peer runs from the source tree, which must not gather compiled modules.
sys.dont_write_bytecode = True
from peer_certificate import make_certificate  # noqa: E402

CONFIG = """\
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
run_as_launching_user=YES
seccomp_sandbox=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}
anon_world_readable_only=NO
local_enable=NO
write_enable={write}
anon_upload_enable={write}
anon_umask=022
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
secure_chroot_dir={empty}
check_shell=NO
use_localtime=NO
xferlog_enable=YES
vsftpd_log_file={log}
dual_log_enable=NO
syslog_enable=NO
"""

TLS_CONFIG = """\
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
require_ssl_reuse=NO
rsa_cert_file={cert}
rsa_private_key_file={key}
"""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def greets(port, process, deadline):
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.settimeout(2)
                return s.recv(64).startswith(b"220")
        except OSError:
            time.sleep(0.05)
    return False


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def refuse_session(connection):
    user = ""
    with connection, connection.makefile("rb") as lines:
        connection.sendall(b"220 Loopback test server\r\n")
        for line in lines:
            command, _, argument = line.decode("utf-8", "replace").rstrip("\r\n").partition(" ")
            command = command.upper()
            if command == "USER":
                user = argument
                reply = "331 Password required for %s." % user
            elif command == "PASS":
                reply = "530 Login incorrect for user %s with password %s." % (user, argument)
            elif command == "QUIT":
                connection.sendall(b"221 Goodbye.\r\n")
                return
            elif command == "AUTH":
                reply = "534 No TLS here."
            else:
                reply = "530 Please login with USER and PASS."
            connection.sendall(reply.encode("utf-8") + b"\r\n")


def refuse_logins():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def serve():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=refuse_session, args=(connection,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while sys.stdin.buffer.read(4096):
        pass
    return 0


def main():
    if "--refuse-logins" in sys.argv[1:]:
        return refuse_logins()
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--tls")
    parser.add_argument("--upload", action="store_true")
    args = parser.parse_args()

    vsftpd = shutil.which("vsftpd") or ("/usr/sbin/vsftpd" if os.path.exists("/usr/sbin/vsftpd") else None)
    if not vsftpd:
        print("ERROR vsftpd is not installed", flush=True)
        return 1
    empty = os.path.join(args.work, "empty")
    os.makedirs(empty, exist_ok=True)
    config_path = os.path.join(args.work, "vsftpd.conf")
    tls_lines = ""
    if args.tls:
        cert, key = make_certificate(os.path.abspath(args.tls))
        tls_lines = TLS_CONFIG.format(cert=cert, key=key)

    # The free port can be taken by someone else before vsftpd binds it; then try another one.
    for _ in range(5):
        port = free_port()
        with open(config_path, "w") as f:
            f.write(CONFIG.format(port=port, root=os.path.abspath(args.root), empty=empty,
                                  log=os.path.join(args.work, "vsftpd.log"),
                                  write="YES" if args.upload else "NO") + tls_lines)
        os.chmod(config_path, 0o600)
        process = subprocess.Popen([vsftpd, config_path], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        if greets(port, process, time.monotonic() + 30):
            break
        stop(process)
        reason = process.stderr.read().decode(errors="replace").strip()
    else:
        print("ERROR vsftpd did not start: %s" % (reason or "no greeting"), flush=True)
        return 1

    def stop_when_stdin_closes():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            stop(process)
            os._exit(0)

    signal.signal(signal.SIGTERM, lambda *_: (stop(process), os._exit(0)))
    print("PORT %d" % port, flush=True)
    stop_when_stdin_closes()
    return 0


if __name__ == "__main__":
    sys.exit(main())
