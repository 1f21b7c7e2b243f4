# Asks Python's codecs (the oracle of the JIS X 0213 codes, which Ruby's
# String#encode does not convert) for every byte sequence of one code and
# every Unicode scalar value, and prints what it answers, one line each, for
# tools/unicode_tables/python_oracle.rb to read:
#
#   R HEX SCALAR...   the bytes read as these scalars (hex)
#   R HEX undefined   an error covering all the bytes
#   R HEX lead        the bytes open a longer sequence
#   R HEX lone        an error covering the first byte alone, the rest read again
#   W SCALAR... HEX   the scalars written as the bytes
#
# Sequences not printed are invalid: the error covers all but the last byte,
# which is read again. Byte codes (euc_jis_2004, shift_jis_2004): one and
# two bytes, and a third where two are incomplete. JIS (iso2022_jp_2004):
# two bytes after each designation of a two-byte set, the designation
# printed in front.
#
#   python3 tools/unicode_tables/python_probe.py CODEC [DESIGNATION...]
import sys

codec = sys.argv[1]
designations = [d.encode() for d in sys.argv[2:]]


def read(b):
    try:
        return ("ok", [ord(c) for c in b.decode(codec)])
    except UnicodeDecodeError as e:
        if e.reason.startswith("incomplete"):
            return ("incomplete", e.start, e.end)
        return ("error", e.start, e.end)


def hexs(b):
    return b.hex().upper()


out = []


def classify(b, start):
    # start: where the sequence begins in b (after a designation)
    r = read(b)
    n = len(b) - start
    if r[0] == "ok":
        out.append("R %s %s" % (hexs(b), " ".join("%X" % u for u in r[1])))
        return "ok"
    if r[0] == "incomplete":
        if r[1] != start or r[2] != len(b):
            raise SystemExit("%s: %s incomplete at %d-%d" % (codec, hexs(b), r[1], r[2]))
        out.append("R %s lead" % hexs(b))
        return "lead"
    if r[1] != start:
        raise SystemExit("%s: %s error at %d" % (codec, hexs(b), r[1]))
    length = r[2] - r[1]
    if length == n:
        out.append("R %s undefined" % hexs(b))
    elif length == n - 1:
        pass  # invalid: the last byte read again
    elif length == 1:
        out.append("R %s lone" % hexs(b))
    else:
        raise SystemExit("%s: %s error of %d bytes" % (codec, hexs(b), length))
    return "error"


if designations:
    for d in designations:
        # (The bytes below 0x20 are read as themselves in a two-byte set, by rule.)
        for lead in range(0x20, 0x80):
            for t in range(256):
                if classify(d + bytes([lead, t]), len(d)) == "lead":
                    raise SystemExit("%s: a third byte" % codec)
else:
    for b0 in range(256):
        one = bytes([b0])
        r = read(one)
        if r[0] == "ok":
            out.append("R %s %s" % (hexs(one), " ".join("%X" % u for u in r[1])))
            continue
        before = len(out)
        for t in range(256):
            pair = bytes([b0, t])
            if classify(pair, 0) == "lead":
                for u in range(256):
                    if classify(pair + bytes([u]), 0) == "lead":
                        raise SystemExit("%s: a fourth byte" % codec)
        # A byte none of whose pairs is more than an error of the byte alone is invalid.
        if len(out) > before:
            out.append("R %s lead" % hexs(one))

for u in range(0x110000):
    if 0xD800 <= u <= 0xDFFF:
        continue
    try:
        b = chr(u).encode(codec)
    except UnicodeEncodeError:
        continue
    out.append("W %X %s" % (u, hexs(b)))
for line in list(out):
    parts = line.split()
    if parts[0] == "R" and len(parts) > 3:
        s = "".join(chr(int(x, 16)) for x in parts[2:])
        try:
            out.append("W %s %s" % (" ".join(parts[2:]), hexs(s.encode(codec))))
        except UnicodeEncodeError:
            pass
sys.stdout.write("\n".join(out) + "\n")
