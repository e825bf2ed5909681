#!/usr/bin/env python3
"""Voceral and a real mail tosser (crashmail) sharing JAM areas.

    crashmail_peer_test.py --voceral PATH --dump PATH --make-config PATH
                           --make-jam-base PATH

1. Export: Voceral posts into an empty JAM echo area; `crashmail SCAN`
   exports it into a packet whose message carries Voceral's sender,
   recipient, subject, text, tear and origin lines, MSGID and PID (the
   packet is read by tests/formats/ftn_packet.py, the MSGID and PID
   compared with what hudson-dump lists of the base).
2. Packing: `crashmaint MAINT PACK` runs over that area; hudson-dump finds
   it consistent with the message as it was, and Voceral posts again.
3. The echomail list: with VOCERAL_ECHOMAIL_JAM set, Voceral names the
   area in the list crashmail's SCANDOTJAM reads, which exports the posting.
4. Toss: crashmail tosses an inbound packet (written by ftn_packet.py) into
   a new area, which crashmail creates; Voceral appends to that base and
   hudson-dump lists both messages.

Exits 0 when every check holds, 1 with the first failed check, 77 (skipped)
when crashmail is not installed. The scratch directory of a failed run is
kept and named. Known behaviour of crashmail 1.7 (Debian, 64-bit) that the
checks allow for is described in README.md beside this file.
"""
import datetime
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formats"))
import ftn_packet  # noqa: E402
from crashmail_peer import AREA, OURS, PEER, addr, check, crashmail, exported, run  # noqa: E402
from crashmail_peer import check_packed, main, write_prefs  # noqa: E402
# Short: with the CHRS kludge the subfields stay under the 128 bytes that
# crashmail reads (README.md).
FROM = b"Sysop"
TO = b"All"
SUBJECT = b"BBS"
# CP437 bytes, one of them above 127 (0xA4 is a small n with tilde). With
# the tear and origin lines the stored text is over 255 bytes: crashmail
# fails on texts of 128 to 255 bytes (README.md).
AD_LINES = [b"Visite nuestro BBS: archivos, juegos y mensajeria las 24 horas.", b"",
            b"Ma\xa4ana abierto: nodo 1 a 33600 bps, nodo 2 a 14400 bps.",
            b"Areas de mensajes de la red, correo y archivos nuevos cada semana.",
            b"Sysop: el que envia esta publicidad."]


class Site:
    """A board directory: VOCERAL.CFG and ANUNCIO.TXT, posting into the JAM
    base whose header file is `header` (spelt in upper case, as a DOS
    configuration holds it; the files on disk are lower case)."""

    def __init__(self, args, directory, header):
        self.args = args
        self.dir = directory
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "ANUNCIO.TXT"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in AD_LINES))
        result = run([args.make_config, os.path.join(directory, "VOCERAL.CFG"),
                      "from=" + FROM.decode(), "to=" + TO.decode(),
                      "subject=" + SUBJECT.decode(), "adfile=ANUNCIO.TXT", "basedir=" + header,
                      "board=1", "interval=0", "zone=%d" % OURS[0], "net=%d" % OURS[1],
                      "node=%d" % OURS[2]], directory)
        check(result.returncode == 0, "make-sample-config: %r" % result.stderr)
        shutil.copy(os.path.join(directory, "VOCERAL.CFG"), os.path.join(directory, "CFG.ORIG"))
        self.header = header

    def post(self, extra_env=None):
        # A fresh schedule every time, so that each run posts.
        shutil.copy(os.path.join(self.dir, "CFG.ORIG"), os.path.join(self.dir, "VOCERAL.CFG"))
        result = run([self.args.voceral], self.dir, extra_env)
        check(result.returncode == 0, "voceral ended with %d: %r %r" % (
            result.returncode, result.stdout, result.stderr))
        check(b"Error" not in result.stdout, "voceral did not post: %r" % result.stdout)


