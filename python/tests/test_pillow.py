"""The Pillow plugin: open, load and save of the format JBIG."""
import io

import numpy
import pytest
from PIL import Image, UnidentifiedImageError

import jbigcodec
from support import FIXTURES, fixture_expected, fixture_names, fixture_stream, make_image

FIXTURE_NAMES = fixture_names()


def pillow_mode(bits):
    return "1" if bits == 1 else "L" if bits <= 8 else "I;16"


def jbig_values(image):
    """The stream's sample values of a Pillow image (mode "1": True = black)."""
    pixels = numpy.asarray(image)
    return ~pixels if image.mode == "1" else pixels


@pytest.mark.parametrize("name", FIXTURE_NAMES)
def test_open_gives_the_fixture(name):
    expected = fixture_expected(name)
    bits = jbigcodec.info(fixture_stream(name))["bits_per_pixel"]
    with Image.open(FIXTURES / f"{name}.jbg") as image:
        assert image.format == "JBIG"
        assert image.mode == pillow_mode(bits)
        assert image.size == (expected.shape[1], expected.shape[0])
        assert image.info["bits_per_pixel"] == bits
        numpy.testing.assert_array_equal(jbig_values(image), expected)


def test_open_reads_the_header_only():
    stream = io.BytesIO(fixture_stream("halftone-default"))
    image = Image.open(stream)
    assert image.size == (200, 150) and stream.tell() <= 20
    image.load()
    numpy.testing.assert_array_equal(jbig_values(image), fixture_expected("halftone-default"))


@pytest.mark.parametrize("name", ["text-default", "halftone-layers2", "gray4-order3", "gray8-palette"])
def test_open_then_save_as_png_keeps_the_pixels(name, tmp_path):
    Image.open(FIXTURES / f"{name}.jbg").save(tmp_path / "x.png")
    with Image.open(tmp_path / "x.png") as png:
        numpy.testing.assert_array_equal(jbig_values(png), fixture_expected(name))


SAVES = [
    ("1", 1, dict()),
    ("1", 1, dict(layers=2)),
    ("1", 1, dict(layers=3, two_line_template=True, max_at_offset=0, rows_per_stripe=4)),
    ("L", 8, dict()),
    ("L", 4, dict(bits_per_pixel=4, layers=2)),
    ("I;16", 16, dict()),
    ("I;16", 12, dict(bits_per_pixel=12, typical_prediction=False)),
]


def pillow_image(mode, bits, seed):
    pixels = make_image(90, 70, bits, seed)
    if mode == "1":
        return Image.fromarray(~pixels), pixels
    if mode == "L":
        return Image.fromarray(pixels, "L"), pixels
    return Image.fromarray(pixels.astype("<u2"), "I;16"), pixels


@pytest.mark.parametrize("mode,bits,options", SAVES)
def test_save_and_open(mode, bits, options, tmp_path):
    image, pixels = pillow_image(mode, bits, seed=bits + len(options))
    path = tmp_path / "page.jbg"
    image.save(path, **options)
    facts = jbigcodec.info(path.read_bytes())
    assert facts["bits_per_pixel"] == bits and facts["layers"] == options.get("layers", 1)
    numpy.testing.assert_array_equal(jbigcodec.decode(path.read_bytes()), pixels)
    with Image.open(path) as again:
        assert again.mode == mode
        numpy.testing.assert_array_equal(jbig_values(again), pixels)


@pytest.mark.parametrize("extension", [".jbg", ".jbig", ".bie"])
def test_extensions_choose_the_format(extension, tmp_path):
    assert Image.registered_extensions()[extension] == "JBIG"
    image, pixels = pillow_image("1", 1, seed=1)
    image.save(tmp_path / f"page{extension}")
    numpy.testing.assert_array_equal(jbigcodec.decode((tmp_path / f"page{extension}").read_bytes()), pixels)


def test_unknown_height_is_read_from_the_stream(tmp_path):
    pixels = make_image(64, 40, 1, seed=2)
    stream = bytearray(jbigcodec.encode(pixels, rows_per_stripe=8))
    stream[8:12] = b"\xff\xff\xff\xff"
    stream[19] |= jbigcodec.OPT_VLENGTH
    with Image.open(io.BytesIO(bytes(stream))) as image:
        # Only the header is read at open: the height comes with the rows.
        assert not image.info["height_known"]
        image.load()
        assert image.size == (64, 40)
        numpy.testing.assert_array_equal(jbig_values(image), pixels)


def test_modes_it_cannot_write_raise_oserror(tmp_path):
    with pytest.raises(OSError):
        Image.new("RGB", (8, 8)).save(tmp_path / "x.jbg")


NOT_JBIG = [
    b"\0\0\1\0" + bytes(40),  # no width: refused by the first look
    b"\0\0\1\0\0\0\0\x10\0\0\0\x10" + bytes(40),  # rows per stripe 0: refused by the library
]


@pytest.mark.parametrize("data", NOT_JBIG)
def test_other_files_are_not_taken(data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


def test_a_cut_stream_opens_and_fails_to_load_with_jbigerror():
    stream = fixture_stream("halftone-default")
    image = Image.open(io.BytesIO(stream[: len(stream) // 2]))
    with pytest.raises(jbigcodec.JBIGError):
        image.load()
