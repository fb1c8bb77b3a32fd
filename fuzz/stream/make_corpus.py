#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_stream: the small fixtures of tests/data/fixtures
and the small hostile files of tests/data/hostile, each with the eight parameter
bytes of stream_fuzzer.cpp in front. The block sizes differ from seed to seed (one
byte at a time, odd sizes, blocks of 1024), a few seeds ask for a smaller bitmap,
for passes, or stop the row callback early, and the layered fixtures appear once
more with DPON set, decoded with this module's table.

    fuzz/stream/make_corpus.py [FIXTURE_DIR]    (default: tests/data/fixtures)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'common'))
from seeds import write_seeds  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
MAX_BYTES = 4096

# Block-size codes [6] [7]: b + 1 below 128, (b - 127) * 8 from 128 on.
SIZE_CODES = [(0, 0), (1, 6), (255, 255), (12, 140), (99, 0), (2, 200), (127, 3), (254, 10)]


def params(size_choice=0, width=0, height=0, passes=0, flags=0, n=0, sizes=(0, 0)):
    return bytes([size_choice, width, height, passes & 0xFF, flags, n, sizes[0], sizes[1]])


def stripe_ends(data):
    """Offsets of the ESC of every stripe end marker, the segments walked by their lengths."""
    ends, i = [], 20
    while i + 1 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        code = data[i + 1]
        if code in (2, 3):
            ends.append(i)
        i += {5: 6, 6: 8, 7: 6}.get(code, 2)
        if code == 7 and i <= len(data):
            i += struct.unpack('>I', data[i - 4:i])[0]
    return ends


def zeros_before_stripe_ends(data, count=8):
    """An encoder that left its flush's zero bytes before each end marker (the library
    takes them, the module refuses them)."""
    out = bytearray(data)
    for end in reversed(stripe_ends(data)):
        out[end:end] = bytes(count)
    return bytes(out)


def sources(testdata):
    hostile = os.path.join(ROOT, 'tests', 'data', 'hostile')
    for folder, prefix in ((testdata, ''), (hostile, 'hostile-')):
        for name in sorted(os.listdir(folder)):
            if not name.endswith('.jbg'):
                continue
            path = os.path.join(folder, name)
            if os.path.getsize(path) <= MAX_BYTES:
                with open(path, 'rb') as f:
                    yield prefix + name[:-4], f.read()


def main():
    fixtures = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'tests', 'data', 'fixtures')
    out = os.path.join(HERE, 'corpus')
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        os.remove(os.path.join(out, old))
    seeds = {}
    for i, (name, data) in enumerate(sources(fixtures)):
        sizes = SIZE_CODES[i % len(SIZE_CODES)]
        seeds[name] = params(sizes=sizes) + data
        if len(data) < 20:
            continue
        D = data[1]
        if D > 0 and not name.startswith('hostile-'):
            # Layer 1 less than full size, all passes; and the same stream with DPON.
            seeds[name + '-layer-down-passes'] = params(size_choice=1 | (1 << 2), passes=-1, sizes=(3, 130)) + data
            dpon = bytearray(data)
            dpon[19] |= 0x04
            seeds[name + '-dpon-own-table'] = params(flags=1, sizes=(0, 255)) + bytes(dpon)
        if name in ('text-default', 'gray4-layers2'):
            seeds[name + '-zeros-before-stripe-ends'] = params(sizes=(2, 200)) + zeros_before_stripe_ends(data)
        if i % 5 == 0:
            seeds[name + '-stop-early'] = params(flags=2, sizes=(7, 7)) + data
        if i % 7 == 0:
            seeds[name + '-delivery-nomem'] = params(flags=4, n=40, sizes=(1, 1)) + data
    write_seeds(seeds, out, 'seeds')


if __name__ == '__main__':
    main()
