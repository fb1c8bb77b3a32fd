#!/usr/bin/python3
"""What the Python layer costs: jbigcodec.decode of a corpus page against the C library's
own whole decode (jbc_decode into a buffer, c_decode.c) of the same stream.

Each page is encoded once with jbigcodec.encode (the defaults). c_decode.c is compiled
(-O3, as the library and the extension) and linked against the static library that the
in-place build of the extension links (python/build/temp.*/libjbigcodec_core.a, made by
scripts/test-python.sh or `setup.py build_clib`), so both sides run the same object code;
--library names another (the CMake build's lib/libjbigcodec.a, say). Each side takes the
median of its runs for about SECONDS; they take turns (C, Python, C, Python, ..., the one
that goes first alternating from round to round) for ROUNDS rounds, and a page's ratio
Python / C is the median of the rounds' own ratios. Python is timed twice: decode()'s bool
array (one byte per pixel) and decode(packed=True), the C side's packed rows; the C side's
CRC-32 of the rows is checked against the Python result packed again.

    bench/python/decode_bench.py [--seconds S] [--rounds R] [--library LIB.a] [PAGE.pbm ...]

Without pages: text300, text200 and schematic of tests/data/corpus. Pin it to one core
(taskset -c N) for steady figures.
"""
import argparse
import glob
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = REPOSITORY / "python"
if glob.glob(str(PACKAGE / "jbigcodec" / "_jbigcodec*.so")):
    sys.path.insert(0, str(PACKAGE))  # the in-place build, as scripts/test-python.sh makes it

import numpy  # noqa: E402

import jbigcodec  # noqa: E402

PAGES = ["text300", "text200", "schematic"]


def read_pbm(path):
    """A binary PBM (P4) as a bool array, True = black."""
    data = pathlib.Path(path).read_bytes()
    fields, at = [], 2
    if data[:2] != b"P4":
        raise SystemExit(f"{path}: not a binary PBM file")
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    width, height = fields
    row_bytes = (width + 7) // 8
    packed = numpy.frombuffer(data, numpy.uint8, row_bytes * height, at + 1).reshape(height, row_bytes)
    return numpy.unpackbits(packed, axis=1, count=width).view(numpy.bool_)


def build_c_decode(library, folder):
    """c_decode compiled against the library, with the library's optimisation (-O3)."""
    cc = os.environ.get("CC", "gcc")
    cxx = os.environ.get("CXX", "g++")
    source = REPOSITORY / "bench" / "python" / "c_decode.c"
    program = folder / "c_decode"
    subprocess.run([cc, "-std=c11", "-O3", "-Wall", "-I", str(REPOSITORY), "-c", str(source), "-o",
                    str(folder / "c_decode.o")], check=True)
    # The library is C++ inside: the C++ compiler links its runtime.
    subprocess.run([cxx, str(folder / "c_decode.o"), str(library), "-o", str(program)], check=True)
    return program


def time_c(program, stream_path, seconds):
    out = subprocess.run([str(program), str(stream_path), str(seconds)], check=True, capture_output=True,
                         text=True).stdout.split()
    fields = dict(zip(out[::2], out[1::2]))
    return float(fields["median_ms"]) / 1e3, int(fields["crc32"])


def time_python(stream, seconds, packed):
    times, start = [], time.perf_counter()
    image = None
    while len(times) < 3 or time.perf_counter() - start < seconds:
        t0 = time.perf_counter()
        image = jbigcodec.decode(stream, packed=packed)
        times.append(time.perf_counter() - t0)
    return statistics.median(times), image


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pages", nargs="*", help="PBM pages (default: text300, text200, schematic)")
    parser.add_argument("--seconds", type=float, default=0.5, help="time per side and round (default 0.5)")
    parser.add_argument("--rounds", type=int, default=7, help="rounds of C and Python in turn (default 7)")
    parser.add_argument("--library", help="the static library to link c_decode with "
                        "(default: the in-place build's libjbigcodec_core.a)")
    args = parser.parse_args()

    library = args.library
    if library is None:
        found = sorted(glob.glob(str(PACKAGE / "build" / "temp.*" / "libjbigcodec_core.a")))
        if not found:
            raise SystemExit("no python/build/temp.*/libjbigcodec_core.a: run scripts/test-python.sh first, "
                             "or give --library")
        library = found[-1]
    pages = args.pages or [str(REPOSITORY / "tests" / "data" / "corpus" / f"{name}.pbm") for name in PAGES]

    folder = pathlib.Path(tempfile.mkdtemp(prefix="decode_bench."))
    try:
        program = build_c_decode(library, folder)
        print(f"jbigcodec {jbigcodec.__version__} from {pathlib.Path(jbigcodec.__file__).parent}")
        print(f"C side: {library}")
        print(f"{'page':<12} {'size':>11} {'stream':>8} {'C ms':>8} {'Py ms':>8} {'Py/C':>6} "
              f"{'packed ms':>9} {'packed/C':>8}")
        for page in pages:
            image = read_pbm(page)
            stream = jbigcodec.encode(image)
            stream_path = folder / "page.jbg"
            stream_path.write_bytes(stream)
            c_times, bool_ratios, packed_ratios, bool_times, packed_times = [], [], [], [], []
            for round_ in range(args.rounds):
                # Whichever side goes first alternates, so that neither always gets the
                # cache or the clock's state the other left.
                first_c = round_ % 2 == 0
                if first_c:
                    c, crc = time_c(program, stream_path, args.seconds)
                p, decoded = time_python(stream, args.seconds, packed=False)
                q, packed = time_python(stream, args.seconds, packed=True)
                if not first_c:
                    c, crc = time_c(program, stream_path, args.seconds)
                c_times.append(c)
                bool_times.append(p)
                packed_times.append(q)
                bool_ratios.append(p / c)
                packed_ratios.append(q / c)
            if (zlib.crc32(numpy.packbits(decoded, axis=1).tobytes()) != crc or zlib.crc32(packed.tobytes()) != crc
                    or not numpy.array_equal(decoded, image)):
                raise SystemExit(f"{page}: the two decodes differ")
            height, width = image.shape
            median = statistics.median
            print(f"{pathlib.Path(page).stem:<12} {f'{width}x{height}':>11} {len(stream):>8} "
                  f"{median(c_times) * 1e3:>8.3f} {median(bool_times) * 1e3:>8.3f} {median(bool_ratios):>6.3f} "
                  f"{median(packed_times) * 1e3:>9.3f} {median(packed_ratios):>8.3f}")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
