#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/.

    make_seeds.py BUILD_DIR

BUILD_DIR is a normal build holding make-sample-base and make-sample-config.
Each seed is laid out the way the target reads it through FuzzedDataProvider:
strings and byte runs from the front (a string ends at a backslash followed by
another byte; a literal backslash is doubled), integers and flags from the
back, the last byte first, a multi-byte integer with its high byte last.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASE_FILES = ["MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"]


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the target consumes it

    def string(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\\x00"

    def raw(self, data):
        self.front += data

    def integer(self, value, size):
        # The first byte consumed becomes the most significant one.
        for shift in reversed(range(size)):
            self.back.append(value >> (8 * shift) & 0xFF)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sample_base(build, count):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([os.path.join(build, "make-sample-base"), d, str(count)], check=True)
        return [read(os.path.join(d, name)) for name in BASE_FILES]


def sample_config(build, *settings):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "VOCERAL.CFG")
        subprocess.run([os.path.join(build, "make-sample-config"), path, *settings], check=True)
        return read(path)


# post_msg_fuzzer: the control values in its order, then files, record, lines.
OPS = ["open", "read", "write", "seek", "tell", "size", "atend", "truncate", "close", "lock",
       "unlock", "findfirst", "create"]


def add_fault(s, fault, ops):
    """The injected fault as both fuzzers read it: a flag, the operation (its
    index in `ops`), the file, the occurrence, the error and an optional
    short count; six zero fields when there is none."""
    if fault is None:
        for size in (1, 1, 1, 1, 2, 1):
            s.integer(0, size)
        return
    op, file_index, occurrence, error, short = fault
    s.integer(1, 1)
    s.integer(ops.index(op), 1)
    s.integer(file_index, 1)
    s.integer(occurrence - 1, 1)
    s.integer(error, 2)
    s.integer(1 if short is not None else 0, 1)
    if short is not None:
        s.integer(short, 1)


def post_msg_seed(files, board=1, line_count=None, lines=(b"Hola\r", b"Que tal\r"), missing=0,
                  directories=0, tracing=True, fault=None, foreign_lock=False):
    s = Seed()
    s.integer(missing | directories, 1)
    s.integer(directories, 1)
    s.integer(0x08, 1)  # posting_switch_d
    s.integer(board, 1)
    s.integer((len(lines) if line_count is None else line_count) + 32768, 2)
    s.integer(int(tracing), 1)
    s.integer(1, 1)  # sharing installed
    s.integer(1, 1)  # byte-range locks supported
    s.integer(0 if foreign_lock else 1, 1)
    add_fault(s, fault, OPS)
    for content in files:
        s.string(content)
    header = bytearray(187)
    for offset, text in ((42, b"All"), (78, b"Sysop"), (114, b"Publicidad")):
        header[offset] = len(text)
        header[offset + 1:offset + 1 + len(text)] = text
    s.raw(bytes(header))
    for line in lines:
        s.integer(len(line) + 1, 1)
        s.raw(bytes([len(line)]) + line)
    return s.bytes()


# jam_post_fuzzer: the control values in its order, then the files, the
# journal, the names, the lines.
JAM_OPS = ["open", "read", "write", "seek", "size", "truncate", "sync", "close", "lock", "unlock",
           "findfirst", "create", "remove", "syncentry"]


def sample_jam_area(build, count):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([os.path.join(build, "make-sample-jam-base"),
                        os.path.join(tmp, "area.jhr"), str(count)], check=True)
        return [read(os.path.join(tmp, "area" + ext)) for ext in (".jhr", ".jdt", ".jdx")]


