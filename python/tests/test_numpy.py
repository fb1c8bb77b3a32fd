"""decode, info, encode and Decoder on the fixtures and on images coded here."""
import threading

import numpy
import pytest

import jbigcodec
from support import fixture_expected, fixture_layers, fixture_names, fixture_stream, make_image

FIXTURES = fixture_names()
LAYER_CASES = [(name, layer) for name in FIXTURES for layer, _ in fixture_layers(name)]


def expected_dtype(bits):
    return numpy.bool_ if bits == 1 else numpy.uint8 if bits <= 8 else numpy.uint16


@pytest.mark.parametrize("name", FIXTURES)
def test_fixture_decodes_to_its_image(name):
    expected = fixture_expected(name)
    facts = jbigcodec.info(fixture_stream(name))
    image = jbigcodec.decode(fixture_stream(name))
    assert image.dtype == expected_dtype(facts["bits_per_pixel"])
    assert image.shape == expected.shape == (facts["height"], facts["width"])
    numpy.testing.assert_array_equal(image, expected)


@pytest.mark.parametrize("name,layer", LAYER_CASES)
def test_fixture_layer_decodes_to_its_image(name, layer):
    expected = dict(fixture_layers(name))[layer]
    facts = jbigcodec.info(fixture_stream(name))
    assert facts["layer_sizes"][layer] == (expected.shape[1], expected.shape[0])
    numpy.testing.assert_array_equal(jbigcodec.decode(fixture_stream(name), layer), expected)


@pytest.mark.parametrize("name", FIXTURES)
def test_fixture_info(name):
    facts = jbigcodec.info(fixture_stream(name))
    assert facts["end"] == "complete" and facts["supported"]
    assert facts["stream_bytes"] == len(fixture_stream(name))
    assert len(facts["layer_sizes"]) == facts["layers"] == len(fixture_layers(name)) + 1
    assert facts["layer_sizes"][-1] == (facts["width"], facts["height"])
    assert jbigcodec.info(fixture_stream(name) + b"more")["end"] == "trailing"


ROUND_TRIPS = [(bits, layers) for bits in (1, 4, 8, 12, 16) for layers in (1, 2, 4)]


@pytest.mark.parametrize("bits,layers", ROUND_TRIPS)
def test_round_trip(bits, layers):
    image = make_image(150, 131, bits, seed=bits * 10 + layers)
    stream = jbigcodec.encode(image, layers=layers, bits_per_pixel=None if bits in (1, 8, 16) else bits)
    facts = jbigcodec.info(stream)
    assert (facts["bits_per_pixel"], facts["layers"], facts["end"]) == (bits, layers, "complete")
    decoded = jbigcodec.decode(stream)
    assert decoded.dtype == expected_dtype(bits)
    numpy.testing.assert_array_equal(decoded, image)
    # Every lower layer is there too, at the size info() gives.
    for layer, (width, height) in enumerate(facts["layer_sizes"]):
        assert jbigcodec.decode(stream, layer).shape == (height, width)


SETTINGS = [
    (dict(two_line_template=True), "options", jbigcodec.OPT_LRLTWO, jbigcodec.OPT_LRLTWO),
    (dict(typical_prediction=False), "options", jbigcodec.OPT_TPBON, 0),
    (dict(typical_prediction=True), "options", jbigcodec.OPT_TPBON, jbigcodec.OPT_TPBON),
    (dict(max_at_offset=0), "max_at_offset", -1, 0),
    (dict(max_at_offset=32), "max_at_offset", -1, 32),
    (dict(rows_per_stripe=7), "rows_per_stripe", -1, 7),
]


@pytest.mark.parametrize("settings,key,mask,value", SETTINGS)
def test_encode_settings_reach_the_header_and_round_trip(settings, key, mask, value):
    image = make_image(70, 50, 1, seed=3)
    stream = jbigcodec.encode(image, **settings)
    assert jbigcodec.info(stream)[key] & mask == value
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), image)


