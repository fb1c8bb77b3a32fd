#!/usr/bin/python3
"""Gray images on threads beside PNG: the library's whole decode and encode of 8-bit gray
images at 1, 2, 4 and 8 threads (gray_bench, built with the rest) beside Pillow's PNG
decode and save of the same images, in one run.

The images: the gray photos and the gray text page of tests/data/corpus, and a larger
photo made here (not kept): the two photos tiled into 2560 x 2048 (5.2 Mpixel), each tile
turned or mirrored differently, so that PNG finds no repeated rows to copy. Each round runs gray_bench once (every image and thread
count, the best of its runs for about --seconds each) and then Pillow on every image (the
best of its runs likewise), so the two sides take turns; each figure printed is the
median of the rounds' figures. PNG is Pillow's default save (zlib level 6) and a decode
that loads the pixels.

    bench/gray/gray_bench.py [--build BUILD] [--rounds 5] [--seconds 0.3] [--threads 1,2,4,8] [PAGE.pgm ...]

BUILD (default build-64) is the build folder holding bench/gray/gray_bench. A busy
machine moves single figures a lot: read the medians, and run it more than once.
"""
import argparse
import io
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
CORPUS = REPOSITORY / "tests" / "data" / "corpus"
PAGES = ["astronaut.pgm", "camera.pgm", "text200_gray.pgm"]


def large_photo(folder):
    """The two corpus photos tiled 5 x 4, each tile a different one of their eight turns
    and mirrors (the last four a shade lighter), so that no stretch of a row repeats
    another within PNG's reach and the photo compresses as one photo would."""
    photos = [Image.open(CORPUS / name).convert("L") for name in ("astronaut.pgm", "camera.pgm")]
    w, h = photos[0].size
    turns = [None, Image.Transpose.ROTATE_90, Image.Transpose.ROTATE_180, Image.Transpose.ROTATE_270,
             Image.Transpose.FLIP_LEFT_RIGHT, Image.Transpose.FLIP_TOP_BOTTOM, Image.Transpose.TRANSPOSE,
             Image.Transpose.TRANSVERSE]
    out = Image.new("L", (5 * w, 4 * h))
    for k in range(20):
        tile = photos[k % 2]
        turn = turns[(k // 2) % 8]
        if turn is not None:
            tile = tile.transpose(turn)
        if k >= 16:
            tile = tile.point(lambda v: min(255, v + 6))
        out.paste(tile, ((k % 5) * w, (k // 5) * h))
    path = folder / "photo_large.pgm"
    out.save(path)
    return path


def best_seconds(budget, run):
    best, runs, start = float("inf"), 0, time.perf_counter()
    while runs < 3 or time.perf_counter() - start < budget:
        t0 = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t0)
        runs += 1
    return best


def pillow_round(path, seconds):
    image = Image.open(path)
    image.load()
    buffer = io.BytesIO()
    image.save(buffer, "PNG")
    png = buffer.getvalue()

    def save():
        image.save(io.BytesIO(), "PNG")

    def load():
        with Image.open(io.BytesIO(png)) as decoded:
            decoded.load()

    return best_seconds(seconds, load), best_seconds(seconds, save), len(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pages", nargs="*", help="8-bit PGM images (default: the corpus's gray images)")
    parser.add_argument("--build", default=str(REPOSITORY / "build-64"), help="the build folder (default build-64)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3, help="time per figure and round (default 0.3)")
    parser.add_argument("--threads", default="1,2,4,8")
    args = parser.parse_args()
    program = pathlib.Path(args.build) / "bench" / "gray" / "gray_bench"
    if not program.exists():
        raise SystemExit(f"no {program}: build the target gray_bench first")
    counts = [int(n) for n in args.threads.split(",")]

    folder = pathlib.Path(tempfile.mkdtemp(prefix="gray_bench."))
    try:
        pages = [pathlib.Path(p) for p in args.pages] or [CORPUS / p for p in PAGES]
        pages.append(large_photo(folder))
        jbig = {}    # (name, threads) -> ([decode s], [encode s])
        pillow = {}  # name -> ([decode s], [save s])
        facts = {}   # name -> (size, JBIG bytes, PNG bytes)
        for _ in range(args.rounds):
            out = subprocess.run([str(program), "--seconds", str(args.seconds), "--threads", args.threads]
                                 + [str(p) for p in pages], check=True, capture_output=True, text=True).stdout
            for line in out.splitlines():
                f = line.split()
                name, size, coded, threads = f[0], f[1], int(f[2]), int(f[4])
                entry = jbig.setdefault((name, threads), ([], []))
                entry[0].append(float(f[6]) / 1e3)
                entry[1].append(float(f[8]) / 1e3)
                facts[name] = (size, coded)
            for page in pages:
                load, save, png = pillow_round(page, args.seconds)
                entry = pillow.setdefault(page.name, ([], []))
                entry[0].append(load)
                entry[1].append(save)
                facts[page.name] = facts[page.name][:2] + (png,)

        print(f"{os.cpu_count()} cores; medians of {args.rounds} alternating rounds, each figure the best of "
              f"its runs for {args.seconds} s; times in ms, ratio = JBIG / PNG")
        print(f"{'image':<18} {'size':>10} {'JBIG B':>8} {'PNG B':>8} {'thr':>4} {'dec':>8} {'PNG dec':>8} "
              f"{'ratio':>6} {'enc':>8} {'PNG save':>8} {'ratio':>6} {'dec x1/xN':>9}")
        for page in pages:
            name = page.name
            size, coded, png = facts[name]
            png_load = statistics.median(pillow[name][0])
            png_save = statistics.median(pillow[name][1])
            one = statistics.median(jbig[(name, counts[0])][0])
            for threads in counts:
                dec = statistics.median(jbig[(name, threads)][0])
                enc = statistics.median(jbig[(name, threads)][1])
                print(f"{name:<18} {size:>10} {coded:>8} {png:>8} {threads:>4} {dec * 1e3:>8.2f} "
                      f"{png_load * 1e3:>8.2f} {dec / png_load:>6.2f} {enc * 1e3:>8.2f} {png_save * 1e3:>8.2f} "
                      f"{enc / png_save:>6.2f} {one / dec:>9.2f}")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
