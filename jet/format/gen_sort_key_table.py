#!/usr/bin/env python3
"""Writes jet/format/sort_key_table.inc, the per-character table of the General
sort order's text index keys (jet/format/sort_key.h composes whole keys from it).

The source of truth is the oracle ../shared/oracles/jet-sortkey, which
prints the key an independent Jet 4 implementation writes for a text.  Run
from the repo root when the table must change:

    python3 jet/format/gen_sort_key_table.py > jet/format/sort_key_table.inc

It asks the oracle for the key of every UTF-16 unit alone and after "a"
(two batched calls), sorts each unit into a kind, and checks the resulting
model against the oracle on those keys, on each unit inside longer texts
and on random mixed texts before writing anything.

The table is a list of runs: consecutive units of one kind whose sort bytes
(as a big-endian number) rise by `step` (0 or 1) from one unit to the next
and whose other fields are equal.
"""

import random
import subprocess
import sys

ORACLE = "../shared/oracles/jet-sortkey"
KANA_SUFFIX = bytes([0xFF, 0x02, 0x80, 0xFF, 0x80])
FILLER = 0x02

# Kinds, as jet/format/sort_key.h names them.
IGNORED, PLAIN, MARK, UNPRINTABLE, KANA, KANA_SMALL = range(6)
KIND_NAMES = ["kIgnored", "kPlain", "kMark", "kUnprintable", "kKana", "kKanaSmall"]


def escape(units):
    out = []
    for u in units:
        if u == 0x5C:
            out.append("\\\\")
        elif 0x20 <= u < 0x7F:
            out.append(chr(u))
        else:
            out.append("\\u%04x" % u)
    return "".join(out)


