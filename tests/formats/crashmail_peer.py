"""What the tests of Voceral beside a real mail tosser (crashmail) share,
whatever the area's format: the two nodes and the echo area, the checks,
the programs run in a scratch directory, crashmail's configuration and
runs, the packet it exports, the packed message's header and text, and the
main program that runs the scenarios.

A scenario is a function (args, work) that raises CheckFailed at the first
check that fails; `work` is its own scratch directory, kept and named when
it fails.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftn_packet  # noqa: E402

OURS = (2, 200, 1)
PEER = (2, 200, 2)
AREA = b"VOCERAL.TEST"


class CheckFailed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CheckFailed(what)


def addr(a):
    return "%d:%d/%d" % a


def run(argv, cwd, extra_env=None):
    """Runs a program with a 60-second limit and its output kept."""
    # A UTF-8 locale: the programs show code page 437 text as the Unicode
    # characters it stands for.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("VOCERAL_ECHOMAIL_JAM", None)
    # The MSGID serial's state in the scratch directory, not the machine's.
    env["VOCERAL_STATE_DIR"] = cwd or os.getcwd()
    env.update(extra_env or {})
    return subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=60)


def write_prefs(work, kind, area_path):
    """A minimal crashmail.prefs: our address, one peer node, the echo area
    (of crashmail's `kind`, JAM or MSG, at `area_path`) exporting to it,
    and scratch directories."""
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
        f.write('AREA "%s" %s.0 %s "%s"\n' % (AREA.decode(), addr(OURS), kind, area_path))
        f.write("EXPORT %s.0\n" % addr(PEER))
    return prefs


def crashmail(tool, prefs, *words):
    """Runs crashmail or crashmaint with `prefs`; its output."""
    result = run([tool, "SETTINGS", prefs] + list(words), os.path.dirname(prefs))
    # crashmail ends with 0 also when it failed to read a message: its
    # output is the only sign.
    out = result.stdout.decode("latin-1")
    check(result.returncode == 0, "%s %s ended with %d:\n%s" % (tool, " ".join(words),
                                                              result.returncode, out))
    check("Failed" not in out and "Unexpected EOF" not in out,
          "%s %s: %s" % (tool, " ".join(words), out))
    return out


def exported(work, what):
    """The messages of the one packet crashmail left in its packet
    directory, which must go from our node to the peer."""
    packets = sorted(os.listdir(os.path.join(work, "packets")))
    check(len(packets) == 1, "%s left %r in its packet directory" % (what, packets))
    packet = ftn_packet.read(os.path.join(work, "packets", packets[0]))
    check(packet.orig == OURS + (0,) and packet.dest == PEER + (0,),
          "packet from %r to %r" % (packet.orig, packet.dest))
    return packet.messages


def check_packed(m, names, ad_lines):
    """A packed message of ours: its (sender, recipient, subject) `names`,
    the echo area's tag, and the advertisement's lines followed by a tear
    line and our origin line. Returns the text's lines."""
    check((m.from_name, m.to_name, m.subject) == names,
          "packed message header %r %r %r" % (m.from_name, m.to_name, m.subject))
    check(m.area() == AREA, "area %r" % m.area())
    body = m.body()
    check(body[:len(ad_lines)] == ad_lines and len(body) == len(ad_lines) + 2,
          "packed text %r" % body)
    check(body[-2].startswith(b"---"), "tear line %r" % body[-2])
    check(body[-1].startswith(b" * Origin: ") and body[-1].endswith(b"(%s)" % addr(OURS).encode()),
          "origin line %r" % body[-1])
    return body


def main(description, programs, tools, scenarios, prefix):
    """Parses the `programs` options (such as "voceral" for --voceral),
    skips (77) unless every one of `tools` is installed, and runs each
    (name, scenario) of `scenarios` in a fresh scratch directory named from
    `prefix`: 0 when all pass, 1 at the first that fails."""
    parser = argparse.ArgumentParser(description=description)
    for program in programs:
        parser.add_argument("--" + program.replace("_", "-"), required=True)
    args = parser.parse_args()
    for program in programs:
        setattr(args, program, os.path.abspath(getattr(args, program)))
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("SKIPPED: %s not installed (Debian package crashmail; tools/test installs it)"
              % " and ".join(missing))
        return 77
    for name, scenario in scenarios:
        work = tempfile.mkdtemp(prefix=prefix)
        try:
            scenario(args, work)
        except CheckFailed as e:
            print("FAILED (%s): %s\nscratch directory kept: %s" % (name, e, work))
            return 1
        shutil.rmtree(work)
        print("ok: %s" % name)
    return 0
