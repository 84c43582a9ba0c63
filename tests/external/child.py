#!/usr/bin/env python3
"""A recognizer for exttest's tests: well-behaved, or misbehaving in the way MODE names.

    child.py MODE

It writes its process id to child.pid in the current directory first, so that a test can check
that it is gone after the run. Well-behaved it keeps every line it is sent in received.txt and
answers each guess with 65, 66 and 67 weighted 60, 30 and 10. The misbehaving modes:
exit-at-start (status 3 before reading anything), exit-mid-run (status 4 on the second guess),
malformed (a line that is not JSON on the first guess), code-300, weight-40000, protocol-2 (a
handshake of another version), chatty (a line on standard output during training), silent (never
answers the first guess), unended (half a line, then silence), long-line (a line of 100 MB),
ignore-term (ignores SIGTERM, then never answers the first guess), hang-in-training (makes the
file "training" at the end of training, then never answers), hang-ignoring-term (the same,
ignoring SIGTERM). Two more answer well but end badly: exit-5-at-end (status 5 when its input
ends) and linger-at-end (goes on running after its input ended).
"""
import json
import os
import signal
import sys
import time

GUESSES = [{"code": 65, "weight": 60}, {"code": 66, "weight": 30}, {"code": 67, "weight": 10}]


def hang():
    while True:
        time.sleep(60)


def main():
    mode = sys.argv[1]
    with open("child.pid", "w") as f:
        f.write(str(os.getpid()))
    if mode in ("ignore-term", "hang-ignoring-term"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if mode == "exit-at-start":
        os._exit(3)
    out = sys.stdout
    received = open("received.txt", "w")
    guesses = 0
    for line in sys.stdin:
        received.write(line)
        received.flush()
        kind = json.loads(line)["type"]
        if kind == "hello":
            out.write(json.dumps({"type": "hello", "protocol": 2 if mode == "protocol-2" else 1}) + "\n")
        elif kind == "train" and mode == "chatty":
            out.write("training on it\n")
        elif kind == "end_training":
            if mode.startswith("hang-"):
                open("training", "w").close()
                hang()
            out.write(json.dumps({"type": "ready"}) + "\n")
        elif kind == "guess":
            guesses += 1
            answer = {"type": "guess", "guesses": GUESSES}
            if mode == "exit-mid-run" and guesses == 2:
                os._exit(4)
            if guesses == 1:
                if mode == "malformed":
                    out.write("Guess: A\x1b[31m!\n")
                    out.flush()
                    continue
                if mode == "code-300":
                    answer["guesses"] = [{"code": 300, "weight": 1}]
                if mode == "weight-40000":
                    answer["guesses"] = [{"code": 65, "weight": 40000}]
                if mode in ("silent", "ignore-term"):
                    hang()
                if mode == "unended":
                    out.write('{"type": "gue')
                    out.flush()
                    hang()
                if mode == "long-line":
                    try:
                        chunk = "x" * (1 << 20)
                        for _ in range(100):
                            out.write(chunk)
                        out.write("\n")
                        out.flush()
                    except BrokenPipeError:
                        os._exit(0)
                    hang()
            out.write(json.dumps(answer) + "\n")
        out.flush()
    if mode == "exit-5-at-end":
        os._exit(5)
    if mode == "linger-at-end":
        hang()


if __name__ == "__main__":
    main()
