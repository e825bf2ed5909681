#!/usr/bin/env python3
"""Voceral and a real mail tosser (crashmail) sharing a *.MSG echo area.

    crashmail_peer_test.py --voceral PATH --dump PATH --make-config PATH

1. Export: Voceral posts into an empty *.MSG echo area (named "*.MSG" in
   upper case, as a DOS configuration has it); the file is "2.msg" (lower
   case, which crashmail on Linux requires; 1.msg is the high-water mark's);
   `crashmail SCAN` exports it into a packet whose message carries
   Voceral's sender, recipient, subject, text, tear and origin lines, and
   the MSGID and PID the stored file holds (read here from the file's
   190-byte header and text, not through the product's code). The stored
   message has no AREA line: crashmail adds the area's tag when it exports.
2. Toss, then append: crashmail tosses an inbound packet into the area;
   Voceral's posting takes the number after the highest, leaves the tossed
   file as it was, and `crashmail SCAN` exports it alone.

Exits 0 when every check holds, 1 with the first failed check, 77 (skipped)
when crashmail is not installed. The scratch directory of a failed run is
kept and named.
"""
import argparse
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jam"))
import ftn_packet  # noqa: E402

OURS = (2, 200, 1)
PEER = (2, 200, 2)
AREA = b"VOCERAL.TEST"
FROM = b"Sysop Voceral"
TO = b"All"
SUBJECT = b"Publicidad del BBS"
AD_LINES = [b"Visite nuestro BBS: archivos, juegos y mensajeria las 24 horas.", b"",
            b"Ma\xa4ana abierto: nodo 1 a 33600 bps, nodo 2 a 14400 bps."]
LOCAL = 0x0100
SENT = 0x0008


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


def addr(a):
    return "%d:%d/%d" % a


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, env=dict(os.environ, LC_ALL="C.UTF-8"),
                          capture_output=True, timeout=60)


def read_stored(path):
    """A stored message: the header's fields by name and the text's lines
    (CR-ended, up to the NUL)."""
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) > 190, "%s: %d bytes" % (path, len(data)))

    def text(at, size):
        return data[at:at + size].split(b"\0", 1)[0]
    names = ("times_read", "dest_node", "orig_node", "cost", "orig_net", "dest_net", "dest_zone",
             "orig_zone", "dest_point", "orig_point", "reply_to", "attribute", "next_reply")
    m = dict(zip(names, struct.unpack_from("<13H", data, 164)))
    m.update(frm=text(0, 36), to=text(36, 36), subject=text(72, 72), date=text(144, 20))
    body = data[190:]
    check(body.endswith(b"\0") and body.count(b"\0") == 1, "%s: text not ended by one NUL" % path)
    m["lines"] = body[:-1].split(b"\r")[:-1]
    return m


def kludge(stored, name):
    for line in stored["lines"]:
        if line.startswith(b"\x01" + name + b":"):
            return line[len(name) + 2:].strip()
    return None


def write_prefs(work, area_dir):
    for d in ("inbound", "outbound", "packets", "tmp", "create"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    prefs = os.path.join(work, "crashmail.prefs")
    with open(prefs, "w") as f:
        f.write('SYSOP "Sysop"\n')
        f.write('LOGFILE "%s"\nLOGLEVEL 5\n' % os.path.join(work, "crashmail.log"))
        f.write('DUPEFILE "%s" 200\nDUPEMODE IGNORE\n' % os.path.join(work, "dupes"))
        for key, d in (("INBOUND", "inbound"), ("OUTBOUND", "outbound"), ("PACKETDIR", "packets"),
                       ("TEMPDIR", "tmp"), ("CREATEPKTDIR", "create")):
            f.write('%s "%s"\n' % (key, os.path.join(work, d)))
        f.write('STATSFILE "%s"\n' % os.path.join(work, "stats"))
        f.write("AKA %s.0\n" % addr(OURS))
        f.write('NODE %s.0 "" ""\n' % addr(PEER))
        f.write('AREA "%s" %s.0 MSG "%s"\n' % (AREA.decode(), addr(OURS), area_dir))
        f.write("EXPORT %s.0\n" % addr(PEER))
    return prefs


def crashmail(prefs, *words):
    result = run(["crashmail", "SETTINGS", prefs] + list(words), os.path.dirname(prefs))
    out = result.stdout.decode("latin-1")
    check(result.returncode == 0, "crashmail %s ended with %d:\n%s" % (" ".join(words),
                                                                     result.returncode, out))
    check("Failed" not in out and "Unexpected EOF" not in out,
          "crashmail %s: %s" % (" ".join(words), out))
    return out


def post(args, site, area_dir):
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "ANUNCIO.TXT"), "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in AD_LINES))
    result = run([args.make_config, os.path.join(site, "VOCERAL.CFG"), "from=" + FROM.decode(),
                  "to=" + TO.decode(), "subject=" + SUBJECT.decode(), "adfile=ANUNCIO.TXT",
                  "basedir=" + os.path.join(area_dir, "*.MSG"), "board=1", "interval=0",
                  "zone=%d" % OURS[0], "net=%d" % OURS[1], "node=%d" % OURS[2]], site)
    check(result.returncode == 0, "make-sample-config: %r" % result.stderr)
    result = run([args.voceral], site)
    check(result.returncode == 0 and b"Error" not in result.stdout,
          "voceral ended with %d: %r %r" % (result.returncode, result.stdout, result.stderr))
    listing = run([args.dump, os.path.join(area_dir, "*.MSG")], None)
    check(listing.returncode == 0, "hudson-dump: %r" % listing.stdout)


