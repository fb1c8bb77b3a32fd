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

for name, data in files.items():
    with open(name + '.jbg', 'wb') as f:
        f.write(data)