def test_integer_zeros_and_ones_encode_as_one_bit():
    image = make_image(40, 30, 1, seed=5)
    stream = jbigcodec.encode(image.astype(numpy.uint8), bits_per_pixel=1)
    assert stream == jbigcodec.encode(image)
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), image)


def test_non_contiguous_arrays_encode_as_their_values():
    image = make_image(80, 60, 8, seed=6)
    view = image[::2, 1::3]
    numpy.testing.assert_array_equal(jbigcodec.decode(jbigcodec.encode(view)), view)


def splits(size, rng):
    cuts = sorted(set(rng.integers(0, size + 1, rng.integers(1, 12)).tolist()) | {0, size})
    return list(zip(cuts, cuts[1:]))


@pytest.mark.parametrize("name", FIXTURES)
def test_streamed_decode_at_random_splits(name):
    stream = fixture_stream(name)
    whole = jbigcodec.decode(stream)
    rng = numpy.random.default_rng(len(stream))
    for _ in range(4):
        decoder = jbigcodec.Decoder()
        assert decoder.width is None and decoder.rows == 0
        pieces = []
        for start, end in splits(len(stream), rng):
            rows = decoder.feed(stream[start:end])
            if len(rows):
                assert rows.shape[1] == whole.shape[1]
                pieces.append(rows)
        assert decoder.done and decoder.trailing == 0
        image = decoder.finish()
        numpy.testing.assert_array_equal(numpy.concatenate(pieces), whole)
        numpy.testing.assert_array_equal(image, whole)
        assert (decoder.width, decoder.height, decoder.rows) == (whole.shape[1], whole.shape[0], whole.shape[0])


@pytest.mark.parametrize("name,layer", LAYER_CASES)
def test_streamed_decode_of_a_layer(name, layer):
    expected = dict(fixture_layers(name))[layer]
    stream = fixture_stream(name)
    decoder = jbigcodec.Decoder(layer)
    for start in range(0, len(stream), 37):
        decoder.feed(stream[start:start + 37])
    numpy.testing.assert_array_equal(decoder.finish(), expected)
    assert (decoder.height, decoder.width) == expected.shape