def jam_post_seed(files, missing=0, directories=0, signed=False, journal=None, fault=None,
                  foreign_lock=False, lines=(b"Visite nuestro BBS!", b"Nodo 1")):
    s = Seed()
    s.integer(missing | (0x10 if directories else 0), 1)
    s.integer(directories, 1)
    s.integer(int(signed), 1)
    s.integer(0 if journal is not None else 1, 1)
    s.integer(len(lines), 1)
    s.integer(1, 1)  # byte-range locks supported
    s.integer(0 if foreign_lock else 1, 1)
    add_fault(s, fault, JAM_OPS)
    for content in files:
        s.string(content)
    if journal is not None:
        s.string(journal)
    for text in (b"Sysop", b"All", b"Publicidad del BBS"):
        s.string(text)
    for value in (4, 341, 7, 1):  # zone, net, node, board
        s.integer(value, 2)
    s.integer(1, 1)  # program identification
    for line in lines:
        s.string(line)
    s.integer(1, 1)  # tear line
    s.integer(1, 1)  # origin line
    return s.bytes()


# squish_post_fuzzer: the control values in its order, then the files, the
# journal, the names, the lines (the same order as jam_post_fuzzer's).
def squish_area(count):
    """A Squish area of `count` messages to "All", built here from the
    format's documented layout."""
    import struct
    sqd = bytearray(256)
    struct.pack_into("<H", sqd, 0, 256)
    struct.pack_into("<H", sqd, 130, 28)
    sqi = bytearray()
    prev = 0
    for n in range(1, count + 1):
        at = len(sqd)
        if prev:
            struct.pack_into("<I", sqd, prev + 4, at)
        else:
            struct.pack_into("<I", sqd, 104, at)
        control = b"\x01MSGID: 1:2/3 0000000%d\x00" % n
        text = b"Mensaje %d\r\x00" % n
        xmsg = bytearray(238)
        struct.pack_into("<I", xmsg, 0, 0x100)
        xmsg[40:43] = b"All"
        struct.pack_into("<I", xmsg, 214, n)
        length = 238 + len(control) + len(text)
        sqd += struct.pack("<IIIIIIHH", 0xAFAE4453, 0, prev, length, length, len(control), 0, 0)
        sqd += xmsg + control + text
        sqi += struct.pack("<III", at, n, 0x682C)
        prev = at
    struct.pack_into("<IIIII", sqd, 4, count, count, 0, 0, count + 1)
    struct.pack_into("<I", sqd, 108, prev)
    struct.pack_into("<I", sqd, 120, len(sqd))
    return [bytes(sqd), bytes(sqi)]


def config_compose_seed(config, ad, date=(2026, 3, 14), ad_choice=0):
    s = Seed()
    year, month, day = date
    s.integer(year, 2)
    s.integer(month - 1, 1)
    s.integer(day - 1, 1)
    s.integer(9, 1)
    s.integer(30, 1)
    s.integer(ad_choice, 1)
    s.string(config)
    s.raw(ad)
    return s.bytes()