def exported(work):
    packets = sorted(os.listdir(os.path.join(work, "packets")))
    check(len(packets) == 1, "crashmail SCAN left %r in its packet directory" % packets)
    packet = ftn_packet.read(os.path.join(work, "packets", packets[0]))
    check(packet.orig == OURS + (0,) and packet.dest == PEER + (0,),
          "packet from %r to %r" % (packet.orig, packet.dest))
    return packet.messages


def check_export(stored, m):
    check((stored["frm"], stored["to"], stored["subject"]) == (FROM, TO, SUBJECT),
          "stored header %r" % stored)
    check((stored["orig_zone"], stored["orig_net"], stored["orig_node"]) == OURS,
          "stored origin %r" % stored)
    check(not any(line.startswith(b"AREA:") for line in stored["lines"]),
          "the stored message carries an AREA line: %r" % stored["lines"])
    check((m.from_name, m.to_name, m.subject) == (FROM, TO, SUBJECT),
          "packed message header %r %r %r" % (m.from_name, m.to_name, m.subject))
    check(m.area() == AREA, "area %r" % m.area())
    check(m.kludge(b"MSGID") == kludge(stored, b"MSGID") and
          kludge(stored, b"MSGID").startswith(addr(OURS).encode() + b" "),
          "MSGID %r, the file holds %r" % (m.kludge(b"MSGID"), kludge(stored, b"MSGID")))
    check(m.kludge(b"PID") == kludge(stored, b"PID") and m.kludge(b"PID"),
          "PID %r, the file holds %r" % (m.kludge(b"PID"), kludge(stored, b"PID")))
    check(m.kludge(b"CHRS") == b"CP437 2", "CHRS %r" % m.kludge(b"CHRS"))
    body = m.body()
    check(body[:len(AD_LINES)] == AD_LINES and len(body) == len(AD_LINES) + 2,
          "packed text %r" % body)
    check(body[-2].startswith(b"---"), "tear line %r" % body[-2])
    check(body[-1].startswith(b" * Origin: ") and body[-1].endswith(b"(%s)" % addr(OURS).encode()),
          "origin line %r" % body[-1])


def export(args, work):
    area_dir = os.path.join(work, "echo", "test")
    os.makedirs(area_dir)
    prefs = write_prefs(work, area_dir)
    post(args, os.path.join(work, "site"), area_dir)
    check(sorted(os.listdir(area_dir)) == ["2.msg"], "area holds %r" % os.listdir(area_dir))
    stored = read_stored(os.path.join(area_dir, "2.msg"))
    check(stored["attribute"] & (LOCAL | SENT) == LOCAL, "attribute 0x%04x" % stored["attribute"])
    crashmail(prefs, "SCAN")
    messages = exported(work)
    check(len(messages) == 1, "%d messages in the packet" % len(messages))
    check_export(stored, messages[0])
    check(read_stored(os.path.join(area_dir, "2.msg"))["attribute"] & SENT,
          "crashmail did not mark the exported message sent")


def toss_then_append(args, work):
    area_dir = os.path.join(work, "echo", "test")
    os.makedirs(area_dir)
    prefs = write_prefs(work, area_dir)
    lines = [b"\x01MSGID: %s 1a2b3c4d" % addr(PEER).encode(), b"Hola desde el nodo vecino.",
             b"--- Peer", b" * Origin: Nodo vecino (%s)" % addr(PEER).encode(),
             b"SEEN-BY: %d/%d" % PEER[1:]]
    for n, name in enumerate(("0000cafe.pkt", "0000caff.pkt")):
        with open(os.path.join(work, "inbound", name), "wb") as f:
            f.write(ftn_packet.echomail(PEER, OURS, datetime.datetime(2026, 12, 24, 10, 30, n),
                                        AREA, b"Remote Sysop", TO, b"Hola %d" % n,
                                        [lines[0] + b"%d" % n] + lines[1:]))
        crashmail(prefs, "TOSS")
    tossed = sorted(os.listdir(area_dir), key=lambda name: int(name.split(".")[0]))
    check(tossed and all(name.endswith(".msg") for name in tossed),
          "crashmail TOSS left %r in the area" % tossed)
    before = {name: open(os.path.join(area_dir, name), "rb").read() for name in tossed}
    highest = max(int(name.split(".")[0]) for name in tossed)
    # What crashmail's SCAN makes of its own tossed messages, before ours.
    crashmail(prefs, "SCAN")
    for name in os.listdir(os.path.join(work, "packets")):
        os.remove(os.path.join(work, "packets", name))

    post(args, os.path.join(work, "site"), area_dir)
    ours = "%d.msg" % (highest + 1)
    check(sorted(os.listdir(area_dir)) == sorted(tossed + [ours]),
          "after the posting the area holds %r (tossed: %r)" % (os.listdir(area_dir), tossed))
    for name, data in before.items():
        check(open(os.path.join(area_dir, name), "rb").read() == data, "%s changed" % name)
    crashmail(prefs, "SCAN")
    messages = exported(work)
    check(len(messages) == 1, "%d messages exported after the posting" % len(messages))
    check_export(read_stored(os.path.join(area_dir, ours)), messages[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voceral", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--make-config", required=True)
    args = parser.parse_args()
    for key in ("voceral", "dump", "make_config"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    if shutil.which("crashmail") is None:
        print("SKIPPED: crashmail not installed (Debian package crashmail; tools/test installs it)")
        return 77
    for name, scenario in (("export", export), ("toss, then append", toss_then_append)):
        work = tempfile.mkdtemp(prefix="voceral-crashmail-msg.")
        try:
            scenario(args, work)
        except CheckFailed as e:
            print("FAILED (%s): %s\nscratch directory kept: %s" % (name, e, work))
            return 1
        shutil.rmtree(work)
        print("ok: %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
