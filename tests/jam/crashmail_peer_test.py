#!/usr/bin/env python3
"""Voceral and a real mail tosser (crashmail) sharing JAM areas.

    crashmail_peer_test.py --voceral PATH --dump PATH --make-config PATH
                           --make-jam-base PATH

1. Export: Voceral posts into an empty JAM echo area; `crashmail SCAN`
   exports it into a packet whose message carries Voceral's sender,
   recipient, subject, text, tear and origin lines, MSGID and PID (the
   packet is read by ftn_packet.py, the MSGID and PID compared with what
   hudson-dump lists of the base).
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
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftn_packet  # noqa: E402

OURS = (2, 200, 1)
PEER = (2, 200, 2)
AREA = b"VOCERAL.TEST"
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


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


def addr(a):
    return "%d:%d/%d" % a


def run(argv, cwd, extra_env=None):
    # A UTF-8 locale: the programs show code page 437 text as the Unicode
    # characters it stands for (dump() turns them back into the bytes).
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("VOCERAL_ECHOMAIL_JAM", None)
    # The MSGID serial's state in the scratch directory, not the machine's.
    env["VOCERAL_STATE_DIR"] = cwd or os.getcwd()
    env.update(extra_env or {})
    return subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=60)


def write_prefs(work, area_path):
    """A minimal crashmail.prefs: our address, one peer node, the echo area
    exporting to it, and scratch directories."""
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
        f.write('AREA "%s" %s.0 JAM "%s"\n' % (AREA.decode(), addr(OURS), area_path))
        f.write("EXPORT %s.0\n" % addr(PEER))
    return prefs


def crashmail(tool, prefs, *words):
    result = run([tool, "SETTINGS", prefs] + list(words), os.path.dirname(prefs))
    # crashmail ends with 0 also when it failed to read a message: its
    # output is the only sign.
    out = result.stdout.decode("latin-1")
    check(result.returncode == 0, "%s %s ended with %d:\n%s" % (tool, " ".join(words),
                                                              result.returncode, out))
    check("Failed" not in out, "%s %s: %s" % (tool, " ".join(words), out))
    return out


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
    prefs = write_prefs(work, area)
    site = Site(args, os.path.join(work, "site"), header)

    site.post()
    posted = check_consistent(dump(args, header), 1, set(), "after the first posting")[0]
    check_voceral_message(posted, "posted message")

    crashmail("crashmail", prefs, "SCAN")
    packets = sorted(os.listdir(os.path.join(work, "packets")))
    check(len(packets) == 1, "crashmail SCAN left %r in its packet directory" % packets)
    packet = ftn_packet.read(os.path.join(work, "packets", packets[0]))
    check(packet.orig == OURS + (0,) and packet.dest == PEER + (0,),
          "packet from %r to %r" % (packet.orig, packet.dest))
    check(len(packet.messages) == 1, "%d messages in the packet" % len(packet.messages))
    m = packet.messages[0]
    check((m.orig_net, m.orig_node, m.dest_net, m.dest_node) == (OURS[1], OURS[2], PEER[1],
                                                                 PEER[2]),
          "packed message from %d/%d to %d/%d" % (m.orig_net, m.orig_node, m.dest_net,
                                                   m.dest_node))
    check((m.from_name, m.to_name, m.subject) == (FROM, TO, SUBJECT),
          "packed message header %r %r %r" % (m.from_name, m.to_name, m.subject))
    check(m.area() == AREA, "area %r" % m.area())
    check(m.kludge(b"MSGID") == posted["MSGID"], "MSGID %r, the base holds %r" % (
        m.kludge(b"MSGID"), posted["MSGID"]))
    check(m.kludge(b"PID") == posted["PID"], "PID %r, the base holds %r" % (
        m.kludge(b"PID"), posted["PID"]))
    body = m.body()
    check(body[:len(AD_LINES)] == AD_LINES and len(body) == len(AD_LINES) + 2,
          "packed text %r" % body)
    tear, origin = body[-2], body[-1]
    check(tear.startswith(b"---"), "tear line %r" % tear)
    check(origin.startswith(b" * Origin: ") and origin.endswith(b"(%s)" % addr(OURS).encode()),
          "origin line %r" % origin)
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
    prefs = write_prefs(work, area)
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
    prefs = write_prefs(work, area)
    listing = os.path.join(work, "echomail.jam")
    Site(args, os.path.join(work, "site"), os.path.join(work, "msg", "TEST.JHR")).post(
        {"VOCERAL_ECHOMAIL_JAM": listing})
    with open(listing, "rb") as f:
        lines = f.read()
    check(lines == area.encode() + b" 1\r\n", "echomail list %r" % lines)
    crashmail("crashmail", prefs, "SCANDOTJAM", listing)
    packets = sorted(os.listdir(os.path.join(work, "packets")))
    check(len(packets) == 1, "crashmail SCANDOTJAM left %r in its packet directory" % packets)
    m = ftn_packet.read(os.path.join(work, "packets", packets[0])).messages
    check(len(m) == 1 and m[0].subject == SUBJECT and m[0].area() == AREA,
          "packet of SCANDOTJAM: %r" % [(x.subject, x.area()) for x in m])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voceral", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--make-config", required=True)
    parser.add_argument("--make-jam-base", required=True)
    args = parser.parse_args()
    for key in ("voceral", "dump", "make_config", "make_jam_base"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    missing = [t for t in ("crashmail", "crashmaint") if shutil.which(t) is None]
    if missing:
        print("SKIPPED: %s not installed (Debian package crashmail; tools/test installs it)"
              % " and ".join(missing))
        return 77
    for name, scenario in (("export and packing", export_and_pack),
                           ("export through the echomail list", export_by_echomail_list),
                           ("toss, then append", toss_then_append)):
        work = tempfile.mkdtemp(prefix="voceral-crashmail.")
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
