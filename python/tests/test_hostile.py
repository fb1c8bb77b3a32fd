"""The fuzzer's findings (data/hostile/, README.md there): each replayed in a process of
its own, under an address-space limit, held to its result and to a peak memory."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

HOSTILE = pathlib.Path(__file__).parent / "data" / "hostile"
MiB = 1 << 20

# What each run does, in the child: decode, the Decoder fed the whole, in 4 KiB pieces and
# a byte at a time (short files only), Pillow's open (the header alone) then load.
CHILD = r"""
import io, json, resource, sys
def peak():  # VmHWM: ru_maxrss would count the parent's pages from before exec
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
limit = int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
sys.path[:0] = json.loads(sys.argv[4])
import jbigcodec
from PIL import Image
data = open(sys.argv[1], "rb").read()
settings = json.loads(sys.argv[2])
if "max_pixels" in settings:
    jbigcodec.JbigImageFile.max_pixels = settings["max_pixels"]

def outcome(run):
    try:
        value = run()
        return "rows %d" % value
    except jbigcodec.JBIGError as error:
        return "JBIGError %d" % error.code
    except Image.DecompressionBombError:
        return "DecompressionBombError"

def streamed(piece):
    def run():
        decoder = jbigcodec.Decoder(**settings)
        for start in range(0, len(data), piece):
            decoder.feed(data[start:start + piece])
        return len(decoder.finish())
    return run

def pillow():
    stream = io.BytesIO(data)
    image = Image.open(stream)
    assert stream.tell() <= 20, "open read past the header"
    image.load()
    return image.size[1]

results = {"decode": outcome(lambda: len(jbigcodec.decode(data, **settings))),
           "Decoder": outcome(streamed(len(data))), "Decoder 4 KiB": outcome(streamed(4096))}
if len(data) <= 64:
    results["Decoder 1 byte"] = outcome(streamed(1))
results["Pillow"] = outcome(pillow)
results["peak"] = peak()
print(json.dumps(results))
"""

LIMIT = "JBIGError -9"
# A VLENGTH header's size is the most the image can be: Pillow's own check refuses it
# when that is beyond its limit, as for any format.
BOMB = "DecompressionBombError"
# file, settings, what every run must give (Pillow's apart, when it differs), peak
# memory (bytes). Each as it was found, and with the defaults where that differs.
ONE = {"max_pixels": 1}
CASES = [
    ("header-65535x65535-36-bytes.jbg", {}, LIMIT, 256 * MiB),
    ("py-decoder-bad_alloc.jbg", {}, LIMIT, 256 * MiB),
    ("py-decoder-unpackbits-MemoryError.jbg", {}, LIMIT, 256 * MiB),
    ("py-vlength-max_pixels-checked-late.jbg", ONE, (LIMIT, BOMB), 256 * MiB),
    ("py-vlength-max_pixels-checked-late.jbg", {}, (LIMIT, BOMB), 256 * MiB),
    ("py-vlength-max_pixels-26B-P1.jbg", ONE, (LIMIT, BOMB), 256 * MiB),
    ("py-vlength-max_pixels-26B-P1.jbg", {}, (LIMIT, BOMB), 256 * MiB),
    # 8 x 16777216 samples of 32 bits: within the default limit, so only as found.
    ("py-vlength-max_pixels-254B-P32.jbg", ONE, LIMIT, 256 * MiB),
    ("py-vlength-P4-w180M-max_pixels1.jbg", ONE, (LIMIT, BOMB), 256 * MiB),
    ("py-vlength-P4-w180M-max_pixels1.jbg", {}, (LIMIT, BOMB), 256 * MiB),
    ("py-no-vlength-P4-w180M-max_pixels1.jbg", ONE, LIMIT, 256 * MiB),
    ("py-no-vlength-P4-w180M-max_pixels1.jbg", {}, LIMIT, 256 * MiB),
    # Rows of unknown height up to the default limit: 2^28 pixels, a byte each as bool.
    ("py-pil-open-unknown-height-decodes.jbg", {}, LIMIT, 700 * MiB),
    ("py-pil-open-unknown-height-62B.jbg", {}, LIMIT, 700 * MiB),
]


def test_every_finding_has_a_case():
    assert sorted({name for name, *_ in CASES}) == sorted(path.name for path in HOSTILE.glob("*.jbg"))


@pytest.mark.parametrize("name,settings,expected,peak", CASES,
                         ids=[f"{case[0]}-{'max_pixels=1' if case[1] else 'defaults'}" for case in CASES])
def test_hostile_stream_is_refused_in_bounded_memory(name, settings, expected, peak):
    import jbigcodec

    package = str(pathlib.Path(jbigcodec.__file__).resolve().parents[1])
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    # Under the sanitizers the shadow memory takes the address space: no limit there.
    address_space = -1 if "asan" in os.environ.get("LD_PRELOAD", "") else 2048 * MiB
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(HOSTILE / name), json.dumps(settings), str(address_space),
         json.dumps([package, str(pathlib.Path(__file__).parent)])],
        capture_output=True, text=True, timeout=600, env=environment)
    assert child.returncode == 0, child.stderr
    results = json.loads(child.stdout)
    measured = results.pop("peak")
    codec, pillow = expected if isinstance(expected, tuple) else (expected, expected)
    assert results == {run: pillow if run == "Pillow" else codec for run in results}
    if address_space > 0:
        assert measured < peak, f"peak {measured / MiB:.0f} MiB"
