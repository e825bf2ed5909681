#!/usr/bin/env python3
"""Two boards posting into one *.MSG area at the same time.

    two_writers_test.py --voceral PATH --dump PATH --make-config PATH

Two board directories, each with its own VOCERAL.CFG posting on every run,
run Voceral ROUNDS times each, the two loops side by side, so that the two
processes keep choosing the same next number: the exclusive creation makes
one of them move on. Every run must post; the area then holds exactly one
whole message per run, numbered 2 upwards without a gap, each board's as
many as its runs, no journal, and hudson-dump finds it consistent.

Exits 0 when every check holds, 1 with the first failed check.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading

ROUNDS = 25


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voceral", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--make-config", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="voceral-two-writers.")
    area = os.path.join(work, "area")
    os.makedirs(area)
    sites = []
    for board in ("Board A", "Board B"):
        site = os.path.join(work, board.replace(" ", "_"))
        os.makedirs(site)
        with open(os.path.join(site, "AD.TXT"), "wb") as f:
            f.write(b"Anuncio de %s\r\n" % board.encode())
        subprocess.run([os.path.abspath(args.make_config), "VOCERAL.CFG", "from=" + board,
                        "to=All", "subject=Publicidad", "adfile=AD.TXT",
                        "basedir=" + os.path.join(area, "*.MSG"), "interval=0", "zone=2",
                        "net=200", "node=1"], cwd=site, check=True, capture_output=True)
        sites.append((board, site))
    failures = []

    def loop(site):
        for _ in range(ROUNDS):
            r = subprocess.run([os.path.abspath(args.voceral)], cwd=site, capture_output=True)
            if r.returncode != 0 or b"Error" in r.stdout:
                failures.append((site, r.returncode, r.stdout, r.stderr))

    threads = [threading.Thread(target=loop, args=(site,)) for _, site in sites]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    problems = ["run failed: %r" % (f,) for f in failures]
    names = sorted(os.listdir(area))
    expected = sorted("%d.msg" % n for n in range(2, 2 + 2 * ROUNDS))
    if names != expected:
        problems.append("the area holds %r" % names)
    senders = {}
    for name in names:
        with open(os.path.join(area, name), "rb") as f:
            data = f.read()
        if len(data) <= 190 or not data.endswith(b"\0") or data.count(b"\0", 190) != 1:
            problems.append("%s is not one whole message (%d bytes)" % (name, len(data)))
            continue
        sender = data[:36].split(b"\0", 1)[0].decode()
        senders[sender] = senders.get(sender, 0) + 1
        if ("Anuncio de %s\r" % sender).encode() not in data:
            problems.append("%s: the text is not %s's" % (name, sender))
    if senders != {board: ROUNDS for board, _ in sites}:
        problems.append("messages per board: %r" % senders)
    listing = subprocess.run([os.path.abspath(args.dump), os.path.join(area, "*.MSG")],
                             capture_output=True)
    if listing.returncode != 0:
        problems.append("hudson-dump ended with %d" % listing.returncode)
    if problems:
        print("FAILED:\n  " + "\n  ".join(problems) + "\nscratch directory kept: " + work)
        return 1
    shutil.rmtree(work)
    print("ok: %d postings of two boards side by side, each in a file of its own" % (2 * ROUNDS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
