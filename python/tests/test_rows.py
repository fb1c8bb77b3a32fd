"""The rows of a stream as they come: nothing lost on a cut or damaged stream whatever
the split, rows handed out in blocks and forgotten, packed rows, a caller's array."""
import json
import os
import pathlib
import subprocess
import sys

import numpy
import pytest

import jbigcodec
from support import fixture_expected, fixture_names, fixture_stream, make_image

MARKER_SDNORM = b"\xff\x02"


def stripe_ends(stream):
    """Offsets just past each stripe's end marker (escaped 0xFF bytes are 0xFF 0x00)."""
    ends, at = [], 20
    while True:
        at = stream.find(MARKER_SDNORM, at)
        if at < 0:
            return ends
        # An 0xFF of the coded data is followed by 0x00; an odd run of 0xFF before the
        # marker would be data, which the encoder never writes.
        ends.append(at + 2)
        at += 2


def originals():
    # One bit and gray, one layer (rows as they come) and three (a stripe at a time).
    found = {}
    for bits, layers in ((1, 1), (1, 3), (8, 1), (4, 2)):
        image = make_image(600 if bits == 1 else 160, 400, bits, seed=bits + layers)
        found[(bits, layers)] = (image, jbigcodec.encode(image, layers=layers, rows_per_stripe=16,
                                                         bits_per_pixel=bits))
    return found


ORIGINALS = originals()