def oracle_keys(texts):
    """texts: lists of UTF-16 units.  The ascending keys, flag byte dropped."""
    data = "".join(escape(t) + "\n" for t in texts).encode()
    out = subprocess.run([ORACLE], input=data, stdout=subprocess.PIPE, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(texts):
        sys.exit("oracle gave %d keys for %d texts" % (len(lines), len(texts)))
    keys = []
    for line in lines:
        k = bytes.fromhex(line.split("\t")[0].strip())
        assert k[0] == 0x7F, line
        keys.append(k[1:])
    return keys


class Entry:
    __slots__ = ("kind", "sort", "extra", "code")

    def __init__(self, kind, sort=b"", extra=b"", code=0):
        self.kind, self.sort, self.extra, self.code = kind, sort, extra, code

    def same_shape(self, other):
        return (self.kind, len(self.sort), self.extra, self.code) == (other.kind, len(other.sort), other.extra, other.code)


def compose(table, units):
    """The model: the key (flag byte dropped) of a text of UTF-16 units."""
    units = list(units[:255])
    while units and units[-1] == 0x20:
        units.pop()
    sort, extras, unprintable, kana = bytearray(), [], bytearray(), []
    positions = 0
    for u in units:
        e = table[u]
        if e.kind == IGNORED:
            continue
        if e.kind == UNPRINTABLE:
            at = 4 * positions + 7
            unprintable += bytes([0x80 | (at >> 8), at & 0xFF, 0x06, e.code])
            continue
        if e.kind == MARK:
            if extras:
                extras[-1] = (extras[-1] + e.extra[0]) & 0xFF
            else:
                extras.append(e.extra[0])
            continue
        sort += e.sort
        extras += list(e.extra) if e.extra else [FILLER]
        positions += max(1, len(e.extra))
        if e.kind in (KANA, KANA_SMALL):
            kana.append(0b10 if e.kind == KANA_SMALL else 0b11)
    while extras and extras[-1] <= FILLER:  # a lone small mark's byte goes too
        extras.pop()
    while kana and kana[-1] == 0b11:
        kana.pop()
    key = bytes(sort) + b"\x01" + bytes(extras)
    has_kana = any(table[u].kind in (KANA, KANA_SMALL) for u in units)
    if has_kana or unprintable:
        key += b"\x01\x01"
        if has_kana:
            for i in range(0, len(kana), 3):
                b = 0x80
                for j, c in enumerate(kana[i:i + 3]):
                    b |= c << (4 - 2 * j)
                key += bytes([b])
            key += KANA_SUFFIX
            if unprintable:
                key += b"\xff"
        if unprintable:
            key += b"\x01" + bytes(unprintable)
    return key + b"\x00"


def classify(u, alone, after_a):
    """The entry of unit u from its key alone and after "a"."""
    a = bytes([0x4A])
    if u == 0x20:  # trailing spaces are dropped: learn the space from " a"
        return Entry(PLAIN, bytes([0x07]))
    if KANA_SUFFIX in alone:
        end = alone.index(1)
        rest = alone[end + 1:]
        extra = rest[:rest.index(b"\x01\x01")]
        small = rest[rest.index(b"\x01\x01") + 2] != 0xFF
        return Entry(KANA_SMALL if small else KANA, alone[:end], extra)
    if alone[:6] == bytes([1, 1, 1, 1, 0x80, 0x07]) and len(alone) == 9 and alone[6] == 0x06:
        return Entry(UNPRINTABLE, code=alone[7])
    if alone == b"\x01\x00":
        if after_a == a + b"\x01\x00":
            return Entry(IGNORED)
        if len(after_a) == 4 and after_a[:2] == a + b"\x01":
            return Entry(MARK, extra=bytes([(after_a[2] - FILLER) & 0xFF]))
        return None
    if alone[0] == 1 and len(alone) == 3:
        return Entry(MARK, extra=alone[1:2])
    # Plain: sort bytes, 01, extra bytes.  Sort bytes may hold 00 or 01, so
    # every split is tried against both keys.
    for i, b in enumerate(alone[:-1]):
        if b != 1:
            continue
        e = Entry(PLAIN, alone[:i], alone[i + 1:-1])
        table = {u: e, 0x61: Entry(PLAIN, a)}
        if compose(table, [u]) == alone and compose(table, [0x61, u]) == after_a:
            return e
    return None


def check(table, texts, what):
    keys = oracle_keys(texts)
    bad = [(t, k) for t, k in zip(texts, keys) if compose(table, t) != k]
    for t, k in bad[:10]:
        sys.stderr.write("%s: %s: oracle %s, model %s\n" % (what, escape(t), k.hex(), compose(table, t).hex()))
    if bad:
        sys.exit("%d of %d %s differ" % (len(bad), len(texts), what))
    sys.stderr.write("%s: %d keys agree\n" % (what, len(texts)))


def runs(table):
    out = []
    for u in range(0x10000):
        e = table[u]
        if out:
            r = out[-1]
            first, count, step, entry = r
            if entry.same_shape(e) and count < 0xFFFF:
                base = int.from_bytes(entry.sort, "big") if entry.sort else 0
                value = int.from_bytes(e.sort, "big") if e.sort else 0
                want = None if step is None else base + step * count
                if step is None and count == 1 and value - base in (0, 1):
                    r[2] = value - base
                    r[1] += 1
                    continue
                if want is not None and value == want:
                    r[1] += 1
                    continue
        out.append([u, 1, None, e])
    return out


def main():
    units = list(range(0x10000))
    alone = oracle_keys([[u] for u in units])
    after_a = oracle_keys([[0x61, u] for u in units])
    table = []
    for u in units:
        e = classify(u, alone[u], after_a[u])
        if e is None:
            sys.exit("U+%04X: key %s / after a %s fits no kind" % (u, alone[u].hex(), after_a[u].hex()))
        table.append(e)
    rng = random.Random(23)
    check(table, [[u] for u in units], "units alone")
    check(table, [[0x61, u] for u in units], "units after a")
    check(table, [[0x77, 0x20, u, 0x2D, 0x6B, 0x3042, 0x00E9] for u in units], "units inside a text")
    sample = [u for u in units if table[u].kind != PLAIN] + rng.sample(units, 3000)
    check(table, [[rng.choice(sample) for _ in range(rng.randint(1, 12))] for _ in range(20000)], "random texts")
    check(table, [[rng.choice(sample) for _ in range(rng.randint(200, 300))] for _ in range(200)], "long texts")
    marks = [u for u in units if table[u].kind == MARK]
    check(table, [[rng.choice(marks)] + [rng.choice(sample) for _ in range(rng.randint(0, 8))] for _ in range(20000)],
          "texts starting with a mark")

    print("// Generated by jet/format/gen_sort_key_table.py from jet-sortkey; do not edit.")
    print("// {first unit, units, step, kind, sort bytes, sort value, extra bytes, extra, code}")
    for first, count, step, e in runs(table):
        value = int.from_bytes(e.sort, "big") if e.sort else 0
        extra = int.from_bytes(e.extra, "big") if e.extra else 0
        print("{0x%04X, %d, %d, %s, %d, 0x%X, %d, 0x%X, 0x%02X}," %
              (first, count, step or 0, KIND_NAMES[e.kind], len(e.sort), value, len(e.extra), extra, e.code))


if __name__ == "__main__":
    main()
