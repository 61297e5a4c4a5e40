#!/usr/bin/env python3
# The native sender of the receipt benchmark: sends the bytes of a console study
# transfer (the file named) to a receiver on the loopback, reads its four-byte
# reply, and prints the milliseconds of each send, one a line.
# Usage: bench_console_sender.py <bytes file> <port> <repetitions> [output file]
import socket
import sys
import time

data = open(sys.argv[1], "rb").read()
port = int(sys.argv[2])
runs = int(sys.argv[3])
out = open(sys.argv[4], "w") if len(sys.argv) > 4 else sys.stdout

deadline = time.time() + 30
for _ in range(runs):
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=60)
            break
        except OSError:
            if time.time() > deadline:
                print("no receiver", file=out)
                sys.exit(1)
            time.sleep(0.05)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.perf_counter()
    reply = b""
    try:
        s.sendall(data)
        while len(reply) < 4:
            chunk = s.recv(4 - len(reply))
            if not chunk:
                break
            reply += chunk
    except OSError as e:
        # The receiver closed early: what it answered, if anything.
        try:
            reply = s.recv(4)
        except OSError:
            pass
        print("refused %s %s" % (e, reply.hex()), file=out)
        out.flush()
        s.close()
        time.sleep(0.2)
        continue
    ms = (time.perf_counter() - start) * 1000
    s.close()
    print("%.3f %s" % (ms, reply.hex()), file=out)
    out.flush()
    time.sleep(0.2)