def damaged(stream):
    """(label, bytes): cuts inside and at the end of stripes, a damaged marker, ABORT."""
    ends = stripe_ends(stream)
    middle = ends[len(ends) // 2]
    return [
        ("cut at 37 %", stream[: len(stream) * 37 // 100]),
        ("cut at 93 %", stream[: len(stream) * 93 // 100]),
        ("cut after a stripe", stream[:middle]),
        ("cut inside the header", stream[:13]),
        ("a marker damaged", stream[:middle - 1] + b"\x7f" + stream[middle:]),
        ("aborted", stream[:middle] + b"\xff\x04"),
    ]


CASES = [(key, label) for key in ORIGINALS for label, _ in damaged(ORIGINALS[key][1])]


def fed(data, piece):
    decoder = jbigcodec.Decoder()
    with pytest.raises(jbigcodec.JBIGError) as raised:
        for start in range(0, len(data), piece):
            decoder.feed(data[start:start + piece])
        decoder.finish()
    return decoder, raised.value


@pytest.mark.parametrize("key,label", CASES, ids=[f"{bits}bit-{layers}layers-{label}" for (bits, layers), label in CASES])
def test_a_damaged_stream_keeps_exactly_the_rows_that_came(key, label):
    image, stream = ORIGINALS[key]
    data = dict(damaged(stream))[label]
    rows, error = jbigcodec.decode(data, partial=True)
    assert isinstance(error, jbigcodec.JBIGError)
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.decode(data)
    assert raised.value.code == error.code
    if label == "cut inside the header":
        assert rows.shape == (0, 0)
    else:
        # A progressive stream's full size comes last: a cut may leave none of its rows.
        assert 0 < len(rows) < len(image) or (key[1] > 1 and label != "cut at 93 %")
        assert rows.shape[1:] == image.shape[1:]
        numpy.testing.assert_array_equal(rows, image[: len(rows)])
    for piece in (len(data) or 1, 4096, 1):
        decoder, failure = fed(data, piece)
        assert failure.code == error.code or piece != len(data)
        assert decoder.rows == len(decoder.image) == len(rows), f"pieces of {piece}"
        assert decoder.image.shape == rows.shape and decoder.image.dtype == rows.dtype
        numpy.testing.assert_array_equal(decoder.image, rows)
        # The decoder says the same, and refuses more bytes.
        with pytest.raises(jbigcodec.JBIGError):
            decoder.feed(b"\0")
        assert len(decoder.image) == len(rows)


def test_partial_decode_of_a_complete_stream_has_no_error():
    image, stream = ORIGINALS[(1, 3)]
    rows, error = jbigcodec.decode(stream, partial=True)
    assert error is None
    numpy.testing.assert_array_equal(rows, image)


@pytest.mark.parametrize("key", list(ORIGINALS), ids=[f"{b}bit-{l}layers" for b, l in ORIGINALS])
@pytest.mark.parametrize("block_rows", [None, 1, 7, 400, 1000])
def test_rows_in_blocks_to_a_callable(key, block_rows):
    image, stream = ORIGINALS[key]
    blocks = []
    decoder = jbigcodec.Decoder(keep=False, block_rows=block_rows,
                                on_rows=lambda rows, first: blocks.append((first, rows.copy())))
    for start in range(0, len(stream), 1000):
        assert len(decoder.feed(stream[start:start + 1000])) == 0
    assert decoder.finish() is None
    firsts = [first for first, _ in blocks]
    assert firsts == [sum(len(rows) for _, rows in blocks[:i]) for i in range(len(blocks))]
    if block_rows:
        assert all(len(rows) == block_rows for _, rows in blocks[:-1]) and len(blocks[-1][1]) <= block_rows
    numpy.testing.assert_array_equal(numpy.concatenate([rows for _, rows in blocks]), image)
    assert decoder.rows == len(image)
    with pytest.raises(jbigcodec.JBIGError):
        decoder.image


def test_the_callable_gets_the_rows_that_came_before_a_failure_and_may_stop_it():
    image, stream = ORIGINALS[(1, 1)]
    data = dict(damaged(stream))["a marker damaged"]
    expected, _ = jbigcodec.decode(data, partial=True)
    blocks = []
    decoder = jbigcodec.Decoder(block_rows=50, on_rows=lambda rows, first: blocks.append(rows))
    with pytest.raises(jbigcodec.JBIGError):
        decoder.feed(data)
    numpy.testing.assert_array_equal(numpy.concatenate(blocks), expected)
    numpy.testing.assert_array_equal(decoder.image, expected)  # keep=True: kept as well

    class Stop(Exception):
        pass

    def stop(rows, first):
        if first >= 100:
            raise Stop

    decoder = jbigcodec.Decoder(block_rows=50, on_rows=stop)
    with pytest.raises(Stop):
        decoder.feed(stream)
    assert decoder.rows == 150
    with pytest.raises(jbigcodec.JBIGError):
        decoder.feed(b"")


@pytest.mark.parametrize("name", fixture_names())
def test_packed_rows_are_numpy_packbits(name):
    expected = fixture_expected(name)
    stream = fixture_stream(name)
    packed = jbigcodec.decode(stream, packed=True)
    if expected.dtype != bool:
        numpy.testing.assert_array_equal(packed, expected)  # gray: samples either way
        return
    assert packed.dtype == numpy.uint8
    numpy.testing.assert_array_equal(packed, numpy.packbits(expected, axis=1))
    decoder = jbigcodec.Decoder(packed=True)
    decoder.feed(stream)
    numpy.testing.assert_array_equal(decoder.finish(), packed)
    assert jbigcodec.encode(packed, packed=True, width=expected.shape[1]) == jbigcodec.encode(expected)


def test_packed_input_ignores_the_bits_after_the_last_pixel():
    image = make_image(61, 40, 1, seed=3)
    packed = numpy.packbits(image, axis=1)
    noisy = packed.copy()
    noisy[:, -1] |= 0x07  # 61 = 7 * 8 + 5: three bits past the row
    assert jbigcodec.encode(noisy, packed=True, width=61) == jbigcodec.encode(image)
    for width in (0, 55, 65):
        with pytest.raises(jbigcodec.JBIGError):
            jbigcodec.encode(packed, packed=True, width=width)


@pytest.mark.parametrize("packed", [False, True])
def test_decode_into_a_callers_array(packed):
    image, stream = ORIGINALS[(1, 3)]
    columns = (image.shape[1] + 7) // 8 if packed else image.shape[1]
    dtype = numpy.uint8 if packed else bool
    out = numpy.zeros((len(image), columns), dtype)
    assert jbigcodec.decode(stream, packed=packed, out=out) is out
    numpy.testing.assert_array_equal(out, numpy.packbits(image, axis=1) if packed else image)
    # Rows of any stride: every other row of a taller array.
    tall = numpy.ones((2 * len(image), columns), dtype)
    result = jbigcodec.decode(stream, packed=packed, out=tall[::2])
    numpy.testing.assert_array_equal(result, out)
    assert tall[1::2].all()
    # A cut stream: the rows that came, and the error.
    out[:] = 0
    rows, error = jbigcodec.decode(stream[: len(stream) // 2], packed=packed, out=out, partial=True)
    assert error is not None and 0 < len(rows) < len(image) and rows.base is out
    numpy.testing.assert_array_equal(rows, out[: len(rows)])
    assert not out[len(rows):].any()
    for bad in (numpy.zeros((len(image) - 1, columns), dtype), numpy.zeros((len(image), columns + 1), dtype),
                numpy.zeros((len(image), columns), numpy.int16), numpy.zeros((len(image), 2 * columns), dtype)[:, ::2]):
        with pytest.raises(jbigcodec.JBIGError):
            jbigcodec.decode(stream, packed=packed, out=bad)


def test_fax_profile_encode():
    image = make_image(1728, 300, 1, seed=4)
    stream = jbigcodec.encode(image, fax=True)
    facts = jbigcodec.info(stream)
    # The profile's header: one layer of one plane, Order 0, typical prediction of the
    # lowest layer only, 128 rows per stripe.
    assert (facts["layers"], facts["bits_per_pixel"], facts["order"], facts["rows_per_stripe"]) == (1, 1, 0, 128)
    assert facts["options"] == jbigcodec.OPT_TPBON
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), image)
    # Settings within the profile change it; others are refused with the reason.
    assert jbigcodec.info(jbigcodec.encode(image, fax=True, rows_per_stripe=64))["rows_per_stripe"] == 64
    with pytest.raises(jbigcodec.JBIGError, match="one bit per pixel"):
        jbigcodec.encode(make_image(64, 64, 8, 1), fax=True)
    with pytest.raises(jbigcodec.JBIGError, match="one layer"):
        jbigcodec.encode(image, fax=True, layers=2)


@pytest.mark.parametrize("rows_per_push", [1, 7, 128, 300])
@pytest.mark.parametrize("fax", [False, True])
def test_an_encoder_of_unknown_height_takes_rows_as_they_come(rows_per_push, fax):
    image = make_image(1728, 300, 1, seed=5)
    encoder = jbigcodec.Encoder(1728, fax=fax)
    pieces = [encoder.push(image[top:top + rows_per_push]) for top in range(0, 300, rows_per_push)]
    pieces.append(encoder.finish())
    stream = b"".join(pieces)
    # A single layer goes out as its stripes fill: the header and stripes before the end.
    assert len(pieces[0]) >= 20 and sum(map(len, pieces[:-1])) > len(stream) // 2
    facts = jbigcodec.info(stream)
    assert facts["header_height"] is None and facts["height"] == 300
    assert facts["options"] & jbigcodec.OPT_VLENGTH
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), image)
    assert stream == jbigcodec.encode(image, fax=fax, variable_length=True)


def test_an_encoder_of_known_height_and_its_refusals():
    image = make_image(64, 40, 8, seed=6)
    encoder = jbigcodec.Encoder(64, 40, 8, layers=2)
    stream = encoder.push(image[:25]) + encoder.push(image[25:]) + encoder.finish()
    assert stream == jbigcodec.encode(image, layers=2)
    with pytest.raises(jbigcodec.JBIGError):
        encoder.push(image[:1])  # finished
    short = jbigcodec.Encoder(64, 40, 8)
    short.push(image[:30])
    with pytest.raises(jbigcodec.JBIGError):
        short.finish()  # rows missing
    with pytest.raises(jbigcodec.JBIGError):
        jbigcodec.Encoder(64, 40, 8).push(image[:, :60])  # another width
    with pytest.raises(jbigcodec.JBIGError):
        jbigcodec.Encoder(64, None, 1, layers=2)  # an unknown height has one layer


# The Decoder that forgets its rows takes memory of the width, not of the height: a child
# decodes a page of 4000 x 40000 (160 MB as bools) with the rows handed out and dropped.
FORGETTING = r"""
import sys
sys.path[:0] = sys.argv[2:]
def peak():  # VmHWM: ru_maxrss would count the parent's pages from before exec
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
import jbigcodec
data = open(sys.argv[1], "rb").read()
seen = [0]
def count(rows, first):
    seen[0] += len(rows)
decoder = jbigcodec.Decoder(max_pixels=None, keep=False, on_rows=count)
for start in range(0, len(data), 1 << 16):
    decoder.feed(data[start:start + (1 << 16)])
decoder.finish()
print(seen[0], peak())
"""


def test_a_decoder_that_forgets_its_rows_takes_memory_of_the_width(tmp_path):
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizers' shadow memory hides what the decoder takes")
    width, height = 4000, 40000
    y = numpy.arange(height, dtype=numpy.int32)[:, None]
    x = numpy.arange(width // 8, dtype=numpy.int32)[None, :]
    packed = (((x * 7 + y * 3) % 29 == 0) * 0x5A).astype(numpy.uint8)
    (tmp_path / "long.jbg").write_bytes(jbigcodec.encode(packed, packed=True, width=width))
    del packed, x, y
    package = str(pathlib.Path(jbigcodec.__file__).resolve().parents[1])
    child = subprocess.run([sys.executable, "-c", FORGETTING, str(tmp_path / "long.jbg"), package],
                           capture_output=True, text=True, timeout=600,
                           env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert child.returncode == 0, child.stderr
    rows, peak = map(int, child.stdout.split())
    assert rows == height
    assert peak < 100 << 20, f"peak {peak >> 20} MiB for a page of {width * height >> 20} MiB"


@pytest.mark.parametrize("source", ["file", "pieces"])
def test_iter_rows_yields_every_row_in_blocks(source, tmp_path):
    import io

    image, stream = ORIGINALS[(1, 1)]
    given = io.BytesIO(stream) if source == "file" else (stream[i:i + 333] for i in range(0, len(stream), 333))
    blocks = list(jbigcodec.iter_rows(given, block_rows=64, piece=1000))
    assert [first for first, _ in blocks] == list(range(0, 400, 64))
    numpy.testing.assert_array_equal(numpy.concatenate([rows for _, rows in blocks]), image)


def test_iter_rows_raises_after_the_rows_that_came_and_stops_when_left():
    import threading

    image, stream = ORIGINALS[(8, 1)]
    data = dict(damaged(stream))["a marker damaged"]
    expected, error = jbigcodec.decode(data, partial=True)
    got = []
    with pytest.raises(jbigcodec.JBIGError) as raised:
        for _, rows in jbigcodec.iter_rows(iter([data]), block_rows=10):
            got.append(rows)
    assert raised.value.code == error.code
    numpy.testing.assert_array_equal(numpy.concatenate(got), expected)
    # Leaving early: the decoding thread ends.
    for first, _ in jbigcodec.iter_rows(iter([stream]), block_rows=1):
        if first == 5:
            break
    assert not [t for t in threading.enumerate() if t.name == "jbigcodec.iter_rows"]