def test_streamed_decode_one_byte_at_a_time_delivers_rows_early():
    image = make_image(64, 48, 1, seed=8)
    stream = jbigcodec.encode(image, rows_per_stripe=8)
    decoder = jbigcodec.Decoder()
    rows_seen = []
    for i in range(len(stream)):
        decoder.feed(stream[i:i + 1])
        rows_seen.append(decoder.rows)
    # Rows come as the stream goes, not all at its end.
    assert 0 < rows_seen[len(stream) // 2] < len(image)
    numpy.testing.assert_array_equal(decoder.finish(), image)


def test_streamed_decode_leaves_trailing_bytes():
    stream = fixture_stream("text-default")
    decoder = jbigcodec.Decoder()
    decoder.feed(stream + b"next page")
    assert decoder.done and decoder.trailing == len(b"next page")
    numpy.testing.assert_array_equal(decoder.finish(), jbigcodec.decode(stream))


def fax_stream(image, rows_per_stripe):
    """The stream of the image with the header's height "not known yet" (and VLENGTH),
    as a fax machine sends a page."""
    stream = bytearray(jbigcodec.encode(image, rows_per_stripe=rows_per_stripe))
    stream[8:12] = b"\xff\xff\xff\xff"
    stream[19] |= jbigcodec.OPT_VLENGTH
    return bytes(stream)


def test_fax_stream_of_unknown_height():
    image = make_image(64, 48, 1, seed=9)
    stream = fax_stream(image, 8)
    facts = jbigcodec.info(stream)
    assert facts["header_height"] is None and facts["height"] is None
    decoder = jbigcodec.Decoder()
    decoder.feed(stream)
    assert decoder.height is None
    numpy.testing.assert_array_equal(decoder.finish(), image)
    numpy.testing.assert_array_equal(jbigcodec.decode(stream), image)


# decode() writes rows straight into the array when the header gives the height, and goes
# through a block that grows as rows come when only the data will tell it.
HEIGHT_TOLD = [
    ("by the header", lambda stream: stream),
    ("by the header, VLENGTH set", lambda stream: stream[:19] + bytes([stream[19] | jbigcodec.OPT_VLENGTH]) + stream[20:]),
    ("not known yet", lambda stream: stream[:8] + b"\xff\xff\xff\xff" + stream[12:19]
     + bytes([stream[19] | jbigcodec.OPT_VLENGTH]) + stream[20:]),
]


@pytest.mark.parametrize("bits", [1, 4, 12])
@pytest.mark.parametrize("told", [label for label, _ in HEIGHT_TOLD])
def test_decode_gives_the_same_array_however_the_height_is_told(told, bits):
    image = make_image(61, 48, bits, seed=bits)  # whole stripes: a height not told ends at one
    stream = dict(HEIGHT_TOLD)[told](jbigcodec.encode(image, bits_per_pixel=bits, rows_per_stripe=8))
    decoded = jbigcodec.decode(stream)
    assert decoded.dtype == image.dtype and decoded.flags.c_contiguous and decoded.flags.owndata is False
    numpy.testing.assert_array_equal(decoded, image)
    if bits == 1:
        # numpy's bool is one byte of 0 or 1; any other byte would compare wrongly.
        assert set(numpy.unique(decoded.view(numpy.uint8))) <= {0, 1}


@pytest.mark.parametrize("name", ["text-default", "halftone-layers2", "gray4-order3"])
def test_limits(name):
    stream = fixture_stream(name)
    height, width = fixture_expected(name).shape
    numpy.testing.assert_array_equal(jbigcodec.decode(stream, max_pixels=width * height), fixture_expected(name))
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.decode(stream, max_pixels=width * height - 1)
    assert raised.value.code == jbigcodec.ERR_LIMIT
    decoder = jbigcodec.Decoder(max_pixels=width * height - 1)
    with pytest.raises(jbigcodec.JBIGError) as raised:
        decoder.feed(stream)
    assert raised.value.code == jbigcodec.ERR_LIMIT
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.decode(stream, max_memory=64)
    assert raised.value.code == jbigcodec.ERR_LIMIT


def test_threads_decode_and_encode_at_once():
    images = [make_image(300, 200, bits, seed) for seed, bits in enumerate((1, 1, 4, 8, 12, 16))]
    streams = [jbigcodec.encode(image, layers=2) for image in images]
    results = [None] * len(images)

    def work(i):
        for _ in range(3):
            assert jbigcodec.encode(images[i], layers=2) == streams[i]
            results[i] = jbigcodec.decode(streams[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(images))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for image, result in zip(images, results):
        numpy.testing.assert_array_equal(result, image)


# ---- Bad input: JBIGError and nothing else --------------------------------------------------

def cut(name, fraction):
    stream = fixture_stream(name)
    return stream[: max(20, int(len(stream) * fraction))]


BAD_STREAMS = [
    ("empty", b"", {jbigcodec.ERR_TRUNCATED, jbigcodec.ERR_ARGUMENT}),
    ("short header", fixture_stream("text-default")[:19], {jbigcodec.ERR_TRUNCATED}),
    ("not a header", b"GIF89a" + bytes(30), {jbigcodec.ERR_FORMAT}),
    ("zero width", fixture_stream("text-default")[:4] + bytes(4) + fixture_stream("text-default")[8:],
     {jbigcodec.ERR_FORMAT}),
    ("header only", fixture_stream("text-default")[:20], {jbigcodec.ERR_STRIPE_END, jbigcodec.ERR_TRUNCATED}),
    ("cut in half", cut("halftone-default", 0.5), {jbigcodec.ERR_TRUNCATED, jbigcodec.ERR_STRIPE_END}),
    ("cut progressive", cut("schematic-layers3", 0.7), {jbigcodec.ERR_TRUNCATED, jbigcodec.ERR_STRIPE_END}),
    ("aborted", fixture_stream("text-default")[:-2] + b"\xff\x04", {jbigcodec.ERR_ABORTED,
                                                                     jbigcodec.ERR_DATA}),
]


@pytest.mark.parametrize("label,data,codes", BAD_STREAMS, ids=[case[0] for case in BAD_STREAMS])
def test_bad_stream_raises_jbigerror(label, data, codes):
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.decode(data)
    assert raised.value.code in codes
    assert raised.value.message and str(raised.value.code) in str(raised.value)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("name", FIXTURES)
def test_every_cut_of_a_fixture_raises_jbigerror(name):
    stream = fixture_stream(name)
    whole = jbigcodec.decode(stream)
    for size in range(0, len(stream), max(1, len(stream) // 40)):
        with pytest.raises(jbigcodec.JBIGError):
            jbigcodec.decode(stream[:size])
        decoder = jbigcodec.Decoder()
        try:
            decoder.feed(stream[:size])
            decoder.finish()
            raise AssertionError(f"a stream cut to {size} bytes was taken as complete")
        except jbigcodec.JBIGError:
            pass
        # The rows that came before the cut are the image's own.
        rows = decoder.image
        assert len(rows) < len(whole)
        if len(rows):
            numpy.testing.assert_array_equal(rows, whole[: len(rows)])


BAD_IMAGES = [
    ("1-D", numpy.zeros(10, bool), {}),
    ("3-D", numpy.zeros((4, 4, 3), numpy.uint8), {}),
    ("float", numpy.zeros((8, 8)), {}),
    ("empty", numpy.zeros((0, 8), bool), {}),
    ("sample above its bits", numpy.full((8, 8), 16, numpy.uint8), dict(bits_per_pixel=4)),
    ("not 0 or 1", numpy.full((8, 8), 2, numpy.uint8), dict(bits_per_pixel=1)),
    ("negative", numpy.full((8, 8), -1, numpy.int16), dict(bits_per_pixel=8)),
    ("depth 13", numpy.zeros((8, 8), numpy.uint16), dict(bits_per_pixel=13)),
    ("no layers", numpy.zeros((16, 16), bool), dict(layers=0)),
    ("lowest layer too small", numpy.zeros((16, 16), bool), dict(layers=3)),
    ("under 8 rows", numpy.zeros((5, 77), bool), {}),
    ("under 8 columns", numpy.zeros((77, 7), numpy.uint8), {}),
    ("adaptive pixel too far", numpy.zeros((16, 16), bool), dict(max_at_offset=128)),
]


@pytest.mark.parametrize("label,image,settings", BAD_IMAGES, ids=[case[0] for case in BAD_IMAGES])
def test_bad_image_raises_jbigerror(label, image, settings):
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.encode(image, **settings)
    assert raised.value.code == jbigcodec.ERR_ARGUMENT


@pytest.mark.parametrize("settings", [dict(max_pixels=0), dict(max_memory=-5), dict(layer=-1)])
def test_bad_decode_settings_raise_jbigerror(settings):
    with pytest.raises(jbigcodec.JBIGError) as raised:
        jbigcodec.decode(fixture_stream("text-default"), **settings)
    assert raised.value.code == jbigcodec.ERR_ARGUMENT


def test_decoder_refuses_bytes_after_a_failure_and_after_finish():
    decoder = jbigcodec.Decoder()
    with pytest.raises(jbigcodec.JBIGError) as first:
        decoder.feed(b"GIF89a" + bytes(30))
    with pytest.raises(jbigcodec.JBIGError) as second:
        decoder.feed(fixture_stream("text-default"))
    assert first.value.code == second.value.code == jbigcodec.ERR_FORMAT
    done = jbigcodec.Decoder()
    done.feed(fixture_stream("text-default"))
    done.finish()
    with pytest.raises(jbigcodec.JBIGError):
        done.feed(b"\0")
