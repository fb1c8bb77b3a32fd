#!/usr/bin/env python3
"""Adds the named seeds of fuzz_save to fuzz/save/corpus (the other files there are
inputs libFuzzer found): every depth saved as a single layer and with layers at full
size, requested sizes that reduce the bitmap before its top layer, requests that
are refused, a dark one-bit palette turned round, palettes from the pixel bytes,
loads of a lower layer with every pass, and kernel failures. The parameter bytes
are those of save_fuzzer.cpp.

    fuzz/save/make_seeds.py
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'common'))
from seeds import write_seeds  # noqa: E402

DEPTHS = [1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 9, 20]


def seed(width, height, P, layers=0, drop=0, passes=False, size=None, dark=False, palette=False,
         fault=0, n=0, pixels=b''):
    flags = (1 if size is not None else 0) | (2 if dark else 0) | (fault << 2) | (16 if palette else 0)
    w, h = size if size is not None else (0, 0)
    head = bytes([width - 1, height - 1, DEPTHS.index(P), layers | (drop << 3) | (32 if passes else 0),
                  flags, w, h, n])
    return head + pixels


def main():
    rng = random.Random(8)
    # Sparse one bits and a second, busier pattern; lengths that do not divide the
    # widths give slanted structures.
    sparse = bytes(rng.choice([0] * 6 + [1, 0xFF]) for _ in range(97))
    busy = bytes(rng.randrange(256) for _ in range(61))
    seeds = {}
    for P in DEPTHS[:12]:
        seeds[f'p{P}-single'] = seed(40, 24, P, pixels=busy)
        seeds[f'p{P}-layers3'] = seed(64, 48, P, layers=3, pixels=sparse)
        seeds[f'p{P}-layers2-half-width'] = seed(80, 40, P, layers=2, size=(40, 0), pixels=busy)
    for P in DEPTHS[12:]:
        seeds[f'p{P}-unsupported'] = seed(32, 32, P, pixels=busy)
    seeds['p1-layers4-lowest-5px-refused'] = seed(40, 40, 1, layers=4, size=(40, 40), pixels=sparse)
    seeds['p1-layers3-lowest-10px'] = seed(40, 40, 1, layers=3, size=(40, 40), pixels=sparse)
    seeds['p1-width7-refused'] = seed(7, 30, 1, pixels=sparse)
    seeds['p1-halved-to-one-pixel-refused'] = seed(255, 12, 1, layers=1, size=(0, 0), pixels=sparse)
    seeds['p1-reduced-to-height'] = seed(200, 120, 1, layers=1, size=(0, 30), pixels=sparse)
    seeds['p1-size-clamped'] = seed(50, 50, 1, layers=2, size=(255, 255), pixels=busy)
    seeds['p1-dark-layers2'] = seed(96, 64, 1, layers=2, dark=True, pixels=sparse)
    seeds['p1-dark-reduced-single'] = seed(96, 64, 1, layers=1, size=(48, 32), dark=True, pixels=sparse)
    seeds['p1-dark-single-kept'] = seed(96, 64, 1, dark=True, pixels=sparse)
    seeds['p1-palette-from-pixels-layers2'] = seed(64, 64, 1, layers=2, palette=True, pixels=busy)
    seeds['p4-palette-from-pixels'] = seed(33, 17, 4, palette=True, pixels=busy)
    seeds['p8-layers3-load-layer0-passes'] = seed(64, 64, 8, layers=3, drop=2, passes=True, pixels=busy)
    seeds['p2-layers4-load-layer2-passes'] = seed(128, 128, 2, layers=4, drop=1, passes=True, pixels=sparse)
    seeds['p1-layers6-load-layer2'] = seed(256, 256, 1, layers=6, drop=3, pixels=sparse)
    seeds['p3-alloc-fault'] = seed(48, 48, 3, layers=2, fault=1, n=9, pixels=busy)
    seeds['p16-write-fault'] = seed(40, 40, 16, fault=2, n=3, pixels=busy)
    seeds['p1-short-write'] = seed(200, 100, 1, layers=2, fault=3, n=2, pixels=sparse)
    out = os.path.join(HERE, 'corpus')
    write_seeds(seeds, out, 'named seeds')


if __name__ == '__main__':
    main()
