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
import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formats"))
import ftn_packet  # noqa: E402
from crashmail_peer import OURS, PEER, AREA, addr, check, crashmail, exported, run  # noqa: E402
from crashmail_peer import check_packed, main, write_prefs  # noqa: E402
FROM = b"Sysop Voceral"
TO = b"All"
SUBJECT = b"Publicidad del BBS"
AD_LINES = [b"Visite nuestro BBS: archivos, juegos y mensajeria las 24 horas.", b"",
            b"Ma\xa4ana abierto: nodo 1 a 33600 bps, nodo 2 a 14400 bps."]
LOCAL = 0x0100
SENT = 0x0008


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


def check_export(stored, m):
    check((stored["frm"], stored["to"], stored["subject"]) == (FROM, TO, SUBJECT),
          "stored header %r" % stored)
    check((stored["orig_zone"], stored["orig_net"], stored["orig_node"]) == OURS,
          "stored origin %r" % stored)
    check(not any(line.startswith(b"AREA:") for line in stored["lines"]),
          "the stored message carries an AREA line: %r" % stored["lines"])
    check_packed(m, (FROM, TO, SUBJECT), AD_LINES)
    check(m.kludge(b"MSGID") == kludge(stored, b"MSGID") and
          kludge(stored, b"MSGID").startswith(addr(OURS).encode() + b" "),
          "MSGID %r, the file holds %r" % (m.kludge(b"MSGID"), kludge(stored, b"MSGID")))
    check(m.kludge(b"PID") == kludge(stored, b"PID") and m.kludge(b"PID"),
          "PID %r, the file holds %r" % (m.kludge(b"PID"), kludge(stored, b"PID")))
    check(m.kludge(b"CHRS") == b"CP437 2", "CHRS %r" % m.kludge(b"CHRS"))


def export(args, work):
    area_dir = os.path.join(work, "echo", "test")
    os.makedirs(area_dir)
    prefs = write_prefs(work, "MSG", area_dir)
    post(args, os.path.join(work, "site"), area_dir)
    check(sorted(os.listdir(area_dir)) == ["2.msg"], "area holds %r" % os.listdir(area_dir))
    stored = read_stored(os.path.join(area_dir, "2.msg"))
    check(stored["attribute"] & (LOCAL | SENT) == LOCAL, "attribute 0x%04x" % stored["attribute"])
    crashmail("crashmail", prefs, "SCAN")
    messages = exported(work, "crashmail SCAN")
    check(len(messages) == 1, "%d messages in the packet" % len(messages))
    check_export(stored, messages[0])
    check(read_stored(os.path.join(area_dir, "2.msg"))["attribute"] & SENT,
          "crashmail did not mark the exported message sent")


def toss_then_append(args, work):
    area_dir = os.path.join(work, "echo", "test")
    os.makedirs(area_dir)
    prefs = write_prefs(work, "MSG", area_dir)
    lines = [b"\x01MSGID: %s 1a2b3c4d" % addr(PEER).encode(), b"Hola desde el nodo vecino.",
             b"--- Peer", b" * Origin: Nodo vecino (%s)" % addr(PEER).encode(),
             b"SEEN-BY: %d/%d" % PEER[1:]]
    for n, name in enumerate(("0000cafe.pkt", "0000caff.pkt")):
        with open(os.path.join(work, "inbound", name), "wb") as f:
            f.write(ftn_packet.echomail(PEER, OURS, datetime.datetime(2026, 12, 24, 10, 30, n),
                                        AREA, b"Remote Sysop", TO, b"Hola %d" % n,
                                        [lines[0] + b"%d" % n] + lines[1:]))
        crashmail("crashmail", prefs, "TOSS")
    tossed = sorted(os.listdir(area_dir), key=lambda name: int(name.split(".")[0]))
    check(tossed and all(name.endswith(".msg") for name in tossed),
          "crashmail TOSS left %r in the area" % tossed)
    before = {name: open(os.path.join(area_dir, name), "rb").read() for name in tossed}
    highest = max(int(name.split(".")[0]) for name in tossed)
    # What crashmail's SCAN makes of its own tossed messages, before ours.
    crashmail("crashmail", prefs, "SCAN")
    for name in os.listdir(os.path.join(work, "packets")):
        os.remove(os.path.join(work, "packets", name))

    post(args, os.path.join(work, "site"), area_dir)
    ours = "%d.msg" % (highest + 1)
    check(sorted(os.listdir(area_dir)) == sorted(tossed + [ours]),
          "after the posting the area holds %r (tossed: %r)" % (os.listdir(area_dir), tossed))
    for name, data in before.items():
        check(open(os.path.join(area_dir, name), "rb").read() == data, "%s changed" % name)
    crashmail("crashmail", prefs, "SCAN")
    messages = exported(work, "crashmail SCAN")
    check(len(messages) == 1, "%d messages exported after the posting" % len(messages))
    check_export(read_stored(os.path.join(area_dir, ours)), messages[0])


if __name__ == "__main__":
    sys.exit(main(__doc__, ("voceral", "dump", "make_config"), ("crashmail",),
                  (("export", export), ("toss, then append", toss_then_append)),
                  "voceral-crashmail-msg."))