def allowed_set(codes):
    bits = bytearray(32)
    for code in codes:
        bits[code // 8] |= 1 << (code % 8)
    return bytes(bits)


def edit_field_seed(column, row, label, max_len, start_pos, fill, insert, mask, allowed, initial,
                    keys):
    s = Seed()
    s.integer(column - 1, 1)
    s.integer(row - 1, 1)
    s.integer(len(label), 1)
    s.integer(max_len - 1, 1)
    s.integer(start_pos + 1, 2)
    s.integer(fill, 1)
    s.integer(int(insert), 1)
    s.integer(len(mask), 1)
    for byte in allowed:
        s.integer(byte, 1)
    s.raw(label)
    s.raw(mask)
    s.string(initial)
    s.raw(keys)
    return s.bytes()


def ext(scan):
    return bytes([0, scan])


LEFT, RIGHT, HOME, END, INS, DEL, UP, F1 = (ext(75), ext(77), ext(71), ext(79), ext(82), ext(83),
                                            ext(72), ext(59))


def key_decoder_seed(utf8, data, sequences=(), splits=bytes(range(1, 17))):
    s = Seed()
    s.integer(int(utf8), 1)
    s.integer(len(sequences), 1)
    for name, modifiers, tail in sequences:
        s.integer(name - 1, 1)
        s.integer(modifiers, 1)
        s.string(tail)
    s.raw(splits)
    s.raw(data)
    return s.bytes()


def main():
    build = sys.argv[1]
    seeds = {}
    base = sample_base(build, 6)
    empty = [bytes(406), b"", b"", b"", b""]
    seeds["post_msg/sample_base"] = post_msg_seed(base)
    seeds["post_msg/empty_base"] = post_msg_seed(empty, line_count=0, lines=())
    seeds["post_msg/long_text"] = post_msg_seed(base, board=200, lines=[b"x" * 79 + b"\r"] * 12)
    seeds["post_msg/negative_line_count"] = post_msg_seed(base, line_count=-1, lines=())
    partial = list(base)
    partial[3] = base[3] + b"\x05tail\x00"
    seeds["post_msg/partial_text_block"] = post_msg_seed(partial)
    seeds["post_msg/partial_text_block_hdr_fails"] = post_msg_seed(
        partial, fault=("write", 2, 1, 29, None))
    seeds["post_msg/hdr_short"] = post_msg_seed([base[0], base[1], base[2][:-187], base[3], base[4]])
    seeds["post_msg/missing_msgtxt"] = post_msg_seed(base, missing=1 << 3)
    seeds["post_msg/directory_msgidx"] = post_msg_seed(base, directories=1 << 1)
    seeds["post_msg/locked"] = post_msg_seed(base, foreign_lock=True)
    seeds["post_msg/board_zero"] = post_msg_seed(base, board=0)
    seeds["post_msg/write_hdr_fails"] = post_msg_seed(base, fault=("write", 2, 1, 29, None))
    seeds["post_msg/short_write_txt"] = post_msg_seed(base, fault=("write", 3, 1, 0, 100))
    seeds["post_msg/close_fails"] = post_msg_seed(base, fault=("close", 4, 1, 5, None))

    area = sample_jam_area(build, 4)
    empty_area = sample_jam_area(build, 0)
    seeds["jam_post/sample_area"] = jam_post_seed(area)
    seeds["jam_post/empty_area"] = jam_post_seed(empty_area)
    seeds["jam_post/missing_jdx"] = jam_post_seed(area, missing=1 << 2)
    seeds["jam_post/directory_jdt"] = jam_post_seed(area, directories=1 << 1)
    seeds["jam_post/locked"] = jam_post_seed(area, foreign_lock=True)
    # A header beyond the last index record's (a writer without a journal
    # killed between the two appends) does not stop the posting.
    seeds["jam_post/orphan_header"] = jam_post_seed([area[0], area[1], area[2][:-8]])
    seeds["jam_post/out_of_step"] = jam_post_seed([area[0], area[1], area[2] + area[2][-8:]])
    seeds["jam_post/garbage_signed"] = jam_post_seed([b"x" * 1500, b"y" * 40, b"z" * 16],
                                                     signed=True)
    seeds["jam_post/journal_garbage"] = jam_post_seed(area, journal=b"VOCJRNL\x1a" + b"\x02" * 40)
    seeds["jam_post/write_jhr_fails"] = jam_post_seed(area, fault=("write", 0, 2, 29, None))
    seeds["jam_post/short_write_jdt"] = jam_post_seed(area, fault=("write", 1, 1, 0, 10))
    seeds["jam_post/sync_jdx_fails"] = jam_post_seed(area, fault=("sync", 2, 1, 5, None))
    seeds["jam_post/remove_journal_fails"] = jam_post_seed(area, fault=("remove", 3, 1, 5, None))

    squish = squish_area(3)
    seeds["squish_post/sample_area"] = jam_post_seed(squish)
    seeds["squish_post/empty_area"] = jam_post_seed(squish_area(0))
    seeds["squish_post/missing_sqi"] = jam_post_seed(squish, missing=1 << 1)
    seeds["squish_post/locked"] = jam_post_seed(squish, foreign_lock=True)
    seeds["squish_post/out_of_step"] = jam_post_seed([squish[0], squish[1] + squish[1][-12:]])
    seeds["squish_post/garbage_plausible"] = jam_post_seed([b"x" * 1500, b"z" * 24], signed=True)
    seeds["squish_post/journal_garbage"] = jam_post_seed(squish,
                                                         journal=b"VOCJRNL\x1a" + b"\x02" * 40)
    seeds["squish_post/write_sqd_fails"] = jam_post_seed(squish, fault=("write", 0, 2, 29, None))
    seeds["squish_post/short_write_sqi"] = jam_post_seed(squish, fault=("write", 1, 1, 0, 5))
    seeds["squish_post/remove_journal_fails"] = jam_post_seed(squish,
                                                              fault=("remove", 2, 1, 5, None))

    config = sample_config(build, "from=Sysop", "to=All", "subject=Publicidad", "adfile=AD.TXT",
                           "basedir=", "board=1", "interval=7", "lastyear=2026", "lastday=60",
                           "zone=4", "net=900", "node=1")
    ad = b"Visite nuestro BBS!\r\nMas de 100 areas.\r\n" + b"L" * 100 + b"\rlf\nonly\r\x1aafter"
    seeds["config_compose/due"] = config_compose_seed(config, ad)
    seeds["config_compose/waiting"] = config_compose_seed(config, ad, date=(2026, 3, 2))
    seeds["config_compose/later_year"] = config_compose_seed(config, ad, date=(2027, 1, 1))
    seeds["config_compose/clock_back"] = config_compose_seed(config, ad, date=(2020, 1, 1))
    seeds["config_compose/long_config"] = config_compose_seed(config + b"extra", b"")
    seeds["config_compose/short_config"] = config_compose_seed(config[:669], ad)
    seeds["config_compose/fuzzed_ad_name"] = config_compose_seed(config, ad, ad_choice=5)
    many = b"".join(b"linea %d\r\n" % i for i in range(150))
    seeds["config_compose/many_lines"] = config_compose_seed(config, many, ad_choice=4)

    printable = allowed_set(range(32, 256))
    digits = allowed_set(range(ord("0"), ord("9") + 1))
    seeds["edit_field/text_editing"] = edit_field_seed(
        3, 5, b"Nombre: ", 35, -1, 177, True, b"", printable, b"Juan",
        b"Perez" + LEFT * 3 + DEL + INS + b"xy" + HOME + END + b"\x08" + b"\x19" + b"abc" + b"\r")
    seeds["edit_field/masked_digits_full"] = edit_field_seed(
        70, 25, b"Nodo:", 3, 7, ord("_"), False, b"*", digits, b"12345",
        b"9a8" + RIGHT * 4 + b"7\x08\x08" + END + b"66" + UP)
    seeds["edit_field/one_cell"] = edit_field_seed(
        80, 1, b"", 1, -1, ord(" "), True, b"", printable, b"", b"z\x08" + INS + b"qw" + DEL + F1)
    seeds["edit_field/escape_and_tab"] = edit_field_seed(
        1, 12, b"Directorio: ", 68, 300, ord("."), True, b"", allowed_set(range(32, 127)),
        b"C:\\BBS\\MSG", LEFT + b"\t")

    xterm = (b"\x1b[A\x1b[B\x1b[1;5C\x1b[D\x1bOH\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~"
             b"\x1bOP\x1b[15~\x1b[24;2~\x1b[Z\x1bx\x1b\x1b[A\x1b")
    seeds["key_decoder/xterm_keys"] = key_decoder_seed(False, b"abc\r\x7f" + xterm + b"\x03")
    seeds["key_decoder/utf8_text"] = key_decoder_seed(
        True, "Año ñandú ═║▒■ ☺ ⌂\n".encode() + b"\xc3\x28\xe2\x82" + xterm)
    seeds["key_decoder/linux_console_rxvt"] = key_decoder_seed(
        False, b"\x1b[[A\x1b[[E\x1b[2$\x1b[3^\x1b[5@\x1bOa\x1b[c\x1bOj\x1bOM\x00")
    seeds["key_decoder/terminfo_sequences"] = key_decoder_seed(
        True, b"\x1b[11~\x1bOw\x1b[1;9A\x1b[999999;99~", sequences=[(13, 0, b"[11~"), (5, 4, b"Ow")])

    for name, data in seeds.items():
        path = os.path.join(HERE, "corpus", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
