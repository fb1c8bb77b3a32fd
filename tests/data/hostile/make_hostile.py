#!/usr/bin/env python3
"""Writes the hostile files that hostile_test.cpp loads: headers and marker segments at
odd moments around stripes whose coded data is empty (or a few bytes), so that every
file is a few hundred bytes. Deterministic; run it here to rewrite the files."""
import struct

def bih(DL=0, D=0, P=1, XD=40, YD=30, L0=8, MX=8, MY=0, order=3, options=0x08):
    return bytes([DL, D, P, 0]) + struct.pack('>III', XD, YD, L0) + bytes([MX, MY, order, options])

def segment(code, params=b''):
    return b'\xff' + bytes([code]) + params

SDNORM, SDRST, ABORT = segment(2), segment(3), segment(4)
PAD = segment(7, struct.pack('>I', 4) + b'pad.')  # a COMMENT: no palette-segment tag

def newlen(yd):
    return segment(5, struct.pack('>I', yd))

def atmove(line, tx):
    return segment(6, struct.pack('>I', line) + bytes([tx & 0xFF, 0]))

def stripes(YD, D, L0):
    low = -(-YD // (1 << D)) if D < 32 else 1
    return -(-low // L0)

CODED = bytes([0x5A, 0xC3])  # a couple of coded bytes: the rest of the stripe is zero bits

files = {
    'markers-after-header': bih(options=0x28) + PAD + atmove(0, 3) + newlen(30) + SDNORM * 4,
    'sdrst-at-first-stripe': bih() + PAD + SDRST + SDNORM * 3,
    'sdrst-every-stripe-layers': bih(D=2, XD=30, YD=30, L0=2, options=0x10) + (CODED + SDRST) * 24,
    'abort-first': bih() + PAD + ABORT,
    'newlen-before-first-stripe': bih(options=0x28) + newlen(10) + SDNORM * 2,
    'newlen-mid-stripe': bih(options=0x28) + CODED + newlen(5) + SDNORM,
    'newlen-ends-image-before-current-stripe': bih(YD=64, options=0x28) + (CODED + SDNORM) * 4 + newlen(20) + SDNORM,
    'newlen-zero': bih(options=0x28) + newlen(0) + SDNORM * 4,
    'newlen-layers-to-one-row': bih(D=2, XD=30, YD=30, L0=2, options=0x30) + newlen(1) + SDNORM * 3,
    'newlen-layers-mid-layer-order0': bih(D=2, P=2, XD=30, YD=30, L0=2, order=0, options=0x30)
        + (CODED + SDNORM) * 4 + newlen(3) + (CODED + SDNORM) * 40,
    'atmove-beyond-stripe': bih() + PAD + atmove(0xFFFFFFFF, 3) + atmove(1000, -8) + CODED + SDNORM * 4,
    'atmove-negative-and-small-offsets': bih(MX=32) + atmove(0, -32) + atmove(1, 1) + atmove(2, 2) + CODED + SDNORM * 4,
    'atmove-two-line-small-offsets': bih(MX=32, options=0x48) + atmove(0, 1) + atmove(1, 4) + atmove(2, -3)
        + CODED + SDNORM * 4,
    # The fuzz find: a stuffed 0xFF starts the stripe's coded data and an ATMOVE follows.
    'atmove-after-stuff': bih(MX=32) + atmove(0, -32) + segment(0) + atmove(1, 2) + SDNORM + (bytes([0xBA]) + SDNORM) * 3,
}
for D in (16, 33, 255):
    for order in (0, 2, 3):
        files[f'layers-D{D}-order{order}'] = bih(D=D, P=3, XD=50, YD=37, L0=1, order=order, options=0x18) + \
            (CODED + SDNORM) * (3 * stripes(37, D, 1) * (D + 1))
for P in (3, 32):
    for order in (0, 2):
        files[f'planes-P{P}-order{order}'] = bih(P=P, XD=33, YD=21, L0=4, order=order) + (CODED + SDNORM) * (6 * P)
        files[f'planes-P{P}-order{order}-layers'] = bih(D=2, P=P, XD=33, YD=21, L0=2, order=order, options=0x18) + \
            (CODED + SDNORM) * (3 * stripes(21, 2, 2) * P)
files['wide-P32'] = bih(P=32, XD=65535, YD=1, L0=1) + SDNORM * 32
files['wide-P32-order0-layers'] = bih(D=1, P=32, XD=65535, YD=2, L0=1, order=0, options=0) + SDNORM * 64


def comment(length, text=b''):
    return segment(7, struct.pack('>I', length) + text)

def planes_stripes(YD=30, L0=8, P=1, D=0):
    return SDNORM * (stripes(YD, D, L0) * P * (D + 1))

# Headers at the acceptance limits, each followed by empty stripes.
files.update({
    'limit-XD-65536': bih(XD=65536) + PAD + planes_stripes(),
    'limit-YD-65536': bih(YD=65536) + PAD + planes_stripes(),
    'limit-L0-65536': bih(L0=65536) + PAD + planes_stripes(),
    'limit-XD1-YD1': bih(XD=1, YD=1, L0=1) + PAD + SDNORM,
    'limit-L0-equals-YD': bih(L0=30) + PAD + SDNORM,
    'limit-L0-255-above-YD': bih(L0=255) + PAD + SDNORM,
    'limit-L0-256-above-YD': bih(L0=256) + PAD + SDNORM,
    'limit-P8': bih(P=8) + PAD + planes_stripes(P=8),
    'limit-P9': bih(P=9) + PAD + planes_stripes(P=9),
    'limit-P12': bih(P=12) + planes_stripes(P=12),
    'limit-P16': bih(P=16) + planes_stripes(P=16),
    'limit-P24': bih(P=24) + planes_stripes(P=24),
    'limit-P33': bih(P=33) + planes_stripes(P=33),
    'limit-MX32': bih(MX=32) + PAD + planes_stripes(),
    'limit-MX33': bih(MX=33) + PAD + planes_stripes(),
    'limit-MY1': bih(MY=1) + PAD + planes_stripes(),
    'limit-DL-above-D': bih(DL=1, D=0) + PAD + planes_stripes(),
    'limit-DL1-D1': bih(DL=1, D=1) + PAD + planes_stripes(D=1),
    'limit-order-SEQ': bih(order=0x04) + PAD + planes_stripes(),
    'limit-order-SMID-alone': bih(order=0x01) + PAD + planes_stripes(),
    'limit-order-ILEAVE-alone': bih(order=0x02) + PAD + planes_stripes(),
    'limit-options-bit7': bih(options=0x88) + PAD + planes_stripes(),
    'limit-fill-byte': bih()[:3] + b'\x01' + bih()[4:] + PAD + planes_stripes(),
    'limit-DPON-layers': bih(D=1, options=0x0C) + PAD + planes_stripes(D=1),
})
# Huge declared sizes with a few bytes of data. 32 planes of 65535 x 65535 in one
# stripe ask for 16 GiB, more than a 32-bit process holds; four whole planes under
# Order 0 for 2 GiB, more than the stand-in kernel hands out; one-row stripes of the
# largest page need three rows of memory.
files.update({
    'huge-P32-square': bih(P=32, XD=65535, YD=65535, L0=65535) + SDNORM * 32,
    'huge-P4-order0-whole-planes': bih(P=4, XD=65535, YD=65535, L0=65535, order=0) + PAD + SDNORM * 4,
    'huge-P32-layers': bih(D=1, P=32, XD=65535, YD=65535, L0=2, options=0) + SDNORM * 32,
    'huge-square-row-stripes': bih(XD=65535, YD=65535, L0=1) + PAD + SDNORM * 3,
})
# COMMENT lengths that swallow the rest of the file, and empty ones.
files.update({
    'comment-endless-first': bih() + comment(0xFFFFFFFF, b'text') + SDNORM * 4,
    'comment-endless-after-stripe': bih() + CODED + SDNORM + comment(0xFFFFFFFF, b'text') + (CODED + SDNORM) * 3,
    'comment-empty': bih() + comment(0) + SDNORM + comment(0) + comment(0) + SDNORM * 3,
})
# ATMOVE floods: one more than a stripe may hold, 64 in every stripe, ten thousand.
files.update({
    'atmove-flood-one-over': bih(MX=8) + atmove(0, 3) * 65 + SDNORM * 4,
    'atmove-flood-64-every-stripe': bih(YD=128, L0=64, MX=8) +
        (b''.join(atmove(i, 3 + i % 6) for i in range(64)) + CODED + SDNORM) * 2,
    'atmove-flood-10000': bih(MX=8) + atmove(0, 3) * 10000 + SDNORM * 4,
})
# NEWLEN games.
files.update({
    'newlen-above-YD': bih(options=0x28) + newlen(31) + SDNORM * 4,
    'newlen-equal-YD': bih(options=0x28) + newlen(30) + SDNORM * 4,
    'newlen-twice-down': bih(options=0x28) + newlen(20) + SDNORM + newlen(10) + SDNORM * 3,
    'newlen-up-after-down': bih(options=0x28) + newlen(10) + SDNORM + newlen(20) + SDNORM * 3,
    'newlen-without-VLENGTH': bih(options=0x08) + newlen(10) + SDNORM * 4,
    'newlen-after-image-end': bih(options=0x28) + SDNORM * 4 + newlen(10),
})

for name, data in files.items():
    with open(name + '.jbg', 'wb') as f:
        f.write(data)