def dump(args, header):
    """hudson-dump's listing of the JAM base: (exit code, messages, faults),
    each message a dict of its subfields (name -> data) and "text" (lines)."""
    result = run([args.dump, header], None)
    out = result.stdout.decode("utf-8")
    check(result.returncode in (0, 1), "hudson-dump %s ended with %d: %s" % (
        header, result.returncode, result.stderr.decode("latin-1")))
    messages = []
    faults = []
    in_faults = False
    for line in out.split("\n"):
        if line.startswith("Message "):
            messages.append({"text": []})
        elif line.startswith("NOT consistent"):
            in_faults = True
        elif in_faults and line.startswith("  - "):
            faults.append(line[4:])
        elif messages and line.startswith("    | "):
            messages[-1]["text"].append(line[6:].encode("cp437"))
        elif messages:
            m = re.match(r'^    ([A-Z0-9]+) +"(.*)"$', line)
            if m:
                messages[-1][m.group(1)] = m.group(2).encode("cp437")
    return result.returncode, messages, faults


# crashmail (1.7, Debian, 64-bit) writes index records (when it tosses a
# message, and for every message when crashmaint packs an area) with a CRC
# that is not that of the recipient: the one fault the checks allow, on the
# messages crashmail wrote the index record of, and only there, and its line
# must name crashmail's library as the likely cause.
CRASHMAIL_INDEX_CRC = re.compile(
    r'^message (\d+): the index keys it by CRC 0x[0-9A-F]{8}, its recipient "All" gives 0xC4E78E22'
    r' \(likely an index record written by crashmail 1\.7 or jamnntpd as packaged for 64-bit'
    r' Debian, whose JAM library handles 32-bit fields wrongly; the message itself is not at'
    r' fault\)$')


def check_consistent(listing, count, crashmail_indexed, what):
    """The dump shows `count` messages and no fault but crashmail's index
    CRC on the message numbers in `crashmail_indexed`."""
    code, messages, faults = listing
    check(len(messages) == count, "%s: %d message(s), not %d" % (what, len(messages), count))
    for fault in faults:
        m = CRASHMAIL_INDEX_CRC.match(fault)
        check(m and int(m.group(1)) in crashmail_indexed, "%s: fault %r" % (what, fault))
    check(code == (1 if faults else 0), "%s: hudson-dump exit %d, faults %r" % (what, code, faults))
    return messages


def check_voceral_message(m, what):
    check(m.get("SENDERNAME") == FROM and m.get("RECEIVERNAME") == TO
          and m.get("SUBJECT") == SUBJECT, "%s: header subfields %r" % (what, m))
    check(m.get("MSGID", b"").startswith(addr(OURS).encode() + b" ") and m.get("PID"),
          "%s: MSGID and PID subfields %r" % (what, m))
    check(m["text"][:len(AD_LINES)] == AD_LINES, "%s: text %r" % (what, m["text"]))


def export_and_pack(args, work):
    area = os.path.join(work, "msg", "test")
    os.makedirs(os.path.dirname(area))
    # An empty area as the sysop's tosser set-up has it, named in lower case
    # as crashmail names its files.
    result = run([args.make_jam_base, area + ".jhr", "0"], None)
    check(result.returncode == 0, "make-sample-jam-base: %r" % result.stderr)
    header = os.path.join(work, "msg", "TEST.JHR")
    prefs = write_prefs(work, "JAM", area)
    site = Site(args, os.path.join(work, "site"), header)

    site.post()
    posted = check_consistent(dump(args, header), 1, set(), "after the first posting")[0]
    check_voceral_message(posted, "posted message")

    crashmail("crashmail", prefs, "SCAN")
    messages = exported(work, "crashmail SCAN")
    check(len(messages) == 1, "%d messages in the packet" % len(messages))
    m = messages[0]
    check((m.orig_net, m.orig_node, m.dest_net, m.dest_node) == (OURS[1], OURS[2], PEER[1],
                                                                 PEER[2]),
          "packed message from %d/%d to %d/%d" % (m.orig_net, m.orig_node, m.dest_net,
                                                   m.dest_node))
    body = check_packed(m, (FROM, TO, SUBJECT), AD_LINES)
    check(m.kludge(b"MSGID") == posted["MSGID"], "MSGID %r, the base holds %r" % (
        m.kludge(b"MSGID"), posted["MSGID"]))
    check(m.kludge(b"PID") == posted["PID"], "PID %r, the base holds %r" % (
        m.kludge(b"PID"), posted["PID"]))
    check(body == posted["text"], "packed text %r, the base holds %r" % (body, posted["text"]))

    crashmail("crashmaint", prefs, "MAINT", "PACK")
    messages = check_consistent(dump(args, header), 1, {1}, "after crashmaint")
    check_voceral_message(messages[0], "packed message")
    check(messages[0]["text"] == posted["text"], "text after packing %r" % messages[0]["text"])

    site.post()
    messages = check_consistent(dump(args, header), 2, {1}, "posting after crashmaint")
    check_voceral_message(messages[1], "message posted after packing")
    check(messages[1]["MSGID"] != messages[0]["MSGID"], "both postings have MSGID %r"
          % messages[0]["MSGID"])


