"""Reads and writes FidoNet type-2+ packets, for the tests with a mail tosser.

A packet is a 58-byte header, the packed messages one after the other, and
two zero bytes. Every number is a little-endian 16-bit word.

Packet header (type 2+):
   0 origNode   2 destNode   4 year   6 month (0-11)   8 day  10 hour
  12 minute    14 second    16 baud  18 packet type (2)
  20 origNet   22 destNet   24 product code, low byte  25 major revision
  26 password (8 bytes, NUL-padded)
  34 origZone  36 destZone (the older copies)  38 auxNet
  40 capability word, byte-swapped (0x0100)  42 product code, high byte
  43 minor revision  44 capability word (0x0001: type 2+)
  46 origZone  48 destZone  50 origPoint  52 destPoint  54 product data (4)

Packed message:
   0 message type (2)  2 origNode  4 destNode  6 origNet  8 destNet
  10 attribute  12 cost  14 date and time, 20 bytes with its NUL
  ("DD Mon YY  HH:MM:SS"), then NUL-terminated: the recipient (at most 36
  bytes with the NUL), the sender (at most 36), the subject (at most 72) and
  the text (lines ending in CR; kludge lines start with byte 1).

The reader checks every length and terminator and raises PacketError with
the offset of the first thing that is wrong.
"""
import struct

HEADER_SIZE = 58
PACKET_TYPE = 2
CAPABILITY_2PLUS = 0x0001
MESSAGE_TYPE = 2
TO_FROM_MAX = 36
SUBJECT_MAX = 72
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


class PacketError(Exception):
    pass


class Message:
    """One packed message, its text split into the parts a tosser reads."""

    def __init__(self):
        self.orig_node = self.dest_node = self.orig_net = self.dest_net = 0
        self.attribute = self.cost = 0
        self.date = b""
        self.to_name = self.from_name = self.subject = b""
        self.text = b""

    def lines(self):
        lines = self.text.split(b"\r")
        if lines and lines[-1] == b"":
            lines.pop()
        return lines

    def area(self):
        """The echo area tag of the AREA: line (the first line), or None."""
        lines = self.lines()
        if lines and lines[0].startswith(b"AREA:"):
            return lines[0][len(b"AREA:"):]
        return None

    def kludges(self):
        """The ^A lines as (name, value) pairs, in order: "MSGID: x" is
        ("MSGID", "x")."""
        found = []
        for line in self.lines():
            if line.startswith(b"\x01"):
                name, _, value = line[1:].partition(b" ")
                found.append((name.rstrip(b":"), value))
        return found

    def kludge(self, name):
        values = [v for n, v in self.kludges() if n == name]
        if len(values) != 1:
            raise PacketError("%d %s kludge lines, not one" % (len(values), name.decode()))
        return values[0]

    def body(self):
        """The lines a reader shows: neither AREA, kludges, SEEN-BY nor PATH."""
        lines = self.lines()
        if self.area() is not None:
            lines = lines[1:]
        return [l for l in lines if not l.startswith(b"\x01") and not l.startswith(b"SEEN-BY:")]


class Packet:
    def __init__(self):
        self.orig = (0, 0, 0, 0)  # zone, net, node, point
        self.dest = (0, 0, 0, 0)
        self.capability = 0
        self.messages = []


def _cstring(data, offset, limit, what):
    end = data.find(b"\x00", offset, offset + limit)
    if end < 0:
        raise PacketError("%s at offset %d has no NUL within %d bytes" % (what, offset, limit))
    return data[offset:end], end + 1


