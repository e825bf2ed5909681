#!/usr/bin/env python3
"""A posting into a *.MSG area that someone who can write its directory
has prepared: links and journals planted where the posting looks.

    hostile_area_test.py --voceral PATH --make-config PATH

The area holds a tosser's messages and: 7.msg, a symbolic link to a file
outside the area; 8.msg, a hard link to another file outside, with a
planted journal 8.mjn naming it (a whole journal whose update would empty
it); 9.MJN beside 9.msg, a link to a directory; 10.msg, a link that points
nowhere. Voceral must post into 11.msg (every name counts for the number),
leave every file outside the area byte for byte as it was, follow no link
and leave the planted journals where they are.

A second area holds 1.msg to 3.msg and 4.MJN, a link that points nowhere:
the journal's name of the message this run would post, 4.mjn, in another
letter case. Voceral must keep it (a journal name that is not a regular
file), post nothing, make no 4.mjn beside it, remove the 4.msg it made
empty, and make nothing where the link points.

Exits 0 when every check holds, 1 with the first failed check.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def journal(name, new_bytes):
    """A whole journal (version 3) of one append to the empty file `name`."""
    entry = struct.pack("<BH", 1, len(name)) + name + struct.pack("<QQII", 0, 0, 0, len(new_bytes))
    entry += new_bytes
    body = struct.pack("<I", 1) + entry
    total = 8 + 4 + 4 + len(body) + 4
    head = b"VOCJRNL\x1a" + struct.pack("<II", 3, total)
    data = head + body
    return data + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)


def post(args, work, area):
    """One posting run into `area` from a site directory in `work`."""
    site = os.path.join(work, "site")
    os.makedirs(site)
    with open(os.path.join(site, "AD.TXT"), "wb") as f:
        f.write(b"Anuncio\r\n")
    subprocess.run([os.path.abspath(args.make_config), "VOCERAL.CFG", "from=Sysop", "to=All",
                    "subject=Publicidad", "adfile=AD.TXT", "basedir=" + os.path.join(area, "*.MSG"),
                    "interval=0", "zone=2", "net=200", "node=1"], cwd=site, check=True,
                   capture_output=True)
    return subprocess.run([os.path.abspath(args.voceral)], cwd=site, capture_output=True)


def journal_twin_problems(args, work):
    """The checks of the area whose next message's journal has a twin."""
    area = os.path.join(work, "twin")
    os.makedirs(area)
    for n in (1, 2, 3):
        with open(os.path.join(area, "%d.msg" % n), "wb") as f:
            f.write(bytes(190) + b"Hola\r\0")
    nowhere = os.path.join(work, "twin-target")
    os.symlink(nowhere, os.path.join(area, "4.MJN"))
    run = post(args, os.path.join(work, "twin-run"), area)
    problems = []
    if run.returncode != 0 or b"Error" not in run.stdout:
        problems.append("the run beside 4.MJN did not end refusing: %r %r" % (run.stdout, run.stderr))
    left = sorted(os.listdir(area))
    if left != ["1.msg", "2.msg", "3.msg", "4.MJN"] or not os.path.islink(os.path.join(area, "4.MJN")):
        problems.append("the area beside 4.MJN holds %r" % left)
    if os.path.lexists(nowhere):
        problems.append("something was made where 4.MJN points")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voceral", required=True)
    parser.add_argument("--make-config", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="voceral-hostile-msg.")
    area = os.path.join(work, "area")
    outside = os.path.join(work, "outside")
    os.makedirs(area)
    os.makedirs(os.path.join(outside, "dir"))
    precious = {}
    for name in ("symlinked", "hardlinked"):
        path = os.path.join(outside, name)
        with open(path, "wb") as f:
            f.write(b"precious " + name.encode())
        precious[path] = b"precious " + name.encode()
    message = bytes(190) + b"Hola\r\0"
    for n in (1, 2, 3):
        with open(os.path.join(area, "%d.msg" % n), "wb") as f:
            f.write(message)
    os.symlink(os.path.join(outside, "symlinked"), os.path.join(area, "7.msg"))
    os.link(os.path.join(outside, "hardlinked"), os.path.join(area, "8.msg"))
    with open(os.path.join(area, "8.mjn"), "wb") as f:
        f.write(journal(b"8.msg", precious[os.path.join(outside, "hardlinked")]))
    os.symlink(os.path.join(outside, "dir"), os.path.join(area, "9.msg"))
    with open(os.path.join(area, "9.MJN"), "wb") as f:
        f.write(journal(b"9.msg", b"x"))
    os.symlink(os.path.join(outside, "nothing"), os.path.join(area, "10.msg"))
    planted = {n: open(os.path.join(area, n), "rb").read() for n in ("8.mjn", "9.MJN")}

    run = post(args, work, area)
    problems = []
    if run.returncode != 0 or b"Error" in run.stdout:
        problems.append("voceral did not post: %r %r" % (run.stdout, run.stderr))
    for path, data in precious.items():
        if open(path, "rb").read() != data:
            problems.append("%s changed" % path)
    if os.listdir(os.path.join(outside, "dir")) or os.path.exists(os.path.join(outside, "nothing")):
        problems.append("something was made outside the area")
    ours = os.path.join(area, "11.msg")
    if os.path.islink(ours) or not os.path.isfile(ours) or b"Anuncio\r" not in open(ours, "rb").read():
        problems.append("no message 11.msg: the area holds %r" % sorted(os.listdir(area)))
    for name, data in planted.items():
        if open(os.path.join(area, name), "rb").read() != data:
            problems.append("the planted journal %s changed" % name)
    problems += journal_twin_problems(args, work)
    if problems:
        print("FAILED:\n  " + "\n  ".join(problems) + "\nscratch directory kept: " + work)
        return 1
    shutil.rmtree(work)
    print("ok: posted into 11.msg past planted links and journals, nothing outside touched;"
          " refused beside a twin of its journal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