def toss_then_append(args, work):
    area = os.path.join(work, "msg", "test")
    os.makedirs(os.path.dirname(area))
    header = os.path.join(work, "msg", "TEST.JHR")
    prefs = write_prefs(work, "JAM", area)
    lines = [b"\x01MSGID: %s 1a2b3c4d" % addr(PEER).encode(), b"Hola desde el nodo vecino.",
             b"--- Peer", b" * Origin: Nodo vecino (%s)" % addr(PEER).encode(),
             b"SEEN-BY: %d/%d" % PEER[1:]]
    with open(os.path.join(work, "inbound", "0000cafe.pkt"), "wb") as f:
        f.write(ftn_packet.echomail(PEER, OURS, datetime.datetime(2026, 12, 24, 10, 30, 0), AREA,
                                    b"Remote Sysop", TO, b"Hola", lines))
    crashmail("crashmail", prefs, "TOSS")
    check(os.listdir(os.path.join(work, "inbound")) == [], "crashmail TOSS left the packet")
    check(os.path.exists(area + ".jhr"), "crashmail made no area %s.jhr" % area)

    site = Site(args, os.path.join(work, "site"), header)
    site.post()
    messages = check_consistent(dump(args, header), 2, {1}, "after appending")
    tossed = messages[0]
    check(tossed.get("SENDERNAME") == b"Remote Sysop" and tossed.get("MSGID") == b"%s 1a2b3c4d"
          % addr(PEER).encode(), "tossed message %r" % tossed)
    check(tossed["text"] == lines[1:4], "tossed text %r" % tossed["text"])
    check_voceral_message(messages[1], "appended message")


def export_by_echomail_list(args, work):
    """The list of areas with new mail that Voceral keeps when
    VOCERAL_ECHOMAIL_JAM names it, in the form crashmail's SCANDOTJAM
    reads: crashmail exports the posting found through it."""
    area = os.path.join(work, "msg", "test")
    os.makedirs(os.path.dirname(area))
    result = run([args.make_jam_base, area + ".jhr", "0"], None)
    check(result.returncode == 0, "make-sample-jam-base: %r" % result.stderr)
    prefs = write_prefs(work, "JAM", area)
    listing = os.path.join(work, "echomail.jam")
    Site(args, os.path.join(work, "site"), os.path.join(work, "msg", "TEST.JHR")).post(
        {"VOCERAL_ECHOMAIL_JAM": listing})
    with open(listing, "rb") as f:
        lines = f.read()
    check(lines == area.encode() + b" 1\r\n", "echomail list %r" % lines)
    crashmail("crashmail", prefs, "SCANDOTJAM", listing)
    m = exported(work, "crashmail SCANDOTJAM")
    check(len(m) == 1 and m[0].subject == SUBJECT and m[0].area() == AREA,
          "packet of SCANDOTJAM: %r" % [(x.subject, x.area()) for x in m])


if __name__ == "__main__":
    sys.exit(main(__doc__, ("voceral", "dump", "make_config", "make_jam_base"),
                  ("crashmail", "crashmaint"),
                  (("export and packing", export_and_pack),
                   ("export through the echomail list", export_by_echomail_list),
                   ("toss, then append", toss_then_append)),
                  "voceral-crashmail."))