def parse(data):
    """The packet in `data` (bytes)."""
    if len(data) < HEADER_SIZE + 2:
        raise PacketError("%d bytes: shorter than a header and the end mark" % len(data))
    w = struct.unpack_from("<23H", data, 0)  # the words up to offset 46
    if w[9] != PACKET_TYPE:
        raise PacketError("packet type %d at offset 18, not 2" % w[9])
    packet = Packet()
    (cap_swapped,) = struct.unpack_from("<H", data, 40)
    (cap,) = struct.unpack_from("<H", data, 44)
    packet.capability = cap
    if cap & CAPABILITY_2PLUS and ((cap_swapped >> 8) | ((cap_swapped & 0xFF) << 8)) == cap:
        zone_o, zone_d, point_o, point_d = struct.unpack_from("<4H", data, 46)
    else:
        raise PacketError("not a type 2+ packet: capability word 0x%04X, copy 0x%04X"
                          % (cap, cap_swapped))
    packet.orig = (zone_o, w[10], w[0], point_o)
    packet.dest = (zone_d, w[11], w[1], point_d)

    offset = HEADER_SIZE
    while True:
        if offset + 2 > len(data):
            raise PacketError("no end mark: the packet stops at offset %d" % offset)
        (kind,) = struct.unpack_from("<H", data, offset)
        if kind == 0:
            if offset + 2 != len(data):
                raise PacketError("%d bytes after the end mark at offset %d"
                                  % (len(data) - offset - 2, offset))
            return packet
        if kind != MESSAGE_TYPE:
            raise PacketError("message type %d at offset %d, not 2" % (kind, offset))
        if offset + 14 + 20 > len(data):
            raise PacketError("message header at offset %d cut short" % offset)
        m = Message()
        (_, m.orig_node, m.dest_node, m.orig_net, m.dest_net, m.attribute,
         m.cost) = struct.unpack_from("<7H", data, offset)
        m.date, at = _cstring(data, offset + 14, 20, "date")
        m.to_name, at = _cstring(data, at, TO_FROM_MAX, "recipient")
        m.from_name, at = _cstring(data, at, TO_FROM_MAX, "sender")
        m.subject, at = _cstring(data, at, SUBJECT_MAX, "subject")
        m.text, offset = _cstring(data, at, len(data) - at, "text")
        packet.messages.append(m)


def read(path):
    with open(path, "rb") as f:
        return parse(f.read())


def _fixed(text, size):
    if len(text) >= size:
        raise PacketError("%r does not fit %d bytes with its NUL" % (text, size))
    return text + b"\x00"


def echomail(orig, dest, when, area, from_name, to_name, subject, lines, password=b""):
    """A type 2+ packet (bytes) from `orig` to `dest` ((zone, net, node)
    each) holding one echomail message of `area` with the body `lines`
    (bytes each, kludges included as given); `when` is a datetime."""
    header = struct.pack(
        "<12H", orig[2], dest[2], when.year, when.month - 1, when.day, when.hour,
        when.minute, when.second, 0, PACKET_TYPE, orig[1], dest[1])
    header += bytes([0xFE, 1]) + password.ljust(8, b"\x00")[:8]
    header += struct.pack("<3H", orig[0], dest[0], 0)
    header += struct.pack("<HBBH", 0x0100, 0, 0, CAPABILITY_2PLUS)
    header += struct.pack("<4H", orig[0], dest[0], 0, 0) + bytes(4)
    assert len(header) == HEADER_SIZE
    date = "%02d %s %02d  %02d:%02d:%02d" % (when.day, MONTHS[when.month - 1], when.year % 100,
                                             when.hour, when.minute, when.second)
    message = struct.pack("<7H", MESSAGE_TYPE, orig[2], dest[2], orig[1], dest[1], 0, 0)
    message += _fixed(date.encode(), 20)
    message += _fixed(to_name, TO_FROM_MAX) + _fixed(from_name, TO_FROM_MAX)
    message += _fixed(subject, SUBJECT_MAX)
    message += b"AREA:" + area + b"\r" + b"".join(l + b"\r" for l in lines) + b"\x00"
    return header + message + b"\x00\x00"


if __name__ == "__main__":
    # ftn_packet.py FILE...: lists each packet, for a look by hand.
    import sys

    for name in sys.argv[1:]:
        p = read(name)
        print("%s: %d:%d/%d.%d -> %d:%d/%d.%d, %d message(s)" % ((name,) + p.orig + p.dest
                                                                 + (len(p.messages),)))
        for m in p.messages:
            print("  %s -> %s: %s (%s)" % (m.from_name, m.to_name, m.subject, m.date))
            for line in m.lines():
                print("    | %r" % line)
